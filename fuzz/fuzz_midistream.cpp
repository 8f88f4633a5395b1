// libFuzzer target over the synthesizer's MIDI file reader and event scheduler:
// every input is read as a Standard MIDI File and, when it reads, played through
// a MIDI stream without a sound font (a filter rewrites tempos as the player's
// does), with a seek into the middle and a stretch after it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio/AudioMidiFile.h"
#include "platform/audio/AudioMidiStream.h"

namespace {

bool Filter(HSTREAM, int track, BASS_MIDI_EVENT* e, bool, void*) {
  if (e->event == MIDI_EVENT_TEMPO && e->param > 0) e->param = e->param / 2 + 1;
  return (track + e->tick) % 7 != 3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto song = std::make_shared<tvp::audio::TSmfSong>();
  if (!tvp::audio::ParseSmf(data, size, *song)) return 0;
  int error = 0;
  auto stream = tvp::audio::TMidiStream::Create(8000, true, true, 16, song, {}, error);
  if (!stream) return 0;
  stream->SetFilter(&Filter, nullptr, true);
  std::vector<float> buf(4096 * 2);
  // At most a minute of output at 8 kHz, whatever the tempo.
  for (int i = 0; i < 120 && stream->Read(buf.data(), 4096) == 4096; ++i) {
  }
  const int64_t length = stream->LengthFrames();
  stream->RequestSeek(length > 0 ? length / 2 : 0);
  stream->Read(buf.data(), 4096);
  return 0;
}
