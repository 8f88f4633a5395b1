// The tests' recording JACK client.
#include "support/JackRecorder.h"

#include <jack/midiport.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/sound/SoundMessages.h"

namespace tvp::test {
namespace {

// Records what a JACK server delivers to one MIDI input and two audio inputs. OnProcess runs on
// JACK's thread and only copies events and cycles into two ring buffers, without taking a lock.
// Drain moves them into events_ and sound_ under the mutex; a thread calls it about every 5 ms,
// and MidiEvents, Sound and Clear call it first so that they see the latest data. Frame times
// become sample indexes by subtracting the frame of the first recorded cycle.
constexpr size_t kMidiQueueBytes = 4 * 1024 * 1024;
constexpr size_t kAudioQueueBytes = 16 * 1024 * 1024;  // over 40 s of stereo at 48 kHz

// Goes into the queue as raw bytes ahead of the event's own bytes; Size tells Drain where the
// record ends.
struct TMidiHeader {
  jack_nframes_t Frame;
  int64_t TimeUs;
  int64_t ReceivedUs;
  uint32_t Size;
};

// JACK's clock need not be the steady clock (it may be the raw monotonic one):
// the difference of the two right now.
int64_t SteadyMinusJackUs() {
  const int64_t steady =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  // Added to a JACK time, this gives steady time: with steady at 5,000,000 and JACK at 4,200,000
  // the result is 800,000.
  return steady - static_cast<int64_t>(jack_get_time());
}

// Followed in the queue by all left samples, then all right ones: a cycle of 256 frames takes 8 +
// 2 * 256 * 4 = 2056 bytes.
struct TCycleHeader {
  jack_nframes_t Frame;
  uint32_t Frames;
};

}  // namespace

TJackRecorder::TJackRecorder(const std::string& name) {
  tvp::sound::RouteSoundLibraryMessages();
  jack_status_t status{};
  const std::string client = name.empty() ? "tvp-sink-" + std::to_string(getpid()) : name;
  client_ = jack_client_open(client.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackUseExactName),
                             &status);
  if (!client_) {
    error_ = "jack_client_open status 0x" + std::to_string(status);
    for (const std::string& line : tvp::sound::RecentSoundLibraryMessages()) error_ += "\n" + line;
    return;
  }
  midiQueue_ = jack_ringbuffer_create(kMidiQueueBytes);
  audioQueue_ = jack_ringbuffer_create(kAudioQueueBytes);
  midiIn_ = jack_port_register(client_, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  audioIn_[0] = jack_port_register(client_, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  audioIn_[1] = jack_port_register(client_, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  jack_on_shutdown(client_, &TJackRecorder::OnShutdown, this);
  // OnProcess can run as soon as the client is active, so the queues and ports must exist before
  // that. On failure the client is closed and Ok turns false, while the queues wait for the
  // destructor.
  if (!midiQueue_ || !audioQueue_ || !midiIn_ || !audioIn_[0] || !audioIn_[1] ||
      jack_set_process_callback(client_, &TJackRecorder::OnProcess, this) != 0 || jack_activate(client_) != 0) {
    jack_client_close(client_);
    client_ = nullptr;
    return;
  }
  // Started last, so the thread never meets a missing queue; a recorder that failed above has no
  // thread to join.
  drainer_ = std::thread([this] {
    while (!stop_) {
      Drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
}

TJackRecorder::~TJackRecorder() {
  if (client_) {
    // A client whose server went away is not touched: libjack frees it when
    // the next client of the process opens (and may have done so already).
    if (!gone_) jack_deactivate(client_);
    stop_ = true;
    // The thread reads the queues, so it must have ended before they are freed below.
    drainer_.join();
    if (!gone_) jack_client_close(client_);
  }
  if (midiQueue_) jack_ringbuffer_free(midiQueue_);
  if (audioQueue_) jack_ringbuffer_free(audioQueue_);
}

// Called from a thread of libjack, hence just an atomic flag that the other methods check.
void TJackRecorder::OnShutdown(void* self) { static_cast<TJackRecorder*>(self)->gone_ = true; }

std::string TJackRecorder::Name() const { return client_ ? jack_get_client_name(client_) : std::string(); }

std::string TJackRecorder::MidiInput() const { return client_ ? jack_port_name(midiIn_) : std::string(); }

int TJackRecorder::SampleRate() const { return client_ ? static_cast<int>(jack_get_sample_rate(client_)) : 0; }

jack_nframes_t TJackRecorder::FrameNow() const { return client_ ? jack_frame_time(client_) : 0; }

int64_t TJackRecorder::FrameToUs(jack_nframes_t frame) const {
  return client_ ? static_cast<int64_t>(jack_frames_to_time(client_, frame)) + SteadyMinusJackUs() : 0;
}

int TJackRecorder::OnProcess(jack_nframes_t frames, void* arg) {
  auto* self = static_cast<TJackRecorder*>(arg);
  // The frame at which this cycle starts; event times are offsets into it, so start 48000 and
  // offset 100 give frame 48100.
  const jack_nframes_t start = jack_last_frame_time(self->client_);
  const int64_t toSteady = SteadyMinusJackUs();
  const int64_t nowUs = static_cast<int64_t>(jack_get_time()) + toSteady;

  void* midi = jack_port_get_buffer(self->midiIn_, frames);
  const uint32_t count = jack_midi_get_event_count(midi);
  for (uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, midi, i) != 0) continue;
    const TMidiHeader header{start + event.time,
                             static_cast<int64_t>(jack_frames_to_time(self->client_, start + event.time)) + toSteady, nowUs,
                             static_cast<uint32_t>(event.size)};
    // Header and bytes are checked together so that half a record never enters the queue. Without
    // room, the rest of this cycle's events are left out.
    if (jack_ringbuffer_write_space(self->midiQueue_) < sizeof header + event.size) break;
    jack_ringbuffer_write(self->midiQueue_, reinterpret_cast<const char*>(&header), sizeof header);
    jack_ringbuffer_write(self->midiQueue_, reinterpret_cast<const char*>(event.buffer), event.size);
  }

  const size_t bytes = frames * sizeof(float);
  const TCycleHeader cycle{start, frames};
  // A cycle is queued whole or not at all; one left out shows up in Drain as a gap once a later
  // cycle arrives.
  if (jack_ringbuffer_write_space(self->audioQueue_) >= sizeof cycle + 2 * bytes) {
    jack_ringbuffer_write(self->audioQueue_, reinterpret_cast<const char*>(&cycle), sizeof cycle);
    for (jack_port_t* port : self->audioIn_)
      jack_ringbuffer_write(self->audioQueue_, static_cast<const char*>(jack_port_get_buffer(port, frames)), bytes);
  }
  // Stored after the queue writes, so a test that sees this frame can already fetch a queued cycle
  // with Sound.
  self->reached_.store(start + frames);
  return 0;
}

void TJackRecorder::Drain() {
  // Also keeps the queues to one reader at a time, which JACK's ring buffers require.
  std::lock_guard lock(mutex_);
  TMidiHeader header{};
  // Peeking leaves the header in place: if the writer has not yet added the event's bytes, the
  // record waits for the next call.
  while (jack_ringbuffer_peek(midiQueue_, reinterpret_cast<char*>(&header), sizeof header) == sizeof header &&
         jack_ringbuffer_read_space(midiQueue_) >= sizeof header + header.Size) {
    jack_ringbuffer_read_advance(midiQueue_, sizeof header);
    TJackMidiEvent event{header.Frame, header.TimeUs, header.ReceivedUs, std::vector<uint8_t>(header.Size)};
    jack_ringbuffer_read(midiQueue_, reinterpret_cast<char*>(event.Bytes.data()), header.Size);
    events_.push_back(std::move(event));
  }
  TCycleHeader cycle{};
  while (jack_ringbuffer_peek(audioQueue_, reinterpret_cast<char*>(&cycle), sizeof cycle) == sizeof cycle &&
         jack_ringbuffer_read_space(audioQueue_) >= sizeof cycle + 2 * cycle.Frames * sizeof(float)) {
    jack_ringbuffer_read_advance(audioQueue_, sizeof cycle);
    if (!haveFirstFrame_) {
      sound_.FirstFrame = cycle.Frame;
      haveFirstFrame_ = true;
    }
    // Frames that the server skipped, and a cycle the queue had no room for,
    // leave a gap: it is filled with silence.
    const size_t at = static_cast<size_t>(static_cast<int32_t>(cycle.Frame - sound_.FirstFrame));
    // Must run before the resize, as the old size marks where the gap begins: with 1024 samples
    // held and a cycle at index 1536, the skip is {1024, 512}. The index comes from a 32-bit
    // difference, which stays right when the frame counter wraps.
    if (at > sound_.Left.size()) sound_.Skipped.push_back({sound_.Left.size(), at - sound_.Left.size()});
    for (std::vector<float>* channel : {&sound_.Left, &sound_.Right}) {
      // Growing fills any gap with zeros, and the max keeps samples already held. Left comes
      // before right, as OnProcess wrote them.
      channel->resize(std::max(channel->size(), at + cycle.Frames), 0.0f);
      jack_ringbuffer_read(audioQueue_, reinterpret_cast<char*>(channel->data() + at), cycle.Frames * sizeof(float));
    }
  }
}

size_t TJackRecorder::TSound::ProcessedBetween(size_t from, size_t to) const {
  // Keeps the unsigned subtraction below from wrapping when the range is empty or reversed.
  if (to <= from) return 0;
  size_t skipped = 0;
  for (const TSkip& s : Skipped) {
    // Counts only the part of a skip inside the range: from 1000 to 2000, a skip of 300 at 1900
    // takes off 100, leaving 900. Skips never overlap, so none is subtracted twice.
    const size_t begin = std::max(from, s.At), end = std::min(to, s.At + s.Count);
    if (begin < end) skipped += end - begin;
  }
  return to - from - skipped;
}

size_t TJackRecorder::TSound::SoundingBetween(size_t from, size_t to) const {
  return ProcessedBetween(from, std::min(to, Left.size()));
}

std::vector<TJackMidiEvent> TJackRecorder::MidiEvents() {
  // Drain locks the same non-recursive mutex, so it has to return before the lock is taken here.
  Drain();
  std::lock_guard lock(mutex_);
  return events_;
}

TJackRecorder::TSound TJackRecorder::Sound() {
  Drain();
  std::lock_guard lock(mutex_);
  return sound_;
}

void TJackRecorder::Clear() {
  // Empties the queues first; otherwise sound from before the call would turn up in the new
  // recording.
  Drain();
  std::lock_guard lock(mutex_);
  events_.clear();
  sound_ = TSound();
  // The next cycle drained becomes sample index 0 again.
  haveFirstFrame_ = false;
}

int TJackRecorder::ConnectAudioFrom(const std::string& clientPrefix) {
  if (!client_) return 0;
  const char** ports = jack_get_ports(client_, ("^" + clientPrefix + ":").c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
  int made = 0;
  for (const char** p = ports; p && *p && made < 2; ++p) {
    const int r = jack_connect(client_, *p, jack_port_name(audioIn_[made]));
    // An existing connection counts as made, so calling again gives the same number. After any
    // other failure the same input is offered to the next port.
    if (r == 0 || r == EEXIST) ++made;
  }
  if (ports) jack_free(ports);
  return made;
}

}  // namespace tvp::test

namespace tvp::test {

std::vector<std::string> TJackRecorder::PortsOf(const std::string& client, const char* type) const {
  std::vector<std::string> names;
  if (!client_ || gone_) return names;
  const char** ports = jack_get_ports(client_, nullptr, type, 0);
  // The colon ends the client's name, so asking for "tvp" does not also return the ports of
  // "tvp-2".
  for (const char** p = ports; p && *p; ++p)
    if (std::string(*p).rfind(client + ":", 0) == 0) names.push_back(*p);
  if (ports) jack_free(ports);
  return names;
}

std::vector<std::string> TJackRecorder::ConnectionsOf(const std::string& port) const {
  std::vector<std::string> names;
  if (!client_ || gone_) return names;
  jack_port_t* p = jack_port_by_name(client_, port.c_str());
  if (!p) return names;
  // Asks the server rather than this client, so it also works for ports that belong to other
  // clients.
  const char** connections = jack_port_get_all_connections(client_, p);
  for (const char** c = connections; c && *c; ++c) names.push_back(*c);
  if (connections) jack_free(connections);
  return names;
}

}  // namespace tvp::test
