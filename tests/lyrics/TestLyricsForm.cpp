// The main window's lyric operations: building from a song, flats or sharps
// from the viewer, and re-transposing the lyrics and text pages in the viewer.
#include <gtest/gtest.h>

#include <QTextCursor>

#include "app/TVP_Main.h"
#include "support/LyricFixtures.h"
#include "support/SongFixtures.h"
#include "support/TestEnv.h"

using namespace tvp::test;

namespace {

class LyricsForm : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    form = std::make_unique<TMainForm>();
  }
  void TearDown() override {
    form.reset();
    TAppTest::TearDown();
  }
  void SetItems(const QStringList& texts) {
    form->HyphenArray.clear();
    int tick = 0;
    for (const QString& t : texts) {
      THyphens h;
      h.Text = t == "\\r" ? QString(QChar(13)) : t;
      h.TickPosition = tick += 10;
      form->HyphenArray.push_back(h);
    }
    form->HyphenArrayElements = static_cast<int>(texts.size()) - 1;  // the last one closes
    form->BackupHyphenArray = form->HyphenArray;
    form->BackupHyphenArrayElm = form->HyphenArrayElements;
  }
  QStringList Texts() const {
    QStringList out;
    for (int i = 0; i < form->HyphenArrayElements; ++i) out.append(form->HyphenArray[i].Text);
    return out;
  }

  std::unique_ptr<TMainForm> form;
};

}  // namespace

TEST_F(LyricsForm, BuildsSyllablesWithTheirBackupAndChordMark) {
  TLyricSong spec;
  spec.endTick = 9600;
  const char* lines[] = {"C G", "Hello", "Am F", "world", "Dm G", "again"};
  for (int i = 0; i < 6; ++i) spec.texts.push_back({static_cast<uint32_t>(480 * i), std::string(lines[i]) + "\r"});
  OpenSongBytes(*form, LyricSongFile(spec));
  form->BuildHyphenArrayFromMidi();
  ASSERT_EQ(form->HyphenArrayElements, 12);
  EXPECT_EQ(form->LyricsTrack, 1);
  EXPECT_TRUE(form->LyricsHaveChords);
  EXPECT_EQ(form->BackupHyphenArrayElm, 12);
  ASSERT_EQ(form->BackupHyphenArray.size(), 13u);
  EXPECT_EQ(form->BackupHyphenArray[2].Text, "Hello");

  form->LyricsViewer->SetLines({"Bb F", "la la", "Eb"});
  form->CheckLyricsForFlatSharp();
  EXPECT_EQ(form->LyricsFlatSharpFlag, 1);
  EXPECT_TRUE(form->LyricsHaveChords);
  form->LyricsViewer->SetLines({"la la"});
  form->CheckLyricsForFlatSharp();
  EXPECT_EQ(form->LyricsFlatSharpFlag, 0);
  EXPECT_FALSE(form->LyricsHaveChords);
}

TEST_F(LyricsForm, TransposesOwnLinesAndComesBackExactly) {
  form->MidiFileLoaded = true;
  form->LyricsFlatSharpFlag = 2;
  SetItems({"Refrain: C G", "\\r", "I sing ", "C", "\\r", "| Am | F |", "\\r", "C       G", "\\r", "world", "\\r",
            "\\r"});
  const QStringList original = Texts();
  form->CurrentLine = 1;
  form->StopCol = 4;
  form->Transpose_Tag = 2;
  form->LyricsTransposeChange();
  // Labels stay, a syllable inside a sung line is no chord line, bar layouts
  // are pushed, other chords keep their columns.
  EXPECT_EQ(Texts(), QStringList({"Refrain: D A", "\r", "I sing ", "C", "\r", "| Bm | G |", "\r", "D       A",
                                  "\r", "world", "\r"}));
  const QStringList lines = form->LyricsViewer->Lines();
  ASSERT_EQ(lines.size(), 5 + 65);
  EXPECT_EQ(lines.mid(0, 5), QStringList({"Refrain: D A", "I sing C", "| Bm | G |", "D       A", "world"}));
  ASSERT_EQ(form->LyricsLineLength.size(), 71u);
  EXPECT_EQ(form->LyricsLineLength[1], 14);
  EXPECT_EQ(form->LyricsLineLength[2], 24);
  // The highlight of the current line comes back.
  EXPECT_EQ(form->LyricsViewer->SelStart(), 14);
  EXPECT_EQ(form->LyricsViewer->SelLength(), 4);
  EXPECT_EQ(form->LyricsViewer->textCursor().selectedText(), "I si");

  form->Transpose_Tag = 1;
  form->LyricsFlatSharpFlag = 1;
  form->LyricsTransposeChange();
  EXPECT_EQ(form->HyphenArray[5].Text, "| Bbm | Gb |");
  form->LyricsFlatSharpFlag = 2;
  form->Transpose_Tag = 0;
  form->LyricsTransposeChange();
  EXPECT_EQ(Texts(), original);
}

TEST_F(LyricsForm, WholeLineModeTransposesEveryItem) {
  form->LyricsMode = true;
  form->LyricsFlatSharpFlag = 2;
  SetItems({"I sing ", "C", "\\r", "\\r"});
  form->Transpose_Tag = 2;
  form->LyricsTransposeChange();
  EXPECT_EQ(Texts(), QStringList({"I sing ", "D", "\r"}));
  // Without a MIDI or audio song the viewer gets no room lines.
  EXPECT_EQ(form->LyricsViewer->Lines(), QStringList({"I sing D"}));
}

TEST_F(LyricsForm, TextPagesFromTheirUntransposedLines) {
  form->LyricsFlatSharpFlag = 1;
  const QStringList page = {"Intro: C G", "C  G", "words here", "Refrain: F", "last"};
  for (const QString& line : page) {
    THyphens h;
    h.Text = line;
    form->BackupTextArray.push_back(h);
  }
  form->BackupTextArray.emplace_back();
  form->BackupTextArrayElm = 4;  // four lines or fewer are not transposed
  form->Transpose_Tag = 1;
  form->LyricsViewer->SetLines(page);
  form->TextTransposeChange();
  EXPECT_EQ(form->LyricsViewer->Lines(), page);

  form->BackupTextArrayElm = 5;
  form->FirstVisibleLine = 0;
  form->TextTransposeChange();
  const QStringList lines = form->LyricsViewer->Lines();
  ASSERT_EQ(lines.size(), 5 + 65);
  EXPECT_EQ(lines.mid(0, 5), QStringList({"Intro: Db Ab", "Db Ab", "words here", "Refrain: Gb", "last"}));
  EXPECT_EQ(form->BackupTextArray[0].Text, "Intro: C G");  // the copy stays untransposed
}

TEST_F(LyricsForm, ViewerSelectionCountsLineBreaksAsTwo) {
  TMemo& viewer = *form->LyricsViewer;
  viewer.SetLines({"ab", "", "cde"});
  viewer.SetSelection(4, 4);  // from the empty line to "cd"
  EXPECT_EQ(viewer.textCursor().selectedText(), QString(QChar(0x2029)) + "cd");
  EXPECT_EQ(viewer.SelStart(), 4);
  EXPECT_EQ(viewer.SelLength(), 4);
  viewer.SetSelection(3, 1);  // inside a line break: the start of the next line
  EXPECT_EQ(viewer.SelStart(), 4);
  EXPECT_EQ(viewer.SelLength(), 0);
  viewer.SetSelection(100, 5);  // past the text: its end
  EXPECT_EQ(viewer.SelStart(), 9);
}
