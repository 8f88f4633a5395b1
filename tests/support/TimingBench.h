// What the MIDI timing benchmarks share: the dense song they play, the
// lateness of its events against their due times, and a bare reference (a
// thread with the player's scheduling that only sleeps until each due time)
// timed in the same run, so that a loaded or shared machine shows in both.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "app/TVP_Main.h"
#include "platform/midi/RecordingMidi.h"
#include "support/MidiFixtures.h"
#include "support/SmfWriter.h"

namespace tvp::test {

// `tracks` tracks on channels 1.. of notes and controllers every `stepTicks`
// ticks at 120 BPM for songMs (7 ticks: about 137 events per second and track).
TBytes DenseTimingSong(int tracks, int songMs, int stepTicks);

struct TLateness {
  double Median = 0, P99 = 0, Max = 0;
  size_t Events = 0;
};
TLateness LatenessStats(std::vector<double> lateUs);

// The due times in µs of the channel events of tracks 1..tracks that lie in
// [fromMs, toMs) of the song whose position 0 is at zeroUs.
std::vector<int64_t> DueTimesUs(const TMainForm& form, int tracks, int64_t zeroUs, int fromMs, int toMs);
// The lateness of those events, given when each channel's messages were sent
// or arrived, in order (channel c carries track c + 1 alone).
std::vector<double> EventLatenessUs(const TMainForm& form, int tracks,
                                    const std::vector<std::vector<int64_t>>& timesByChannel, int64_t zeroUs,
                                    int fromMs, int toMs);

// Sleeps until each due time (steady clock, µs) on a thread of its own with the
// player thread's scheduling, and notes how late it woke.
class TReferenceSleeper {
 public:
  explicit TReferenceSleeper(std::vector<int64_t> dueUs);
  ~TReferenceSleeper();
  // Waits for the last due time; the lateness of every wake-up.
  std::vector<double> Finish();

 private:
  std::vector<int64_t> due_;
  std::vector<double> late_;
  std::thread thread_;
};

// Plays the rig's song from its start for songMs and a little more, with a
// reference sleeper on the due times of [fromMs, songMs), and stops it.
struct TTimedPlay {
  int64_t ZeroUs = 0;  // the song's position 0 on the steady clock
  std::vector<double> ReferenceLateUs;
};
TTimedPlay PlayBesideReference(TMidiRig& rig, int tracks, int fromMs, int songMs);

// The send times of the messages on each of the first `channels` channels.
std::vector<std::vector<int64_t>> TimesByChannel(const std::vector<tvp::midi::TSentMessage>& sent, int channels);

// Ours and the reference's figures and the ratio of the p99s, as benchmark
// counters by name.
std::vector<std::pair<std::string, double>> LatenessCounters(const TLateness& ours, const TLateness& reference);

}  // namespace tvp::test
