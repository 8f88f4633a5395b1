// The MIDI engine window, its worker thread, the two send operations and the
// player tick.
#include "playback/TVP_MidiPlayer.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <cstdint>

#include "app/TVP_Main.h"
#include "model/TVP_ClockTrack.h"
#include "model/TVP_TempoOffset.h"
#include "platform/midi/MidiOutput.h"

TMidiPlayer* MidiPlayer = nullptr;

namespace {

// Set while this thread runs a tick, so that the stop's MIDI part that a tick
// runs itself does not wait for its own end.
thread_local bool inTick = false;

class TSystemPlayerClock : public TPlayerClock {
 public:
  using Clock = std::chrono::steady_clock;
  int64_t NowUs() override {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
  }
  void Sleep(int ms) override {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  void WaitForNextTick(int64_t originUs) override {
    // Waking just after each whole millisecond of the stopwatch keeps a send
    // within a fraction of a millisecond of its due time.
    const int64_t now = NowUs();
    const int64_t elapsed = std::max<int64_t>(0, now - originUs);
    const int64_t next = originUs + (elapsed / 1000 + 1) * 1000;
    std::this_thread::sleep_until(Clock::time_point(std::chrono::microseconds(next)));
  }
};

bool IsNoteOn(uint8_t command) { return command >= 0x90 && command <= 0x9F; }
bool IsProgramChange(uint8_t command) { return command >= 0xC0 && command <= 0xCF; }

}  // namespace

std::shared_ptr<TPlayerClock> SystemPlayerClock() {
  static const std::shared_ptr<TPlayerClock> clock = std::make_shared<TSystemPlayerClock>();
  return clock;
}

void UsePlayerThreadScheduling() {
  // The default timer slack of 50 µs would add to every wake-up.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  // A busy machine must not hold the notes back: real-time scheduling where
  // the system grants it (the thread sleeps every millisecond, so it never
  // keeps a core from others); without the right the thread runs as it is.
  sched_param param{};
  param.sched_priority = std::min(20, sched_get_priority_max(SCHED_FIFO));
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

TMidiPlayer::TMidiPlayer(QWidget* owner, TMidiPlayerOptions options)
    : QWidget(owner, Qt::Window), form_(MainForm), clock_(options.Clock ? options.Clock : SystemPlayerClock()) {
  setObjectName(QStringLiteral("MidiPlayer"));
  SetupTimer = new tvp::ui::TTimer(this, QStringLiteral("SetupTimer"), 100);
  SetupTimer->OnTimer = [this] { SetupTimerTimer(); };
  PatchNameUpdateTimer = new tvp::ui::TTimer(this, QStringLiteral("PatchNameUpdateTimer"), 100);
  PatchNameUpdateTimer->OnTimer = [this] { PatchNameUpdateTimerTimer(); };
  stopWatchOrigin_ = clock_->NowUs();
  FormCreate();
  if (options.StartThread) thread_ = std::thread([this] { Execute(); });
}

TMidiPlayer::~TMidiPlayer() {
  FormDestroy();
  if (MidiPlayer == this) MidiPlayer = nullptr;
}

void TMidiPlayer::FormCreate() {
  if (form_) form_->MidiSetupFinished = false;
  SoundCanvas = false;
  SoundCanvasInUse = false;
  UpdatePatches = false;
  UpdateTrackBar = false;
  UpdateMaxTime = 0;
  MidiPlayerThread.Tag = 99;
}

void TMidiPlayer::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  if (State == stPlaying) {
    try {
      Stop();
    } catch (...) {
      // A port that refuses the silencing must not keep the program from ending.
    }
  }
  MidiPlayerThread.Tag = 99;
  terminate_ = true;
  if (thread_.joinable()) thread_.join();
  WaitForTickEnd();
  if (form_) {
    for (int r = 0; r < std::min(form_->MidiRouteElements, 9); ++r) {
      TMidiRouting& route = form_->MidiRouting[r];
      if (!route.VudovoSynth && !route.VSTi && route.OutputComp) route.OutputComp->Close();
    }
  }
  MidiOutputDevList.clear();
  MidiOutputDevListElm = 0;
  // The song's stream reads this window's fields from its filter.
  FreeSoundCanvasStream();
  if (MidiFontStream) BASS_StreamFree(MidiFontStream);
  MidiFontStream = 0;
}

void TMidiPlayer::Execute() {
  MidiPlayerThread.WorkingFlag = true;
  UsePlayerThreadScheduling();
  while (!terminate_) {
    PlayMidiData();
    if (terminate_) break;
    clock_->WaitForNextTick(stopWatchOrigin_);
  }
  MidiPlayerThread.WorkingFlag = false;
}

int64_t TMidiPlayer::StopWatchMs() const { return (clock_->NowUs() - stopWatchOrigin_) / 1000; }

void TMidiPlayer::WaitForTickEnd() {
  if (inTick) return;
  while (busy_.load() != 0) std::this_thread::yield();
}

void TMidiPlayer::PlayMidiData() {
  // Counted before the claim: whoever parks the thread and then sees no caller
  // inside knows that no tick reads the song any more.
  busy_.fetch_add(1);
  int expected = 0;
  if (MidiPlayerThread.Tag.compare_exchange_strong(expected, 1)) {
    inTick = true;
    try {
      Tick();
    } catch (...) {
      // A failure ends this tick only; the next one runs a millisecond later.
    }
    inTick = false;
    // A park made while the tick ran stays.
    expected = 1;
    MidiPlayerThread.Tag.compare_exchange_strong(expected, 0);
  }
  busy_.fetch_sub(1);
}

void TMidiPlayer::Tick() {
  if (!form_ || State != stPlaying) return;
  TMainForm& f = *form_;
  if (TempoChanged.exchange(false)) TempoChange();
  const int64_t now = StopWatchMs();
  if (!SoundCanvasInUse) {
    MiliSecsSinceStart = static_cast<int32_t>(now - StartTime);
    TimePosition = MiliSecsSinceStart;
  }
  const int position = TimePosition;
  PrevMidiTimePosition = position;

  if (f.TransposeDelayed && position >= f.TransposeTime) DelayedTranspose();

  if (int64_t(SongLength) + PostRollTime < position) {
    int route = -1;
    StopMidiPart(route);
    QMetaObject::invokeMethod(this, [this] { SwitchPlayTimers(false); }, Qt::QueuedConnection);
    return;
  }

  if (f.MidiFileLoaded && f.ShowBeatLEDs) BeatLights();

  const int last = std::min<int>(f.NumberOfSourceTracks, static_cast<int>(f.MidiTrack.size()) - 1);
  for (int i = 0; i <= last; ++i) SendTrackEvents(i);
}

void TMidiPlayer::TempoChange() {
  TMainForm& f = *form_;
  // With the synthesizer the change starts where its stream stands now.
  if (SoundCanvasInUse) ReadSoundCanvasPosition();
  const int position = TimePosition;
  const tvp::model::TTempoOffsetResult result = tvp::model::ApplyTempoOffset(f, f.Tempo_Tag, position);
  SoundCanvasTempoChanged(position, result.TimePosition);
  if (position >= 1) {
    TimePosition = result.TimePosition;
    // The song goes on from the same measure, beat and tick.
    StartTime = StopWatchMs() - result.TimePosition;
  }
  SongLength = result.SongLength;
  UpdateMaxTime = result.SongLength;
  UpdateTrackBar = true;
}

void TMidiPlayer::DelayedTranspose() {
  TMainForm& f = *form_;
  f.TransposeDelayed = false;
  // Far beyond the song's end, without running past the largest time.
  f.TransposeTime = static_cast<int>(std::min<int64_t>(int64_t(SongLength) + 100000, INT32_MAX));
  QMetaObject::invokeMethod(this, [this] { form_->TransposeLyricsAndPages(); }, Qt::QueuedConnection);
  TransposeNew = static_cast<int8_t>(f.Transpose_Tag & 0xFF);
  Transpose();
  // Notes sounding at the old pitch are cut so that none hangs.
  const int last = std::min<int>(f.NumberOfSourceTracks, static_cast<int>(f.MidiTrack.size())) - 1;
  for (int t = 0; t <= last; ++t) {
    const TMyTrack& track = f.MidiTrack[t];
    const int channel = track.TrkMidiChannel;
    if (channel < 0 || channel > 15 || channel == 9) continue;
    for (int r = 1; r <= 9; ++r) {
      if (!track.TrkOutput[r]) continue;
      SendShort(r - 1, static_cast<uint8_t>(0xB0 + channel), 120, 0);
      SendShort(r - 1, static_cast<uint8_t>(0xB0 + channel), 123, 0);
    }
  }
}

void TMidiPlayer::BeatLights() {
  TMainForm& f = *form_;
  TMyTrack& clock = f.MidiClockTrack;
  PtrMidiEvent ev = clock.TrkPlayEvent;
  if (!ev) return;
  const int position = TimePosition;
  while (ev->TimePosition <= position) {
    if (tvp::model::IsBeatLightMarker(*ev)) {
      const int n = ev->Meta.byte(7) - 48;
      if (n >= 1 && n <= 16)
        f.BeatLEDTimerTag = n;
      else if (n > 16)
        f.BeatLEDChangerTag = n;
    }
    if (!ev->NextEvent) break;
    ev = ev->NextEvent;
  }
  clock.TrkPlayEvent = ev;
}

void TMidiPlayer::SendTrackEvents(int i) {
  TMainForm& f = *form_;
  TMyTrack& track = f.MidiTrack[i];
  PtrMidiEvent ev = track.TrkPlayEvent;
  if (!ev) return;
  const int64_t due = int64_t(TimePosition) + track.TrkDelay;
  TMeterEntry* meter = i <= kMaxSourceTracks ? &RMSValue[i] : nullptr;
  while (ev->TimePosition <= due) {
    const uint8_t command = ev->Command;
    if (command == 0xF0 || command == 0xF7) {
      if (ev->DLength > 0)
        for (int r = 1; r <= 9; ++r) {
          if (!track.TrkOutput[r]) continue;
          const int size = static_cast<int>(ev->Meta.size());
          if (const int error = SendLong(r - 1, 0xF0, ev->Meta.data(), size)) {
            DebugData1 = i;
            DebugData2 = r - 1;
            ReportSysexRefused(i, r - 1, error, size + 1);
          }
        }
    } else if (command >= 0x80 && command <= 0xEF && ev->DLength > 0 && !ev->Muted) {
      const uint8_t data1 = ev->Value[0];
      const uint8_t data2 = ev->Value[1];
      const bool muted = track.TrkMute;
      // A muted track starts no note; its note-offs still go out, so that a
      // note that sounded when the track was muted does not hang. Every send
      // stands on its own: a port that refuses does not keep the message
      // from the other routes, and the event is passed either way.
      if (!muted || !IsNoteOn(command))
        for (int r = 1; r <= 9; ++r)
          if (track.TrkOutput[r] && SendShort(r - 1, command, data1, data2) != 0) {
            DebugData1 = i;
            DebugData2 = r - 1;
          }
      if (command <= 0x8F) {
        if (meter && meter->NotesOn > 0) meter->NotesOn -= 1;
      } else if (command <= 0x9F) {
        if (meter && !muted) {
          if (data2 > meter->Peak) meter->Peak = data2;
          meter->NotesOn += 1;
        }
      } else if (command >= 0xB0 && command <= 0xBF && data1 == 7) {
        track.TrkVolume = static_cast<int8_t>(data2);
      } else if (IsProgramChange(command)) {
        track.TrkPatchNumber = static_cast<int8_t>(data1);
        if (i < static_cast<int>(LastPatch.size())) LastPatch[i] = static_cast<int8_t>(data1);
        UpdatePatches = true;
      }
    }
    if (!ev->NextEvent) break;  // the end-of-track event stays the cursor
    ev = ev->NextEvent;
  }
  track.TrkPlayEvent = ev;
}

int TMidiPlayer::SendShort(int route, uint8_t command, uint8_t data1, uint8_t data2) {
  TMainForm& f = *form_;
  if (route < 0 || route >= std::min(f.MidiRouteElements, 9)) return tvp::midi::kMidiNoError;
  const TMidiRouting& r = f.MidiRouting[route];
  // The software synthesizer plays the song file itself: nothing is sent to it.
  if (r.VudovoSynth) return tvp::midi::kMidiNoError;
  TMidiOutput* out = r.OutputComp.get();
  if (!out) return tvp::midi::kMidiErrNotOpen;
  return out->SendShort(command, data1, data2);
}

int TMidiPlayer::SendLong(int route, uint8_t lead, const char* data, int size) {
  TMainForm& f = *form_;
  if (route < 0 || route >= std::min(f.MidiRouteElements, 9)) return tvp::midi::kMidiNoError;
  const TMidiRouting& r = f.MidiRouting[route];
  if (r.VudovoSynth) return tvp::midi::kMidiNoError;  // as SendShort
  TMidiOutput* out = r.OutputComp.get();
  if (!out) return tvp::midi::kMidiErrNotOpen;
  std::vector<uint8_t> buffer(static_cast<size_t>(std::max(size, 0)) + 1);
  buffer[0] = lead;
  if (size > 0) std::copy(data, data + size, buffer.begin() + 1);
  return out->SendLong(buffer.data(), buffer.size());
}

void TMidiPlayer::RaiseSendError(int route, int error) const {
  QString name;
  if (route >= 0 && route < 9) name = form_->MidiRouting[route].OutputName;
  throw tvp::midi::EMidiOutputError(error, name);
}

void TMidiPlayer::SendMidiData(int MidiOutIndex, uint8_t Command, uint8_t Data1, uint8_t Data2) {
  if (const int error = SendShort(MidiOutIndex, Command, Data1, Data2)) RaiseSendError(MidiOutIndex, error);
}

void TMidiPlayer::SendSysex(int MidiOutIndex, uint8_t Command, const QByteArray& SysData) {
  if (const int error = SendLong(MidiOutIndex, 0xF0, SysData.constData(), static_cast<int>(SysData.size())))
    RaiseSendError(MidiOutIndex, error);
}

void TMainForm::TransposeLyricsAndPages() {
  // The player applied a waiting transposition to the notes; the chords of the
  // lyrics, or of the text page shown beside the song, follow.
  LyricsTransposeChange();
  if (TXTLoaded) TextTransposeChange();
}
