// The MIDI stream kind: FluidSynth rendering under our own event scheduler.
#include "platform/audio/AudioMidiStream.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace tvp::audio {
namespace {

// Frames rendered between two looks at the live event queue.
constexpr int kSubBlock = 256;
// FluidSynth renders in blocks of this many frames.
constexpr int kFluidBlock = 64;
static_assert(TMidiStream::kCutFrames >= 4 * kFluidBlock, "the fade of cut voices takes a few blocks");
// FluidSynth's output level: a dense arrangement stays below full scale; the
// stream's volume attribute scales it further.
constexpr double kSynthGain = 0.25;
// Cents of vibrato frequency per step of the vibrato-rate event away from 64.
constexpr float kVibratoCentsPerStep = 12.0f;
constexpr int kDrumChannel = 9;

void QuietFluidLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level : {FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, nullptr, nullptr);
  });
}

fluid_settings_t* NewSettings(int freq, int midiChannels) {
  QuietFluidLog();
  fluid_settings_t* s = new_fluid_settings();
  if (!s) return nullptr;
  fluid_settings_setnum(s, "synth.sample-rate", freq);
  fluid_settings_setint(s, "synth.midi-channels", midiChannels);
  fluid_settings_setint(s, "synth.audio-channels", 1);
  fluid_settings_setint(s, "synth.cpu-cores", 1);
  // Every call comes with the channel's lock held; the synthesizer's own lock is not needed.
  fluid_settings_setint(s, "synth.threadsafe-api", 0);
  fluid_settings_setint(s, "synth.lock-memory", 0);
  fluid_settings_setnum(s, "synth.gain", kSynthGain);
  return s;
}

int Clamp7(DWORD v) { return static_cast<int>(std::min<DWORD>(v, 127)); }

// The controller a controller event stands for; -1 for the other events.
int ControllerOf(DWORD event) {
  switch (event) {
    case MIDI_EVENT_BANK: return 0;
    case MIDI_EVENT_MODULATION: return 1;
    case MIDI_EVENT_VOLUME: return 7;
    case MIDI_EVENT_PAN: return 10;
    case MIDI_EVENT_EXPRESSION: return 11;
    case MIDI_EVENT_BANK_LSB: return 32;
    case MIDI_EVENT_SUSTAIN: return 64;
    case MIDI_EVENT_REVERB: return 91;
    case MIDI_EVENT_CHORUS: return 93;
    case MIDI_EVENT_SOUNDOFF: return 120;
    case MIDI_EVENT_RESET: return 121;
    case MIDI_EVENT_NOTESOFF: return 123;
    default: return -1;
  }
}

DWORD ControllerEvent(int cc) {
  for (DWORD ev : {MIDI_EVENT_BANK, MIDI_EVENT_MODULATION, MIDI_EVENT_VOLUME, MIDI_EVENT_PAN, MIDI_EVENT_EXPRESSION,
                   MIDI_EVENT_BANK_LSB, MIDI_EVENT_SUSTAIN, MIDI_EVENT_REVERB, MIDI_EVENT_CHORUS,
                   MIDI_EVENT_SOUNDOFF, MIDI_EVENT_RESET, MIDI_EVENT_NOTESOFF})
    if (ControllerOf(ev) == cc) return ev;
  return MIDI_EVENT_CONTROL;
}

// The system mode of a reset message (the bytes after F0), or -1.
int ResetMode(const uint8_t* d, uint32_t n) {
  static const struct {
    uint8_t bytes[10];
    uint32_t size;
    int mode;
  } kResets[] = {
      {{0x7E, 0xFF, 0x09, 0x01, 0xF7}, 5, MIDI_SYSTEM_GM1},
      {{0x7E, 0xFF, 0x09, 0x02, 0xF7}, 5, MIDI_SYSTEM_DEFAULT},
      {{0x7E, 0xFF, 0x09, 0x03, 0xF7}, 5, MIDI_SYSTEM_GM2},
      {{0x41, 0xFF, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, 10, MIDI_SYSTEM_GS},
      {{0x43, 0xFF, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}, 8, MIDI_SYSTEM_XG},
  };
  for (const auto& r : kResets) {
    if (n != r.size) continue;
    bool same = true;
    // The second byte is the device number, which any value matches.
    for (uint32_t i = 0; i < n && same; ++i) same = i == 1 || d[i] == r.bytes[i];
    if (same) return r.mode;
  }
  return -1;
}

// A file event as the filter and the synthesizer see it; false for nothing to play.
bool ToEvent(const TSmfEvent& e, const uint8_t* sysex, BASS_MIDI_EVENT& ev) {
  ev.chan = e.status & 0x0F;
  ev.tick = e.tick;
  switch (e.kind) {
    case TSmfKind::Tempo:
      ev.chan = 0;
      ev.event = MIDI_EVENT_TEMPO;
      ev.param = e.value;
      return true;
    case TSmfKind::Sysex: {
      ev.chan = 0;
      const int mode = ResetMode(sysex + e.value, e.size);
      ev.event = mode >= 0 ? MIDI_EVENT_SYSTEM : MIDI_EVENT_SYSTEMEX;
      ev.param = mode >= 0 ? static_cast<DWORD>(mode) : e.size;
      return true;
    }
    case TSmfKind::Channel: break;
  }
  switch (e.status & 0xF0) {
    case 0x80: ev.event = MIDI_EVENT_NOTE; ev.param = e.d1; return true;
    case 0x90: ev.event = MIDI_EVENT_NOTE; ev.param = e.d1 | e.d2 << 8; return true;
    case 0xA0: ev.event = MIDI_EVENT_KEYPRES; ev.param = e.d1 | e.d2 << 8; return true;
    case 0xB0:
      ev.event = ControllerEvent(e.d1);
      ev.param = ev.event == MIDI_EVENT_CONTROL ? static_cast<DWORD>(e.d1 | e.d2 << 8) : e.d2;
      return true;
    case 0xC0: ev.event = MIDI_EVENT_PROGRAM; ev.param = e.d1; return true;
    case 0xD0: ev.event = MIDI_EVENT_CHANPRES; ev.param = e.d1; return true;
    case 0xE0: ev.event = MIDI_EVENT_PITCH; ev.param = e.d1 | e.d2 << 7; return true;
    default: return false;
  }
}

// Room size, damping and width of the reverb types.
struct TReverbType {
  double room, damp, width;
};
constexpr TReverbType kReverbTypes[8] = {
    {0.20, 0.40, 0.6}, {0.35, 0.40, 0.7}, {0.50, 0.30, 0.8}, {0.65, 0.25, 0.9},
    {0.75, 0.20, 1.0}, {0.60, 0.05, 1.0}, {0.80, 0.10, 1.0}, {0.80, 0.10, 1.0},
};
constexpr int kDefaultReverbMacro = 4;
constexpr int kDefaultReverbLevel = 64;

}  // namespace

bool IsLiveEvent(DWORD event) {
  switch (event) {
    case MIDI_EVENT_NOTE:
    case MIDI_EVENT_PROGRAM:
    case MIDI_EVENT_CHANPRES:
    case MIDI_EVENT_PITCH:
    case MIDI_EVENT_KEYPRES:
    case MIDI_EVENT_CONTROL:
    case MIDI_EVENT_REVERB_MACRO:
    case MIDI_EVENT_REVERB_LEVEL:
    case MIDI_EVENT_SYSTEM:
    case MIDI_EVENT_TEMPO:
    case MIDI_EVENT_VIBRATO_RATE:
    case MIDI_EVENT_TRANSPOSE: return true;
    default: return ControllerOf(event) >= 0;
  }
}

// ---- TSoundFontFile ----

std::shared_ptr<TSoundFontFile> TSoundFontFile::Load(const std::string& path, int& error) {
  // A sound font is a RIFF file of form "sfbk" that opens with its INFO list;
  // anything else is refused before FluidSynth's loaders see it.
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = BASS_ERROR_FILEOPEN;
    return nullptr;
  }
  uint8_t head[24] = {};
  const size_t got = std::fread(head, 1, sizeof head, f);
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fclose(f);
  const uint32_t riffSize = head[4] | head[5] << 8 | head[6] << 16 | static_cast<uint32_t>(head[7]) << 24;
  if (got < sizeof head || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "sfbk", 4) != 0 ||
      std::memcmp(head + 12, "LIST", 4) != 0 || std::memcmp(head + 20, "INFO", 4) != 0 ||
      static_cast<uint64_t>(riffSize) + 8 > static_cast<uint64_t>(size)) {
    error = BASS_ERROR_FILEFORM;
    return nullptr;
  }
  std::shared_ptr<TSoundFontFile> font(new TSoundFontFile(path));
  font->settings_ = NewSettings(44100, 16);
  font->holder_ = font->settings_ ? new_fluid_synth(font->settings_) : nullptr;
  if (!font->holder_) {
    error = BASS_ERROR_MEM;
    return nullptr;
  }
  if (fluid_synth_sfload(font->holder_, path.c_str(), 0) == FLUID_FAILED) {
    error = BASS_ERROR_FILEFORM;
    return nullptr;
  }
  return font;
}

TSoundFontFile::~TSoundFontFile() {
  if (holder_) delete_fluid_synth(holder_);
  if (settings_) delete_fluid_settings(settings_);
}

// ---- TMidiStream ----

TMidiStream::TMidiStream(int freq_, bool isFloat_, bool decode_, int midiChannels,
                         std::shared_ptr<const TSmfSong> song)
    : TChannel(TKind::Midi, freq_, 2, isFloat_, decode_),
      midiChannels_(midiChannels),
      song_(std::move(song)),
      held_(static_cast<size_t>(midiChannels)),
      transpose_(static_cast<size_t>(midiChannels), 0),
      vibrato_(static_cast<size_t>(midiChannels), 64) {
  queue_.reserve(64);
  work_.reserve(64);
}

std::shared_ptr<TMidiStream> TMidiStream::Create(int freq, bool isFloat, bool decode, int midiChannels,
                                                 std::shared_ptr<const TSmfSong> song,
                                                 const std::vector<TFontSpec>& fonts, int& error) {
  std::shared_ptr<TMidiStream> s(new TMidiStream(freq, isFloat, decode, midiChannels, std::move(song)));
  s->settings_ = NewSettings(freq, (midiChannels + 15) / 16 * 16);
  s->synth_ = s->settings_ ? new_fluid_synth(s->settings_) : nullptr;
  if (!s->synth_) {
    error = BASS_ERROR_MEM;
    return nullptr;
  }
  s->LoadFonts(fonts);
  s->Reset();
  if (s->song_) {
    // The length with the file's own tempos; a filter that changes them moves the end.
    s->StartTiming();
    for (const TSmfEvent& e : s->song_->events)
      if (e.kind == TSmfKind::Tempo) {
        s->SetTempo(e.value, e.tick);
        if (e.tick == 0) s->tempoAtStart_ = true;
      }
    s->lengthFrames_ = s->FrameAt(s->song_->endTick);
    s->StartTiming();
  }
  return s;
}

TMidiStream::~TMidiStream() {
  if (synth_) delete_fluid_synth(synth_);
  if (settings_) delete_fluid_settings(settings_);
}

void TMidiStream::LoadFonts(const std::vector<TFontSpec>& fonts) {
  for (int id : fontIds_) fluid_synth_sfunload(synth_, id, 0);
  fontIds_.clear();
  fonts_ = fonts;
  // FluidSynth looks in the font loaded last first; the first of the list wins.
  for (auto it = fonts.rbegin(); it != fonts.rend(); ++it) {
    const int id = fluid_synth_sfload(synth_, it->file->path.c_str(), 0);
    if (id == FLUID_FAILED) continue;
    fluid_synth_set_bank_offset(synth_, id, it->bank);
    fontIds_.push_back(id);
  }
  fluid_synth_program_reset(synth_);
}

void TMidiStream::SetFonts(const std::vector<TFontSpec>& fonts) {
  std::lock_guard<std::mutex> lock(mutex);
  LoadFonts(fonts);
}

void TMidiStream::SetFilter(MIDIFILTERPROC* proc, void* user, bool seeking) {
  // Taking the lock waits for a render that may be calling the old filter.
  std::lock_guard<std::mutex> lock(mutex);
  filter_ = proc;
  filterUser_ = user;
  filterSeeking_ = seeking;
}

void TMidiStream::QueueEvent(int chan, DWORD event, DWORD param) {
  std::lock_guard<std::mutex> lock(queueMutex_);
  queue_.push_back(TLiveEvent{chan, event, param});
  queued_.store(true, std::memory_order_release);
}

bool TMidiStream::GetEvent(int chan, DWORD event, DWORD& value) {
  std::lock_guard<std::mutex> lock(mutex);
  ReadLocked(nullptr, 0);  // a pending seek, without rendering
  DrainQueue(posFrames.load(std::memory_order_relaxed));
  const auto c = static_cast<size_t>(chan);
  int v = 0;
  const int cc = ControllerOf(event);
  if (cc >= 0 && cc < 120) {
    fluid_synth_get_cc(synth_, chan, cc, &v);
  } else if (event == MIDI_EVENT_PROGRAM) {
    int font = 0, bank = 0;
    fluid_synth_get_program(synth_, chan, &font, &bank, &v);
  } else if (event == MIDI_EVENT_PITCH) {
    fluid_synth_get_pitch_bend(synth_, chan, &v);
  } else if (event == MIDI_EVENT_REVERB_MACRO) {
    v = reverbMacro_;
  } else if (event == MIDI_EVENT_REVERB_LEVEL) {
    v = reverbLevel_;
  } else if (event == MIDI_EVENT_VIBRATO_RATE) {
    v = vibrato_[c];
  } else if (event == MIDI_EVENT_TRANSPOSE) {
    v = transpose_[c] + 100;
  } else {
    return false;
  }
  value = static_cast<DWORD>(v);
  return true;
}

void TMidiStream::DrainQueue(int64_t pos) {
  if (!queued_.load(std::memory_order_acquire)) return;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    work_.swap(queue_);
    queued_.store(false, std::memory_order_relaxed);
  }
  for (const TLiveEvent& e : work_) {
    BASS_MIDI_EVENT ev{e.event, e.param, static_cast<DWORD>(e.chan), 0, 0};
    uint32_t tick = 0;
    if (song_ && framesPerTick_ > 0)
      tick = static_cast<uint32_t>(
          std::clamp((static_cast<double>(pos) - anchorFrame_) / framesPerTick_ + anchorTick_, 0.0, 4294967295.0));
    if (song_ && e.event == MIDI_EVENT_TEMPO && e.param == MIDI_TEMPO_FILE)
      PlayFileTempo(fileTempo_, fileTempoTrack_, tick, pos, false);
    else
      Apply(ev, nullptr, 0, tick);
  }
  work_.clear();
}

// ---- Timing ----

void TMidiStream::StartTiming() {
  anchorFrame_ = 0;
  anchorTick_ = 0;
  framesPerTick_ = 0;
  fileTempo_ = 500000;
  fileTempoTrack_ = 0;
  SetTempo(fileTempo_, 0);
}

double TMidiStream::ExactFrame(uint32_t tick) const {
  return anchorFrame_ + (static_cast<double>(tick) - anchorTick_) * framesPerTick_;
}

int64_t TMidiStream::FrameAt(uint32_t tick) const { return std::llround(ExactFrame(tick)); }

void TMidiStream::SetTempo(uint32_t usPerQuarter, uint32_t tick) {
  if (!song_) return;
  if (tick >= anchorTick_) {
    anchorFrame_ = ExactFrame(tick);
    anchorTick_ = tick;
  }
  if (usPerQuarter == 0) usPerQuarter = 500000;  // as the song model reads a tempo of 0
  framesPerTick_ = song_->ppq > 0 ? static_cast<double>(usPerQuarter) * freq / (song_->ppq * 1e6)
                                  : freq / song_->ticksPerSecond;
}

// ---- Events ----

void TMidiStream::NoteOn(int chan, int key, int vel) {
  const int shift = chan % 16 == kDrumChannel ? 0 : transpose_[static_cast<size_t>(chan)];
  const int sounded = key + shift;
  uint8_t& slot = held_[static_cast<size_t>(chan)][static_cast<size_t>(key)];
  // A key struck again under another transposition gives up its old sound first.
  if (slot != 0 && slot - 1 != sounded) fluid_synth_noteoff(synth_, chan, slot - 1);
  slot = 0;
  if (sounded < 0 || sounded > 127) return;
  slot = static_cast<uint8_t>(sounded + 1);
  fluid_synth_noteon(synth_, chan, sounded, vel);
}

void TMidiStream::NoteOff(int chan, int key) {
  uint8_t& slot = held_[static_cast<size_t>(chan)][static_cast<size_t>(key)];
  if (slot == 0) return;
  fluid_synth_noteoff(synth_, chan, slot - 1);
  slot = 0;
}

void TMidiStream::ApplyVibrato(int chan) {
  fluid_synth_set_gen(synth_, chan, GEN_VIBLFOFREQ,
                      (vibrato_[static_cast<size_t>(chan)] - 64) * kVibratoCentsPerStep);
}

void TMidiStream::ApplyReverb() {
  const TReverbType& t = kReverbTypes[reverbMacro_];
  fluid_synth_set_reverb_group_roomsize(synth_, -1, t.room);
  fluid_synth_set_reverb_group_damp(synth_, -1, t.damp);
  fluid_synth_set_reverb_group_width(synth_, -1, t.width);
  fluid_synth_set_reverb_group_level(synth_, -1, reverbLevel_ / 127.0);
}

// Back to the power-on state of the channels; transposition, vibrato and reverb stay.
void TMidiStream::ResetChannels() {
  // A system reset alone lets the voices ring out. Cutting them takes effect over
  // the synthesizer's next blocks, which are rendered and dropped; the reset then
  // clears the effects, and one more block is dropped because FluidSynth hands
  // out the rest of a block it rendered before.
  fluid_synth_all_sounds_off(synth_, -1);
  fluid_synth_write_float(synth_, kCutFrames, cut_.data(), 0, 2, cut_.data(), 1, 2);
  fluid_synth_system_reset(synth_);
  fluid_synth_write_float(synth_, kFluidBlock, cut_.data(), 0, 2, cut_.data(), 1, 2);
  for (auto& keys : held_) keys.fill(0);
  for (int c = 0; c < midiChannels_; ++c) ApplyVibrato(c);
  ApplyReverb();
}

// A system reset: the channels and the effects; the transposition stays.
void TMidiStream::Reset() {
  std::fill(vibrato_.begin(), vibrato_.end(), 64);
  reverbMacro_ = kDefaultReverbMacro;
  reverbLevel_ = kDefaultReverbLevel;
  ResetChannels();
}

void TMidiStream::Apply(const BASS_MIDI_EVENT& ev, const uint8_t* sysex, uint32_t sysexSize, uint32_t tick) {
  const int chan = static_cast<int>(ev.chan % static_cast<DWORD>(midiChannels_));
  const DWORD p = ev.param;
  const int cc = ControllerOf(ev.event);
  if (cc >= 0 || ev.event == MIDI_EVENT_CONTROL) {
    const int ctrl = cc >= 0 ? cc : static_cast<int>(p & 0x7F);
    const int value = cc >= 0 ? Clamp7(p) : Clamp7((p >> 8) & 0xFF);
    fluid_synth_cc(synth_, chan, ctrl, value);
    if (ctrl == 120 || ctrl == 123) held_[static_cast<size_t>(chan)].fill(0);
    return;
  }
  switch (ev.event) {
    case MIDI_EVENT_NOTE: {
      const int key = static_cast<int>(p & 0xFF), vel = Clamp7((p >> 8) & 0xFF);
      if (key > 127) return;
      if (vel > 0)
        NoteOn(chan, key, vel);
      else
        NoteOff(chan, key);
      return;
    }
    case MIDI_EVENT_KEYPRES: {
      const int key = static_cast<int>(p & 0xFF);
      if (key > 127) return;
      const uint8_t slot = held_[static_cast<size_t>(chan)][static_cast<size_t>(key)];
      if (slot) fluid_synth_key_pressure(synth_, chan, slot - 1, Clamp7((p >> 8) & 0xFF));
      return;
    }
    case MIDI_EVENT_PROGRAM: fluid_synth_program_change(synth_, chan, Clamp7(p)); return;
    case MIDI_EVENT_CHANPRES: fluid_synth_channel_pressure(synth_, chan, Clamp7(p)); return;
    case MIDI_EVENT_PITCH: fluid_synth_pitch_bend(synth_, chan, static_cast<int>(std::min<DWORD>(p, 16383))); return;
    case MIDI_EVENT_REVERB_MACRO:
      if ((p & 0xFF) < 8) {
        reverbMacro_ = static_cast<int>(p & 0xFF);
        ApplyReverb();
      }
      return;
    case MIDI_EVENT_REVERB_LEVEL:
      reverbLevel_ = Clamp7(p);
      ApplyReverb();
      return;
    case MIDI_EVENT_SYSTEM: Reset(); return;
    case MIDI_EVENT_TEMPO: SetTempo(p, tick); return;
    case MIDI_EVENT_VIBRATO_RATE:
      vibrato_[static_cast<size_t>(chan)] = Clamp7(p);
      ApplyVibrato(chan);
      return;
    case MIDI_EVENT_TRANSPOSE:
      // A key that sounds keeps sounding where it is; its release finds it by the held-key table.
      transpose_[static_cast<size_t>(chan)] = static_cast<int>(std::min<DWORD>(p, 200)) - 100;
      return;
    case MIDI_EVENT_SYSTEMEX: {
      // FluidSynth takes the bytes between F0 and F7.
      if (!sysex || sysexSize == 0) return;
      const uint32_t n = sysex[sysexSize - 1] == 0xF7 ? sysexSize - 1 : sysexSize;
      if (n > 0) fluid_synth_sysex(synth_, reinterpret_cast<const char*>(sysex), static_cast<int>(n), nullptr, nullptr,
                                   nullptr, 0);
      return;
    }
    default: return;
  }
}

bool TMidiStream::Filter(int track, BASS_MIDI_EVENT& ev, bool seeking) {
  if (!filter_ || (seeking && !filterSeeking_)) return true;
  try {
    return filter_(handle, track, &ev, seeking, filterUser_);
  } catch (...) {
    // A failing filter must not end the mixing thread; the event plays as it is.
    return true;
  }
}

void TMidiStream::PlayFileTempo(uint32_t usPerQuarter, int track, uint32_t tick, int64_t pos, bool seeking) {
  fileTempo_ = usPerQuarter;
  fileTempoTrack_ = track;
  BASS_MIDI_EVENT ev{MIDI_EVENT_TEMPO, usPerQuarter, 0, tick,
                     static_cast<DWORD>(std::min<int64_t>(pos * BytesPerFrame(), 0xFFFFFFFF))};
  if (Filter(track, ev, seeking)) SetTempo(ev.param, tick);
}

void TMidiStream::PlayFileEvent(const TSmfEvent& e, int64_t pos, bool seeking) {
  if (e.kind == TSmfKind::Tempo) {
    PlayFileTempo(e.value, e.track, e.tick, pos, seeking);
    return;
  }
  BASS_MIDI_EVENT ev{};
  const uint8_t* sysex = song_->sysex.data();
  if (!ToEvent(e, sysex, ev)) return;
  // A seek replays what sets a channel up, not what sounds.
  if (seeking && ev.event == MIDI_EVENT_NOTE) return;
  ev.pos = static_cast<DWORD>(std::min<int64_t>(pos * BytesPerFrame(), 0xFFFFFFFF));
  if (!Filter(e.track, ev, seeking)) return;
  const bool fileSysex = e.kind == TSmfKind::Sysex;
  Apply(ev, fileSysex ? sysex + e.value : nullptr, fileSysex ? e.size : 0, e.tick);
}

void TMidiStream::SeekLocked(int64_t frame) {
  TChannel::SeekLocked(frame);
  if (!song_) return;
  ResetChannels();
  StartTiming();
  // The tempo before the file's first tempo event is the filter's too.
  if (!tempoAtStart_) PlayFileTempo(fileTempo_, 0, 0, 0, true);
  next_ = 0;
  const auto& events = song_->events;
  while (next_ < events.size() && FrameAt(events[next_].tick) < frame) {
    const TSmfEvent& e = events[next_++];
    PlayFileEvent(e, FrameAt(e.tick), true);
  }
}

int TMidiStream::RenderLocked(float* buf, int frames) {
  int64_t pos = posFrames.load(std::memory_order_relaxed);
  int done = 0;
  while (done < frames) {
    DrainQueue(pos);
    int64_t limit = INT64_MAX;
    if (song_) {
      const auto& events = song_->events;
      while (next_ < events.size() && FrameAt(events[next_].tick) <= pos) PlayFileEvent(events[next_++], pos, false);
      limit = next_ < events.size() ? FrameAt(events[next_].tick) : FrameAt(song_->endTick);
      if (next_ == events.size() && pos >= limit) {
        ended = true;
        break;
      }
    }
    const int n = static_cast<int>(std::min<int64_t>({frames - done, limit - pos, kSubBlock}));
    float* out = buf + static_cast<size_t>(done) * 2;
    fluid_synth_write_float(synth_, n, out, 0, 2, out, 1, 2);
    done += n;
    pos += n;
    posFrames.store(pos, std::memory_order_relaxed);
  }
  return done;
}

}  // namespace tvp::audio
