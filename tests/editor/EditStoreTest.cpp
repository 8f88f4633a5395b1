// Storing the song-entry editor's contents: setting strings, placeholders,
// page-time files, the loaded song's routing and the undo copy.
#include <gtest/gtest.h>

#include <QDir>
#include <functional>
#include <string>

#include "editor/EditorFixture.h"
#include "playback/TVP_MultiMidi.h"
#include "songlist/TVP_SongListFile.h"
#include "support/SongListFixtures.h"

using namespace tvp::test;

namespace {

// Checks what pressing OK in the editor dialog writes to the song list, the extra list, the grid,
// the undo copy and the page-time files. A test usually fills an entry and opens it with Open,
// changes the dialog's widgets, calls Btn_OKClick and reads the entry back; some set the target
// position by hand instead. The tests work on the main form f and the one dialog behind E(), so
// whatever an earlier store in the same test left in an entry or widget is still there for the
// next. RemoteControl selects batch use and must be set before the call it is meant to affect.
class EditStoreTest : public TEditorTest {
 protected:
  void SetUp() override {
    TEditorTest::SetUp();
    f->MidiRouteElements = 4;
    f->SetSongListSize(100);
    f->ShowSongListRows();
    // Called for its side effect: the first call creates the dialog, so it exists before the test
    // body runs.
    E();
  }
  // Tracks 1..4 on channels 1..4.
  QString MidiSong() {
    // The tempo track comes first and counts as track 0, which is why the note tracks are 1 to 4.
    // 500000 microseconds per quarter note are 120 BPM, the base the stored tempo offsets are
    // measured from.
    TSmfFile smf(1, 480);
    smf.AddTrack().Tempo(0, 500000);
    for (int c = 0; c < 4; ++c) smf.AddTrack().Note(0, c, 60, 90, 100);
    return WriteSmf(QStringLiteral("Song.mid"), smf);
  }
  // Writes the entry straight into the list and then lets EditSong fill the dialog from it. Only
  // the fields named here are set, so Transpose, Transp_IT and Interpret keep what an earlier
  // store on the same position left. LoopStr and Played get recognisable values so that a test can
  // see whether OK leaves them alone. RemoteControl goes on before EditSong because batch use
  // starts no tempo detection, whose late result could change the tempo box.
  void Open(int p, const QString& file, const QString& tempo = {}, const QString& routing = {}) {
    TSongData& e = f->SongData[p];
    e.FileName = file;
    e.SongName = QStringLiteral("Song");
    e.Tempo = tempo;
    e.RoutingMIDI = routing;
    e.LoopStr = QStringLiteral("LCP1=Q1,12:1;CP2=-;CP3=-;CP4=-;CP5=-");
    e.Played = true;
    f->ShowSongListRow(p);
    E().RemoteControl = true;
    f->EditSong(p);
  }
  const TSongData& Entry(int p) { return f->SongData[p]; }
};

TEST_F(EditStoreTest, EmptyFileFieldStoresNothing) {
  // The target is set by hand instead of through EditSong, so the file field stays empty. Both
  // positions are needed: one is the entry, the other its grid row.
  E().PositionInArray = E().PositionInGrid = 5;
  for (bool remote : {false, true}) {
    E().RemoteControl = remote;
    E().Btn_OKClick();
    EXPECT_FALSE(f->SongListNotSaved);
    EXPECT_TRUE(Entry(5).FileName.isEmpty());
    EXPECT_FALSE(f->MenuItem(QStringLiteral("PM_Undo"))->isEnabled());
  }
}

TEST_F(EditStoreTest, Placeholder) {
  E().PositionInArray = E().PositionInGrid = 3;
  E().E_FileName->setText(QStringLiteral("-"));
  E().RemoteControl = false;
  E().Btn_OKClick();
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Text, QStringLiteral("Please enter the showed name!"));
  EXPECT_TRUE(Entry(3).FileName.isEmpty());
  EXPECT_FALSE(f->MenuItem(QStringLiteral("PM_Undo"))->isEnabled());  // a refused entry takes no undo copy

  E().E_SongName->setText(QStringLiteral(" Pause "));
  E().E_Interpret->setText(QStringLiteral("Band"));
  // In batch use the placeholder is not stored even though the shown name is now filled in; the
  // same contents are stored below once RemoteControl is off.
  E().RemoteControl = true;
  E().Btn_OKClick();
  EXPECT_TRUE(Entry(3).FileName.isEmpty());

  E().RemoteControl = false;
  // Planted so that the empty Tempo expected below proves the store clears it, and not merely that
  // it was never set.
  f->SongData[3].Tempo = QStringLiteral("5");
  E().Btn_OKClick();
  EXPECT_EQ(QString(Entry(3).FileName), QStringLiteral("-"));
  EXPECT_EQ(QString(Entry(3).SongName), QStringLiteral("Pause"));
  EXPECT_EQ(QString(Entry(3).Interpret), QStringLiteral("Band"));
  EXPECT_TRUE(Entry(3).Tempo.isEmpty());
  EXPECT_EQ(f->SongList->Cells(1, 3), QStringLiteral("Pause"));
  EXPECT_TRUE(f->SongListNotSaved);
  EXPECT_EQ(f->MenuItem(QStringLiteral("PM_Undo"))->text(), QStringLiteral("Undo - \"Edit song\""));
  // The undo copy holds the entry as it was before the store, so its file name is still empty.
  EXPECT_TRUE(f->BackupData[3].FileName.isEmpty());
}

TEST_F(EditStoreTest, MidiEntryRoutingTempoAndTranspose) {
  Open(1, MidiSong(), QStringLiteral("0"), QString());
  ASSERT_TRUE(E().MidiFileLoaded);
  // Nothing changed: an empty routing, offset 0, mode 1.
  E().Btn_OKClick();
  EXPECT_TRUE(Entry(1).RoutingMIDI.isEmpty());
  EXPECT_EQ(QString(Entry(1).Tempo), QStringLiteral("0"));
  EXPECT_EQ(QString(Entry(1).Transpose), QStringLiteral("0"));
  EXPECT_EQ(QString(Entry(1).Transp_IT), QStringLiteral("1"));
  EXPECT_FALSE(E().MidiFileLoaded);  // released after a main-list store
  EXPECT_EQ(QString(Entry(1).LoopStr), QStringLiteral("LCP1=Q1,12:1;CP2=-;CP3=-;CP4=-;CP5=-"));
  EXPECT_TRUE(Entry(1).Played);
  EXPECT_TRUE(Entry(1).Modified);
  EXPECT_EQ(f->LastEditedPosition, QStringLiteral("001"));

  Open(1, Entry(1).FileName, QStringLiteral("0"));
  E().CB_MIDI[1]->setChecked(true);
  // Rows count from 0 and tracks from 1, so row r is track r + 1. With output 1 as the default,
  // rows 0 and 1 end with outputs 1 and 2 (T01-02:1,2), row 2 with none (T03:0), and row 3 with
  // just the default, so track 4 is left out of the string.
  for (int r = 0; r < 4; ++r) E().SetRoutingChecked(r, 1, true);
  E().SetRoutingChecked(0, 2, true);
  E().SetRoutingChecked(1, 2, true);
  E().SetRoutingChecked(2, 1, false);
  // The entry stores the distance from the song's own tempo: 126 - 120 = 6.
  E().E_Tempo->setValue(126);
  E().E_Transpose->setValue(-3);
  E().RB_IT[3]->setChecked(true);
  E().Btn_OKClick();
  EXPECT_EQ(QString(Entry(1).RoutingMIDI), QStringLiteral("#1 T01-02:1,2 T03:0"));
  EXPECT_EQ(QString(Entry(1).Tempo), QStringLiteral("6"));
  EXPECT_EQ(QString(Entry(1).Transpose), QStringLiteral("-3"));
  EXPECT_EQ(QString(Entry(1).Transp_IT), QStringLiteral("3"));
}

TEST_F(EditStoreTest, UnreadMidiFileKeepsRoutingAndOffset) {
  // The file does not exist, so there are no tracks or base tempo to work out new strings from,
  // and the opened ones must survive. Transpose needs no song and is still taken from the box,
  // with a plus sign for positive values.
  Open(2, dir + QStringLiteral("/gone.mid"), QStringLiteral("-4"), QStringLiteral("#2 T05-07:0"));
  E().E_Transpose->setValue(5);
  E().Btn_OKClick();
  EXPECT_EQ(QString(Entry(2).RoutingMIDI), QStringLiteral("#2 T05-07:0"));
  EXPECT_EQ(QString(Entry(2).Tempo), QStringLiteral("-4"));
  EXPECT_EQ(QString(Entry(2).Transpose), QStringLiteral("+5"));
}

TEST_F(EditStoreTest, AudioAndPictureTexts) {
  const QString mp3 = WriteFile(QStringLiteral("A.mp3"), QByteArray(100, '\0'));
  // Audio entries store the offset and the measured BPM as offset:BPM. The offset is counted from
  // the rounded BPM: a box of 126 at 120.0 gives 6, while 96 at 95.5 gives 0 because 95.5 is shown
  // as 96.
  struct Case {
    double bpm;
    int box;
    const char* tempo;
  } cases[] = {{120.0, 120, "0:120.000"}, {120.0, 126, "6:120.000"}, {95.5, 96, "0:95.500"}, {0, 0, "0:00.000"}};
  for (const Case& c : cases) {
    Open(1, mp3);
    E().TempoValue = static_cast<float>(c.bpm);
    // A spin box clamps setValue to its range, so the range is widened first to let each case's
    // value through.
    E().E_Tempo->setRange(0, 500);
    E().E_Tempo->setValue(c.box);
    E().Btn_OKClick();
    EXPECT_EQ(QString(Entry(1).Tempo), QString::fromUtf8(c.tempo));
    EXPECT_TRUE(Entry(1).Transp_IT.isEmpty());
    EXPECT_TRUE(Entry(1).RoutingMIDI.isEmpty());
  }
  Open(1, WriteFile(QStringLiteral("T.txt"), "x"));
  E().E_Transpose->setValue(7);
  E().Btn_OKClick();
  EXPECT_EQ(QString(Entry(1).Transpose), QStringLiteral("+7"));
  EXPECT_TRUE(Entry(1).Tempo.isEmpty());
  Open(1, WriteFile(QStringLiteral("P.jpg"), "x"));
  // The entry still holds +7 from the text file's store, so the empty result shows that a
  // picture's store clears Transpose as well as ignoring the box.
  E().E_Transpose->setValue(3);
  E().Btn_OKClick();
  EXPECT_TRUE(Entry(1).Transpose.isEmpty());
}

TEST_F(EditStoreTest, PageTimeFileHasNineteenLines) {
  const QString mp3 = WriteFile(QStringLiteral("B.mp3"), QByteArray(100, '\0'));
  // A text file with the song's base name makes the dialog show page times, and OK then writes
  // them to B_txt.txt beside it.
  WriteFile(QStringLiteral("B.txt"), "lyrics");
  Open(1, mp3);
  ASSERT_EQ(E().TI_DisplayTag, 1);
  E().SG_ScrollTimes->item(1, 1)->setText(QStringLiteral(" 00:10.000 "));
  E().SG_ScrollTimes->item(3, 1)->setText(QStringLiteral("00:30.000"));
  E().Btn_OKClick();
  // Row 2 was left empty but keeps its line, so a time's line number is its page row. Three lines
  // here and sixteen from the loop make nineteen; the blanks around the first time are trimmed.
  QByteArray expected = "00:10.000\r\n\r\n00:30.000\r\n";
  for (int i = 4; i <= 19; ++i) expected += "\r\n";
  EXPECT_EQ(ReadWholeFile(dir + QStringLiteral("/B_txt.txt")), expected);

  const QString plain = WriteFile(QStringLiteral("C.mp3"), QByteArray(100, '\0'));
  Open(2, plain);
  EXPECT_EQ(E().TI_DisplayTag, 0);
  E().Btn_OKClick();
  EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/C_txt.txt")));
  EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/C_jpg.txt")));

  // A page-time file that cannot be written: reported, the entry is not stored.
  const QString mp3b = WriteFile(QStringLiteral("D.mp3"), QByteArray(100, '\0'));
  WriteFile(QStringLiteral("D.txt"), "lyrics");
  // A folder with the page-time file's name makes opening that file for writing fail.
  QDir(dir).mkdir(QStringLiteral("D_txt.txt"));
  Open(3, mp3b);
  // Changed after Open, so the dialog does not know this value; a store that went through would
  // overwrite it.
  f->SongData[3].Tempo = QStringLiteral("old");
  // The undo step taken before stays: the refused store takes none.
  f->SongData[9].SongName = QStringLiteral("before");
  f->RecordUndo(QStringLiteral("Sort"));
  // Changed after the undo step was recorded, so a second copy taken by the refused store would
  // hold "after" and show up below.
  f->SongData[9].SongName = QStringLiteral("after");
  messages.Shown.clear();
  E().RemoteControl = false;
  E().Btn_OK->click();
  EXPECT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(QString(Entry(3).Tempo), QStringLiteral("old"));
  EXPECT_EQ(f->MenuItem(QStringLiteral("PM_Undo"))->text(), QStringLiteral("Undo - \"Sort\""));
  EXPECT_EQ(QString(f->BackupData[9].SongName), QStringLiteral("before"));
}

TEST_F(EditStoreTest, PageTimeFileGetsPaddedPositionsAndNoErrorCodes) {
  const QString mp3 = WriteFile(QStringLiteral("E.mp3"), QByteArray(100, '\0'));
  WriteFile(QStringLiteral("E.txt"), "lyrics");
  Open(1, mp3);
  // Each part is padded as a number of its own: the 3 after the point means 3 milliseconds and
  // becomes 003, not 300.
  E().SG_ScrollTimes->item(1, 1)->setText(QStringLiteral("1:5.3"));
  E().SG_ScrollTimes->item(2, 1)->setText(QStringLiteral("75"));  // no time: kept as it stands
  E().SG_ScrollTimes->item(3, 1)->setText(QStringLiteral("02:00.000"));
  E().Btn_OKClick();
  EXPECT_TRUE(ReadWholeFile(dir + QStringLiteral("/E_txt.txt")).startsWith("01:05.003\r\n75\r\n02:00.000\r\n"));

  const QString mid = MidiSong();
  WriteFile(QStringLiteral("Song.txt"), "lyrics");
  Open(2, mid);
  ASSERT_TRUE(E().MidiFileLoaded);
  // In a MIDI song the positions have three parts, padded to 3, 2 and 3 digits. Entries that are
  // not valid positions are written unchanged, as the next two rows show.
  E().SG_ScrollTimes->item(1, 1)->setText(QStringLiteral("1.2.3"));
  E().SG_ScrollTimes->item(2, 1)->setText(QStringLiteral("900"));  // beyond the song's end
  E().SG_ScrollTimes->item(3, 1)->setText(QStringLiteral("1.9"));  // beyond the meter
  E().Btn_OKClick();
  EXPECT_TRUE(ReadWholeFile(dir + QStringLiteral("/Song_txt.txt")).startsWith("001.02.003\r\n900\r\n1.9\r\n"));
}

TEST_F(EditStoreTest, NameOfBlanksShowsTheFileName) {
  Open(4, WriteFile(QStringLiteral("Pic.jpg"), "x"));
  // The name is trimmed to nothing before it is stored, and the grid then falls back to the file
  // name without its folder.
  E().E_SongName->setText(QStringLiteral("   "));
  E().Btn_OKClick();
  EXPECT_EQ(f->SongList->Cells(1, 4), QStringLiteral("Pic.jpg"));
  EXPECT_TRUE(Entry(4).SongName.isEmpty());
}

TEST_F(EditStoreTest, RoutingOfTheLoadedSongChangesAtOnce) {
  const QString file = MidiSong();
  // Makes the main form look as if this file were loaded, without loading it. The name must match
  // the entry's file for OK to apply the routing, and five tracks cover the tempo track and note
  // tracks 1 to 4.
  f->MidiFileLoaded = true;
  f->MidiFileName = file;
  f->MidiTrack.resize(5);
  f->NumberOfSourceTracks = 5;
  f->CurrentMIDIRouting = QString();
  f->DefaultMIDIRoute = {false, false, true, false, false, false, false, false, false, false};
  Open(1, file);
  // Row 1 is track 2, so only MidiTrack[2] may gain output 3. The #0 in the string says that no
  // default output is ticked.
  E().SetRoutingChecked(1, 3, true);
  E().Btn_OKClick();
  EXPECT_EQ(f->CurrentMIDIRouting, QStringLiteral("#0 T02:3"));
  EXPECT_TRUE(f->MidiTrack[2].TrkOutput[3]);
  EXPECT_FALSE(f->MidiTrack[1].TrkOutput[3]);
  // Clearing every box with the default routing off: the stored default outputs.
  Open(1, file, {}, f->CurrentMIDIRouting);
  E().SetRoutingChecked(1, 3, false);
  E().Btn_OKClick();
  EXPECT_TRUE(f->CurrentMIDIRouting.isEmpty());
  // An empty routing hands every note track back to DefaultMIDIRoute, where only output 2 is on.
  for (int t = 1; t <= 4; ++t) {
    EXPECT_TRUE(f->MidiTrack[t].TrkOutput[2]) << t;
    EXPECT_FALSE(f->MidiTrack[t].TrkOutput[3]) << t;
  }
  // The loaded state was only set up by hand, so it is taken back before the fixture tears the
  // form down.
  f->MidiFileLoaded = false;
}

}  // namespace

namespace {

TEST_F(EditStoreTest, BatchStoreWhileTheExtraListIsShownWritesTheExtraList) {
  f->SourceDataElements = 100;
  f->PMM_SonglistManagerClick();
  // Reset after the list manager was opened, so that the checks below see only what the stores do.
  f->SongListNotSaved = false;
  f->SourceData[3].Played = true;
  f->SourceData[3].LoopStr = QStringLiteral("L");
  // Fills the dialog's fields directly, without opening an entry. The line break in the song name
  // must come out as a blank, since the name is shown in a single grid row.
  auto store = [this](int p) {
    E().RemoteControl = true;
    E().PositionInArray = E().PositionInGrid = p;
    E().E_FileName->setText(QStringLiteral("/s/Song.mp3"));
    E().E_SongName->setText(QStringLiteral("Song\rOne"));
    E().E_Interpret->setText(QStringLiteral("Band"));
    E().Btn_OKClick();
  };
  store(3);
  EXPECT_EQ(QString(f->SourceData[3].FileName), QStringLiteral("/s/Song.mp3"));
  EXPECT_EQ(QString(f->SourceData[3].SongName), QStringLiteral("Song One"));
  EXPECT_EQ(QString(f->SourceData[3].Interpret), QStringLiteral("Band"));
  EXPECT_TRUE(f->SourceData[3].RoutingMIDI.isEmpty());
  EXPECT_TRUE(f->SourceData[3].Played);  // kept
  EXPECT_EQ(QString(f->SourceData[3].LoopStr), QStringLiteral("L"));
  // Unlike a store into the song list, one into the extra list does not mark the entry as
  // modified.
  EXPECT_FALSE(f->SourceData[3].Modified);
  EXPECT_EQ(f->SourceSongList->Cells(1, 3), QStringLiteral("Song One"));
  EXPECT_TRUE(Entry(3).FileName.isEmpty());
  EXPECT_FALSE(f->SongListNotSaved);

  // Beyond the extra list's end nothing is written anywhere.
  store(101);
  // The size is 101 because index 0 is counted too, so 100 is the last position; a store to 101
  // must not grow the list.
  EXPECT_EQ(f->SourceData.size(), 101u);
  EXPECT_FALSE(f->SongListNotSaved);

  // With the batch routing dialog shown the store goes to the song list.
  MultiMidiForm = new TMultiMidiForm(f);
  MultiMidiForm->show();
  store(4);
  MultiMidiForm->hide();
  EXPECT_EQ(QString(Entry(4).FileName), QStringLiteral("/s/Song.mp3"));
  EXPECT_TRUE(f->SourceData[4].FileName.isEmpty());
  EXPECT_TRUE(f->SongListNotSaved);
}

// The editor is not modal: the list may be edited while it is open. Its OK
// stores into the entry it was opened for, wherever that entry now stands,
// and into none when it left the list.
TEST_F(EditStoreTest, OkStoresIntoTheEntryItOpenedWhereverThatNowStands) {
  const QString song = MidiSong();
  const auto select = [this](int first, int last) { f->SongList->SelectRange(first, last); };
  // Each case starts from "DE*A." at positions 4 to 8. The sort compares the stored name S, not
  // the "Edited" still waiting in the dialog, so the song moves behind A, D and E to position 7.
  // Erasing closes the gap ("DEA.."), while clearing leaves an empty slot ("DE.A.").
  const struct {
    const char* edit;
    std::function<void()> run;
    const char* after;  // positions 4..8 afterwards, '*' the edited song
    int at;             // where the edited song stands, 0 when it left the list
  } cases[] = {
      {"the entry before erased", [&] { select(5, 5); f->PM_EraseSongClick(); }, "D*A..", 5},
      {"the range before erased", [&] { select(4, 5); f->PM_EraseRangeClick(); }, "*A...", 4},
      {"a range over it sorted", [&] { select(4, 7); f->PM_SortRangeClick(); }, "ADE*.", 7},
      {"its own entry erased", [&] { select(6, 6); f->PM_EraseSongClick(); }, "DEA..", 0},
      {"its own entry cleared", [&] { select(6, 6); f->PM_DeleteSongClick(); }, "DE.A.", 0},
      {"its own entry erased, then the undo", [&] {
         select(6, 6);
         f->PM_EraseSongClick();
         f->PM_UndoClick();
       }, "DE*A.", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edit);
    // The cases move and remove entries, so the whole list is rebuilt for each one.
    for (TSongData& e : f->SongData) e = TSongData();
    for (const auto& [p, name] : {std::pair{4, "D"}, {5, "E"}, {7, "A"}}) {
      f->SongData[p].FileName = QStringLiteral("/songs/%1.mid").arg(QLatin1String(name));
      f->SongData[p].SongName = QLatin1String(name);
    }
    f->SongData[6].FileName = song;
    f->SongData[6].SongName = QStringLiteral("S");
    f->ShowSongListRows();
    f->SongList->SelectRow(6);
    f->PM_EditSongClick();  // as the double click opens it
    ASSERT_EQ(E().windowTitle(), QStringLiteral(" Song data for position 006"));
    E().E_SongName->setText(QStringLiteral("Edited"));
    // Queued answers for the confirmation questions the list commands may ask.
    messages.Answers = {tvp::ui::mrYes, tvp::ui::mrYes};
    c.run();
    // Drops those questions, so that the count after a refused OK covers its own message alone.
    messages.Shown.clear();
    if (c.at > 0) {
      // The title follows the entry as soon as it moves, before OK is pressed.
      EXPECT_EQ(E().windowTitle(), QStringLiteral(" Song data for position %1").arg(c.at, 3, 10, QLatin1Char('0')));
    }
    const bool stored = E().Btn_OKClick();
    EXPECT_EQ(stored, c.at > 0);
    std::string layout;
    for (int p = 4; p <= 8; ++p) {
      const QString name = f->SongData[p].SongName;
      layout += name == QStringLiteral("Edited") ? '*' : name.isEmpty() ? '.' : name.toStdString()[0];
    }
    EXPECT_EQ(layout, c.after);
    if (c.at == 0) {
      ASSERT_EQ(messages.Shown.size(), 1u);
      EXPECT_EQ(messages.Shown[0].Text,
                QStringLiteral("The entry of position 006 is no longer in the song list!\rNothing was stored."));
      // The refused entry is given up here, so the next case opens the editor afresh.
      E().Btn_CancelClick();
    }
  }
}

// A change of the view moves rows, not entries: OK writes the row that shows
// the entry in the view shown now.
TEST_F(EditStoreTest, OkWritesTheRowThatShowsItsEntryInTheViewShownNow) {
  for (const bool toAlphabet : {true, false}) {
    SCOPED_TRACE(toAlphabet ? "opened by number, stored by alphabet" : "opened by alphabet, stored by number");
    for (TSongData& e : f->SongData) e = TSongData();
    // The names run against the numbers, so an entry's row differs between the two views and a
    // store into the wrong row cannot pass unnoticed.
    for (const auto& [p, name] : {std::pair{1, "Delta"}, {2, "Charlie"}, {3, "Bravo"}, {4, "Alpha"}}) {
      f->SongData[p].FileName = QStringLiteral("/songs/%1.mid").arg(QLatin1String(name));
      f->SongData[p].SongName = QLatin1String(name);
    }
    // The first pass ends in the alphabet view, so each pass goes back to the number view before
    // the rows are filled.
    f->PMSort_NumericClick();
    f->ShowSongListRows();
    if (!toAlphabet) f->PMSort_AlphabetClick();
    // Delta: row 1 by number, row 4 by alphabet.
    f->SongList->SelectRow(toAlphabet ? 1 : 4);
    f->PM_EditSongClick();
    ASSERT_EQ(E().PositionInArray, 1);
    if (toAlphabet)
      f->PMSort_AlphabetClick();
    else
      f->PMSort_NumericClick();
    // Echo still sorts after Alpha, Bravo and Charlie, so the renamed entry belongs in row 4 by
    // alphabet, just as Delta did.
    E().E_SongName->setText(QStringLiteral("Echo"));
    ASSERT_TRUE(E().Btn_OKClick());
    EXPECT_EQ(QString(f->SongData[1].SongName), QStringLiteral("Echo"));
    // Checks the other rows too: writing to the row the entry had when it was opened would put
    // Echo over another song's name.
    for (int row = 1; row < f->SongList->RowCount(); ++row) {
      SCOPED_TRACE(row);
      const int entry = f->SongListRowEntry(row);
      EXPECT_EQ(f->SongList->Cells(1, row), QString(tvp::songlist::ShownSongName(f->SongData[entry])));
    }
  }
}

}  // namespace
