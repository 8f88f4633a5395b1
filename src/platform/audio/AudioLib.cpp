// The audio library's calls: error codes, configuration, devices, the handle
// table, streams, channels, tempo streams and mixers.
#include "platform/audio/AudioLib.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/audio/AudioChannel.h"
#include "platform/audio/AudioDevices.h"
#include "platform/audio/AudioPlayback.h"
#include "platform/audio/AudioResample.h"
#include "platform/audio/AudioRegistry.h"

namespace tvp::audio {
namespace {

thread_local int tlsError = BASS_OK;
thread_local TFileFault tlsFileFault = TFileFault::None;

struct TLibrary {
  std::mutex apiMutex;    // Init, Free, the device list
  std::mutex tableMutex;  // the handle table and the channels' owners
  std::unordered_map<DWORD, std::shared_ptr<TChannel>> channels;
  DWORD nextHandle = 1;   // guarded by tableMutex; never reused
  bool initialized = false;  // guarded by tableMutex (and changed under apiMutex)

  int device = 0;
  std::string deviceName;  // of the device initialised, also once it went away
  TOutputInfo info;
  // From BASS_Init to BASS_Free; changed under apiMutex. A call that took it
  // keeps it alive until it returns.
  std::atomic<std::shared_ptr<TPlayback>> playback;
  std::unique_ptr<TOutput> output;
  std::atomic<int> outFreq{44100};
  // The output in use (only compared), and whether its device went away.
  std::atomic<const TOutput*> liveOutput{nullptr};
  std::atomic<bool> outputLost{false};

  std::unique_ptr<TDeviceBackend> backend;
  std::vector<TDeviceDesc> devices;
  bool devicesRead = false;
  std::deque<std::string> strings;  // device names handed out; kept for good

  std::atomic<uint32_t> bufferMs{500};
  std::atomic<DWORD> updateMs{100};
  std::atomic<DWORD> devDefault{0};
};

// Never destroyed, so an output or detection thread that outlives the
// program's statics still finds it.
TLibrary& Lib() {
  static TLibrary* lib = new TLibrary;
  return *lib;
}

const char* Intern(const std::string& s) {
  TLibrary& lib = Lib();
  for (const std::string& k : lib.strings)
    if (k == s) return k.c_str();
  lib.strings.push_back(s);
  return lib.strings.back().c_str();
}

void ReadDevices(TLibrary& lib) {
  if (!lib.backend) lib.backend = MakeSystemBackend();
  lib.devices = lib.backend->Enumerate();
  lib.devicesRead = true;
}

// Takes the feed of `ch` out of a feed list (the caller holds the list's lock).
std::unique_ptr<TFeed> TakeFeed(std::vector<std::unique_ptr<TFeed>>& list, const std::shared_ptr<TChannel>& ch) {
  std::unique_ptr<TFeed> feed;
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& f) { return f->channel == ch; });
  if (it != list.end()) {
    feed = std::move(*it);
    list.erase(it);
  }
  return feed;
}

// The playback of the initialised output, or nullptr.
std::shared_ptr<TPlayback> Playback() { return Lib().playback.load(); }

// The initialised output's device went away.
bool OutputLost() { return Lib().outputLost.load(); }

// The channel at the head of `ch`'s chain: the one that no mixer or tempo
// stream pulls.
std::shared_ptr<TChannel> HeadOf(std::shared_ptr<TChannel> ch) {
  std::lock_guard<std::mutex> lock(Lib().tableMutex);
  for (int depth = 0; depth < 64; ++depth) {
    auto owner = ch->owner.lock();
    if (!owner) break;
    ch = std::move(owner);
  }
  return ch;
}

// Keeps the render thread off the chain of `ch` while it lives: a render of
// the chain that runs has ended and none begins, so that taking a lock of the
// chain waits for one render at most, also where the chain renders without a
// pause because it cannot keep up.
class TChainHold {
 public:
  explicit TChainHold(const std::shared_ptr<TChannel>& ch) : playback_(Playback()), head_(HeadOf(ch)) {
    if (playback_) playback_->Hold(*head_);
  }
  ~TChainHold() {
    if (playback_) playback_->Unhold(*head_);
  }
  TChainHold(const TChainHold&) = delete;
  TChainHold& operator=(const TChainHold&) = delete;

 private:
  const std::shared_ptr<TPlayback> playback_;
  const std::shared_ptr<TChannel> head_;
};

// Takes a channel off the output, out of its owner and away from what it owns,
// and waits until a render of it that runs has ended.
void Release(const std::shared_ptr<TChannel>& ch) {
  TLibrary& lib = Lib();
  ch->freed = true;
  ch->bpmCancel = true;
  ch->playing = false;
  if (const auto playback = Playback()) playback->Remove(*ch);
  std::shared_ptr<TChannel> owner;
  {
    std::lock_guard<std::mutex> lock(lib.tableMutex);
    owner = ch->owner.lock();
    ch->owner.reset();
    ch->SetFed(false);
  }
  if (owner && owner->kind == TKind::Mixer) {
    auto* mixer = static_cast<TMixerStream*>(owner.get());
    std::unique_ptr<TFeed> gone;
    const TChainHold hold(owner);
    std::lock_guard<std::mutex> lock(mixer->mutex);
    gone = TakeFeed(mixer->sources, ch);
  }
  if (ch->kind == TKind::Mixer) {
    auto* mixer = static_cast<TMixerStream*>(ch.get());
    std::vector<std::unique_ptr<TFeed>> gone;
    {
      std::lock_guard<std::mutex> lock(mixer->mutex);
      gone.swap(mixer->sources);
    }
    std::lock_guard<std::mutex> lock(lib.tableMutex);
    for (auto& f : gone) {
      f->channel->owner.reset();
      f->channel->SetFed(false);
    }
  }
  if (ch->kind == TKind::Tempo) {
    auto* tempo = static_cast<TTempoStream*>(ch.get());
    {
      std::lock_guard<std::mutex> lock(lib.tableMutex);
      tempo->source->owner.reset();
      tempo->source->SetFed(false);
    }
    if (tempo->freeSource) FreeChannel(tempo->source->handle);
  }
  std::lock_guard<std::mutex> wait(ch->mutex);
}

bool IsTempo(const std::shared_ptr<TChannel>& ch) { return ch->kind == TKind::Tempo; }

// Asks for a seek; the source of a tempo stream shows the new position too
// until the tempo stream's render has carried the seek out. The source is
// asked first: the render that carries out the tempo stream's seek moves it.
void Seek(const std::shared_ptr<TChannel>& ch, int64_t frame) {
  if (IsTempo(ch)) static_cast<TTempoStream*>(ch.get())->source->RequestSeek(frame);
  ch->RequestSeek(frame);
  if (ch->kind == TKind::Mixer) ch->stalled = false;
}

// The frame that byte position `pos` of `ch` stands for (BASS_OK), or the
// error code of a position that cannot be set.
int SeekFrame(const TChannel& ch, QWORD pos, DWORD mode, int64_t& frame) {
  if (mode != BASS_POS_BYTE) return BASS_ERROR_NOTAVAIL;
  frame = static_cast<int64_t>(pos / static_cast<QWORD>(ch.BytesPerFrame()));
  const int64_t limit = ch.SeekLimitFrames();
  if (pos > static_cast<QWORD>(INT64_MAX) || (limit >= 0 && frame > limit)) return BASS_ERROR_POSITION;
  if (!ch.CanSeek()) return BASS_ERROR_NOTAVAIL;
  return BASS_OK;
}

}  // namespace

void SetError(int code) { tlsError = code; }

DWORD RegisterChannel(const std::shared_ptr<TChannel>& ch) {
  TLibrary& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.tableMutex);
  if (!lib.initialized) {
    SetError(BASS_ERROR_INIT);
    return 0;
  }
  ch->handle = lib.nextHandle++;
  lib.channels.emplace(ch->handle, ch);
  SetError(BASS_OK);
  return ch->handle;
}

DWORD NewHandle() {
  TLibrary& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.tableMutex);
  return lib.nextHandle++;
}

bool Initialized() {
  TLibrary& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.tableMutex);
  return lib.initialized;
}

int OutputRate() { return Lib().outFreq.load(); }

std::string FileNameArg(const void* file, DWORD flags) {
  if (!(flags & BASS_UNICODE)) return static_cast<const char*>(file);
  // UTF-16 to UTF-8.
  std::string path;
  const auto* w = static_cast<const char16_t*>(file);
  for (size_t i = 0; w[i]; ++i) {
    uint32_t c = w[i];
    if (c >= 0xD800 && c < 0xDC00 && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (w[++i] - 0xDC00);
    if (c < 0x80) {
      path += static_cast<char>(c);
    } else if (c < 0x800) {
      path += static_cast<char>(0xC0 | (c >> 6));
      path += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      path += static_cast<char>(0xE0 | (c >> 12));
      path += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      path += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      path += static_cast<char>(0xF0 | (c >> 18));
      path += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      path += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      path += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return path;
}

std::shared_ptr<TChannel> FindChannel(DWORD handle) {
  TLibrary& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.tableMutex);
  auto it = lib.channels.find(handle);
  if (it == lib.channels.end()) {
    SetError(BASS_ERROR_HANDLE);
    return nullptr;
  }
  return it->second;
}

bool FreeChannel(DWORD handle) {
  TLibrary& lib = Lib();
  std::shared_ptr<TChannel> ch;
  {
    std::lock_guard<std::mutex> lock(lib.tableMutex);
    auto it = lib.channels.find(handle);
    if (it == lib.channels.end()) return false;
    ch = std::move(it->second);
    lib.channels.erase(it);
  }
  Release(ch);
  return true;
}

void ReportOutputLost(const TOutput* output) {
  TLibrary& lib = Lib();
  if (output && lib.liveOutput.load() == output) lib.outputLost = true;
}

int ReopenLostOutput() {
  TLibrary& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.apiMutex);
  if (!Initialized()) return BASS_ERROR_INIT;
  if (!OutputLost()) return BASS_OK;
  ReadDevices(lib);
  lib.device = -1;
  const auto listed = std::find_if(lib.devices.begin(), lib.devices.end(), [&](const TDeviceDesc& d) {
    return d.enabled && !lib.deviceName.empty() && d.name == lib.deviceName;
  });
  if (listed == lib.devices.end()) return BASS_ERROR_DEVICE;
  const int index = static_cast<int>(listed - lib.devices.begin());
  TOutputInfo info;
  int error = BASS_ERROR_INIT;
  std::unique_ptr<TOutput> out = lib.backend->Open(index, static_cast<int>(lib.outFreq.load()), info, error);
  if (!out) return error;
  // The streams and the playback run at the rate the output ran at.
  if (info.freq != lib.outFreq.load()) return BASS_ERROR_FORMAT;
  std::unique_ptr<TOutput> lost = std::move(lib.output);
  lib.device = index + 1;
  lib.info = info;
  lib.outputLost = false;
  lib.liveOutput = out.get();
  if (out->Lost()) lib.outputLost = true;
  lib.output = std::move(out);
  return BASS_OK;
}

void SetDeviceBackend(std::unique_ptr<TDeviceBackend> backend) {
  TLibrary& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.apiMutex);
  lib.backend = std::move(backend);
  lib.devicesRead = false;
}

}  // namespace tvp::audio

using namespace tvp::audio;

// ---- Errors and configuration ----

int BASS_ErrorGetCode() { return tlsError; }

TFileFault tvp::audio::LastFileFault() { return tlsFileFault; }

bool BASS_SetConfig(DWORD option, DWORD value) {
  TLibrary& lib = Lib();
  switch (option) {
    case BASS_CONFIG_BUFFER: lib.bufferMs = std::clamp<DWORD>(value, 10, 5000); break;
    case BASS_CONFIG_UPDATEPERIOD: lib.updateMs = value == 0 ? 0 : std::clamp<DWORD>(value, 5, 100); break;
    case BASS_CONFIG_FLOATDSP: gFloatDsp = value != 0; break;
    case BASS_CONFIG_DEV_DEFAULT: lib.devDefault = value != 0; break;
    default: return Fail(BASS_ERROR_ILLTYPE);
  }
  return Ok();
}

DWORD BASS_GetConfig(DWORD option) {
  TLibrary& lib = Lib();
  SetError(BASS_OK);
  switch (option) {
    case BASS_CONFIG_BUFFER: return lib.bufferMs;
    case BASS_CONFIG_UPDATEPERIOD: return lib.updateMs;
    case BASS_CONFIG_FLOATDSP: return gFloatDsp ? 1 : 0;
    case BASS_CONFIG_DEV_DEFAULT: return lib.devDefault;
    default: SetError(BASS_ERROR_ILLTYPE); return static_cast<DWORD>(-1);
  }
}

// ---- Devices ----

bool BASS_GetDeviceInfo(DWORD device, BASS_DEVICEINFO* info) {
  TLibrary& lib = Lib();
  if (!info) return Fail(BASS_ERROR_ILLPARAM);
  std::lock_guard<std::mutex> lock(lib.apiMutex);
  if (device == 0) {
    info->name = Intern("No sound");
    info->driver = Intern("");
    info->flags = BASS_DEVICE_ENABLED | (lib.initialized && lib.device == 0 ? BASS_DEVICE_INIT : 0);
    return Ok();
  }
  if (!lib.devicesRead || (device == 1 && (!lib.initialized || OutputLost()))) {
    ReadDevices(lib);
    // The device that went away is none of the list read now.
    if (lib.initialized) lib.device = -1;
  }
  if (device > lib.devices.size()) return Fail(BASS_ERROR_DEVICE);
  const TDeviceDesc& d = lib.devices[device - 1];
  info->name = Intern(d.name);
  info->driver = Intern(d.driver);
  const bool inUse = lib.initialized && lib.device == static_cast<int>(device);
  // A device that went away while in use is no longer enabled.
  info->flags = (d.enabled && !(inUse && OutputLost()) ? BASS_DEVICE_ENABLED : 0) |
                (device == 1 ? BASS_DEVICE_DEFAULT : 0) | (inUse ? BASS_DEVICE_INIT : 0);
  return Ok();
}

bool BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* clsid) {
  TLibrary& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.apiMutex);
  if (lib.initialized) return Fail(BASS_ERROR_ALREADY);
  if (freq == 0) freq = 44100;
  if (freq < 1000 || freq > 384000) return Fail(BASS_ERROR_FREQ);
  if (device < -1) return Fail(BASS_ERROR_DEVICE);
  if (device == -1) {
    if (!lib.devicesRead) ReadDevices(lib);
    device = lib.devices.empty() ? 0 : 1;
  }
  std::unique_ptr<TOutput> out;
  TOutputInfo info;
  if (device == 0) {
    info.freq = info.minrate = info.maxrate = static_cast<int>(freq);
    info.minbufMs = 0;
    info.latencyMs = 0;
    out = OpenSilentOutput(info.freq);
  } else {
    if (!lib.devicesRead) ReadDevices(lib);
    if (device > static_cast<int>(lib.devices.size()) || !lib.devices[device - 1].enabled)
      return Fail(BASS_ERROR_DEVICE);
    int error = BASS_ERROR_INIT;
    // The output may start pulling at once: it gets silence until the playback stands.
    out = lib.backend->Open(device - 1, static_cast<int>(freq), info, error);
    if (!out) return Fail(error);
  }
  lib.outFreq = info.freq;
  lib.device = device;
  lib.deviceName = device == 0 ? std::string() : lib.devices[static_cast<size_t>(device - 1)].name;
  lib.info = info;
  auto playback = std::make_shared<TPlayback>(info.freq, lib.bufferMs);
  SetPullTarget(playback.get());
  lib.playback.store(std::move(playback));
  lib.outputLost = false;
  lib.liveOutput = out.get();
  // A loss reported before the output was known here.
  if (out->Lost()) lib.outputLost = true;
  lib.output = std::move(out);
  {
    std::lock_guard<std::mutex> table(lib.tableMutex);
    lib.initialized = true;
  }
  return Ok();
}

bool BASS_Free() {
  TLibrary& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.apiMutex);
  std::vector<DWORD> handles;
  {
    std::lock_guard<std::mutex> table(lib.tableMutex);
    if (!lib.initialized) return Fail(BASS_ERROR_INIT);
    lib.initialized = false;
    for (const auto& [h, ch] : lib.channels) handles.push_back(h);
  }
  // The output stops pulling before the playback and the channels go; the
  // playback renders no more, so that no channel's release waits for more
  // than the render that ran.
  lib.liveOutput = nullptr;
  lib.output.reset();
  lib.outputLost = false;
  SetPullTarget(nullptr);
  if (const auto playback = Playback()) playback->Halt();
  std::sort(handles.begin(), handles.end());
  for (DWORD h : handles) FreeChannel(h);
  lib.playback.store(nullptr);
  return Ok();
}

bool BASS_GetInfo(BASS_INFO* info) {
  TLibrary& lib = Lib();
  if (!info) return Fail(BASS_ERROR_ILLPARAM);
  std::lock_guard<std::mutex> lock(lib.apiMutex);
  if (!lib.initialized) return Fail(BASS_ERROR_INIT);
  std::memset(info, 0, sizeof *info);
  info->freq = static_cast<DWORD>(lib.info.freq);
  info->minrate = static_cast<DWORD>(lib.info.minrate);
  info->maxrate = static_cast<DWORD>(lib.info.maxrate);
  info->minbuf = static_cast<DWORD>(lib.info.minbufMs);
  info->latency = static_cast<DWORD>(lib.info.latencyMs);
  info->speakers = 2;
  return Ok();
}

DWORD BASS_IsStarted() {
  if (!Initialized()) return Fail(BASS_ERROR_INIT), 0;
  SetError(BASS_OK);
  return OutputLost() ? 2 : 1;
}

// ---- Streams ----

HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, void* user) {
  if (freq < 1000 || freq > 384000) return Fail(BASS_ERROR_FREQ), 0;
  if (chans < 1 || chans > kMaxChannels) return Fail(BASS_ERROR_ILLPARAM), 0;
  auto ch = std::make_shared<TProcStream>(static_cast<int>(freq), static_cast<int>(chans),
                                          (flags & BASS_SAMPLE_FLOAT) != 0, (flags & BASS_STREAM_DECODE) != 0,
                                          proc, user);
  return RegisterChannel(ch);
}

HSTREAM BASS_StreamCreateFile(bool mem, const void* file, QWORD offset, QWORD length, DWORD flags) {
  tlsFileFault = TFileFault::None;
  if (mem || !file || offset != 0 || length != 0) return Fail(BASS_ERROR_ILLPARAM), 0;
  if (!Initialized()) return Fail(BASS_ERROR_INIT), 0;
  const std::string path = FileNameArg(file, flags);
  int error = BASS_OK;
  auto ch = TFileStream::Open(path, (flags & BASS_SAMPLE_FLOAT) != 0, (flags & BASS_STREAM_DECODE) != 0,
                             (flags & BASS_STREAM_PRESCAN) != 0, error, tlsFileFault);
  if (!ch) return Fail(error), 0;
  return RegisterChannel(ch);
}

bool BASS_StreamFree(HSTREAM handle) {
  if (!FreeChannel(handle)) return Fail(BASS_ERROR_HANDLE);
  return Ok();
}

// ---- Channels ----

bool BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info) {
  auto ch = FindChannel(handle);
  if (!ch) return false;
  if (!info) return Fail(BASS_ERROR_ILLPARAM);
  std::memset(info, 0, sizeof *info);
  info->freq = static_cast<DWORD>(ch->freq);
  info->chans = static_cast<DWORD>(ch->chans);
  info->flags = (ch->isFloat ? BASS_SAMPLE_FLOAT : 0) | (ch->decode ? BASS_STREAM_DECODE : 0);
  switch (ch->kind) {
    case TKind::File: {
      auto* f = static_cast<TFileStream*>(ch.get());
      info->ctype = f->ctype();
      info->origres = f->origres();
      info->filename = f->path().c_str();
      break;
    }
    case TKind::Tempo: info->ctype = BASS_CTYPE_STREAM_TEMPO; break;
    case TKind::Mixer: info->ctype = BASS_CTYPE_STREAM_MIXER; break;
    case TKind::Proc: info->ctype = BASS_CTYPE_STREAM; break;
    case TKind::Midi: info->ctype = BASS_CTYPE_STREAM_MIDI; break;
  }
  return Ok();
}

QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode) {
  auto ch = FindChannel(handle);
  if (!ch) return static_cast<QWORD>(-1);
  const int64_t len = ch->LengthFrames();
  if (mode != BASS_POS_BYTE || len < 0) return Fail(BASS_ERROR_NOTAVAIL), static_cast<QWORD>(-1);
  SetError(BASS_OK);
  return static_cast<QWORD>(len) * static_cast<QWORD>(ch->BytesPerFrame());
}

QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode) {
  auto ch = FindChannel(handle);
  if (!ch) return static_cast<QWORD>(-1);
  if ((mode & ~BASS_POS_DECODE) != BASS_POS_BYTE) return Fail(BASS_ERROR_NOTAVAIL), static_cast<QWORD>(-1);
  SetError(BASS_OK);
  // A channel that plays on the output stands where its sound is heard; a
  // decode channel where it is rendered, and one asked for with
  // BASS_POS_DECODE as far as it has taken its sources' sound.
  int64_t frames = ch->ShownFrames();
  if (!ch->decode && ch->AskedSeek() < 0) {
    const auto playback = Playback();
    int64_t heard = 0;
    if (mode & BASS_POS_DECODE)
      frames = ch->ShownTakenFrames();
    else if (playback && playback->HeardFrames(*ch, heard))
      frames = heard;
  }
  return static_cast<QWORD>(frames) * static_cast<QWORD>(ch->BytesPerFrame());
}

bool BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode) {
  auto ch = FindChannel(handle);
  if (!ch) return false;
  int64_t frame = 0;
  if (const int error = SeekFrame(*ch, pos, mode, frame); error != BASS_OK) return Fail(error);
  Seek(ch, frame);
  return Ok();
}

double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos) {
  auto ch = FindChannel(handle);
  if (!ch) return -1;
  SetError(BASS_OK);
  return static_cast<double>(pos / static_cast<QWORD>(ch->BytesPerFrame())) / ch->freq;
}

QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos) {
  auto ch = FindChannel(handle);
  if (!ch) return static_cast<QWORD>(-1);
  if (!(pos >= 0) || pos > 1e9) return Fail(BASS_ERROR_ILLPARAM), static_cast<QWORD>(-1);
  SetError(BASS_OK);
  // A hair of tolerance so that 1.5 s at 44100 Hz is 66150 frames, not 66149.
  const auto frames = static_cast<QWORD>(std::floor(pos * ch->freq + 1e-6));
  return frames * static_cast<QWORD>(ch->BytesPerFrame());
}

bool BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value) {
  auto ch = FindChannel(handle);
  if (!ch) return false;
  if (std::isnan(value)) return Fail(BASS_ERROR_ILLPARAM);
  switch (attrib) {
    case BASS_ATTRIB_VOL:
      if (value < 0) return Fail(BASS_ERROR_ILLPARAM);
      ch->volume = value;
      return Ok();
    case BASS_ATTRIB_PAN:
      if (value < -1 || value > 1) return Fail(BASS_ERROR_ILLPARAM);
      ch->pan = value;
      return Ok();
    case BASS_ATTRIB_TEMPO:
    case BASS_ATTRIB_TEMPO_PITCH: {
      if (!IsTempo(ch)) return Fail(BASS_ERROR_ILLTYPE);
      auto* t = static_cast<TTempoStream*>(ch.get());
      if (attrib == BASS_ATTRIB_TEMPO) {
        if (value < -95 || value > 5000) return Fail(BASS_ERROR_ILLPARAM);
        t->SetTempo(value);
      } else {
        if (value < -60 || value > 60) return Fail(BASS_ERROR_ILLPARAM);
        t->Set()->Offer(t, value);
        t->pitch = value;
      }
      return Ok();
    }
    default: return Fail(BASS_ERROR_ILLTYPE);
  }
}

bool BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value) {
  auto ch = FindChannel(handle);
  if (!ch) return false;
  if (!value) return Fail(BASS_ERROR_ILLPARAM);
  switch (attrib) {
    case BASS_ATTRIB_VOL: *value = ch->volume; return Ok();
    case BASS_ATTRIB_PAN: *value = ch->pan; return Ok();
    case BASS_ATTRIB_TEMPO:
    case BASS_ATTRIB_TEMPO_PITCH: {
      if (!IsTempo(ch)) return Fail(BASS_ERROR_ILLTYPE);
      auto* t = static_cast<TTempoStream*>(ch.get());
      *value = attrib == BASS_ATTRIB_TEMPO ? t->tempo.load() : t->pitch.load();
      return Ok();
    }
    default: return Fail(BASS_ERROR_ILLTYPE);
  }
}

bool BASS_ChannelPlay(DWORD handle, bool restart) {
  auto ch = FindChannel(handle);
  if (!ch) return false;
  if (ch->decode) return Fail(BASS_ERROR_DECODE);
  if (restart || ch->Ended()) Seek(ch, 0);
  if (ch->kind == TKind::Mixer) ch->stalled = false;
  const auto playback = Playback();
  if (!playback) return Fail(BASS_ERROR_INIT);
  if (OutputLost()) return Fail(BASS_ERROR_DEVICE);
  ch->playing = true;
  ch->Expect(ch->PositionFrames());
  if (!playback->Start(ch)) {
    ch->playing = false;
    return Fail(BASS_ERROR_NOCHAN);
  }
  return Ok();
}

bool BASS_ChannelStop(DWORD handle) {
  auto ch = FindChannel(handle);
  if (!ch) return false;
  ch->playing = false;
  if (const auto playback = Playback()) playback->Stop(*ch);
  return Ok();
}

DWORD BASS_ChannelIsActive(DWORD handle) {
  auto ch = FindChannel(handle);
  if (!ch) return BASS_ACTIVE_STOPPED;
  SetError(BASS_OK);
  const bool live = ch->decode ? true : ch->playing.load();
  if (!live) return BASS_ACTIVE_STOPPED;
  // The output's device went away: what plays on it stands still.
  if (!ch->decode && OutputLost()) return BASS_ACTIVE_PAUSED_DEVICE;
  const bool done = ch->kind == TKind::Mixer ? ch->stalled.load() : ch->Ended();
  if (!done) return BASS_ACTIVE_PLAYING;
  // A channel on the output plays until its buffered sound has been heard.
  if (!ch->decode) {
    const auto playback = Playback();
    if (playback && playback->Sounding(*ch)) return BASS_ACTIVE_PLAYING;
  }
  return ch->kind == TKind::Mixer ? BASS_ACTIVE_STALLED : BASS_ACTIVE_STOPPED;
}

DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length) {
  constexpr DWORD kError = static_cast<DWORD>(-1);
  auto ch = FindChannel(handle);
  if (!ch) return kError;
  if (!ch->decode) return Fail(BASS_ERROR_NOTAVAIL), kError;
  if (!buffer) return Fail(BASS_ERROR_ILLPARAM), kError;
  const bool asFloat = ch->isFloat || (length & BASS_DATA_FLOAT);
  length &= 0x0FFFFFFF;
  const int bpf = ch->chans * (asFloat ? 4 : 2);
  const int frames = static_cast<int>(length / static_cast<DWORD>(bpf));
  if (ch->Ended()) return Fail(BASS_ERROR_ENDED), kError;
  int got = 0;
  {
    std::lock_guard<std::mutex> lock(ch->mutex);
    if (asFloat) {
      got = ch->ReadLocked(static_cast<float*>(buffer), frames);
    } else {
      float scratch[kChunkFrames * 2];
      const int step = kChunkFrames * 2 / ch->chans;
      auto* out = static_cast<int16_t*>(buffer);
      while (got < frames) {
        const int n = std::min(step, frames - got);
        const int r = ch->ReadLocked(scratch, n);
        FloatToPcm16(scratch, out + static_cast<size_t>(got) * ch->chans, r * ch->chans);
        got += r;
        if (r < n) break;
      }
    }
  }
  if (got == 0 && frames > 0 && ch->ended) return Fail(BASS_ERROR_ENDED), kError;
  SetError(BASS_OK);
  return static_cast<DWORD>(got * bpf);
}

HDSP BASS_ChannelSetDSP(DWORD handle, DSPPROC* proc, void* user, int priority) {
  auto ch = FindChannel(handle);
  if (!ch) return 0;
  if (!proc) return Fail(BASS_ERROR_ILLPARAM), 0;
  const HDSP h = NewHandle();
  {
    const TChainHold hold(ch);
    std::lock_guard<std::mutex> lock(ch->mutex);
    auto it = std::find_if(ch->dsps.begin(), ch->dsps.end(), [&](const TDsp& d) { return d.priority < priority; });
    ch->dsps.insert(it, TDsp{h, proc, user, priority});
  }
  SetError(BASS_OK);
  return h;
}

bool BASS_ChannelRemoveDSP(DWORD handle, HDSP dsp) {
  auto ch = FindChannel(handle);
  if (!ch) return false;
  // Taking the channel's lock waits until a callback that runs has returned.
  const TChainHold hold(ch);
  std::lock_guard<std::mutex> lock(ch->mutex);
  auto it = std::find_if(ch->dsps.begin(), ch->dsps.end(), [&](const TDsp& d) { return d.handle == dsp; });
  if (it == ch->dsps.end()) return Fail(BASS_ERROR_HANDLE);
  ch->dsps.erase(it);
  return Ok();
}

bool tvp::audio::SetPositions(const DWORD* handles, const QWORD* positions, int count) {
  if (count < 0 || (count > 0 && (!handles || !positions))) return Fail(BASS_ERROR_ILLPARAM);
  std::vector<std::pair<std::shared_ptr<TChannel>, int64_t>> moves;
  moves.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto ch = FindChannel(handles[i]);
    if (!ch) return false;
    int64_t frame = 0;
    if (const int error = SeekFrame(*ch, positions[i], BASS_POS_BYTE, frame); error != BASS_OK) return Fail(error);
    moves.emplace_back(std::move(ch), frame);
  }
  // No render of the channels' chains begins while the seeks are asked for:
  // the next render of a chain carries all of its seeks out.
  std::vector<std::shared_ptr<TChannel>> heads;
  for (const auto& move : moves)
    if (auto head = HeadOf(move.first); std::find(heads.begin(), heads.end(), head) == heads.end())
      heads.push_back(std::move(head));
  std::vector<std::unique_ptr<TChainHold>> holds;
  for (const auto& head : heads) holds.push_back(std::make_unique<TChainHold>(head));
  for (const auto& [ch, frame] : moves) Seek(ch, frame);
  return Ok();
}

// ---- Tempo extension ----

HSTREAM BASS_FX_TempoCreate(DWORD chan, DWORD flags) {
  auto src = FindChannel(chan);
  if (!src) return 0;
  if (!src->decode) return Fail(BASS_ERROR_DECODE), 0;
  if (src->kind == TKind::Mixer) return Fail(BASS_ERROR_ILLTYPE), 0;
  auto tempo = std::make_shared<TTempoStream>(src, (flags & BASS_STREAM_DECODE) != 0,
                                              (flags & BASS_FX_FREESOURCE) != 0);
  TLibrary& lib = Lib();
  {
    std::lock_guard<std::mutex> lock(lib.tableMutex);
    if (!src->owner.expired()) return Fail(BASS_ERROR_ALREADY), 0;
    if (!lib.initialized) return Fail(BASS_ERROR_INIT), 0;
    tempo->handle = lib.nextHandle++;
    lib.channels.emplace(tempo->handle, tempo);
    src->owner = tempo;
    src->SetFed(true);
  }
  // The source is shown where the tempo stream's sound stands, not where it is read.
  tempo->Show();
  SetError(BASS_OK);
  return tempo->handle;
}

float BASS_FX_TempoGetRateRatio(DWORD chan) {
  auto ch = FindChannel(chan);
  if (!ch) return 0;
  if (!IsTempo(ch)) return Fail(BASS_ERROR_ILLTYPE), 0.0f;
  SetError(BASS_OK);
  return (100.0f + static_cast<TTempoStream*>(ch.get())->tempo.load()) / 100.0f;
}

// ---- Mixer ----

HSTREAM BASS_Mixer_StreamCreate(DWORD freq, DWORD chans, DWORD flags) {
  if (freq < 1000 || freq > 384000) return Fail(BASS_ERROR_FREQ), 0;
  if (chans < 1 || chans > kMaxChannels) return Fail(BASS_ERROR_ILLPARAM), 0;
  auto ch = std::make_shared<TMixerStream>(static_cast<int>(freq), static_cast<int>(chans),
                                           (flags & BASS_SAMPLE_FLOAT) != 0, (flags & BASS_STREAM_DECODE) != 0);
  return RegisterChannel(ch);
}

bool BASS_Mixer_StreamAddChannel(HSTREAM handle, DWORD chan, DWORD flags) {
  auto mixer = FindChannel(handle);
  if (!mixer) return false;
  if (mixer->kind != TKind::Mixer) return Fail(BASS_ERROR_HANDLE);
  auto src = FindChannel(chan);
  if (!src) return false;
  if (!src->decode) return Fail(BASS_ERROR_DECODE);
  if (src == mixer) return Fail(BASS_ERROR_ILLPARAM);
  TLibrary& lib = Lib();
  {
    std::lock_guard<std::mutex> lock(lib.tableMutex);
    if (!src->owner.expired()) return Fail(BASS_ERROR_ALREADY);
    src->owner = mixer;
    src->SetFed(true);
  }
  auto feed = std::make_unique<TFeed>(src);
  auto* m = static_cast<TMixerStream*>(mixer.get());
  // The converter of a source of another rate is made here, not in the render.
  std::unique_ptr<TResampler> converter;
  if (src->freq != mixer->freq) {
    bool has = false;
    {
      const TChainHold hold(mixer);
      std::lock_guard<std::mutex> lock(m->mutex);
      has = m->HasConverter(src->freq);
    }
    if (!has) converter = std::make_unique<TResampler>(src->freq, mixer->freq, mixer->chans);
  }
  {
    const TChainHold hold(mixer);
    std::lock_guard<std::mutex> lock(m->mutex);
    if (converter) m->AddConverter(converter);
    // The tempo streams of one rate in a mix are one piece of music: they
    // play in one set, in step.
    if (IsTempo(src)) {
      auto* tempo = static_cast<TTempoStream*>(src.get());
      std::shared_ptr<TStretchSet> set;
      for (const auto& f : m->sources)
        if (IsTempo(f->channel) && f->channel->freq == src->freq && !f->channel->freed) {
          set = static_cast<TTempoStream*>(f->channel.get())->Set();
          break;
        }
      if (set)
        tempo->JoinSet(set);
      else
        tempo->LeaveSet();
    }
    m->sources.push_back(std::move(feed));
  }
  mixer->stalled = false;
  return Ok();
}
