// The bass-and-drums solo and the voice mutes. The solo drops the band to its
// rhythm section: a MIDI song keeps its drum (and bass) and light-control
// tracks, a multi-track audio song its drum (and bass) stems; an audio song
// without such stems is lowered on the master instead. A second touch gives
// back the state from before.
#include <algorithm>

#include "app/TVP_Main.h"
#include "platform/midi/MidiOutput.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_MidiPlayer.h"
#include "playback/TVP_Mixer.h"

namespace {

// All sound off, all notes off.
constexpr uint8_t kAllSoundOff = 120;
constexpr uint8_t kAllNotesOff = 123;

bool StaysUnderSolo(const TMyTrack& track, bool keepBass) {
  return track.TrkDrums || (track.TrkBass && keepBass) ||
         track.TrkTrackName.toLower().startsWith(QStringLiteral("licht"));
}

bool StemStaysUnderSolo(const TTrackRecord& track, bool keepBass) {
  return track.isDrumTrack || (track.isBassTrack && keepBass);
}

}  // namespace

void StartFastFadeOut(TTrackRecord& t) {
  t.FastFadeIn = false;
  t.FadeBlockCnt = 1000;
  t.FadeCoeff = 1.0f;
  t.FadeSamplesCnt = 0;
  t.FastFadeOut = true;  // last: the track callback starts the fade
}

void StartFastFadeIn(TTrackRecord& t) {
  t.FastFadeOut = false;
  t.FadeBlockCnt = 100;
  t.FadeCoeff = 0.00001f;
  t.FadeSamplesCnt = 0;
  t.FastFadeIn = true;
}

void TMainForm::SilenceSoloTrack(int Track, std::array<int, 9>& Pacing) {
  if (!MidiPlayer) return;
  if (Track >= 0 && Track < static_cast<int>(MidiPlayer->RMSValue.size())) {
    TMeterEntry& meter = MidiPlayer->RMSValue[static_cast<size_t>(Track)];
    meter.NotesOn = 0;
    meter.Peak = 0;
    meter.Level = 0;
  }
  const TMyTrack& track = MidiTrack[static_cast<size_t>(Track)];
  const int channel = track.TrkMidiChannel;
  if (channel < 0 || channel > 16) return;
  const int first = channel == 16 ? 0 : channel;
  const int last = channel == 16 ? 15 : channel;
  const int routes = std::min(MidiRouteElements, 9);
  for (int r = 0; r < routes; ++r) {
    if (!track.TrkOutput[static_cast<size_t>(r) + 1]) continue;
    const TMidiRouting& route = MidiRouting[static_cast<size_t>(r)];
    if (route.VudovoSynth || !route.OutputComp) continue;  // no port to send to
    try {
      for (int c = first; c <= last; ++c) {
        const auto status = static_cast<uint8_t>(0xB0 + c);
        MidiPlayer->SendMidiData(r, status, kAllSoundOff, 0);
        MidiPlayer->SendMidiData(r, status, kAllNotesOff, 0);
        // Slow interfaces drop messages that come too fast.
        Pacing[static_cast<size_t>(r)] += 2;
        if (Pacing[static_cast<size_t>(r)] > 10) {
          FadeWait(15);
          Pacing[static_cast<size_t>(r)] -= 10;
        }
      }
    } catch (const tvp::midi::EMidiOutputError&) {
      // This route is passed over for this track; the others go on.
    }
  }
}

void TMainForm::BassNDrumsMidi(bool SwitchOn) {
  std::array<int, 9> pacing{};
  const int tracks = std::min<int>(NumberOfSourceTracks, static_cast<int>(MidiTrack.size()));
  for (int t = 0; t < tracks; ++t) {
    TMyTrack& track = MidiTrack[static_cast<size_t>(t)];
    if (SwitchOn) {
      track.TrkMutePrev = track.TrkMute;
      if (track.TrkMute) continue;  // muted by the performer: stays so
      track.TrkMute = !StaysUnderSolo(track, SoloBassNDrums);
    } else {
      track.TrkMute = track.TrkMutePrev;
    }
    if (track.TrkMute) SilenceSoloTrack(t, pacing);
  }
  if (MixerForm) MixerForm->ShowMuteStates();
}

void TMainForm::BassNDrumsAudio(bool SwitchOn) {
  if (!AudioPlayer) return;
  TAudioPlayer& ap = *AudioPlayer;
  const int tracks = std::clamp(ap.TracksElements, 0, TAudioPlayer::kMaxTracks);
  bool hasStem = false;
  for (int i = 1; i <= tracks; ++i) {
    const TTrackRecord& t = ap.Tracks[static_cast<size_t>(i)];
    if (t.StreamHandle != 0 && StemStaysUnderSolo(t, SoloBassNDrums)) hasStem = true;
  }
  if (tracks == 1 || !hasStem) {
    // No rhythm stems to keep: the whole song goes down on the master by
    // SoloDimmer, and back up by what it went down.
    const int before = ap.GetVolume();
    const int after = SwitchOn ? std::clamp(before - SoloDimmer, 0, 130) : std::clamp(before + SoloDimmerApplied, 0, 130);
    if (SwitchOn) SoloDimmerApplied = before - after;
    MP3Volume = after;
    ap.SetVolume(after);
    ShowMP3Volume(after);
    MP3Volume = ap.GetVolume();
    return;
  }
  for (int i = 1; i <= tracks; ++i) {
    TTrackRecord& t = ap.Tracks[static_cast<size_t>(i)];
    if (t.StreamHandle == 0) continue;
    if (SwitchOn) {
      t.MutePrev = t.Mute;
      if (t.Mute) continue;
      const bool silence = !StemStaysUnderSolo(t, SoloBassNDrums);
      if (!ap.Playing)
        t.Mute = silence;
      else if (silence)
        StartFastFadeOut(t);
      else
        t.FastFadeOut = false;
    } else if (!ap.Playing) {
      t.Mute = t.MutePrev;
    } else if (t.MutePrev) {
      t.FastFadeIn = false;  // muted before the solo: stays muted
    } else if (t.Mute || t.FastFadeOut) {
      // Only the stems the solo silenced come back; the ones it kept play on
      // without a dip.
      StartFastFadeIn(t);
    }
  }
  // The buttons show what each track is once its fade has run, so they do not lag.
  if (MixerForm) MixerForm->ShowMuteStates();
}

void TMainForm::TS_BassNDrumsClick() {
  const bool switchOn = TS_BassNDrums->Tag == 0;
  const bool loaded = MidiFileLoaded || MP3FileLoaded;
  if (MidiFileLoaded) BassNDrumsMidi(switchOn);
  if (MP3FileLoaded) BassNDrumsAudio(switchOn);
  if (!loaded) return;
  TS_BassNDrums->SetFontColor(switchOn ? tvp::ui::claRed : tvp::ui::claWhite);
  TS_BassNDrums->Tag = switchOn ? 1 : 0;
}

void TMainForm::PMFunc_MuteChoirClick() {
  MuteChoir = !MuteChoir;
  WriteBoolToUserRegistry(QStringLiteral("MuteChoir"), MuteChoir);
  MenuItem(QStringLiteral("PMFunc_MuteChoir"))->setChecked(MuteChoir);
}

void TMainForm::PMFunc_MuteVoicesClick() {
  MuteVoices = !MuteVoices;
  WriteBoolToUserRegistry(QStringLiteral("MuteVoices"), MuteVoices);
  MenuItem(QStringLiteral("PMFunc_MuteVoices"))->setChecked(MuteVoices);
}
