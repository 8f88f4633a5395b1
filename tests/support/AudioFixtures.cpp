// Audio output devices for tests.
#include "support/AudioFixtures.h"

#include "platform/audio/AudioLib.h"

namespace tvp::test {

std::unique_ptr<tvp::audio::TOutput> TFakeAudioDevices::Open(int index, int, tvp::audio::TOutputInfo& info,
                                                             int& error) {
  if (list_[static_cast<size_t>(index)].name.rfind("Broken", 0) == 0) {
    error = BASS_ERROR_DRIVER;
    return nullptr;
  }
  info = info_;
  return tvp::audio::OpenSilentOutput(info_.freq);
}

}  // namespace tvp::test
