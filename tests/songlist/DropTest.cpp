// Dropping files onto the main window: which drags are taken, the refusals and
// their messages, the single-entry question with its undo copy, and the batch
// question for the extra list with its end-of-list stop.
#include <gtest/gtest.h>

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "app/TVP_Main.h"
#include "support/SongListFixtures.h"
#include "support/TestEnv.h"

using tvp::ui::mrNo;
using tvp::ui::mrYes;

namespace {

class DropTest : public tvp::test::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    form = std::make_unique<TMainForm>();
    f = form.get();
    f->SetupTimer->SetEnabled(false);
    f->GermanLanguage = false;
    f->SetSongListSize(100);
    TSongData e;
    e.FileName = QStringLiteral("/s/a.mid");
    e.SongName = QStringLiteral("A");
    f->SongData[1] = e;
    f->ShowSongListRows();
    f->SongList->SelectRow(4);
    dir = tvp::test::NewScratchDir();
  }
  void TearDown() override {
    form.reset();
    TAppTest::TearDown();
  }
  QString File(const QString& name) {
    return tvp::test::WriteScratchFile(name, QByteArray("x"));
  }
  // Drops local paths through the window's own drop handler.
  bool Drop(const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    QDropEvent event(QPointF(10, 10), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    f->dropEvent(&event);
    return event.isAccepted();
  }
  QStringList Texts() const {
    QStringList t;
    for (const auto& m : messages.Shown) t << m.Text;
    return t;
  }

  std::unique_ptr<TMainForm> form;
  TMainForm* f = nullptr;
  QString dir;
};

TEST_F(DropTest, DragsWithoutLocalFilesAreNotTaken) {
  QMimeData text;
  text.setText(QStringLiteral("/s/a.mid"));
  QDropEvent event(QPointF(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  event.ignore();
  f->dropEvent(&event);
  EXPECT_FALSE(event.isAccepted());
  QMimeData remote;
  remote.setUrls({QUrl(QStringLiteral("https://example.org/a.mid"))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
  enter.ignore();
  f->dragEnterEvent(&enter);
  EXPECT_FALSE(enter.isAccepted());
  EXPECT_TRUE(messages.Shown.empty());
  EXPECT_TRUE(f->acceptDrops());
}

TEST_F(DropTest, SortedByNameRefusesAndChangesNothing) {
  f->PMSort_AlphabetClick();
  const QString song = File(QStringLiteral("b.mid"));
  EXPECT_TRUE(Drop({song}));
  EXPECT_EQ(Texts(), QStringList{"This function is only allowed for numerical sorted list!"});
  EXPECT_TRUE(f->BackupData.empty() || f->BackupData.size() != f->SongData.size() ||
              QString(f->BackupData[1].FileName).isEmpty());
  EXPECT_FALSE(f->HideControlsBlocker);
}

TEST_F(DropTest, OneFileRefusals) {
  const QString txt = File(QStringLiteral("notes.txt"));
  const QString folder = dir;
  const QString missing = dir + QStringLiteral("/gone.mid");
  struct Case {
    QString path;
    QString expected;
  } cases[] = {
      {txt, QStringLiteral("File extension \".txt\" not supported!")},
      {folder, "\"" + folder + "\" is a directory!\rPlease drag'n'drop only files."},
      {missing, "\"" + missing + "\" not found!\rPlease try again."},
  };
  for (const auto& c : cases) {
    messages.Shown.clear();
    Drop({c.path});
    EXPECT_EQ(Texts(), QStringList{c.expected});
  }
  f->GermanLanguage = true;
  messages.Shown.clear();
  Drop({txt});
  EXPECT_EQ(Texts(), QStringList{"Dateierweiterung \".txt\" wird nicht unterstützt!"});
}

TEST_F(DropTest, OneUpperCaseMidiFileAsksForTheSelectedPositionAndTakesTheUndoCopy) {
  const QString song = File(QStringLiteral("Song.MID"));
  messages.Answers = {mrNo};
  Drop({song});
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Text, "Should the song \"" + song + "\" be inserted at the position \"004\"?");
  EXPECT_EQ(messages.Shown[0].DefaultButton, tvp::ui::mbYes);
  EXPECT_FALSE(f->MenuItem(QStringLiteral("PM_Undo"))->isEnabled());

  messages.Answers = {mrYes};
  Drop({song});
  EXPECT_EQ(f->MenuItem(QStringLiteral("PM_Undo"))->text(), QStringLiteral("Undo - \"Edit song\""));
  EXPECT_TRUE(f->MenuItem(QStringLiteral("PMDF_Undo"))->isEnabled());
  ASSERT_EQ(f->BackupData.size(), f->SongData.size());
  EXPECT_EQ(QString(f->BackupData[1].FileName), QStringLiteral("/s/a.mid"));
}

TEST_F(DropTest, SeveralPathsWithAFolderLeaveOneFileForTheMainList) {
  const QString song = File(QStringLiteral("c.wav"));
  const QString other = File(QStringLiteral("readme.doc"));
  messages.Answers = {tvp::ui::mrOk, mrNo};
  Drop({dir, other, song});
  const QStringList t = Texts();
  ASSERT_EQ(t.size(), 2);
  EXPECT_EQ(t[0], "\"" + dir + "\" is a directory and will be ignored ...");
  EXPECT_EQ(t[1], "Should the song \"" + song + "\" be inserted at the position \"004\"?");
}

TEST_F(DropTest, SeveralPathsWithoutUsableFile) {
  const QString missing = dir + QStringLiteral("/gone.mp3");
  Drop({missing, File(QStringLiteral("x.txt"))});
  EXPECT_EQ(Texts(), (QStringList{"\"" + missing + "\" not found and will be ignored ...",
                                  "... no supported file found!"}));
}

TEST_F(DropTest, TwelveFilesListTenPathsSortedInTheBatchQuestion) {
  QStringList paths;
  for (int i = 12; i >= 1; --i) paths << File(QStringLiteral("S%1.mid").arg(i, 2, 10, QLatin1Char('0')));
  QStringList sorted = paths;
  std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  f->SourceSongList->SetRowCount(101);
  f->SourceSongList->SetCells(0, 1, QStringLiteral("001"));
  f->SourceSongList->SelectRow(1);
  messages.Answers = {mrNo};
  Drop(paths);
  ASSERT_EQ(messages.Shown.size(), 1u);
  QString expected = QStringLiteral("Should the following 12 songs: \r\r");
  for (int i = 0; i < 10; ++i) expected += "\"" + sorted[i] + "\"\r";
  expected += QStringLiteral(" .... \r\rbe inserted starting with position \"001\"?");
  EXPECT_EQ(messages.Shown[0].Text, expected);
}

TEST_F(DropTest, BatchStopsAtTheEndOfTheExtraList) {
  const QStringList paths{File(QStringLiteral("a.mid")), File(QStringLiteral("b.mid"))};
  f->SourceDataElements = 100;
  f->SourceSongList->SetRowCount(102);
  f->SourceSongList->SelectRow(101);
  messages.Answers = {mrYes};
  Drop(paths);
  const QStringList t = Texts();
  ASSERT_EQ(t.size(), 3);
  EXPECT_EQ(t[1], QStringLiteral("Reached end of song list!\rPlease insert songs at another position\ror extend your song list."));
  EXPECT_EQ(t[2], QStringLiteral("0 songs added!"));
}

}  // namespace
