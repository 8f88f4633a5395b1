// The audio engine: the first audible position of the open song, for quick start.
#include <cmath>
#include <vector>

#include "app/TVP_Main.h"
#include "playback/TVP_AudioPlayer.h"

using namespace tvp::audioengine;

void TAudioPlayer::ParseAudioTracks() {
  PositionOfFirstAudio = 0;
  if (!MainForm) return;
  try {
    const int parseTime = MainForm->QuickStartAudioParseTime;
    const int blocks = (parseTime <= SongLength ? parseTime : SongLength) / 50;
    std::vector<int16_t> pcm;
    const auto scan = [&](int t, int count) -> std::vector<int> {
      const TTrackRecord& track = Tracks[static_cast<size_t>(t)];
      if (track.MixStreamHandle == 0 || track.MixStreamHandle == 0xFFFFFFFF) return {};
      const HSTREAM s =
          BASS_StreamCreateFile(false, track.FileToPlay.utf16(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE);
      if (s == 0) return {};
      // A block is 50 ms of the file's own rate and channels, as 16-bit samples.
      BASS_CHANNELINFO info{};
      if (!BASS_ChannelGetInfo(s, &info) || info.freq < 20 || info.chans < 1) {
        BASS_StreamFree(s);
        return {};
      }
      const DWORD blockBytes = info.freq / 20 * info.chans * 2;
      pcm.resize(blockBytes / 2);
      // The scan hears the track at its fader level, muted or not.
      const double g = track.Volume_dB / 1000.0;
      std::vector<int> peaks(static_cast<size_t>(std::max(0, count)), 0);
      for (int j = 0; j < count; ++j) {
        const DWORD got = BASS_ChannelGetData(s, pcm.data(), blockBytes);
        if (got == static_cast<DWORD>(-1)) continue;
        int peak = 0;
        for (DWORD k = 0; k < got / 2; ++k)
          peak = std::max(peak, static_cast<int>(std::nearbyint(std::abs(static_cast<double>(pcm[k])) * g)));
        peaks[static_cast<size_t>(j)] = peak;
      }
      BASS_StreamFree(s);
      return peaks;
    };
    PositionOfFirstAudio = FirstAudiblePosition(TracksElements, blocks, MainForm->QuickStartAudioPeakVal, scan);
  } catch (...) {
    PositionOfFirstAudio = 0;
  }
}
