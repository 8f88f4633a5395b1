// The MIDI timing benchmarks' song, lateness and reference.
#include "support/TimingBench.h"

#include <algorithm>
#include <chrono>

#include "playback/TVP_MidiPlayer.h"

namespace tvp::test {

// Measures how late a player sends MIDI events, compared with a bare thread sleeping until the
// same moments. A generated song is played while the reference thread runs beside it; sent
// messages are then sorted by channel and paired with the song's events. Both sides use
// microseconds on one clock, counted from the song's zero point, and both end in the same
// statistics. The pairing relies on music track t using channel t.
TBytes DenseTimingSong(int tracks, int songMs, int stepTicks) {
  TSmfFile file(1, 480);
  file.AddTrack().Tempo(0, 500000);
  // At 500000 microseconds per quarter, 480 ticks last 500 ms, so a 10000 ms song has 9600 ticks.
  const uint32_t lastTick = static_cast<uint32_t>(songMs) * 480 / 500;
  for (int t = 0; t < tracks; ++t) {
    const uint8_t channel = static_cast<uint8_t>(t);
    TSmfTrack& track = file.AddTrack().RunningStatus(true);
    track.Program(0, channel, static_cast<uint8_t>(t * 5));
    uint32_t notes = 0;
    const auto step = static_cast<uint32_t>(stepTicks);
    // The start is shifted by the track number, so tracks do not all fire on the same tick unless
    // the step is too small to separate them.
    for (uint32_t tick = static_cast<uint32_t>(t) % step, i = 0; tick < lastTick; tick += step, ++i) {
      // A note-on and the following note-off share a key because notes / 2 is equal for both. A
      // controller leaves notes unchanged: i = 14 starts key 55, i = 15 is a controller, i = 16
      // ends key 55.
      const uint8_t key = static_cast<uint8_t>(48 + (notes / 2) % 24);
      if (i % 16 == 15)
        track.Controller(tick, channel, 11, static_cast<uint8_t>(i % 128));
      else if (notes++ % 2 == 0)
        track.NoteOn(tick, channel, key, 90);
      else
        track.NoteOff(tick, channel, key);
    }
  }
  return file.Bytes();
}

TLateness LatenessStats(std::vector<double> lateUs) {
  TLateness result;
  if (lateUs.empty()) return result;
  std::sort(lateUs.begin(), lateUs.end());
  result.Events = lateUs.size();
  result.Median = lateUs[lateUs.size() / 2];
  // With 200 values this picks index 198; a single value gives index 0.
  result.P99 = lateUs[std::min(lateUs.size() - 1, lateUs.size() * 99 / 100)];
  result.Max = lateUs.back();
  return result;
}

namespace {
bool IsChannelEvent(PtrMidiEvent ev) { return ev->Command >= 0x80 && ev->Command <= 0xEF; }
}  // namespace

std::vector<int64_t> DueTimesUs(const TMainForm& form, int tracks, int64_t zeroUs, int fromMs, int toMs) {
  std::vector<int64_t> due;
  for (int t = 0; t < tracks; ++t)
    for (PtrMidiEvent ev = form.MidiTrack[t + 1].TrkFirstEvent; ev; ev = ev->NextEvent)
      if (IsChannelEvent(ev) && ev->TimePosition >= fromMs && ev->TimePosition < toMs)
        due.push_back(zeroUs + int64_t(ev->TimePosition) * 1000);
  std::sort(due.begin(), due.end());
  return due;
}

std::vector<double> EventLatenessUs(const TMainForm& form, int tracks,
                                    const std::vector<std::vector<int64_t>>& timesByChannel, int64_t zeroUs,
                                    int fromMs, int toMs) {
  std::vector<double> late;
  for (int t = 0; t < tracks && t < static_cast<int>(timesByChannel.size()); ++t) {
    const std::vector<int64_t>& times = timesByChannel[static_cast<size_t>(t)];
    size_t k = 0;
    for (PtrMidiEvent ev = form.MidiTrack[t + 1].TrkFirstEvent; ev && k < times.size(); ev = ev->NextEvent) {
      if (!IsChannelEvent(ev)) continue;
      const int64_t due = zeroUs + int64_t(ev->TimePosition) * 1000;
      if (ev->TimePosition >= fromMs && ev->TimePosition < toMs) late.push_back(double(times[k] - due));
      // Advances for events outside the window too, since the k-th sent time belongs to the k-th
      // channel event. A missing or extra message would shift all later pairs on that channel.
      // Events left when the times run out yield no value.
      ++k;
    }
  }
  return late;
}

TReferenceSleeper::TReferenceSleeper(std::vector<int64_t> dueUs) : due_(std::move(dueUs)) {
  // Reserved before the thread starts, so that push_back does not allocate between two timed
  // wake-ups.
  late_.reserve(due_.size());
  thread_ = std::thread([this] {
    using Clock = std::chrono::steady_clock;
    UsePlayerThreadScheduling();
    for (const int64_t due : due_) {
      // The due times must count from the steady clock's epoch and be sorted; a time already past
      // returns at once and is recorded as late.
      std::this_thread::sleep_until(Clock::time_point(std::chrono::microseconds(due)));
      const int64_t now =
          std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
      late_.push_back(double(now - due));
    }
  });
}

TReferenceSleeper::~TReferenceSleeper() {
  // Destroying a thread that is still joinable would terminate the program.
  if (thread_.joinable()) thread_.join();
}

std::vector<double> TReferenceSleeper::Finish() {
  // The thread writes late_ until it ends, so the join has to come before the read.
  if (thread_.joinable()) thread_.join();
  return late_;
}

TTimedPlay PlayBesideReference(TMidiRig& rig, int tracks, int fromMs, int songMs) {
  TTimedPlay play;
  rig.PlayFromStart();
  // StartTime is scaled from milliseconds to microseconds. The origin is read after playback
  // starts, and the reference's due times are built from it.
  play.ZeroUs = rig.Player->StopWatchOriginUs() + rig.Player->StartTime * 1000;
  TReferenceSleeper sleeper(DueTimesUs(*rig.Form, tracks, play.ZeroUs, fromMs, songMs));
  std::this_thread::sleep_for(std::chrono::milliseconds(songMs + 200));
  rig.Player->Stop();
  play.ReferenceLateUs = sleeper.Finish();
  return play;
}

std::vector<std::vector<int64_t>> TimesByChannel(const std::vector<tvp::midi::TSentMessage>& sent, int channels) {
  std::vector<std::vector<int64_t>> times(static_cast<size_t>(channels));
  // Keeps the sending order within each channel, which EventLatenessUs needs for its pairing.
  for (const tvp::midi::TSentMessage& m : sent)
    if (!m.Bytes.empty() && (m.Bytes[0] & 0x0F) < channels) times[m.Bytes[0] & 0x0F].push_back(m.TimeUs);
  return times;
}

// The ratio sets the player's 99th percentile against the reference's: 300 against 150 gives 2. A
// reference of zero or below gives 0 instead of a division.
std::vector<std::pair<std::string, double>> LatenessCounters(const TLateness& ours, const TLateness& reference) {
  return {{"events", double(ours.Events)},
          {"median_us", ours.Median},
          {"p99_us", ours.P99},
          {"max_us", ours.Max},
          {"ref_median_us", reference.Median},
          {"ref_p99_us", reference.P99},
          {"ref_max_us", reference.Max},
          {"p99_ratio", reference.P99 > 0 ? ours.P99 / reference.P99 : 0}};
}

}  // namespace tvp::test
