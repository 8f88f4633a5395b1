// Reloading the audio and MIDI drivers, switching the audio device in the
// options dialog, and the settings-file commands.
#include <gtest/gtest.h>

#include <atomic>

#include "app/DeviceTestRig.h"
#include "platform/audio/AudioMidi.h"
#include "support/MidiFixtures.h"
#include "support/SongListFixtures.h"
#include "support/SmfWriter.h"
#include "support/WavWriter.h"

using namespace tvp::test;

namespace {

using TDevice = std::pair<tvp::audio::TDeviceDesc, tvp::audio::TOutputInfo>;

// Gives each test a song loaded by hand into the running program, so that a reload or a device
// switch has something to keep or to unload. Tests that loop over cases call TearDown and SetUp
// themselves between rounds to get a new form and new devices; plain members such as waits live on
// through that.
class DeviceReloadTest : public TDeviceAppTest {
 protected:
  // The base class has to run first: it puts up the recorded dialogs and the settings that Start
  // relies on.
  void SetUp() override {
    TDeviceAppTest::SetUp();
    dir = NewScratchDir();
  }
  // Entry row 1 marked as the loaded song and selected.
  void MarkRowOneLoaded() {
    form->SongList->SelectRow(1);
    // Row 0 stands for "nothing loaded": the tests below expect LoadedSongListRow to be 0 once a
    // song has gone.
    form->LoadedSongListRow = 1;
    form->LoadedSongNumberStr = "001";
    // Column 0 of row 1 holds the entry's number, and the star behind it marks the loaded song. An
    // unload has to turn "001*" back into "001".
    form->SongList->SetCells(0, 1, QStringLiteral("001*"));
  }
  // Loads a format 1 file of 96 ticks a quarter at 500000 microseconds a quarter, so that the note
  // of 96 ticks lasts half a second. A failing ASSERT in here returns from this helper alone: row
  // 1 then stays unmarked, and the calling test runs on with the failure recorded.
  void LoadMidiSong() {
    TSmfFile smf(1, 96);
    smf.AddTrack().Tempo(0, 500000);
    smf.AddTrack().Note(0, 0, 60, 100, 96);  // a strip of its own in the mixer
    form->OpenMidiFile(WriteSongFile(dir, smf.Bytes()), true);
    ASSERT_TRUE(form->MidiFileLoaded);
    MarkRowOneLoaded();
  }
  // Opens the file in the audio player directly and sets the form's own fields afterwards, since
  // the player's call is given the path and knows nothing of the form. Both sides have to agree,
  // as the tests check AudioPlayer->SongLoaded and form->MP3FileLoaded separately.
  void LoadAudioSong() {
    const QString song = dir + "/song.wav";
    ASSERT_TRUE(WriteWav(song, Sine(1.0, 300, 0.2)));
    AudioPlayer->OpenMultiFile(song);
    form->MP3FileLoaded = true;
    form->MP3FileName = song;
    MarkRowOneLoaded();
  }
  // Replaces the pause of the reload by a recorder, so the test does not sleep. The recorded list
  // also tells which way the reload took: two waits of 200 when the audio library is set up anew,
  // one when it stays up with its song.
  void Reload() {
    form->DeviceReloadWait = [this](int ms) { waits.push_back(ms); };
    form->PM_ReloadAudioMidiDriversClick();
  }
  // Reads as many names as MidiOutputDevListElm says, not as many as the list has room for,
  // because that count is what tells the valid entries.
  QStringList DeviceNames() {
    QStringList names;
    for (int i = 0; i < MidiPlayer->MidiOutputDevListElm; ++i)
      names << MidiPlayer->MidiOutputDevList[static_cast<size_t>(i)].DeviceName;
    return names;
  }

  QString dir;
  // Collects over several reloads and is not emptied by SetUp, so a loop has to clear it between
  // rounds.
  std::vector<int> waits;
};

// A port plugged in after the start takes a place among the routes: the MIDI
// song, whose tracks go to its routes by number, goes.
TEST_F(DeviceReloadTest, ReloadWithOtherRoutesUnloadsTheSongAndSetsTheDevicesUpAgain) {
  Start("MidiOutputPort1=Port B\nMidiOutputPort2=Port D", {"Port A", "Port B"});
  // Port D is stored as the second route but is not plugged in, so one route is left. The reload
  // below has to find the second one.
  ASSERT_EQ(RoutePorts(), QStringList({"Port B"}));
  LoadMidiSong();
  ASSERT_TRUE(MixerForm);
  // The mixer is wider than its left panel only while it holds strips. Checked before the reload,
  // so that the equal widths afterwards prove that the strip went.
  ASSERT_GT(MixerForm->width(), MixerForm->Panel_Left->width());
  midi->SetPortNames({"Port A", "Port B", "Port D"});  // plugged in after start

  Reload();
  EXPECT_FALSE(form->MidiFileLoaded);
  EXPECT_EQ(form->L_SongName->text(), "... song unloaded");
  EXPECT_EQ(form->SongList->Cells(0, 1), "001");
  // The whole trace of the song has to go together: mark, row, name, tempo, transposition and the
  // colour of the play button. A part left over would show a song that no longer plays.
  EXPECT_EQ(form->LoadedSongListRow, 0);
  EXPECT_EQ(form->L_Tempo->text(), "-");
  EXPECT_EQ(form->L_Transpose->text(), "0");
  EXPECT_EQ(form->TS_Play->FontColor(), tvp::ui::claWhite);
  // The mixer keeps no strip of the song that went.
  EXPECT_EQ(MixerForm->width(), MixerForm->Panel_Left->width());
  // One wait more than in the reload that keeps its song, because here the audio library is taken
  // down as well.
  EXPECT_EQ(waits, std::vector<int>({200, 200}));
  EXPECT_EQ(RoutePorts(), QStringList({"Port B", "Port D"}));
  // The audio set-up runs on the audio engine's next tick.
  EXPECT_FALSE(AudioPlayer->BASSIsOK);
  // The audio set-up is merely armed at this point. Timers are fired by hand, so the state between
  // the reload and the set-up can be looked at without a race.
  EXPECT_TRUE(AudioPlayer->SetupTimer->Enabled());
  EXPECT_FALSE(form->AudioSetupFinished);
  AudioPlayer->SetupTimer->Fire();
  EXPECT_TRUE(AudioPlayer->BASSIsOK);
  // Fired after the audio is up, the reload timer ends switched off and without a box. Firing it
  // before SetupTimer would test another state, with the audio still down.
  form->DeviceReloadTimer->Fire();
  EXPECT_FALSE(form->DeviceReloadTimer->Enabled());
  EXPECT_TRUE(messages.Shown.empty());
}

TEST_F(DeviceReloadTest, TheSynthesizerComesBackAsTheFirstOutputWithItsRoute) {
  Start("MidiOutputPort1=QZ-Synth\nMidiOutputPort2=Port A", {"Port A"});
  ASSERT_TRUE(MidiPlayer->SoundCanvas);
  // The synthesizer stands ahead of the real ports, so with it gone each port moves up by one:
  // Port A is at index 1 here and at index 0 right after the reload.
  ASSERT_EQ(DeviceNames(), QStringList({"QZ-Synth", "Port A"}));
  ASSERT_EQ(RoutePorts(), QStringList({"QZ-Synth", "Port A"}));

  Reload();
  // Until the audio set-up brings the synthesizer back, only the ports are there.
  EXPECT_EQ(DeviceNames(), QStringList({"Port A"}));
  // Order matters: the audio set-up makes the synthesizer available, and the reload timer follows
  // it. The routes are checked after both.
  AudioPlayer->SetupTimer->Fire();
  form->DeviceReloadTimer->Fire();
  EXPECT_EQ(DeviceNames(), QStringList({"QZ-Synth", "Port A"}));
  EXPECT_EQ(RoutePorts(), QStringList({"QZ-Synth", "Port A"}));
  // The name alone would also fit a plain port of the same name; the flag shows that the route
  // really leads to the synthesizer.
  EXPECT_TRUE(form->MidiRouting[0].VudovoSynth);
}

TEST_F(DeviceReloadTest, ReloadKeepsALoadedSongWhereItStoodWhileItsDevicesAreThere) {
  for (const bool audio : {false, true}) {
    SCOPED_TRACE(audio ? "audio song" : "MIDI song");
    Start("MidiOutputPort1=Port B", {"Port A", "Port B"});
    // Stays 0 in the MIDI round, where no audio stream is looked at.
    DWORD stream = 0;
    if (audio) {
      LoadAudioSong();
      ASSERT_TRUE(AudioPlayer->SongLoaded);
      stream = AudioPlayer->Tracks[1].StreamHandle;
      // Moves the song away from its start, since a song that was closed and opened again would
      // stand at 0 and give itself away below.
      ASSERT_TRUE(BASS_ChannelSetPosition(stream, BASS_ChannelSeconds2Bytes(stream, 0.5), BASS_POS_BYTE));
    } else {
      LoadMidiSong();
      MidiPlayer->TimePosition = 1500;
    }
    form->L_SongName->setText("Song");
    // Port C pushes Port B from index 1 to index 2. A route kept by its old index would now lead
    // to Port C, so this order proves that the route is found again by name.
    midi->SetPortNames({"Port A", "Port C", "Port B"});  // another port, the route's still there

    Reload();
    EXPECT_EQ(audio ? form->MP3FileLoaded : form->MidiFileLoaded, true);
    EXPECT_EQ(form->LoadedSongListRow, 1);
    EXPECT_EQ(form->SongList->Cells(0, 1), "001*");
    EXPECT_EQ(form->L_SongName->text(), "Song");
    EXPECT_EQ(RoutePorts(), QStringList({"Port B"}));
    if (audio) {
      EXPECT_TRUE(AudioPlayer->SongLoaded);
      // The same handle means that the stream was left open, not closed and opened anew at the old
      // place.
      EXPECT_EQ(AudioPlayer->Tracks[1].StreamHandle, stream);
      // Compared in seconds with a hundredth to spare, because the position goes through bytes and
      // back.
      EXPECT_NEAR(BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetPosition(stream, BASS_POS_BYTE)), 0.5, 0.01);
    } else {
      EXPECT_EQ(MidiPlayer->TimePosition, 1500);
    }
    // The audio library stays up with the song: no audio set-up follows.
    EXPECT_EQ(waits, std::vector<int>({200}));
    EXPECT_TRUE(AudioPlayer->BASSIsOK);
    EXPECT_FALSE(AudioPlayer->SetupTimer->Enabled());
    EXPECT_TRUE(form->AudioSetupFinished);
    EXPECT_TRUE(messages.Shown.empty());
    // Without this the second round would find {200, 200}, the waits of both rounds.
    waits.clear();
    // Ends the round by hand, so that Start meets no form or device backend of the round before.
    // SetUp then restores what the test framework's own TearDown expects at the end.
    TearDown();
    SetUp();
  }
}

// The settings export copies the settings file as it is, and the import puts
// such a copy back after its question, for the next start, which the exit
// then leaves alone; a file that holds no settings of the program, as a song
// list picked by mistake, changes nothing and says so.
TEST_F(DeviceReloadTest, ExportCopiesTheSettingsFileAndImportPutsACopyBack) {
  Start("SongListWidth=350", {"Port A"});
  // Read after the start-up and not taken from the text given to Start, so that whatever the
  // program itself writes while starting is part of the comparison.
  const QByteArray stored = ReadWholeFile(settingsPath);
  ASSERT_TRUE(stored.contains("SongListWidth=350"));
  const QString exported = dir + "/Tarvo-Player_Settings.txt";
  dialogs.Answers.push_back(exported);
  form->PM_ExportSettingsClick();
  ASSERT_EQ(dialogs.Shown.size(), 1u);
  EXPECT_TRUE(dialogs.Shown[0].Save);
  EXPECT_EQ(dialogs.Shown[0].FileName, "Tarvo-Player_Settings.txt");
  EXPECT_TRUE(messages.Shown.empty());
  EXPECT_EQ(ReadWholeFile(exported), stored);

  // Makes the settings differ from the exported copy (500 against 350). Otherwise an import that
  // did nothing could not be told from one that worked.
  form->WriteIntToUserRegistry("SongListWidth", 500);
  const QByteArray changed = ReadWholeFile(settingsPath);
  // A well-formed song list: the import has to refuse it for what it holds, not because it cannot
  // be read.
  const QString list = WriteScratchFile("Show.lst", ListFileBytes({"YUVO_Format_4.0", "SongListElements=100",
                                                                   "001\tA\t\t\t/m/a.mid"}));
  for (const bool german : {false, true}) {
    form->GermanLanguage = german;
    dialogs.Answers.push_back(list);
    messages.Answers = {tvp::ui::mrYes};
    messages.Shown.clear();
    form->PM_ImportSettingsClick();
    // Two boxes although nothing is imported: the question comes first, and the refusal follows
    // once it was answered with yes.
    ASSERT_EQ(messages.Shown.size(), 2u);
    EXPECT_EQ(messages.Shown[1].Text, german ? "Die Datei \"Show.lst\" enthält keine Einstellungen für den Tarvo Player."
                                             : "The file \"Show.lst\" holds no settings of the Tarvo Player.");
  }
  // The texts compared further down are the English ones.
  form->GermanLanguage = false;
  dialogs.Answers.push_back(exported);
  messages.Answers = {tvp::ui::mrNo};
  form->PM_ImportSettingsClick();
  // A no to the question leaves the file as it was byte for byte, and the flag that keeps the exit
  // from writing stays off.
  EXPECT_EQ(ReadWholeFile(settingsPath), changed);
  EXPECT_FALSE(form->JustImportedSettings);

  dialogs.Answers.push_back(exported);
  messages.Answers = {tvp::ui::mrYes};
  messages.Shown.clear();
  form->PM_ImportSettingsClick();
  EXPECT_EQ(dialogs.Shown.back().FileName, "Trackvane8_Settings.txt");
  ASSERT_EQ(messages.Shown.size(), 2u);
  EXPECT_EQ(messages.Shown[0].Text, "Load the settings from the file \"Tarvo-Player_Settings.txt\"?");
  EXPECT_EQ(messages.Shown[1].Text, "Please restart the Tarvo Player in order to load the new settings.");
  EXPECT_TRUE(form->JustImportedSettings);
  EXPECT_EQ(ReadWholeFile(settingsPath), stored);
  // The running program reads the imported value too, 350 instead of 500, though the box asks for
  // a restart to put the settings to use.
  EXPECT_EQ(form->ReadIntFromUserRegistry("SongListWidth", 0), 350);
  // Closing normally stores the layout of the windows. With JustImportedSettings set it must write
  // nothing, or the old layout would land in the file just imported.
  form->FormClose();
  EXPECT_EQ(ReadWholeFile(settingsPath), stored);

  // Nothing stored yet: nothing to export.
  ASSERT_TRUE(QFile::remove(settingsPath));
  messages.Shown.clear();
  form->PM_ExportSettingsClick();
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Text, "There are no settings to be saved yet ...");
  // One dialog for the first export, two for the song list in both languages and two for the copy
  // make five. The last export therefore opened none.
  EXPECT_EQ(dialogs.Shown.size(), 5u);
}

// ---- The options dialog's audio device switch ----

TEST_F(DeviceReloadTest, ChoosingTheStoredDeviceChangesNothing) {
  // Both devices have an empty output info; what counts here is that there is a second device to
  // which the dialog could have gone.
  Start("MMEDeviceName=Speakers", {"Port A"}, {{{"Speakers", "alsa"}, {}}, {{"USB", "alsa"}, {}}});
  LoadAudioSong();
  // OK is pressed without a change. The check inside runs while the dialog is shown, so it sees
  // the stored device preselected.
  OpenAndOk([](TOptionsForm& o) { EXPECT_EQ(o.CB_AudioDevice->currentText(), "Speakers"); });
  EXPECT_TRUE(form->MP3FileLoaded);
  EXPECT_EQ(form->LoadedSongListRow, 1);
  EXPECT_TRUE(AudioPlayer->SongLoaded);
}

TEST_F(DeviceReloadTest, AnotherDeviceUnloadsTheSongAndRunsAtItsRate) {
  // With freq 0 the device names no rate, and 44100 is expected, held within its limits: 8000 to
  // 96000 leaves 44100, a minimum of 48000 raises it to 48000, a maximum of 32000 lowers it to
  // 32000. A rate that the device does name, 22050, is taken as it is.
  struct TCase {
    int freq, minrate, maxrate, expected;
  } cases[] = {{0, 8000, 96000, 44100}, {0, 48000, 96000, 48000}, {0, 32000, 32000, 32000}, {22050, 8000, 96000, 22050}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.expected);
    tvp::audio::TOutputInfo usb;
    usb.freq = c.freq;
    usb.minrate = c.minrate;
    usb.maxrate = c.maxrate;
    usb.latencyMs = 20;
    Start("MMEDeviceName=Speakers", {"Port A"}, {{{"Speakers", "alsa"}, {}}, {{"USB", "alsa"}, usb}});
    LoadAudioSong();
    // Looks the entry up by its text, so the test does not depend on where the dialog puts the
    // devices or on further entries.
    OpenAndOk([](TOptionsForm& o) { o.CB_AudioDevice->setCurrentIndex(o.CB_AudioDevice->findText("USB")); });
    EXPECT_FALSE(form->MP3FileLoaded);
    EXPECT_FALSE(AudioPlayer->SongLoaded);
    EXPECT_EQ(form->LoadedSongListRow, 0);
    EXPECT_EQ(form->SongList->Cells(0, 1), "001");
    EXPECT_EQ(form->L_SongName->text(), "... song unloaded");
    EXPECT_EQ(form->MMEDeviceName, "USB");
    // The field and the settings file are checked apart: a name that changed in memory alone would
    // be forgotten at the next start.
    EXPECT_EQ(Str("MMEDeviceName"), "USB");
    EXPECT_TRUE(AudioPlayer->BASSIsOK);
    EXPECT_TRUE(AudioPlayer->MMERunning);
    EXPECT_EQ(AudioPlayer->MMEDeviceSampleRate, c.expected);
    EXPECT_EQ(AudioPlayer->SampleRate, c.expected);
    EXPECT_EQ(AudioPlayer->AudioUpdatePeriod, 100);
    // The new playback buffer of 300 ms and the device's own 20 ms.
    EXPECT_EQ(AudioPlayer->MMEOutputLatency, 300 + 20);
    // Milliseconds times rate times 8 bytes a frame, divided by 1000, is the same as dividing by
    // 125. For 320 ms at 44100 that gives 14112000 / 125 = 112896 bytes. The division and
    // multiplication by 8 cut the result down to whole frames; these four rates come out even
    // without it.
    EXPECT_EQ(AudioPlayer->MMEOutputLatencyBytes,
              static_cast<uint32_t>(AudioPlayer->MMEOutputLatency * c.expected / 125 / 8 * 8));
    EXPECT_EQ(AudioPlayer->MMEOutputOffset, 300u);
    EXPECT_TRUE(messages.Shown.empty());
    // A new program for the next case, as the stored device is now USB and the song is gone.
    TearDown();
    SetUp();
  }
}

// An audio song whose entry was erased plays on in no entry; the switch closes
// it all the same, so that an undo of the erase gives back the entry without a
// mark for a song that is gone.
TEST_F(DeviceReloadTest, AnotherDeviceUnloadsASongWhoseEntryLeftTheList) {
  Start("MMEDeviceName=Speakers", {"Port A"}, {{{"Speakers", "alsa"}, {}}, {{"USB", "alsa"}, {}}});
  LoadAudioSong();
  form->SongData[1].FileName = form->MP3FileName;
  // A second entry with another file, so that the check after the undo can tell which of the two
  // stands in row 1.
  form->SongData[2].FileName = dir + "/other.wav";
  form->ShowSongListRows();
  form->SongList->SelectRow(1);
  // Ties the loaded song to its entry by an id and not by a row number, because the erase below
  // takes the entry out of its row while the song stays loaded.
  form->LoadedEntryId = HoldEntry(form->SongData[1]);
  form->FollowHeldEntries();
  ASSERT_EQ(form->SongList->Cells(0, 1), "001*");
  messages.Answers = {tvp::ui::mrYes};
  form->PM_EraseSongClick();
  // The condition the test is about: the song is still loaded, but no row belongs to it. If this
  // did not hold, the switch below would be the ordinary case.
  ASSERT_TRUE(form->LoadedEntryLeftList());

  OpenAndOk([](TOptionsForm& o) { o.CB_AudioDevice->setCurrentIndex(o.CB_AudioDevice->findText("USB")); });
  EXPECT_FALSE(form->MP3FileLoaded);
  // False again because no song is loaded any more, not because the entry came back; the undo
  // follows later.
  EXPECT_FALSE(form->LoadedEntryLeftList());
  EXPECT_EQ(form->L_SongName->text(), "... song unloaded");
  messages.Answers = {tvp::ui::mrYes};
  form->PM_UndoClick();
  ASSERT_EQ(QString(form->SongData[1].FileName), dir + "/song.wav");
  // The erased entry was marked when it left. The undo has to bring it back without the star, as
  // its song was closed in the meantime.
  EXPECT_EQ(form->SongList->Cells(0, 1), "001");
  EXPECT_EQ(form->LoadedSongListRow, 0);
  EXPECT_TRUE(form->LoadedSongNumberStr.isEmpty());
}

TEST_F(DeviceReloadTest, AnotherDeviceBringsTheSynthesizerAndTheSongsStreamBack) {
  Start("MMEDeviceName=Speakers\nMidiOutputPort1=QZ-Synth", {"Port A"},
        {{{"Speakers", "alsa"}, {}}, {{"USB", "alsa"}, {}}});
  ASSERT_TRUE(MidiPlayer->SoundCanvas);
  ASSERT_TRUE(form->MidiRouting[0].VudovoSynth);
  TSmfFile smf(1, 480);
  // The late end of the track gives the song room: 9600 ticks at 480 a quarter are 20 quarters,
  // which is 10 seconds at the standard tempo of half a second a quarter. Position 1500 ms thus
  // lies well inside it.
  smf.AddTrack().Note(480, 0, 60, 100, 480).EndOfTrack(9600);
  const QString song = WriteSongFile(dir, smf.Bytes());
  form->OpenMidiFile(song, true);
  form->MidiFileName = song;
  MidiPlayer->OpenSoundCanvasStream(song);
  ASSERT_TRUE(MidiPlayer->SoundCanvasInUse);
  // Set while the old stream is running, so that the test can see whether the new stream is given
  // the transposition as well.
  form->Transpose_Tag = 2;
  MidiPlayer->TimePosition = 1500;
  // Playing at the moment of the switch is the hard case: the stream is taken away under a running
  // song.
  MidiPlayer->Play();
  ASSERT_EQ(MidiPlayer->State, stPlaying);

  OpenAndOk([](TOptionsForm& o) { o.CB_AudioDevice->setCurrentIndex(o.CB_AudioDevice->findText("USB")); });
  ASSERT_TRUE(AudioPlayer->BASSIsOK);
  EXPECT_TRUE(messages.Shown.empty());
  // The song stopped with its stream; both streams run on the new device.
  EXPECT_EQ(MidiPlayer->State, stStopped);
  EXPECT_TRUE(MidiPlayer->SoundCanvas);
  EXPECT_EQ(BASS_ChannelIsActive(MidiPlayer->MidiFontStream), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
  ASSERT_TRUE(MidiPlayer->SoundCanvasInUse);
  // Fetched after the switch, since a handle from before belongs to the stream on the old device.
  const HSTREAM stream = MidiPlayer->SoundCanvasStream;
  // BASS returns -1 as the length of a stream it does not know, so any other value shows that the
  // handle is alive.
  EXPECT_NE(BASS_ChannelGetLength(stream, BASS_POS_BYTE), static_cast<QWORD>(-1));
  // The song ran on for a moment between Play and the switch, so the place is at or after 1500.
  // The stream is compared with the place the player stopped at and not with a fixed number.
  const int position = MidiPlayer->TimePosition;
  EXPECT_GE(position, 1500);
  EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), BASS_ChannelSeconds2Bytes(stream, position / 1000.0));
  // The library counts the transposition from 100 as "none", so 2 semitones up read as 102.
  EXPECT_EQ(BASS_MIDI_StreamGetEvent(stream, 0, MIDI_EVENT_TRANSPOSE), 102u);
  MidiPlayer->Play();
  EXPECT_EQ(BASS_ChannelIsActive(stream), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
  // Stopped before the test ends, so that the form is not taken down in the middle of a song.
  MidiPlayer->Stop();
}

TEST_F(DeviceReloadTest, ADeviceThatFailsLeavesThePreviousOneRunningAndSaysSo) {
  Start("MMEDeviceName=Speakers\nMidiOutputPort1=QZ-Synth", {"Port A"},
        {{{"Speakers", "alsa"}, {}}, {{"USB", "alsa"}, {}}});
  // The device stays in the list, so it can still be chosen, and fails when it is opened. That is
  // why the dialog cannot catch this beforehand and the switch has to go back.
  perDevice->Refuse("USB");
  OpenAndOk([](TOptionsForm& o) { o.CB_AudioDevice->setCurrentIndex(o.CB_AudioDevice->findText("USB")); });
  // Two boxes, in this order: what failed on the new device, then which device runs instead.
  ASSERT_EQ(messages.Shown.size(), 2u);
  EXPECT_EQ(messages.Shown[0].Text, "OP: Error setting output: Error \"BASS_ERROR_DEVICE\"");
  EXPECT_EQ(messages.Shown[1].Text, "OP: Back to the previous audio output: Speakers");
  EXPECT_EQ(form->MMEDeviceName, "Speakers");
  // The stored name must not stay at USB, or the next start would try the device that failed.
  EXPECT_EQ(Str("MMEDeviceName"), "Speakers");
  EXPECT_TRUE(AudioPlayer->BASSIsOK);
  EXPECT_TRUE(AudioPlayer->MMERunning);
  // The synthesizer went down with the first device, so going back has to bring it up again too.
  EXPECT_TRUE(MidiPlayer->SoundCanvas);
  EXPECT_EQ(BASS_ChannelIsActive(MidiPlayer->MidiFontStream), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
}

// A sound server's device beside a sound card: the server's device goes from
// the listing and loses its open output when the server goes, and comes back.
class TServerAndCard : public tvp::audio::TDeviceBackend {
 public:
  // An output that can be told to be lost while it is open. The flag is atomic so that setting it
  // in the test and reading it on another thread is no data race.
  struct TLosable : tvp::audio::TOutput {
    bool Lost() const override { return lost; }
    std::atomic<bool> lost{false};
  };
  // Builds listed_ anew, and Open turns an index into a name by that list. With the server there,
  // it is index 0 and the card index 1; with the server gone, the card is index 0.
  std::vector<tvp::audio::TDeviceDesc> Enumerate() override {
    listed_.clear();
    if (!gone_) listed_.push_back("Server");
    listed_.push_back("Card");
    std::vector<tvp::audio::TDeviceDesc> list;
    for (const std::string& name : listed_) list.push_back({name, "fake", true});
    return list;
  }
  std::unique_ptr<tvp::audio::TOutput> Open(int index, int, tvp::audio::TOutputInfo& info, int& error) override {
    // Refuses an index outside the last listing, and also the server's index when the list was
    // made before the server went. With a list of Server and Card and the server gone, 0 fails
    // while 1 still opens the card.
    if (index < 0 || index >= static_cast<int>(listed_.size()) || (gone_ && listed_[index] == "Server")) {
      error = BASS_ERROR_DEVICE;
      return nullptr;
    }
    info = {48000, 48000, 48000, 5, 10};
    auto out = std::make_unique<TLosable>();
    // A borrowed pointer: the caller owns the output, so this is good only for as long as that
    // output is kept open.
    if (listed_[static_cast<size_t>(index)] == "Server") server_ = out.get();
    return out;
  }
  // Takes the server off the listing before it reports the loss, so that whoever lists the devices
  // in answer to the report no longer finds it. If no output of the server was opened, just the
  // listing changes.
  void ServerGoes() {
    gone_ = true;
    if (!server_) return;
    // Set ahead of the report, so that Lost() already says true when the report is handled.
    server_->lost = true;
    tvp::audio::ReportOutputLost(server_);
  }
  // Puts the server back into the listing and nothing more: an output that was lost stays lost,
  // and the program has to open a new one. Dropping the pointer keeps a later ServerGoes from
  // touching the old output.
  void ServerComes() {
    gone_ = false;
    server_ = nullptr;
  }

 private:
  std::vector<std::string> listed_;
  bool gone_ = false;
  TLosable* server_ = nullptr;
};

// The name of the device the library runs on.
std::string DeviceInUse() {
  // Filled by the library when the call succeeds and read in that case alone; for an id the
  // library does not know, the name is empty.
  BASS_DEVICEINFO info;
  return BASS_GetDeviceInfo(static_cast<DWORD>(AudioPlayer->MMEDeviceID), &info) ? info.name : "";
}

TEST_F(DeviceReloadTest, ReloadClosesAnAudioSongWhoseDeviceIsNotBackAndKeepsOneWhoseDeviceIs) {
  for (const bool back : {false, true}) {
    SCOPED_TRACE(back ? "back" : "away");
    auto backend = std::make_unique<TServerAndCard>();
    // Taken before the pointer is moved away. The object itself stays where it is, so the test can
    // steer the devices until the backend is replaced at the end of the round.
    TServerAndCard& devices = *backend;
    StartWith("MMEDeviceName=Server", {}, std::move(backend));
    LoadAudioSong();
    devices.ServerGoes();
    ASSERT_TRUE(AudioPlayer->OutputLost());
    // The server has to be back before the reload runs, because the reload decides by the devices
    // listed then.
    if (back) devices.ServerComes();

    // Both rounds start from the same lost output with a song on it; what differs is whether the
    // song's device is listed again.
    Reload();
    EXPECT_EQ(form->MP3FileLoaded, back);
    EXPECT_EQ(AudioPlayer->SongLoaded, back);
    if (back) {
      // Taken up again on the server, under its name.
      EXPECT_TRUE(AudioPlayer->BASSIsOK);
      EXPECT_FALSE(AudioPlayer->OutputLost());
      EXPECT_EQ(DeviceInUse(), "Server");
    } else {
      EXPECT_TRUE(form->MP3FileName.isEmpty());
      EXPECT_EQ(form->L_SongName->text(), "... song unloaded");
      // The audio set-up runs as at start, on the device that is there.
      AudioPlayer->SetupTimer->Fire();
      EXPECT_TRUE(AudioPlayer->BASSIsOK);
      EXPECT_EQ(DeviceInUse(), "Card");
    }
    // The text after << is worked out only when the check fails, and then there is a first
    // message, so front() is not called on an empty list.
    EXPECT_TRUE(messages.Shown.empty()) << messages.Shown.front().Text.toStdString();
    // The form goes before the backend, in the order the rig's TearDown keeps, since the program
    // may still hold an output of that backend.
    form.reset();
    tvp::audio::SetDeviceBackend(nullptr);
  }
}

TEST_F(DeviceReloadTest, AnOutputThatWentAwayIsTakenUpWhenTheSettingsOpenOnceItIsBackOrAnotherIsChosen) {
  for (const bool chooseTheCard : {false, true}) {
    auto backend = std::make_unique<TServerAndCard>();
    TServerAndCard& devices = *backend;
    StartWith("MMEDeviceName=Server", {}, std::move(backend));
    ASSERT_EQ(DeviceInUse(), "Server");
    devices.ServerGoes();
    ASSERT_TRUE(AudioPlayer->OutputLost());

    // Filled while the dialog is open and checked after it has closed.
    QString shown;
    // Opened while the server is away: the output stays chosen and lost, or
    // the card chosen instead runs.
    OpenAndOk([&](TOptionsForm& o) {
      shown = o.CB_AudioDevice->currentText();
      if (chooseTheCard) o.CB_AudioDevice->setCurrentIndex(o.CB_AudioDevice->findText("Card"));
    });
    // The lost device is no longer listed, yet the dialog must show it as chosen. Preselecting the
    // card would make a plain OK switch the device.
    EXPECT_EQ(shown, "Server");
    if (chooseTheCard) {
      EXPECT_TRUE(AudioPlayer->BASSIsOK);
      EXPECT_FALSE(AudioPlayer->OutputLost());
      EXPECT_EQ(form->MMEDeviceName, "Card");
      EXPECT_EQ(DeviceInUse(), "Card");
    } else {
      // OK without a change is no choice of another device: the program waits for the server
      // instead of moving to the card.
      EXPECT_TRUE(AudioPlayer->OutputLost());
      EXPECT_EQ(form->MMEDeviceName, "Server");
      // Back: opening the settings sets the audio up on it again.
      devices.ServerComes();
      // Opened without pressing OK: opening alone takes the device up again.
      Open();
      EXPECT_TRUE(AudioPlayer->BASSIsOK);
      EXPECT_FALSE(AudioPlayer->OutputLost());
      EXPECT_EQ(DeviceInUse(), "Server");
      EXPECT_TRUE(MidiPlayer->SoundCanvas);
      ASSERT_FALSE(MidiPlayer->MidiOutputDevList.empty());
      // The synthesizer came back with the output and has its first place in the list again.
      EXPECT_TRUE(MidiPlayer->MidiOutputDevList[0].VudovoSynth);
    }
    EXPECT_TRUE(messages.Shown.empty()) << chooseTheCard << ": " << messages.Shown.front().Text.toStdString();
    // The hook may still hold references to variables of this round, so it is dropped before they
    // go.
    TOptionsForm::ShowModalForTests = nullptr;
    form.reset();
    tvp::audio::SetDeviceBackend(nullptr);
  }
}

}  // namespace
