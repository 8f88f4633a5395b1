// The audio engine's signal processing: each track's level, mute, short fades
// and peak meter, and the master fade ramps and volume. Both callbacks run on
// the audio library's mixing thread; they never block, allocate or touch a
// control.
#include <cmath>

#include "platform/ui/Messages.h"
#include "playback/TVP_AudioPlayer.h"

using namespace tvp::audioengine;

namespace {

// Shapes the sound value by value while the library mixes. A track's buffer passes through
// TrackDSPProc, which applies mute, fader and short fades and stores the peak; the mix passes
// through MixerDSPProc for the master fade and volume. Both find the player through AudioPlayer
// and read the fade flags with acquire order, so start values written before a flag are visible.
// SetTrackDSPs attaches the track callback to an open stream, and RemoveTrackDSPs takes it off
// again.
constexpr float kMuteGain = 0.00001f;     // -100 dB: a muted track, a held master fade
constexpr float kMasterFloor = 0.0001f;  // the master curve below step 25

}  // namespace

void TAudioPlayer::TrackDSPProc(HDSP, DWORD, void* buffer, DWORD length, void* user) {
  TAudioPlayer* ap = AudioPlayer;
  if (!ap || !user || !buffer) return;
  try {
    // `user` points at the Index field of the track's own record, as SetTrackDSPs passed it.
    const int idx = *static_cast<const int*>(user);
    if (idx < 1 || idx > kMaxTracks) return;
    TTrackRecord& t = ap->Tracks[static_cast<size_t>(idx)];
    auto* s = static_cast<float*>(buffer);
    // The length is in bytes, four to a float, and the channels are interleaved: a stereo frame
    // counts as two values below.
    const DWORD n = length / 4;
    const auto vol = [&] { return static_cast<float>(t.Volume_dB.load(std::memory_order_relaxed)); };
    const bool fading = t.FastFadeIn.load(std::memory_order_acquire) || t.FastFadeOut.load(std::memory_order_acquire);
    float g;
    if (t.Mute.load(std::memory_order_acquire))
      g = kMuteGain;
    else if (fading)
      g = vol() * t.FadeCoeff.load(std::memory_order_relaxed) / 1000;
    else
      g = vol() / 1000;
    float p = 0;
    if (!fading) {
      // Eight running peaks, so the loop runs in vector registers.
      float m[8] = {};
      DWORD i = 0;
      // Of 20 values, 16 go through here in groups and 4 through the tail loop. Peaks are taken
      // after the gain, so the meter follows fader and mute.
      for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k) {
          s[i + k] *= g;
          const float a = std::fabs(s[i + k]);
          m[k] = a > m[k] ? a : m[k];
        }
      for (; i < n; ++i) {
        s[i] *= g;
        p = std::max(p, std::fabs(s[i]));
      }
      for (float v : m) p = std::max(p, v);
    } else {
      // A fade steps once every 6 values: 5 are counted, the 6th steps.
      const auto stepGain = [&](int c) {
        // A count at the curve's floor returns the bare floor: the fader is not applied and
        // FadeCoeff keeps its last value.
        const float coeff = FadeCurveGain(c, kMuteGain);
        if (coeff == kMuteGain) return kMuteGain;
        t.FadeCoeff.store(coeff, std::memory_order_relaxed);
        return vol() * coeff / 1000;
      };
      for (DWORD i = 0; i < n; ++i) {
        if (t.FastFadeIn.load(std::memory_order_acquire)) {
          if (t.FadeSamplesCnt.load(std::memory_order_relaxed) < 5) {
            t.FadeSamplesCnt.fetch_add(1, std::memory_order_relaxed);
          } else {
            t.FadeSamplesCnt.store(0, std::memory_order_relaxed);
            // The count climbs to exactly 1000, and the step after that ends the fade at plain
            // fader level. It must start no higher than 1000 to meet this test.
            if (t.FadeBlockCnt.load(std::memory_order_relaxed) == 1000) {
              t.FastFadeIn.store(false, std::memory_order_release);
              g = vol() / 1000;
            } else {
              t.Mute.store(false, std::memory_order_release);
              g = stepGain(t.FadeBlockCnt.fetch_add(1, std::memory_order_relaxed) + 1);
            }
          }
        }
        if (t.FastFadeOut.load(std::memory_order_acquire)) {
          if (t.FadeSamplesCnt.load(std::memory_order_relaxed) < 5) {
            t.FadeSamplesCnt.fetch_add(1, std::memory_order_relaxed);
          } else {
            t.FadeSamplesCnt.store(0, std::memory_order_relaxed);
            // From 1000 the count falls to 99 in 901 steps and the next one ends the fade: 902
            // steps of 6 values are 5412 values, about 61 ms of stereo at 44100 Hz. Mute then
            // keeps later buffers silent.
            if (t.FadeBlockCnt.load(std::memory_order_relaxed) < 100) {
              t.FastFadeOut.store(false, std::memory_order_release);
              t.Mute.store(true, std::memory_order_release);
              g = kMuteGain;
            } else {
              g = stepGain(t.FadeBlockCnt.fetch_sub(1, std::memory_order_relaxed) - 1);
            }
          }
        }
        s[i] *= g;
        p = std::max(p, std::fabs(s[i]));
      }
    }
    t.Level.store(PeakToLevel(p), std::memory_order_relaxed);
  } catch (...) {
    // The rest of the buffer passes unchanged and the meter keeps its value.
  }
}

void TAudioPlayer::MixerDSPProc(HDSP, DWORD, void* buffer, DWORD length, void*) {
  TAudioPlayer* ap = AudioPlayer;
  if (!ap || !buffer) return;
  try {
    auto* s = static_cast<float*>(buffer);
    const DWORD n = length / 4;
    // Counts one value; true when a step is due.
    const auto count = [ap] {
      // A limit of 5 means five values counted and a step on the sixth; a limit of 0 steps on
      // every value.
      if (ap->MMEFadeOutSamplesCnt.load(std::memory_order_relaxed) <
          ap->MMEFadeOutBlockSamples.load(std::memory_order_relaxed)) {
        ap->MMEFadeOutSamplesCnt.fetch_add(1, std::memory_order_relaxed);
        return false;
      }
      ap->MMEFadeOutSamplesCnt.store(0, std::memory_order_relaxed);
      return true;
    };
    if (ap->FadeOutInProgress.load(std::memory_order_acquire)) {
      for (DWORD i = 0; i < n; ++i) {
        s[i] *= ap->MMEFadeOutCoeff.load(std::memory_order_relaxed);
        if (!count()) continue;
        // At the bottom the flag is left set, so the mix stays at this gain until the flag is
        // cleared elsewhere.
        if (ap->MMEFadeOutBlockCnt.load(std::memory_order_relaxed) < 100) {
          ap->MMEFadeOutCoeff.store(kMuteGain, std::memory_order_relaxed);
        } else {
          const int c = ap->MMEFadeOutBlockCnt.fetch_sub(1, std::memory_order_relaxed) - 1;
          ap->MMEFadeOutCoeff.store(FadeCurveGain(c, kMasterFloor), std::memory_order_relaxed);
        }
      }
    }
    if (ap->FadeOutCancelInProgress.load(std::memory_order_acquire)) {
      for (DWORD i = 0; i < n; ++i) {
        s[i] *= ap->MMEFadeOutCoeff.load(std::memory_order_relaxed);
        if (!count()) continue;
        // Climbs from wherever the fade-out stood: cancelled at 600 with a start of 1000, it takes
        // 400 steps up, and the next sets the gain to exactly 1.0.
        if (ap->MMEFadeOutBlockCnt.load(std::memory_order_relaxed) ==
            ap->MMEFadeOutBlockStart.load(std::memory_order_relaxed)) {
          ap->MMEFadeOutCoeff.store(1.0f, std::memory_order_relaxed);
        } else {
          const int c = ap->MMEFadeOutBlockCnt.fetch_add(1, std::memory_order_relaxed) + 1;
          ap->MMEFadeOutCoeff.store(FadeCurveGain(c, kMasterFloor), std::memory_order_relaxed);
        }
      }
    }
    const int volume = ap->MMEMixVolumeVal.load(std::memory_order_relaxed);
    // 1000 is unity, so the pass is skipped; 500 halves the values. It multiplies with a fade
    // applied above.
    if (volume != 1000) {
      const float g = static_cast<float>(volume) / 1000.0f;
      for (DWORD i = 0; i < n; ++i) s[i] *= g;
    }
  } catch (...) {
  }
}

void TAudioPlayer::SetTrackDSPs(int TrackIdx) {
  TTrackRecord& t = Tracks[static_cast<size_t>(TrackIdx)];
  t.VolumeHandle = BASS_ChannelSetDSP(t.StreamHandle, TrackDSPProc, &t.Index, 1000);
  if (t.VolumeHandle == 0) tvp::ui::ShowMessage(QStringLiteral("Error setting track fader: ") + GetBassError());
}

void TAudioPlayer::RemoveTrackDSPs(int TrackIdx) {
  TTrackRecord& t = Tracks[static_cast<size_t>(TrackIdx)];
  // Both 0 and the reset value mean that no callback is attached. After a failed removal the
  // handle is kept, so another call can try again.
  if (t.VolumeHandle == 0 || t.VolumeHandle == 0xFFFFFFFF) return;
  if (BASS_ChannelRemoveDSP(t.StreamHandle, t.VolumeHandle))
    t.VolumeHandle = 0;
  else
    tvp::ui::ShowMessage(QStringLiteral("Error removing track fader: ") + GetBassError());
}
