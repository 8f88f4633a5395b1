// Audio output devices for tests: a device list of the test's own choosing in
// place of the system's, each device a silent output; positions of a mix's
// sources read at one moment.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/audio/AudioLib.h"

#include "platform/audio/AudioDevices.h"

namespace tvp::test {

// Devices whose name starts with "Broken" do not open; those whose name starts
// with "Manual" never pull: the test takes the sound with PullOutput.
class TFakeAudioDevices : public tvp::audio::TDeviceBackend {
 public:
  explicit TFakeAudioDevices(std::vector<tvp::audio::TDeviceDesc> list = {}, tvp::audio::TOutputInfo info = {})
      : list_(std::move(list)), info_(info) {}
  std::vector<tvp::audio::TDeviceDesc> Enumerate() override { return list_; }
  std::unique_ptr<tvp::audio::TOutput> Open(int index, int freq, tvp::audio::TOutputInfo& info,
                                            int& error) override;

 private:
  std::vector<tvp::audio::TDeviceDesc> list_;
  tvp::audio::TOutputInfo info_;
};

// The byte positions of `channels` (the sources of one playing mix), all
// from one render of it: read until two readings in a row agree.
std::vector<QWORD> PositionsAtOneRender(const std::vector<DWORD>& channels);
// Whether the positions that `read` gives (PositionsAtOneRender's, or frames
// made of them) differ at each of three readings 20 ms apart. A busy machine
// can put the render aside for tens of milliseconds halfway through publishing
// its chain's positions, so one reading may see some of them a render ahead;
// channels that are really apart stay apart at every reading.
bool ApartAtEveryLook(const std::function<std::vector<QWORD>()>& read);

// Keeps the calling thread on its core for `time` of its own time there, as
// a render that costs that much does (however often the system puts it aside).
void BusyFor(std::chrono::nanoseconds time);
// A DSP that makes every render of its channel cost 100 ms on the core, far
// longer than its sound plays.
void HeavyDsp(HDSP, DWORD, void*, DWORD, void*);

// A thread of this process as the system runs it, from /proc: its scheduling
// policy, its real-time priority and the nanoseconds it has run on a core;
// Found false when no thread has that name.
struct TThreadState {
  bool Found = false;
  int Policy = -1;
  int Priority = 0;
  int64_t CpuNs = 0;
};
TThreadState ThreadState(const char* name);

}  // namespace tvp::test
