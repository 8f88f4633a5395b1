// The synthesizer calls of the audio library: sound fonts, MIDI streams,
// events and filters.
#include "platform/audio/AudioMidi.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/audio/AudioMidiStream.h"
#include "platform/audio/AudioRegistry.h"

namespace tvp::audio {
namespace {

// Checks the raw arguments of the MIDI calls and hands the work to TMidiStream objects. Loaded
// font files are held in this table, which threads share under its mutex; a font handle refers to
// its file here. Both create calls settle the sample rate, build a stream with a copy of the
// default font list and register it for a handle; the file variant parses its song first. Later
// calls find the stream again by that handle. Fonts must be initialised before they are set, and
// defaults set before creating the streams that should start with them.
struct TFontTable {
  std::mutex mutex;
  std::unordered_map<HSOUNDFONT, std::shared_ptr<TSoundFontFile>> handles;
  // Files already loaded, by path, size and change time, so that initialising
  // the same font again costs nothing.
  std::map<std::string, std::shared_ptr<TSoundFontFile>> files;
  std::vector<TFontSpec> defaults;
};

// Never destroyed, like the library's own table.
TFontTable& Fonts() {
  static TFontTable* table = new TFontTable;
  return *table;
}

std::shared_ptr<TMidiStream> FindMidi(DWORD handle) {
  auto ch = FindChannel(handle);
  if (!ch) return nullptr;
  if (ch->kind != TKind::Midi) {
    SetError(BASS_ERROR_ILLTYPE);
    return nullptr;
  }
  // The kind test above is what makes this unchecked cast valid.
  return std::static_pointer_cast<TMidiStream>(ch);
}

// The sample rate a stream asks for: 0 or 1 mean the output's.
bool StreamRate(DWORD freq, int& rate) {
  // A frequency above 2147483647 turns negative in the cast and so fails the lower bound below.
  rate = freq <= 1 ? OutputRate() : static_cast<int>(freq);
  if (rate < 8000 || rate > 96000) return Fail(BASS_ERROR_FREQ);
  return true;
}

HSTREAM Register(const std::shared_ptr<TMidiStream>& s, int error) {
  // The comma records the error first and then yields 0, the handle value that means failure.
  if (!s) return Fail(error), 0;
  return RegisterChannel(s);
}

std::vector<TFontSpec> DefaultFonts() {
  TFontTable& t = Fonts();
  std::lock_guard<std::mutex> lock(t.mutex);
  // Returns a copy, so the lock is released before the stream is built; its shared pointers keep
  // the fonts alive.
  return t.defaults;
}

}  // namespace
}  // namespace tvp::audio

using namespace tvp::audio;

HSOUNDFONT BASS_MIDI_FontInit(const void* file, DWORD flags) {
  if (!file) return Fail(BASS_ERROR_ILLPARAM), 0;
  const std::string path = FileNameArg(file, flags);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Fail(BASS_ERROR_FILEOPEN), 0;
  const std::string key = path + '\n' + std::to_string(st.st_size) + '\n' + std::to_string(st.st_mtime);
  TFontTable& t = Fonts();
  std::shared_ptr<TSoundFontFile> font;
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.files.find(key);
    if (it != t.files.end()) font = it->second;
  }
  // Loading happens outside the lock so that other threads are not held up by a slow file. Two
  // threads may therefore load the same file at once: emplace keeps the first entry, and the
  // second handle holds its own copy.
  if (!font) {
    int error = BASS_OK;
    font = TSoundFontFile::Load(path, error);
    if (!font) return Fail(error), 0;
  }
  const HSOUNDFONT handle = NewHandle();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.files.emplace(key, font);
  t.handles.emplace(handle, font);
  SetError(BASS_OK);
  return handle;
}

bool BASS_MIDI_StreamSetFonts(HSTREAM handle, const BASS_MIDI_FONT* fonts, DWORD count) {
  if (count > 0 && !fonts) return Fail(BASS_ERROR_ILLPARAM);
  // Built completely before anything is changed, so one bad entry leaves the old fonts in place. A
  // count of 0 gives an empty list.
  std::vector<TFontSpec> specs;
  {
    TFontTable& t = Fonts();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (DWORD i = 0; i < count; ++i) {
      auto it = t.handles.find(fonts[i].font);
      if (it == t.handles.end()) return Fail(BASS_ERROR_HANDLE);
      // Only whole fonts are mapped.
      if (fonts[i].preset != -1 || fonts[i].bank < 0) return Fail(BASS_ERROR_ILLPARAM);
      specs.push_back(TFontSpec{it->second, fonts[i].bank});
    }
    if (handle == 0) {
      t.defaults = std::move(specs);
      return Ok();
    }
  }
  auto s = FindMidi(handle);
  if (!s) return false;
  // Runs after the table's lock is released, since other font calls would otherwise wait while the
  // stream takes its new fonts.
  s->SetFonts(specs);
  return Ok();
}

HSTREAM BASS_MIDI_StreamCreate(DWORD channels, DWORD flags, DWORD freq) {
  if (channels < 1 || channels > 64) return Fail(BASS_ERROR_ILLPARAM), 0;
  if (!Initialized()) return Fail(BASS_ERROR_INIT), 0;
  int rate;
  if (!StreamRate(freq, rate)) return 0;
  int error = BASS_OK;
  auto s = TMidiStream::Create(rate, (flags & BASS_SAMPLE_FLOAT) != 0, (flags & BASS_STREAM_DECODE) != 0,
                               static_cast<int>(channels), nullptr, DefaultFonts(), error);
  return Register(s, error);
}

HSTREAM BASS_MIDI_StreamCreateFile(bool mem, const void* file, QWORD offset, QWORD length, DWORD flags,
                                   DWORD freq) {
  if (mem || !file || offset != 0 || length != 0) return Fail(BASS_ERROR_ILLPARAM), 0;
  if (!Initialized()) return Fail(BASS_ERROR_INIT), 0;
  int rate;
  if (!StreamRate(freq, rate)) return 0;
  const std::string path = FileNameArg(file, flags);
  std::vector<uint8_t> bytes;
  {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return Fail(BASS_ERROR_FILEOPEN), 0;
    uint8_t chunk[65536];
    size_t got;
    // Stops soon after the size limit is passed, so a huge file cannot fill memory: at most 513
    // chunks, 33,619,968 bytes, are kept. That exceeds 32 MiB, so ParseSmf refuses it and the
    // caller gets BASS_ERROR_FILEFORM.
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0 && bytes.size() <= kMaxSmfBytes)
      bytes.insert(bytes.end(), chunk, chunk + got);
    // Must be read before fclose, after which the file can no longer be asked.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return Fail(BASS_ERROR_FILEOPEN), 0;
  }
  auto song = std::make_shared<TSmfSong>();
  if (!ParseSmf(bytes.data(), bytes.size(), *song)) return Fail(BASS_ERROR_FILEFORM), 0;
  int error = BASS_OK;
  auto s = TMidiStream::Create(rate, (flags & BASS_SAMPLE_FLOAT) != 0, (flags & BASS_STREAM_DECODE) != 0, 16,
                               std::move(song), DefaultFonts(), error);
  return Register(s, error);
}

bool BASS_MIDI_StreamSetFilter(HSTREAM handle, bool seeking, MIDIFILTERPROC* proc, void* user) {
  auto s = FindMidi(handle);
  if (!s) return false;
  s->SetFilter(proc, user, seeking);
  return Ok();
}

bool BASS_MIDI_StreamEvent(HSTREAM handle, DWORD chan, DWORD event, DWORD param) {
  auto s = FindMidi(handle);
  if (!s) return false;
  // The unsigned comparison also refuses (DWORD)-1, so the channel fits an int when it is queued.
  if (chan >= static_cast<DWORD>(s->MidiChannels()) || !IsLiveEvent(event)) return Fail(BASS_ERROR_ILLPARAM);
  s->QueueEvent(static_cast<int>(chan), event, param);
  return Ok();
}

DWORD BASS_MIDI_StreamGetEvent(HSTREAM handle, DWORD chan, DWORD event) {
  // 0 is a valid setting, so failure needs a value of its own, 0xFFFFFFFF.
  constexpr DWORD kError = static_cast<DWORD>(-1);
  auto s = FindMidi(handle);
  if (!s) return kError;
  DWORD value = 0;
  if (chan >= static_cast<DWORD>(s->MidiChannels()) || !s->GetEvent(static_cast<int>(chan), event, value))
    return Fail(BASS_ERROR_ILLPARAM), kError;
  SetError(BASS_OK);
  return value;
}
