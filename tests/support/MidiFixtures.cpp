// MIDI playback fixtures.
#include "support/MidiFixtures.h"

#include <QFile>
#include <thread>

#include "playback/TVP_Mixer.h"
#include "support/TestEnv.h"

namespace tvp::test {

// Runs a MIDI player in tests without real ports and, unless RealClock is set, without real time.
// The rig puts a recording MIDI system in place, makes the window and the player, and gives the
// system and the player one fake clock. A test stores routes, opens a song, moves the clock and
// reads back the bytes sent. Sleep moves that same clock, so a pause ends at once.
void TFakePlayerClock::Sleep(int ms) {
  {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(ms);
  }
  AdvanceMs(ms);
}

void TFakePlayerClock::WaitForNextTick(int64_t) { std::this_thread::sleep_for(std::chrono::microseconds(200)); }

std::vector<int> TFakePlayerClock::Sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

void TFakePlayerClock::ClearSleeps() {
  std::lock_guard lock(mutex_);
  sleeps_.clear();
}

TMidiRig::TMidiRig(const TOptions& options) {
  System = std::make_shared<tvp::midi::TRecordingMidiSystem>(options.Ports);
  scope_ = std::make_unique<tvp::midi::TScopedMidiSystem>(System);
  if (!options.RealClock) {
    FakeClock = std::make_shared<TFakePlayerClock>();
    FakeClock->SetMs(1000);
    System->SetClock([clock = FakeClock] { return clock->NowUs(); });
  }
  // The MIDI system and its scope are already in place here, so the window and the player are made
  // under them.
  Form = std::make_unique<TMainForm>();
  // The staged start-up would create windows of its own.
  Form->SetupTimer->SetEnabled(false);
  if (options.Mixer) MixerForm = new TMixerForm(Form.get());
  TMidiPlayerOptions playerOptions;
  playerOptions.Clock = FakeClock;
  playerOptions.StartThread = options.StartThread;
  Player = new TMidiPlayer(Form.get(), playerOptions);
  MidiPlayer = Player;
  dir_ = NewScratchDir();
}

// Destroys the window while scope_ still stands; by member order alone, scope_ would go before
// Form.
TMidiRig::~TMidiRig() { Form.reset(); }

void TMidiRig::SetupRoutes(const QStringList& storedPorts) {
  for (int n = 0; n < 9; ++n) Form->MidiRouteLoad[n].OutputName = n < storedPorts.size() ? storedPorts[n] : QString();
  Player->SetupTimerTimer();
}

QString WriteSongFile(const QString& dir, const TBytes& smf) {
  static std::atomic<int> files{0};
  const QString path = dir + QStringLiteral("/song%1.mid").arg(++files);
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(reinterpret_cast<const char*>(smf.data()), qint64(smf.size()));
  return path;
}

void TMidiRig::Open(const TBytes& smf) { Form->OpenMidiFile(WriteSongFile(dir_, smf), true); }

void TMidiRig::TickAt(int ms) {
  // Needs the fake clock, which is null with RealClock. An origin of 1000000 us, a StartTime of 0
  // and an ms of 500 set it to 1500 ms.
  FakeClock->SetMs(Player->StopWatchOriginUs() / 1000 + Player->StartTime + ms);
  Player->PlayMidiData();
}

void TMidiRig::PlayFromStart() {
  Player->TimePosition = 0;
  Player->Play();
}

std::vector<std::vector<uint8_t>> TMidiRig::BytesTo(int port) const {
  std::vector<std::vector<uint8_t>> out;
  for (const tvp::midi::TSentMessage& m : System->SentTo(port)) out.push_back(m.Bytes);
  return out;
}

}  // namespace tvp::test
