// A main window with its mixer and an audio engine started on the "no sound"
// device, with WAV songs written into a scratch folder and loaded as entries.
#pragma once

#include <QString>
#include <memory>

#include "app/TVP_Main.h"
#include "playback/TVP_Mixer.h"
#include "support/TestEnv.h"
#include "support/WavWriter.h"

namespace tvp::test {

class TAudioRig {
 public:
  TAudioRig();
  ~TAudioRig();

  // Writes a WAV file of that name into the rig's folder; returns its path.
  QString Wav(const QString& name, const TAudioData& data);
  // Writes a text file (lines joined by CR LF) into the rig's folder.
  QString TextFile(const QString& name, const QStringList& lines);
  // Makes the file entry `number` of the song list (its other fields empty)
  // and returns the entry for further fields.
  TSongData& Entry(int number, const QString& file);
  // Loads entry `number` as the selection code does after stopping playback.
  void Load(int number);
  // Lets the queued results of the background tempo detection arrive.
  void FinishDetection();

  std::unique_ptr<TMainForm> Form;
  QString Dir;
};

// A test with its own settings file, recorded message boxes and an audio rig.
class TAudioRigTest : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    rig = std::make_unique<TAudioRig>();
  }
  void TearDown() override {
    rig.reset();
    TAppTest::TearDown();
  }
  TMainForm& form() { return *rig->Form; }
  TMixerForm& mixer() { return *MixerForm; }
  std::unique_ptr<TAudioRig> rig;
};

}  // namespace tvp::test
