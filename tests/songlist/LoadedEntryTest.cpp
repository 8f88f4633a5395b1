// The loaded entry follows its song through the list's edits: the loaded mark,
// the loaded number and row, the mixer's and the played-song record's numbers,
// so that every store (tempo, key, levels, played song, print title) reaches
// the entry of the song that plays and no other, and the song end, the preload
// and Esc go on from where the song now stands. An entry that leaves the list
// takes nothing with it: the song plays on and nothing is stored.
#include <gtest/gtest.h>

#include <QFile>
#include <QThreadPool>
#include <functional>
#include <map>

#include "app/TVP_Main.h"
#include "editor/TVP_Edit.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_Mixer.h"
#include "platform/audio/AudioDevices.h"
#include "songlist/TVP_MoveRange.h"
#include "support/AudioFixtures.h"
#include "support/MidiFixtures.h"
#include "support/TestEnv.h"
#include "support/WavWriter.h"

using namespace tvp::test;
using tvp::ui::mrNo;
using tvp::ui::mrYes;

namespace {

constexpr TAlphaColor kLoadedColor = 0xFFFFFFFF;
constexpr TAlphaColor kSelectionColor = 0xFFFFFF00;

class LoadedEntryTest : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    tvp::audio::SetDeviceBackend(std::make_unique<TFakeAudioDevices>(std::vector<tvp::audio::TDeviceDesc>{}));
    rig = std::make_unique<TMidiRig>();
    f = rig->Form.get();
    f->GermanLanguage = false;
    f->LoadSelectedSongWait = [](int) {};
    f->TransportSleep = [](int) {};
    f->DisplayPause = [](int, bool) {};
    f->DisplayLatency = 0;
    f->ExecPrintDialog = [](QPrinter&) { return false; };
    f->resize(1200, 800);
    f->FormResize();
    rig->SetupRoutes({QStringLiteral("Port A")});
    dir = NewScratchDir();
    f->LoadedSongListFileName = dir + QStringLiteral("/list.lst");
    f->SongListLoaded = true;
    f->SetSongListSize(100);
    f->TransposeSaveChanges = true;
    f->GemaList = true;
    f->SongListAutoIncrement = false;
    f->AutoPlay = false;
    f->QuickStart = false;
    f->UnloadSongAfterPlay = false;
    f->SIPFontColor = kLoadedColor;
    f->SIPSelectionColor = kSelectionColor;
    for (char c = 'A'; c <= 'E'; ++c) files[c] = Song(c);
  }
  void TearDown() override {
    TMoveToRange::RunModal = nullptr;
    QThreadPool::globalInstance()->waitForDone();
    delete AudioPlayer;
    AudioPlayer = nullptr;
    rig.reset();
    tvp::audio::SetDeviceBackend(nullptr);
    TAppTest::TearDown();
  }

  // A short sung song, so that its lyrics can be printed.
  QString Song(char letter) {
    TSmfFile smf(1, 480);
    smf.AddTrack().Tempo(0, 500000).TimeSignature(0, 4, 2);
    TSmfTrack& sung = smf.AddTrack();
    for (uint32_t i = 0; i < 8; ++i) sung.Note(480 * i, 0, 60, 90, 440).Text(480 * i, 5, i % 4 == 3 ? "la\r" : "la ");
    const QString path = dir + QStringLiteral("/%1.mid").arg(QChar(QLatin1Char(letter)).toLower());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    const TBytes bytes = smf.Bytes();
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    return path;
  }
  // The names sort against the letters, so that sorting a range moves them.
  static QString NameOf(char letter) {
    static const char* const names[] = {"Zora", "Yuki", "Xaver", "Wanda", "Viktor"};
    return QString::fromLatin1(names[letter - 'A']);
  }
  // Songs A..E at positions 1..5, nothing loaded, and then C at 003 loaded.
  void LoadCAtThree() {
    f->TS_StopClick();
    f->ClearMidiMemory();
    f->ClearLoadedRowMark();
    for (TSongData& e : f->SongData) e = TSongData();
    for (char c = 'A'; c <= 'E'; ++c) {
      TSongData& e = f->SongData[static_cast<size_t>(c - 'A' + 1)];
      e.FileName = files[c];
      e.SongName = NameOf(c);
      e.Tempo = QStringLiteral("0");
      e.Transpose = QStringLiteral("0");
    }
    f->ShowSongListRows();
    f->PlayedSongsIndex = 0;
    f->SongList->SelectRow(3);
    ASSERT_TRUE(f->LoadSelectedSong());
    ASSERT_EQ(f->SongList->Cells(0, 3), QStringLiteral("003*"));
  }
  // The letters of the songs at positions 1..count, "." for a free one.
  std::string Layout(int count) const {
    std::string out;
    for (int p = 1; p <= count; ++p) {
      const TSongData& e = f->SongData[static_cast<size_t>(p)];
      char c = '.';
      for (char l = 'A'; l <= 'E'; ++l)
        if (QString(e.FileName) == files.at(l)) c = l;
      out += c;
    }
    return out;
  }
  void TempoPlus() {
    f->TS_TempoPlusMouseDown(Qt::LeftButton, Qt::NoModifier, 0, 0);
    f->TS_TempoPlusMouseUp(Qt::LeftButton, Qt::NoModifier, 0, 0);
  }
  // Rows whose number cell carries the loaded mark.
  std::vector<int> MarkedRows() const {
    std::vector<int> rows;
    for (int r = 1; r < f->SongList->RowCount(); ++r)
      if (f->SongList->Cells(0, r).endsWith(QLatin1Char('*'))) rows.push_back(r);
    return rows;
  }

  std::unique_ptr<TMidiRig> rig;
  TMainForm* f = nullptr;
  QString dir;
  std::map<char, QString> files;
};

// Every edit of the list, then every store into the loaded entry.
TEST_F(LoadedEntryTest, EveryStoreReachesTheLoadedSongWhereverTheEditPutIt) {
  int moveTo = 0;
  TMoveToRange::RunModal = [&](TMoveToRange& d) {
    d.DestPosition->setValue(moveTo);
    return int(QDialog::Accepted);
  };
  const auto select = [this](int first, int last) { f->SongList->SelectRange(first, last); };
  // Two more copies of A and B from the extra list, at `at`; with Ctrl held
  // in the extra list they are written over what stands there.
  const auto transferTwo = [this](int at, bool ctrl) {
    if (f->MenuItem(QStringLiteral("PM_Managers"))->Tag != 1) f->PMM_SonglistManagerClick();
    for (int n = 1; n <= 2; ++n) {
      TSongData& x = f->SourceData[static_cast<size_t>(n)];
      x = TSongData();
      x.FileName = Song(char('A' + n - 1));
      x.SongName = QStringLiteral("Extra %1").arg(n);
      x.Tempo = QStringLiteral("0");
      x.Transpose = QStringLiteral("0");
      f->ShowSourceRow(n, n, EntryNumberText(n, f->SourceDataElements));
    }
    f->SongList->SelectRow(at);
    f->SourceSongList->SelectRange(1, 2);
    f->SourceCtrlKeyDown = ctrl;
    f->Btn_DoClick();
    f->PMM_SonglistManagerClick();
  };
  const struct {
    const char* edit;
    std::function<void()> run;
    const char* layout;  // positions 1..10 afterwards
    int c;               // where C stands, 0 when it left the list
  } cases[] = {
      {"insert at 2", [&] { select(2, 2); f->PM_InsertSongClick(); }, "A.BCDE....", 4},
      {"insert at the loaded row", [&] { select(3, 3); f->PM_InsertSongClick(); }, "AB.CDE....", 4},
      {"erase 1", [&] { select(1, 1); f->PM_EraseSongClick(); }, "BCDE......", 2},
      {"erase range 1..2", [&] { select(1, 2); f->PM_EraseRangeClick(); }, "CDE.......", 1},
      {"move range 3 to 10", [&] { moveTo = 10; select(3, 3); f->PM_MoveRangeClick(); }, "AB.DE....C", 10},
      {"move range 1..3 to 2", [&] { moveTo = 2; select(1, 3); f->PM_MoveRangeClick(); }, ".ABCE.....", 4},
      {"sort range 1..3", [&] { select(1, 3); f->PM_SortRangeClick(); }, "CBADE.....", 1},
      {"transfer of 2 rows at 1", [&] { transferTwo(1, false); }, "ABABCDE...", 5},
      {"insert at 2, then undo", [&] {
         select(2, 2);
         f->PM_InsertSongClick();
         f->PM_UndoClick();
       }, "ABCDE.....", 3},
      {"copy 1 onto 3", [&] { select(1, 1); f->CopySelectedSongTo(3); }, "ABADE.....", 0},
      {"erase the loaded row", [&] { select(3, 3); f->PM_EraseSongClick(); }, "ABDE......", 0},
      {"clear the loaded row", [&] { select(3, 3); f->PM_DeleteSongClick(); }, "AB.DE.....", 0},
      {"clear range 2..4", [&] { select(2, 4); f->PM_DeleteRangeClick(); }, "A...E.....", 0},
      {"move range 1 onto 3", [&] { moveTo = 3; select(1, 1); f->PM_MoveRangeClick(); }, ".BADE.....", 0},
      {"transfer of 2 rows over 3 with Ctrl", [&] { transferTwo(3, true); }, "ABABE.....", 0},
      {"the editor gives the loaded entry another file", [&] {
         f->EditSong(3);
         EditForm->E_FileName->setText(files['E']);
         EditForm->Btn_OKClick();
       }, "ABEDE.....", 0},
      {"erase the loaded row, then undo", [&] {
         select(3, 3);
         f->PM_EraseSongClick();
         f->PM_UndoClick();
       }, "ABCDE.....", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edit);
    LoadCAtThree();
    const QString cFile = files['C'];
    messages.Answers = {mrYes, mrYes};
    c.run();
    messages.Shown.clear();
    ASSERT_EQ(Layout(10), c.layout);
    // The mark and the numbers that name the loaded entry.
    const QString number = c.c > 0 ? EntryNumberText(c.c, f->MaxEntries) : QString();
    EXPECT_EQ(MarkedRows(), c.c > 0 ? std::vector<int>{c.c} : std::vector<int>{});
    EXPECT_EQ(f->LoadedSongNumberStr, number);
    EXPECT_EQ(f->LoadedSongListRow, c.c);
    EXPECT_EQ(MixerForm->PositionInSongData, c.c);
    EXPECT_EQ(f->GemaSongNumber, c.c);
    if (c.c == 0) {
      EXPECT_EQ(f->L_SongName->text(), QStringLiteral("... song no longer in the list"));
      EXPECT_EQ(f->L_SongName->FontColor(), kLoadedColor);
    } else {
      EXPECT_NE(f->L_SongName->text(), QStringLiteral("... song no longer in the list"));
    }
    EXPECT_TRUE(f->MidiFileLoaded);
    EXPECT_EQ(f->MidiFileName, cFile);

    // Tempo, key and levels.
    TempoPlus();
    f->TS_TransposePlusClick();
    messages.Answers = {mrNo};  // the levels of no other list
    MixerForm->PMLevels_SaveClick();
    if (c.c == 0) {
      ASSERT_EQ(messages.Shown.size(), 1u);
      EXPECT_TRUE(messages.Shown[0].Text.contains(QStringLiteral("no longer in the song list")))
          << messages.Shown[0].Text.toStdString();
    }
    // A marker jump to the song's row shows the loaded colour.
    f->SongListF[1] = c.c > 0 ? c.c : 3;
    f->TS_F1MouseDown(f->TS_F[1], Qt::LeftButton, Qt::NoModifier, 0, 0);
    EXPECT_EQ(f->L_SongName->FontColor(), c.c > 0 ? kLoadedColor : kSelectionColor);
    // The played-song record.
    f->TS_PlayClick();
    f->TS_StopClick();
    ASSERT_EQ(f->PlayedSongsIndex, 1);
    EXPECT_EQ(QString(f->PlayedSongs[1].FileName), cFile);
    // The print title.
    f->MMF_PrintLoadedLyricsClick();
    ASSERT_FALSE(f->MemoToPrint->Lines().isEmpty());
    EXPECT_EQ(f->MemoToPrint->Lines().front(), c.c > 0 ? NameOf('C') : QStringLiteral("c.mid"));

    // What each entry holds: C's changes in C's entry, nothing anywhere else.
    for (int p = 1; p <= 10; ++p) {
      SCOPED_TRACE(p);
      const TSongData& e = f->SongData[static_cast<size_t>(p)];
      const bool isC = p == c.c;
      if (e.FileName.isEmpty()) continue;
      EXPECT_EQ(QString(e.Tempo), isC ? QStringLiteral("1") : QStringLiteral("0"));
      EXPECT_EQ(QString(e.Transpose), isC ? QStringLiteral("1") : QStringLiteral("0"));
      EXPECT_EQ(e.MixLevels.isEmpty(), !isC);
      EXPECT_EQ(e.Played, isC);
    }
  }
}

// The performer's sequence: an entry inserted or erased before the loaded
// song, a store, then the song's end. The store reaches the song, Esc finds
// its row, and the song end and the preload go on with the song after it.
TEST_F(LoadedEntryTest, TheSongEndThePreloadAndEscGoOnFromWhereTheSongNowStands) {
  f->LoadAfterPlayEnds = true;
  f->LoadAfterPlayEndsAutoInc = true;
  const auto playToTheEnd = [this] {
    f->TS_PlayClick();
    ASSERT_EQ(rig->Player->State, stPlaying);
    rig->Player->State = stStopped;
    f->MidiDisplayTimerTimer();
  };

  // An entry inserted at 2: C moves to 4.
  LoadCAtThree();
  messages.Answers = {mrYes};
  f->SongList->SelectRow(2);
  f->PM_InsertSongClick();
  TempoPlus();
  EXPECT_EQ(QString(f->SongData[4].Tempo), QStringLiteral("1"));
  EXPECT_EQ(QString(f->SongData[3].Tempo), QStringLiteral("0"));
  f->TS_EscClick();
  EXPECT_EQ(f->SongList->Row(), 4);
  playToTheEnd();
  EXPECT_EQ(f->MidiFileName, files['D']);
  EXPECT_EQ(MarkedRows(), std::vector<int>{5});

  // Entry 1 erased: C moves to 2, and D after it stands at 3.
  for (const bool preload : {false, true}) {
    SCOPED_TRACE(preload ? "the preload" : "the song end");
    LoadCAtThree();
    messages.Answers = {mrYes};
    f->SongList->SelectRow(1);
    f->PM_EraseSongClick();
    f->TS_TransposePlusClick();
    EXPECT_EQ(QString(f->SongData[2].Transpose), QStringLiteral("1"));
    EXPECT_EQ(QString(f->SongData[3].Transpose), QStringLiteral("0"));
    if (preload) {
      f->SuperQuickStart = true;
      f->TS_PlayClick();
      ASSERT_EQ(rig->Player->State, stPlaying);
      // D is selected as the next song; near C's end Play loads it.
      f->SongList->SelectRow(3);
      rig->Player->TimePosition = rig->Player->SongLength - 500;
      f->TS_PlayClick();
      f->SuperQuickStart = false;
    } else {
      f->TS_EscClick();
      EXPECT_EQ(f->SongList->Row(), 2);
      playToTheEnd();
    }
    EXPECT_EQ(f->MidiFileName, files['D']);
    EXPECT_EQ(MarkedRows(), std::vector<int>{3});
  }
}

// The entry editor is not modal. While it is open on an entry, the stores
// that write that entry (tempo, key, levels) show in it too, so that its OK
// keeps them; an editor open on another entry of the same song takes none of
// the loaded entry's stores.
TEST_F(LoadedEntryTest, TheEditorKeepsWhatTheStoresWroteIntoItsEntryAndTakesNoOtherEntrys) {
  for (const int at : {3, 7}) {
    SCOPED_TRACE(at == 3 ? "the editor on the loaded entry" : "the editor on another entry of the same song");
    LoadCAtThree();
    f->SongList->SelectRow(3);
    ASSERT_TRUE(f->CopySelectedSongTo(7));
    f->EditSong(at);
    ASSERT_TRUE(EditForm->isVisible());
    TempoPlus();
    f->TS_TransposePlusClick();
    messages.Answers = {mrYes};  // the levels into every entry of the song
    MixerForm->PMLevels_SaveClick();
    const QString levels = f->SongData[3].MixLevels;
    ASSERT_FALSE(levels.isEmpty());
    EditForm->E_SongName->setText(QStringLiteral("Edited"));
    ASSERT_TRUE(EditForm->Btn_OKClick());
    const TSongData& loaded = f->SongData[3];
    const TSongData& copy = f->SongData[7];
    EXPECT_EQ(QString(loaded.SongName), at == 3 ? QStringLiteral("Edited") : NameOf('C'));
    EXPECT_EQ(QString(loaded.Tempo), QStringLiteral("1"));
    EXPECT_EQ(QString(loaded.Transpose), at == 3 ? QStringLiteral("+1") : QStringLiteral("1"));
    EXPECT_EQ(QString(loaded.MixLevels), levels);
    EXPECT_EQ(QString(copy.Tempo), QStringLiteral("0"));
    EXPECT_EQ(QString(copy.Transpose), QStringLiteral("0"));
    EXPECT_EQ(QString(copy.MixLevels), levels);
  }
}

// An entry that the editor has just stored loads again, so that what it
// stored applies, wherever an edit of the list has put it since.
TEST_F(LoadedEntryTest, AnEntryJustStoredLoadsAgainWhereverItNowStands) {
  LoadCAtThree();
  f->EditSong(3);
  EditForm->E_Transpose->setValue(2);
  ASSERT_TRUE(EditForm->Btn_OKClick());
  messages.Answers = {mrYes};
  f->SongList->SelectRow(2);
  f->PM_InsertSongClick();
  EditForm->Btn_CancelClick();  // the editor for the inserted position
  f->SongList->SelectRow(4);
  ASSERT_TRUE(f->LoadSelectedSong());
  EXPECT_EQ(f->MidiFileName, files['C']);
  EXPECT_EQ(f->Transpose_Tag, 2);
  EXPECT_EQ(MarkedRows(), std::vector<int>{4});
}

// Messages run while an audio song loads, and an edit of the list then may
// move the entry that loads: the song, its levels, the mixer and the
// played-song record are the entry's where it now stands.
TEST_F(LoadedEntryTest, AnEditWhileAnAudioSongLoadsLeavesItsEntryItsOwn) {
  AudioPlayer = new TAudioPlayer(f);
  AudioPlayer->SetupTimerTimer();
  ASSERT_TRUE(AudioPlayer->BASSIsOK);
  LoadCAtThree();
  f->TS_StopClick();
  const QString wav = dir + QStringLiteral("/d.wav");
  ASSERT_TRUE(WriteWav(wav, Sine(1.0, 300, 0.2)));
  f->SongData[4].FileName = wav;
  f->SongData[4].MixLevels = QStringLiteral("90");
  f->SongData[5].MixLevels = QStringLiteral("50");
  f->ShowSongListRows();
  bool erased = false;
  f->LoadSelectedSongWait = [&](int) {
    if (erased) return;
    erased = true;
    messages.Answers = {mrYes};
    f->SongList->SelectRow(1);
    f->PM_EraseSongClick();
  };
  f->SongList->SelectRow(4);
  ASSERT_TRUE(f->LoadSelectedSong());
  ASSERT_TRUE(erased);
  EXPECT_EQ(f->MP3FileName, wav);
  EXPECT_EQ(MarkedRows(), std::vector<int>{3});
  EXPECT_EQ(f->LevelsFromSongList, QStringLiteral("90"));
  EXPECT_EQ(MixerForm->PositionInSongData, 3);
  EXPECT_EQ(f->GemaSongNumber, 3);
  f->TS_PlayClick();
  f->TS_StopClick();
  ASSERT_EQ(f->PlayedSongsIndex, 1);
  EXPECT_EQ(QString(f->PlayedSongs[1].FileName), wav);
  EXPECT_TRUE(f->SongData[3].Played);
  EXPECT_FALSE(f->SongData[4].Played);
}

}  // namespace
