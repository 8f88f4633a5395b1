// The audio rig: window, mixer and engine on the silent device.
#include "support/AudioRig.h"

#include <QCoreApplication>
#include <QFile>
#include <QThreadPool>

#include "platform/audio/AudioDevices.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_Mixer.h"
#include "support/AudioFixtures.h"
#include "support/SongListFixtures.h"
#include "support/TestEnv.h"

namespace tvp::test {

// Sets up a main window, mixer and player on a fake device list, and gives tests the steps to
// write songs and load them. The constructor switches the window's setup timer off and calls the
// player's setup step itself, so setup happens at a known point. A test writes a file with Wav,
// puts its path into the list with Entry, calls Load, and calls FinishDetection when it needs the
// background results. MixerForm and AudioPlayer live outside the rig, so only one rig can exist at
// a time.
TAudioRig::TAudioRig() {
  // The library's settings outlive a rig; start each from the defaults.
  BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 100);
  BASS_SetConfig(BASS_CONFIG_BUFFER, 500);
  tvp::audio::SetDeviceBackend(std::make_unique<TFakeAudioDevices>(std::vector<tvp::audio::TDeviceDesc>{}));
  Form = std::make_unique<TMainForm>();
  Form->SetupTimer->SetEnabled(false);
  Form->GermanLanguage = false;
  MixerForm = new TMixerForm(Form.get());
  AudioPlayer = new TAudioPlayer(Form.get());
  AudioPlayer->SetupTimerTimer();
  Dir = NewScratchDir();
  Form->SetSongListSize(100);
}

TAudioRig::~TAudioRig() {
  // Pool jobs must end before anything below is deleted, or one could still be running while its
  // objects go away.
  QThreadPool::globalInstance()->waitForDone();
  delete AudioPlayer;
  AudioPlayer = nullptr;
  delete MixerForm;
  MixerForm = nullptr;
  Form.reset();
  tvp::audio::SetDeviceBackend(nullptr);
}

QString TAudioRig::Wav(const QString& name, const TAudioData& data) {
  const QString path = Dir + QLatin1Char('/') + name;
  EXPECT_TRUE(WriteWav(path, data)) << path.toStdString();
  return path;
}

QString TAudioRig::TextFile(const QString& name, const QStringList& lines) {
  const QString path = Dir + QLatin1Char('/') + name;
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(ListFileBytes(lines));
  return path;
}

TSongData& TAudioRig::Entry(int number, const QString& file) {
  TSongData& entry = Form->SongData[size_t(number)];
  // Clears whatever an earlier use of this number left, so a test sees only the fields it sets
  // itself.
  entry = TSongData();
  entry.FileName = file;
  return entry;
}

void TAudioRig::Load(int number) {
  AudioPlayer->CloseFile();
  Form->MP3FileLoaded = false;
  Form->LoadMultiAudio(number);
}

void TAudioRig::FinishDetection() {
  // The order matters: results queued for this thread while it blocks here are delivered only by
  // processEvents.
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
}

}  // namespace tvp::test
