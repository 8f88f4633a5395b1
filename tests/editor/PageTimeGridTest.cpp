// The song-entry editor's page-time grid: bar positions and times checked and
// padded, the messages, gap closing and the order check through the grid's
// edit handlers, and the kind of position that follows the edited entry.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <functional>

#include "editor/EditorFixture.h"
#include "model/TVP_SideFiles.h"
#include "support/SongListFixtures.h"

using namespace tvp::test;

namespace {

class PageTimeGridTest : public TEditorTest {
 protected:
  void SetUp() override {
    TEditorTest::SetUp();
    f->MidiRouteElements = 1;
    E().RemoteControl = true;
  }
  // Time base 480: measures 1..40 in 4/4, then 6/8; the last note ends in
  // measure 80.
  void LoadSong() {
    TSmfFile smf(1, 480);
    smf.AddTrack().Tempo(0, 500000).TimeSignature(0, 4, 2).TimeSignature(40 * 1920, 6, 3);
    smf.AddTrack().Note(0, 0, 60, 90, 40 * 1920 + 39 * 1440 + 1000);
    ASSERT_TRUE(E().LoadFile(WriteSmf(QStringLiteral("Song.mid"), smf), false));
    ASSERT_TRUE(E().MidiFileLoaded);
  }
  QString Cell(int row) { return E().SG_ScrollTimes->item(row, 1)->text(); }
  void SetCell(int row, const QString& text) { E().SG_ScrollTimes->item(row, 1)->setText(text); }
  // One edit of a cell as the grid's handlers see it.
  void Edit(int row, const QString& text) {
    E().SG_ScrollTimesGetCellEditorType(1, row);
    SetCell(row, text);
    E().SG_ScrollTimesCellEditDone();
  }
  QString LastMessage() { return messages.Shown.empty() ? QString() : messages.Shown.back().Text; }
};

TEST_F(PageTimeGridTest, BarPositionsArePaddedAndChecked) {
  LoadSong();
  ASSERT_EQ(E().MTC_Length, 10);
  const int lastMeasure = E().TimeZone.back().Measure;
  ASSERT_EQ(lastMeasure, 80);
  const std::pair<const char*, const char*> cases[] = {
      {"5.2.120", "005.02.120"}, {"5", "005.01.000"},     {"0.0.0", "001.01.000"}, {"5.2", "005.02.000"},
      {"5..7", "005.01.007"},    {"5.4.480", "005.04.480"}, {"5.5", "-2"},        {"5.1.481", "-3"},
      // Measure 41 is in 6/8: six beats of 240 ticks.
      {"41.6.240", "041.06.240"}, {"41.7", "-2"},         {"41.1.241", "-3"},      {"40.4.480", "040.04.480"},
      {"80", "080.01.000"},      {"81", "-1"},            {"99999999999", "-1"},   {"abc", "001.01.000"},
      // Negative numbers count as 0 and never pass a check as they stand.
      {"-5.2", "001.02.000"},    {"5.-2.-7", "005.01.000"}, {"+5.+2", "005.02.000"}, {"", ""}};
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(E().NormalizeBarPosition(QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;
  E().NormalizeBarPosition(QStringLiteral("41.1.241"));
  EXPECT_EQ(E().YUVO_Scroll_Divisor, 2);
  EXPECT_GT(E().YUVO_Scroll_TimeZoneIndex, 0);
  E().NormalizeBarPosition(QStringLiteral("3"));
  EXPECT_EQ(E().YUVO_Scroll_TimeZoneIndex, 0);
  EXPECT_EQ(E().YUVO_Scroll_Divisor, 1);
  EXPECT_EQ(lastMeasure, 80);
}

TEST_F(PageTimeGridTest, TimesArePaddedAndChecked) {
  const std::pair<const char*, const char*> cases[] = {
      {"1:5.3", "01:05.003"},  {"59.999", "00:59.999"}, {"75", "-2"},           {"100:00.000", "-1"},
      {"1:00.1000", "-3"},     {"2:30", "02:30.000"},   {" 7 ", "00:07.000"},  {"99:59.999", "99:59.999"},
      {"x:1", "00:01.000"},    {"-5", "00:00.000"},     {"1:-5.-3", "01:00.000"}, {"   ", ""}};
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(E().NormalizeTimePosition(QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;
  // The same time reader as the page-time files of audio songs.
  EXPECT_EQ(tvp::TimeTextToMilliseconds(QStringLiteral("01:05.003")), 65003);
  EXPECT_EQ(tvp::TimeTextToMilliseconds(QStringLiteral("1:x")), -1);
}

TEST_F(PageTimeGridTest, BarToNumberOrdersPositions) {
  LoadSong();
  EXPECT_LT(E().SG_ScrollTimesCellEditDone_BarToNumber(QStringLiteral("005.04.480")),
            E().SG_ScrollTimesCellEditDone_BarToNumber(QStringLiteral("6")));
  EXPECT_EQ(E().SG_ScrollTimesCellEditDone_BarToNumber(QStringLiteral("012.03.240")), 1203240);
  EXPECT_EQ(E().SG_ScrollTimesCellEditDone_BarToNumber(QStringLiteral("99999999999.99999999999")), -1);
}

TEST_F(PageTimeGridTest, RefusedPositionsRestoreTheCellAndSayTheLimit) {
  struct Case {
    bool midi;
    bool german;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {true, false, "81", "Position not valid: measures greater than 80 are not allowed.\rPlease enter again!"},
      {true, false, "5.5", "Position not valid: beats greater than 4 are not allowed.\rPlease enter again!"},
      {true, false, "41.1.241", "Position not valid: ticks greater than 240 are not allowed.\rPlease enter again!"},
      {true, true, "81", "Position ungültig: Takt darf nicht grösser als 80 sein.\rBitte erneut eingeben!"},
      {true, true, "41.7", "Position ungültig: Schlag darf nicht grösser als 6 sein.\rBitte erneut eingeben!"},
      {true, true, "5.1.481", "Position ungültig: Ticks darf nicht grösser als 480 sein.\rBitte erneut eingeben!"},
      {false, false, "100:0", "Position not valid: Minutes greater than 99 are not allowed.´\rPlease enter again!"},
      {false, false, "75", "Position not valid: seconds greater than 59 are not allowed.\rPlease enter again!"},
      {false, false, "1.1000", "Position not valid: mili second greater than 999 are not allowed.\rPlease enter again!"},
      {false, true, "100:0", "Position ungültig: Minute darf nicht grösser als 99 sein.\rBitte erneut eingeben!"},
      {false, true, "75", "Position ungültig: Sekunde darf nicht grösser als 59 sein.\rBitte erneut eingeben!"},
      {false, true, "1.1000", "Position ungültig: MiliSekunde darf nicht grösser als 999 sein.\rBitte erneut eingeben!"},
  };
  for (const Case& c : cases) {
    if (c.midi && !E().MidiFileLoaded) LoadSong();
    if (!c.midi && E().MidiFileLoaded) E().FreeMidiData();
    f->GermanLanguage = c.german;
    const QString previous = c.midi ? QStringLiteral("002.01.000") : QStringLiteral("00:02.000");
    SetCell(1, previous);
    messages.Shown.clear();
    Edit(1, QString::fromUtf8(c.text));
    EXPECT_EQ(Cell(1), previous) << c.text;
    ASSERT_EQ(messages.Shown.size(), 1u) << c.text;
    EXPECT_EQ(LastMessage(), QString::fromUtf8(c.message)) << c.text;
    EXPECT_EQ(E().EditMarkerOnRow, 0);
  }
}

TEST_F(PageTimeGridTest, PositionsMoveUpIntoGapsAndMustAscend) {
  LoadSong();
  SetCell(1, QStringLiteral("002.01.000"));
  // Typed into row 5 below three empty rows: it closes the gap.
  Edit(5, QStringLiteral("3"));
  EXPECT_EQ(Cell(2), QStringLiteral("003.01.000"));
  EXPECT_TRUE(Cell(5).isEmpty());
  EXPECT_TRUE(messages.Shown.empty());
  // An earlier position than the nearest filled row above: refused, nothing moved.
  SetCell(5, QStringLiteral("old"));
  Edit(5, QStringLiteral("1.4"));
  EXPECT_EQ(LastMessage(), QStringLiteral("Position should be greater than 003.01.000"));
  EXPECT_TRUE(Cell(3).isEmpty());
  EXPECT_EQ(Cell(5), QStringLiteral("old"));
  // The same position as the row above is refused too, in place.
  SetCell(3, QStringLiteral("010.01.000"));
  messages.Shown.clear();
  Edit(3, QStringLiteral("3.1.0"));
  EXPECT_EQ(Cell(3), QStringLiteral("010.01.000"));
  EXPECT_EQ(messages.Shown.size(), 1u);
  // Row 1 has nothing above; rows below are not compared.
  messages.Shown.clear();
  Edit(1, QStringLiteral("20"));
  EXPECT_EQ(Cell(1), QStringLiteral("020.01.000"));
  EXPECT_TRUE(messages.Shown.empty());
  // An unchanged or emptied cell is left as it is; later rows do not move.
  Edit(2, QStringLiteral("003.01.000"));
  Edit(2, QString());
  EXPECT_TRUE(Cell(2).isEmpty());
  EXPECT_EQ(Cell(3), QStringLiteral("010.01.000"));
  EXPECT_TRUE(messages.Shown.empty());
  // A text the row above cannot be compared with skips the order check.
  SetCell(1, QStringLiteral("99999999999.99999999999"));
  Edit(2, QStringLiteral("4"));
  EXPECT_EQ(Cell(2), QStringLiteral("004.01.000"));
  EXPECT_TRUE(messages.Shown.empty());
}

TEST_F(PageTimeGridTest, TimesAscendWithoutAMidiFile) {
  SetCell(1, QStringLiteral("01:00.000"));
  Edit(4, QStringLiteral("59"));
  EXPECT_EQ(LastMessage(), QStringLiteral("Position should be greater than 01:00.000"));
  EXPECT_TRUE(Cell(2).isEmpty());
  Edit(4, QStringLiteral("1:0.5"));
  EXPECT_EQ(Cell(2), QStringLiteral("01:00.005"));
}

TEST_F(PageTimeGridTest, EditingInTheGridRunsTheChecks) {
  E().show();
  E().TabControl->setCurrentIndex(TEditForm::TI_Display);
  QTableWidget* grid = E().SG_ScrollTimes;
  grid->item(1, 1)->setText(QStringLiteral("01:00.000"));
  auto type = [&](int row, const QString& text) {
    grid->setCurrentCell(row, 1);
    grid->editItem(grid->item(row, 1));
    auto* editor = grid->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(text);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    // The view commits and closes the editor queued, then the check runs.
    QApplication::processEvents();
    QApplication::processEvents();
  };
  type(3, QStringLiteral("1:30"));
  EXPECT_EQ(grid->item(2, 1)->text(), QStringLiteral("01:30.000"));
  EXPECT_TRUE(grid->item(3, 1)->text().isEmpty());
  type(3, QStringLiteral("75"));
  EXPECT_TRUE(grid->item(3, 1)->text().isEmpty());
  EXPECT_EQ(LastMessage(), QStringLiteral("Position not valid: seconds greater than 59 are not allowed.\rPlease enter again!"));
  // The page numbers cannot be edited.
  EXPECT_FALSE(grid->item(1, 0)->flags() & Qt::ItemIsEditable);
  E().hide();
}

// The grid's kind of position follows the entry the open editor holds, also
// after a MIDI entry before it, and leaving the editor releases its MIDI data.
class PageTimeKindTest : public TEditorFileTest {
 protected:
  void SetUp() override {
    TEditorFileTest::SetUp();
    f->MidiRouteElements = 1;
  }
  // A song file with a text file beside it (text pages), and entry p naming it.
  QString Song(int p, const QString& name, const QByteArray& bytes) {
    const QString file = WriteFile(name, bytes);
    WriteFile(name.left(name.size() - 4) + QStringLiteral(".txt"), "page\r\n");
    if (p > 0) {
      f->SongData[p].FileName = file;
      f->ShowSongListRow(p);
    }
    return file;
  }
  QByteArray Midi() {
    TSmfFile smf(1, 480);
    smf.AddTrack().Tempo(0, 500000);
    smf.AddTrack().Note(0, 0, 60, 90, 80 * 1920);
    const TBytes b = smf.Bytes();
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
  }
  // The entry opened from the list as a double click or "x" opens it.
  void Open(int p) {
    f->SongList->SelectRow(p);
    f->PM_EditSongClick();
    ASSERT_TRUE(E().isVisible());
  }
  QString Cell(int row) { return E().SG_ScrollTimes->item(row, 1)->text(); }
  void Edit(int row, const QString& text) {
    E().SG_ScrollTimesGetCellEditorType(1, row);
    E().SG_ScrollTimes->item(row, 1)->setText(text);
    E().SG_ScrollTimesCellEditDone();
  }
  QByteArray PageLines(const QString& name, int lines) {
    return ReadWholeFile(dir + u'/' + name).split('\n').mid(0, lines).join('\n');
  }
};

TEST_F(PageTimeKindTest, AnAudioSongAfterAMidiEntryTakesTimes) {
  Song(1, QStringLiteral("Song.mid"), Midi());
  Song(2, QStringLiteral("Other.mp3"), QByteArray(200, '\0'));
  const QString chosen = Song(0, QStringLiteral("Audio.mp3"), QByteArray(200, '\0'));
  // The audio file chosen with the file button, then the audio entry opened.
  const std::function<void()> ways[] = {[&] {
                                          dialogs.FileLists = {{chosen}};
                                          Press();
                                        },
                                        [&] { Open(2); }};
  for (const auto& reachAudio : ways) {
    Open(1);
    ASSERT_TRUE(E().MidiFileLoaded);
    reachAudio();
    EXPECT_FALSE(E().MidiFileLoaded);
    ASSERT_EQ(E().TI_DisplayTag, 1);
    messages.Shown.clear();
    Edit(1, QStringLiteral("1:30"));
    Edit(2, QStringLiteral("2:45.5"));
    EXPECT_EQ(Cell(1), QStringLiteral("01:30.000"));
    EXPECT_EQ(Cell(2), QStringLiteral("02:45.005"));
    EXPECT_TRUE(messages.Shown.empty());
  }
  E().Btn_OK->click();
  EXPECT_EQ(PageLines(QStringLiteral("Other_txt.txt"), 2), QByteArray("01:30.000\r\n02:45.005\r"));
}

TEST_F(PageTimeKindTest, AMidiEntryWhoseFileCannotBeReadKeepsTheTextsAsTyped) {
  Song(1, QStringLiteral("Song.mid"), Midi());
  Song(3, QStringLiteral("Bad.mid"), QByteArray(40, 'x'));
  Open(1);
  Open(3);
  ASSERT_FALSE(E().MidiFileLoaded);
  ASSERT_EQ(E().TI_DisplayTag, 1);
  messages.Shown.clear();
  // Neither read as times nor checked against the zones of another song.
  Edit(1, QStringLiteral("5.2.120"));
  Edit(2, QStringLiteral("1:30"));
  Edit(4, QStringLiteral("999"));
  EXPECT_EQ(Cell(1), QStringLiteral("5.2.120"));
  EXPECT_EQ(Cell(2), QStringLiteral("1:30"));
  EXPECT_EQ(Cell(3), QStringLiteral("999"));  // the list still has no gaps
  EXPECT_TRUE(Cell(4).isEmpty());
  EXPECT_TRUE(messages.Shown.empty());
  E().Btn_OK->click();
  EXPECT_EQ(PageLines(QStringLiteral("Bad_txt.txt"), 3), QByteArray("5.2.120\r\n1:30\r\n999\r"));
}

TEST_F(PageTimeKindTest, LeavingTheEditorReleasesItsMidiDataAndFocusesTheList) {
  Song(1, QStringLiteral("Song.mid"), Midi());
  const std::pair<const char*, std::function<void()>> ways[] = {
      {"Esc",
       [&] {
         QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(&E(), &esc);
       }},
      {"close button",
       [&] {
         QCloseEvent close;
         QApplication::sendEvent(&E(), &close);
       }},
      {"Cancel", [&] { E().Btn_Cancel->click(); }}};
  for (const auto& [name, leave] : ways) {
    Open(1);
    ASSERT_TRUE(E().MidiFileLoaded) << name;
    f->LyricsViewer->setFocus();
    leave();
    EXPECT_FALSE(E().isVisible()) << name;
    EXPECT_FALSE(E().MidiFileLoaded) << name;
    EXPECT_EQ(f->focusWidget(), f->SongList) << name;
  }
}

}  // namespace
