// Audio output devices for tests.
#include "support/AudioFixtures.h"

#include "platform/audio/AudioLib.h"

namespace tvp::test {

std::unique_ptr<tvp::audio::TOutput> TFakeAudioDevices::Open(int index, int, tvp::audio::TOutputInfo& info,
                                                             int& error) {
  const std::string& name = list_[static_cast<size_t>(index)].name;
  if (name.rfind("Broken", 0) == 0) {
    error = BASS_ERROR_DRIVER;
    return nullptr;
  }
  info = info_;
  if (name.rfind("Manual", 0) == 0) return std::make_unique<tvp::audio::TOutput>();
  return tvp::audio::OpenSilentOutput(info_.freq);
}

std::vector<QWORD> PositionsAtOneRender(const std::vector<DWORD>& channels) {
  const auto read = [&] {
    std::vector<QWORD> at;
    for (DWORD ch : channels) at.push_back(BASS_ChannelGetPosition(ch, BASS_POS_BYTE));
    return at;
  };
  std::vector<QWORD> at = read();
  for (std::vector<QWORD> again = read(); again != at; again = read()) at = std::move(again);
  return at;
}

}  // namespace tvp::test
