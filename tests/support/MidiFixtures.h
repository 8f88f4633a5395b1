// MIDI playback for tests and benchmarks: a player clock that tests move by
// hand, and a window with a MIDI player whose ports are a recording system.
#pragma once

#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "app/TVP_Main.h"
#include "platform/midi/RecordingMidi.h"
#include "playback/TVP_MidiPlayer.h"
#include "support/SmfWriter.h"

namespace tvp::test {

// Time stands still until a test moves it; pauses are recorded and move it.
class TFakePlayerClock : public TPlayerClock {
 public:
  int64_t NowUs() override { return now_.load(); }
  void Sleep(int ms) override;
  // Lets a real thread run its loop without spinning.
  void WaitForNextTick(int64_t originUs) override;
  void SetMs(int64_t ms) { now_ = ms * 1000; }
  void AdvanceMs(int64_t ms) { now_ += ms * 1000; }
  std::vector<int> Sleeps() const;
  void ClearSleeps();

 private:
  std::atomic<int64_t> now_{0};
  mutable std::mutex mutex_;
  std::vector<int> sleeps_;
};

// Writes a MIDI file of these bytes into the folder; returns its path.
QString WriteSongFile(const QString& dir, const TBytes& smf);

// A main window (with its mixer) and a MIDI player on recording ports.
class TMidiRig {
 public:
  struct TOptions {
    QStringList Ports = {QStringLiteral("Port A"), QStringLiteral("Port B"), QStringLiteral("Port C")};
    bool RealClock = false;  // the steady clock and real sleeps
    bool StartThread = false;
    bool Mixer = true;
  };
  TMidiRig() : TMidiRig(TOptions()) {}
  explicit TMidiRig(const TOptions& options);
  ~TMidiRig();

  // Stores routes 1..n bound to these ports (an empty name leaves a slot
  // unused) and runs the MIDI set-up.
  void SetupRoutes(const QStringList& storedPorts);
  // Writes the bytes to a file in a scratch folder and opens it.
  void Open(const TBytes& smf);
  // Puts the stopwatch at `ms` after the song's start and runs one tick.
  void TickAt(int ms);
  // Plays from the present position with the song's start at stopwatch 0.
  void PlayFromStart();

  // The messages sent to one port, as bytes.
  std::vector<std::vector<uint8_t>> BytesTo(int port) const;

  std::shared_ptr<tvp::midi::TRecordingMidiSystem> System;
  std::shared_ptr<TFakePlayerClock> FakeClock;  // null with RealClock
  std::unique_ptr<TMainForm> Form;
  TMidiPlayer* Player = nullptr;

 private:
  std::unique_ptr<tvp::midi::TScopedMidiSystem> scope_;
  QString dir_;
};

}  // namespace tvp::test
