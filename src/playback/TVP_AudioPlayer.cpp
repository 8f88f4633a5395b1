// The audio engine window: creation, the audio start-up, buffers, library
// errors, and the playback controls (play, stop, tempo, pitch, master volume).
#include "playback/TVP_AudioPlayer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPointer>
#include <QStringList>
#include <algorithm>

#include "app/TVP_Main.h"
#include "app/TVP_SmartCursor.h"
#include "app/TVP_Status.h"
#include "model/TVP_SideFiles.h"
#include "platform/ui/Messages.h"
#include "playback/TVP_MidiPlayer.h"
#include "playback/TVP_Mixer.h"

using namespace tvp::audioengine;
using tvp::ui::ShowMessage;

// Brings up the audio library and steers the loaded song through it. SetupTimerTimer tests the
// outputs, opens the chosen one and settles rate, buffer and latency; until that succeeds BASSIsOK
// is false and the playback controls return at once. Play then feeds the open tracks into one mix
// stream and starts it; positions are set for all tracks together, tempo and pitch track by track.
// Master volume is only a stored number that the mix callback applies. Reports of gaps come from a
// library thread and are queued to the user-interface thread.
TAudioPlayer* AudioPlayer = nullptr;

namespace {

bool German() { return MainForm && MainForm->GermanLanguage; }

QString Lang(const char* de, const char* en) { return QString::fromUtf8(German() ? de : en); }

void EnableLevelBars(bool on) {
  if (!MixerForm) return;
  for (int n = 1; n <= TMixerForm::kStrips; ++n) MixerForm->LevelBar[n]->setEnabled(on);
}

// The name of the loaded song that plays `file`: its entry's name, else the
// file's, as the song label shows it at the load.
QString LoadedSongName(const QString& file) {
  if (MainForm) {
    const TMainForm& f = *MainForm;
    if (const int n = f.LoadedEntryNumber()) {
      const TSongData& entry = f.SongData[static_cast<size_t>(n)];
      const QString name = entry.SongName;
      if (!name.isEmpty() && QString(entry.FileName).compare(file, Qt::CaseInsensitive) == 0) return name;
    }
  }
  return QFileInfo(file).fileName();
}

// Moves the open tracks of `player` as one, each to the byte position that
// `at` gives it. A track asked past its end (its offset counted) stands at
// its end: a position that failed would keep the whole set where it was, and
// where one fails all the same (a track's stream is gone), the set stays and
// the performer is told.
template <typename F>
void MoveTracks(TAudioPlayer& player, F at) {
  std::vector<DWORD> handles;
  std::vector<QWORD> positions;
  for (int i = 1; i <= std::min(player.TracksElements, TAudioPlayer::kMaxTracks); ++i) {
    const TTrackRecord& t = player.Tracks[i];
    if (t.StreamHandle == 0) continue;
    handles.push_back(t.StreamHandle);
    const QWORD pos = at(t);
    // With a length of 400 bytes, a request for 500 becomes 400. A negative length sets no limit.
    positions.push_back(t.PlayLengthBytes >= 0 ? std::min(pos, static_cast<QWORD>(t.PlayLengthBytes)) : pos);
  }
  if (!tvp::audio::SetPositions(handles.data(), positions.data(), static_cast<int>(handles.size())))
    ShowMessage(Lang("Fehler beim Positionieren der Audiospuren: ", "Error positioning the audio tracks: ") +
                player.GetBassError());
}

}  // namespace

// The fields are set one by one because a record with atomics cannot be assigned as a whole. Fade
// counter and gain both start at 1000, which is full level.
void TTrackRecord::Reset(int index) {
  FadeBlockCnt = 1000;
  FadeCoeff = 1.0f;
  FadeSamplesCnt = 0;
  FastFadeIn = false;
  FastFadeOut = false;
  FileToPlay.clear();
  Index = index;
  isBassTrack = isDrumTrack = false;
  LastPlayStartBytes = 0;
  Level = 0;
  // 0xFFFFFFFF means not opened yet, as distinct from a StreamHandle of 0, which means that
  // opening failed.
  MixStreamHandle = StreamHandle = StreamTempo = VolumeHandle = 0xFFFFFFFF;
  Mute = false;
  MutePrev = false;
  Name.clear();
  NumChannels = 2;
  OffsetPosBytes = 0;
  OffsetTime = 0;
  PlayLengthBytes = 0;
  PlayLengthTime = 0;
  Volume_dB = 1000;
  Volume_Curr = 100;
}

TAudioPlayer::TAudioPlayer(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName(QStringLiteral("AudioPlayer"));
  SetupTimer = new tvp::ui::TTimer(this, QStringLiteral("SetupTimer"), 100);
  SetupTimer->OnTimer = [this] { SetupTimerTimer(); };
  for (int i = 0; i <= kMaxTracks; ++i) Tracks[i].Reset(i);
  FormCreate();
}

// The library goes first, while AudioPlayer still points here, because the mixing callbacks find
// the player through that pointer. It is cleared only when it holds this very window.
TAudioPlayer::~TAudioPlayer() {
  FormDestroy();
  if (AudioPlayer == this) AudioPlayer = nullptr;
}

void TAudioPlayer::FormCreate() {
  if (MainForm) MainForm->AudioSetupFinished = false;
  Playing = false;
  FadeOutInProgress = false;
  FadeOutCancelInProgress = false;
  MaxAudioTracks = kMaxTracks;
}

void TAudioPlayer::FormDestroy() { FreeBass(); }

// Can also run when no device was opened. With BASSIsOK false the playback controls do nothing and
// GetVolume answers 100.
void TAudioPlayer::FreeBass() {
  try {
    BASS_Free();
  } catch (...) {
  }
  tvp::audio::SetLagHandler(nullptr);
  BASSIsOK = false;
}

QString TAudioPlayer::GetBassError() { return BassErrorText(BASS_ErrorGetCode(), German()); }

bool TAudioPlayer::OutputLost() const { return BASSIsOK && BASS_IsStarted() == 2; }

void TAudioPlayer::ShowOutputLost(bool stopped) {
  const QString device = MainForm ? MainForm->MMEDeviceName : QString();
  const QString what = stopped ? Lang("daher wurde der Song gestoppt.", "so the song was stopped.")
                               : Lang("daher kann nichts abgespielt werden.", "so nothing can be played.");
  ShowMessage(Lang("Der Audio-Ausgang \"%1\" ist weggefallen (wurde der Sound-Server beendet?), ",
                   "The audio output \"%1\" has gone away (did the sound server stop?), ")
                  .arg(device) +
              what + QStringLiteral("\r\n") +
              Lang("Sobald er wieder da ist, nimmt ihn das nächste Abspielen oder Laden wieder auf.",
                   "Once it is back, the next Play or Load takes it up again."));
}

void TAudioPlayer::ShowSoundGaps(const tvp::audio::TLag& lag) {
  using tvp::audio::TLagCause;
  QString file;
  // The zero test matters: with no song open the mix handle can be 0 and would match a report
  // without a channel.
  if (lag.channel != 0 && lag.channel == MMEPlayerMixStreamHandle && SongLoaded)
    file = AudioFileName;
  else if (lag.channel != 0 && MidiPlayer && MainForm && MainForm->MidiFileLoaded &&
           lag.channel == MidiPlayer->SoundCanvasStream)
    file = MainForm->MidiFileName;
  // Cause and file together form the key, so an immediate repeat stays silent while a new cause
  // for the same song is shown.
  const QString key = QString::number(static_cast<int>(lag.cause)) + QLatin1Char('\n') + file;
  // Without a status window the key is not stored, so a later report can still be shown.
  if (file.isEmpty() || key == gapsShown_ || !StatusForm) return;
  gapsShown_ = key;
  // The line is the label's width; a long name gives up its middle.
  QString line, name = LoadedSongName(file);
  switch (lag.cause) {
    case TLagCause::CannotKeepUp:
      line = Lang(" \"%1\" kommt nicht nach: der Klang setzt aus", " \"%1\" cannot keep up: its sound has gaps");
      break;
    case TLagCause::HeldUp:
      line = lag.realtime ? Lang(" \"%1\" setzt aus: die Wiedergabe wurde aufgehalten",
                                 " \"%1\" has gaps: the playback was held up")
                          : Lang(" \"%1\" setzt aus: keine Echtzeit-Priorität", " \"%1\" has gaps: no real-time priority");
      break;
    case TLagCause::ReadTooSlowly:
      line = Lang(" \"%1\" lässt sich nicht schnell genug lesen: der Klang setzt aus",
                  " \"%1\" cannot be read fast enough: the sound has gaps");
      name = QFileInfo(QString::fromStdString(lag.file)).fileName();
      break;
  }
  const QFontMetrics metrics(StatusForm->L_Status->font());
  // The line is measured without the name first: in a label 300 pixels wide, 180 pixels of text
  // leave 120 for the name.
  const int room = StatusForm->L_Status->contentsRect().width() - metrics.horizontalAdvance(line.arg(QString()));
  StatusForm->L_Status->setText(line.arg(metrics.elidedText(name, Qt::ElideMiddle, room)));
  StatusForm->ProgressBar->hide();
  // Shown beside the song, without taking the keys from the main window.
  StatusForm->setAttribute(Qt::WA_ShowWithoutActivating);
  if (MainForm) StatusForm->CentreOn(MainForm);
  StatusForm->show();
}

void TAudioPlayer::HideSoundGaps() {
  // An empty key means the status window is not showing gaps but perhaps the set-up's progress, so
  // it is left alone.
  if (gapsShown_.isEmpty()) return;
  gapsShown_.clear();
  if (!StatusForm) return;
  StatusForm->hide();
  StatusForm->ProgressBar->show();
}

// Needs BASSInfo and AudioUpdatePeriod to be current, as the buffer length is worked out from
// both; the callers fill them first.
bool TAudioPlayer::ApplyBufferAndLatency() {
  BASS_SetConfig(BASS_CONFIG_BUFFER, static_cast<DWORD>(BufferLengthMs(AudioUpdatePeriod,
                                                                       static_cast<int>(BASSInfo.minbuf))));
  // Read back because the library may clamp the length asked for, and the latency has to rest on
  // the real one.
  MMEOutputOffset = BASS_GetConfig(BASS_CONFIG_BUFFER);
  if (MMEOutputOffset == static_cast<uint32_t>(-1)) {
    ShowMessage(Lang("Konnte \"BASS_CONFIG_BUFFER\" nicht lesen: ", "Can't read \"BASS_CONFIG_BUFFER\": ") +
                GetBassError());
    return false;
  }
  CountOutputLatency(true);
  return true;
}

// A buffer of 500 ms and a device latency of 40 ms give 540 ms; without `withDevice`, or when the
// device's latency reads -1, the result is 500.
void TAudioPlayer::CountOutputLatency(bool withDevice) {
  MMEOutputLatency = static_cast<int>(MMEOutputOffset);
  if (withDevice && BASSInfo.latency != static_cast<DWORD>(-1)) MMEOutputLatency += static_cast<int>(BASSInfo.latency);
  MMEOutputLatencyBytes = LatencyBytes(MMEOutputLatency, MMEDeviceSampleRate);
}

void TAudioPlayer::SetupTimerTimer() {
  // Switched off before anything else: the method pumps events below, and a timer still running
  // could start the set-up a second time inside itself.
  SetupTimer->SetEnabled(false);
  const auto busy = TSmartCursor::HourGlass();
  const QString status = Lang(" Audio-Interface wird initialisiert ...", " Initializing audio interface ...");
  // The status window is the set-up's again.
  gapsShown_.clear();
  if (StatusForm) {
    StatusForm->L_Status->setText(status);
    StatusForm->ProgressBar->setValue(0);
    StatusForm->ProgressBar->setMaximum(20);
    StatusForm->ProgressBar->show();
  }
  QCoreApplication::processEvents();
  // Makes the library hand float samples to the DSP callbacks whatever the stream's format; both
  // callbacks cast their buffer to float.
  BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
  // Keeps the extra "Default" entry out of the device list, so that a number stands for a real
  // output.
  BASS_SetConfig(BASS_CONFIG_DEV_DEFAULT, 0);

  // Every enabled output that opens goes into the list.
  MMEDeviceNum = 0;
  MMEDeviceList.assign(64, TDeviceList());
  BASS_DEVICEINFO info;
  int defaultId = -1;
  // Counting starts at 1 because device 0 is the library's no-sound device. The first number the
  // library does not know ends the loop.
  for (int n = 1; n <= 64 && BASS_GetDeviceInfo(static_cast<DWORD>(n), &info); ++n) {
    if ((info.flags & BASS_DEVICE_DEFAULT) && defaultId < 0) defaultId = n;
    if (info.flags & BASS_DEVICE_ENABLED) {
      // Opening is the test: an output that is enabled but cannot be opened is not listed.
      if (BASS_Init(n, 44100, 0, MainForm, nullptr))
        MMEDeviceList[MMEDeviceNum++] = {n, QString::fromLocal8Bit(info.driver), QString::fromLocal8Bit(info.name)};
      BASS_Free();
    }
    if (n < 64 && StatusForm) {
      StatusForm->L_Status->setText(status + QLatin1Char(' ') + QString::number(n + 1));
      StatusForm->ProgressBar->setValue(n + 1);
      StatusForm->show();
      QCoreApplication::processEvents();
    }
  }
  MMEDeviceList.resize(static_cast<size_t>(MMEDeviceNum));
  SortAudioDevices(MMEDeviceList);
  if (MainForm) MMEDeviceID = ChooseAudioDevice(MMEDeviceList, MainForm->MMEDeviceName, MMEDeviceID, defaultId);

  try {
    BASSIsOK = BASS_Init(MMEDeviceID, 44100, 0, MainForm, nullptr);
  } catch (...) {
    BASSIsOK = false;
  }
  if (BASSIsOK) {
    AudioUpdatePeriod = static_cast<int>(BASS_GetConfig(BASS_CONFIG_UPDATEPERIOD));
    if (!BASS_GetInfo(&BASSInfo)) {
      ShowMessage(Lang("Konnte \"BASSInfo\" nicht lesen: ", "Can't read \"BASSInfo\": ") + GetBassError());
    } else {
      MMEDeviceSampleRate = ChooseOutputRate(BASSInfo.freq, BASSInfo.minrate, BASSInfo.maxrate);
      SampleRate = MMEDeviceSampleRate;
      if (ApplyBufferAndLatency()) {
        // Creating a float stream is the test for float output; it is freed without being played.
        // The handle's value stays in the field, because SetVolume and GetVolume read non-zero as
        // float support.
        MMEMixerStreamHandle = BASS_StreamCreate(static_cast<DWORD>(MMEDeviceSampleRate), 2, BASS_SAMPLE_FLOAT,
                                                 STREAMPROC_DUMMY, nullptr);
        MMEUseFloatingPoint = MMEMixerStreamHandle != 0;
        BASS_StreamFree(MMEMixerStreamHandle);
        const QString answer = MMEUseFloatingPoint ? Lang("ja", "yes") : QStringLiteral("N");
        const QString name = MainForm ? MainForm->MMEDeviceName : QString();
        HintString = Lang("Audio-Gerät: ", "Audio device: ") + name + QLatin1Char('\r') +
                     Lang("Abtastrate: ", "Sample rate: ") + QString::number(MMEDeviceSampleRate) +
                     QLatin1Char('\r') + Lang("Ausgangslatenz: ", "Output latency: ") +
                     QString::number(MMEOutputLatency) + QStringLiteral("ms") + QLatin1Char('\r') +
                     Lang("Floating Point fähig: ", "Floating point support: ") + answer;
        // Without real time a busy computer may interrupt the sound: said where the device is described.
        if (!tvp::audio::RenderThreadRealtime())
          HintString += QLatin1Char('\r') + Lang("Echtzeit-Priorität: vom System verweigert",
                                                  "Real-time priority: refused by the system");
      }
    }
  }
  // Gaps in a song's sound are told on the user-interface thread; the
  // library tells them on a thread of its own.
  if (BASSIsOK) {
    // The window may be gone by the time the queued call runs; the guarded pointer is null then
    // and the report is dropped.
    const QPointer<TAudioPlayer> self(this);
    tvp::audio::SetLagHandler([self](const tvp::audio::TLag& lag) {
      if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [self, lag] {
              if (self) self->ShowSoundGaps(lag);
            },
            Qt::QueuedConnection);
    });
  }
  // The software synthesizer needs the library; when it works it is a MIDI output.
  if (BASSIsOK && MidiPlayer) {
    MidiPlayer->SetupMidiFont();
    if (MidiPlayer->SoundCanvas) MidiPlayer->AddSoftSynthDevice();
  }
  if (StatusForm) {
    StatusForm->ProgressBar->setValue(0);
    StatusForm->hide();
  }
  // Set even when no device opened: it tells that the attempt is over, and BASSIsOK tells how it
  // went.
  if (MainForm) MainForm->AudioSetupFinished = true;
}

void TAudioPlayer::SetBuffers(bool forVSTi) {
  // Set before ApplyBufferAndLatency, which derives the buffer from it. If the device cannot be
  // read, buffer and latency stay as they were.
  AudioUpdatePeriod = forVSTi ? 20 : 100;
  BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, static_cast<DWORD>(AudioUpdatePeriod));
  if (BASS_GetInfo(&BASSInfo)) ApplyBufferAndLatency();
}

// ---- Playback ----

void TAudioPlayer::Play() {
  if (!BASSIsOK) return;
  if (OutputLost()) {
    ShowOutputLost(false);
    Playing = false;
    return;
  }
  for (int i = 1; i <= TracksElements; ++i) {
    const TTrackRecord& t = Tracks[i];
    // A track still in the mix from an earlier start is refused; it plays on.
    if (t.StreamHandle != 0 && t.MixStreamHandle != 0)
      BASS_Mixer_StreamAddChannel(t.MixStreamHandle, t.StreamHandle, BASS_MIXER_DOWNMIX);
  }
  // `true` restarts the stream instead of resuming it. Playing turns true only once the library
  // has accepted the start.
  if (BASS_ChannelPlay(MMEPlayerMixStreamHandle, true)) {
    Playing = true;
    EnableLevelBars(true);
  } else {
    ShowMessage(QStringLiteral("Error playing back MME: ") + GetBassError());
    Playing = false;
  }
}

void TAudioPlayer::Stop() {
  if (!BASSIsOK) return;
  if (!BASS_ChannelStop(MMEPlayerMixStreamHandle))
    ShowMessage(QStringLiteral("Error stopping Player from MME mixer: ") + GetBassError());
  // Cleared even when the library refused to stop, so the player no longer counts as playing. The
  // tracks are not rewound here; RewindTracks does that.
  Playing = false;
  EnableLevelBars(false);
}

void TAudioPlayer::PositionTracks(int Ms) {
  if (!BASSIsOK) return;
  MoveTracks(*this, [Ms](const TTrackRecord& t) {
    // A track that is over by then is put 32 bytes before its end: 1000 bytes give 968, and 20
    // bytes give 0 because of the lower limit.
    if (Ms >= t.PlayLengthTime) return static_cast<QWORD>(std::max<int64_t>(t.PlayLengthBytes - 32, 0));
    // 2500 ms become the bytes of 2.5 seconds, plus the track's own offset. MoveTracks then limits
    // the sum to the track's length.
    return BASS_ChannelSeconds2Bytes(t.StreamHandle, Ms / 1000.0) + static_cast<QWORD>(t.OffsetPosBytes);
  });
}

void TAudioPlayer::RewindTracks() {
  if (!BASSIsOK) return;
  MoveTracks(*this, [](const TTrackRecord& t) { return static_cast<QWORD>(t.OffsetPosBytes); });
}

// The value is a change in percent: 0 is the original speed, 10 is ten percent faster. TempoFactor
// takes it once a track accepts it and keeps the old value if none does.
void TAudioPlayer::SetTempo(double NewTempo) {
  if (!BASSIsOK) return;
  for (int i = 1; i <= TracksElements; ++i) {
    const DWORD h = Tracks[i].StreamHandle;
    if (h == 0) continue;
    if (BASS_ChannelSetAttribute(h, BASS_ATTRIB_TEMPO, static_cast<float>(NewTempo))) {
      TempoFactor = NewTempo;
      const float ratio = BASS_FX_TempoGetRateRatio(h);
      TempoRateRatio = ratio == 0 ? 1.0 : ratio;
    } else {
      ShowMessage(Lang("Fehler beim Setzen des Tempo für Audiospur ", "Error setting tempo on audio track ") +
                  QString::number(i) + QStringLiteral(": ") + GetBassError());
    }
  }
}

void TAudioPlayer::SetPitch(float NewPitch) {
  if (!BASSIsOK) return;
  for (int i = 1; i <= TracksElements; ++i) {
    const DWORD h = Tracks[i].StreamHandle;
    // The change is in semitones. Drum tracks are left out, since transposing would alter the
    // sound of the drums.
    if (h == 0 || Tracks[i].isDrumTrack) continue;
    if (BASS_ChannelSetAttribute(h, BASS_ATTRIB_TEMPO_PITCH, NewPitch))
      PitchFactor = NewPitch;
    else
      ShowMessage(Lang("Fehler beim Transponieren der Audiospur ", "Error transposing audio track ") +
                  QString::number(i) + QStringLiteral(": ") + GetBassError());
  }
}

// Makes no library call: MixerDSPProc picks the new gain up at its next buffer. Without float
// output the gain stays at 1000, which leaves the sound unchanged wherever the slider stands.
void TAudioPlayer::SetVolume(int NewVolume) {
  if (!BASSIsOK) return;
  MMEMixSliderPos = NewVolume;
  MMEMixVolumeVal = MMEMixerStreamHandle == 0 ? 1000 : LevelCurveGain(NewVolume);
}

int TAudioPlayer::GetVolume() { return BASSIsOK && MMEMixerStreamHandle != 0 ? MMEMixSliderPos : 100; }
