// Fading the playing song out and back in. A MIDI song is faded through the
// mixer: the loudest track's strip steps down and every other track follows it
// in proportion. An audio song is faded by the master callback while a timer
// counts the shown master level down in step.
#include <QSignalBlocker>
#include <algorithm>
#include <chrono>
#include <thread>

#include "app/TVP_Main.h"
#include "platform/ui/Pause.h"
#include "platform/audio/AudioMidi.h"
#include "platform/midi/MidiOutput.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_MidiPlayer.h"
#include "playback/TVP_Mixer.h"

namespace {

constexpr tvp::ui::TAlphaColor kWhiteSmoke = 0xFFF5F5F5;

// The master label's text of a level by the mixer's level curve: whole dB,
// the remainder dropped toward zero, "-oo" for silence.
QString LevelText(int v) {
  int tenths = 4 * (v - 100);
  if (tenths < -390) return QStringLiteral("-oo");
  if (tenths < -300) tenths = 16 * v - 700;
  return QString::number(tenths / 10);
}

bool TimerRunsWithTag(const TTimer* timer, int tag) { return timer->Enabled() && timer->Tag == tag; }

}  // namespace

void TMainForm::FadeWait(int Ms) {
  if (FadePause)
    FadePause(Ms);
  else
    tvp::ui::Pause(Ms);
}

void TMainForm::ShowMP3Volume(int Volume) {
  if (MixerForm) MixerForm->L_MP3Volume->setText(LevelText(Volume));
}

void TMainForm::SendTrackVolume(int Track, int Value) {
  if (Track < 0 || Track >= static_cast<int>(MidiTrack.size())) return;
  const TMyTrack& track = MidiTrack[static_cast<size_t>(Track)];
  const int channel = track.TrkMidiChannel;
  if (channel < 0 || channel > 15) return;
  const auto value = static_cast<uint8_t>(std::clamp(Value, 0, 127));
  if (MidiRouteElements > 0 && MidiRouting[0].VudovoSynth) {
    // The synthesizer plays the song file itself; its channel volume is set
    // in its stream.
    if (MidiPlayer) MidiPlayer->SoundCanvasEvent(static_cast<DWORD>(channel), MIDI_EVENT_VOLUME, value);
    return;
  }
  if (!MidiPlayer) return;
  for (int k = 0; k < 9; ++k) {
    if (!track.TrkOutput[static_cast<size_t>(k) + 1]) continue;
    try {
      MidiPlayer->SendMidiData(k, static_cast<uint8_t>(0xB0 + channel), 7, value);
    } catch (const tvp::midi::EMidiOutputError&) {
      // A port that refuses misses this volume; the other routes get it.
    }
  }
}

void TMainForm::SetMidiFadeLevel(int Level) {
  const int n = MidiFadeMaxVolChannel;
  if (!MixerForm || n < 1 || n > TMixerForm::kStrips || n >= static_cast<int>(MidiTrack.size()) ||
      n >= static_cast<int>(MidiFadeSnapshot.size()))
    return;  // a track without a strip has nothing to move
  TTrackBar* slider = MixerForm->DIBSlider[static_cast<size_t>(n)];
  const int b = std::clamp(Level, slider->minimum(), slider->maximum());
  if (slider->value() == b) return;  // an unchanged strip changes nothing
  {
    const QSignalBlocker block(slider);
    slider->setValue(b);
  }
  MixerForm->L_TrackVolume->setText(QString::number(b));
  MidiTrack[static_cast<size_t>(n)].TrkVolume = static_cast<int8_t>(b);
  SendTrackVolume(n, b);

  const int sn = MidiFadeSnapshot[static_cast<size_t>(n)];
  if (!MidiMasterVolume || !MixerForm->SliderDepressed || sn <= 0) return;
  const int tracks = std::min<int>(NumberOfSourceTracks, static_cast<int>(MidiFadeSnapshot.size()));
  for (int i = 0; i < tracks; ++i) {
    if (i == n || MidiTrack[static_cast<size_t>(i)].TrkVolume == -1) continue;
    // A track that had no level when the fade began has no proportion to keep.
    const int si = MidiFadeSnapshot[static_cast<size_t>(i)];
    if (si < 0) continue;
    const int v = std::clamp(b * si / sn, 1, 127);
    MidiTrack[static_cast<size_t>(i)].TrkVolume = static_cast<int8_t>(v);
    SendTrackVolume(i, v);
    if (i >= 1 && i <= TMixerForm::kStrips) {
      TTrackBar* other = MixerForm->DIBSlider[static_cast<size_t>(i)];
      const QSignalBlocker block(other);
      other->setValue(v);
    }
  }
}

void TMainForm::FinishMidiFade() {
  if (MixerForm) MixerForm->SliderDepressed = false;
  MidiMasterVolume = false;
  SongList->setFocus();
}

void TMainForm::TS_FadeClick() {
  if (MidiFileLoaded && MidiPlayer && MidiPlayer->State == stPlaying) {
    if (TimerRunsWithTag(MidiFadeTimer, 1)) return;
    if (TimerRunsWithTag(MidiFadeTimer, 2)) {
      // Back to fading out from the present level.
      MidiFadeTimer->Tag = 1;
      return;
    }
    MidiFadeTimer->SetInterval(100);
    MidiFadeTimer->Tag = 0;
    MidiFadeTimer->SetEnabled(true);
    TS_Fade->SetFontColor(tvp::ui::claRed);
  }
  if (MP3FileLoaded && AudioPlayer && AudioPlayer->Playing) {
    TAudioPlayer& ap = *AudioPlayer;
    if (TimerRunsWithTag(AudioFadeTimer, 1)) return;
    if (TimerRunsWithTag(AudioFadeTimer, 2)) {
      AudioFadeTimer->Tag = 1;
      // The ramp back up stops before the ramp down starts again.
      ap.FadeOutCancelInProgress = false;
      ap.FadeOutInProgress = true;
      return;
    }
    ap.FadeOutCancelInProgress = false;
    ap.MMEFadeOutBlockCnt = 1000;
    ap.MMEFadeOutBlockStart = 1000;
    ap.MMEFadeOutBlockSamples = (FadeOutTime * 970200 / 10) / 1000;
    ap.MMEFadeOutCoeff = 1.0f;
    ap.MMEFadeOutSamplesCnt = 0;
    ap.FadeOutInProgress = true;  // last: the master callback starts the ramp
    AudioFadeStartVolume = ap.GetVolume();
    AudioFadeVolume = AudioFadeStartVolume;
    AudioFadeTimer->SetInterval(FadeOutTime * 10);
    AudioFadeTimer->Tag = 0;
    AudioFadeTimer->SetEnabled(true);
    TS_Fade->SetFontColor(tvp::ui::claRed);
  }
}

void TMainForm::MidiFadeTimerTimer() {
  if (MidiFadeTimer->Tag == 0) {
    if (!MidiFileLoaded || !MidiPlayer || MidiPlayer->State != stPlaying) {
      // The song stopped before the fade began: nothing to fade.
      MidiFadeTimer->SetEnabled(false);
      return;
    }
    if (MixerForm) MixerForm->SliderDepressed = true;
    MidiMasterVolume = true;
    const int tracks = std::clamp(NumberOfSourceTracks, 0, static_cast<int>(MidiTrack.size()));
    MidiFadeSnapshot.assign(static_cast<size_t>(tracks), -1);
    MidiFadeMaxVol = -1;
    MidiFadeMaxVolChannel = -1;
    for (int i = 0; i < tracks; ++i) {
      const int volume = MidiTrack[static_cast<size_t>(i)].TrkVolume;
      MidiFadeSnapshot[static_cast<size_t>(i)] = volume;
      if (volume > MidiFadeMaxVol) {
        MidiFadeMaxVol = volume;
        MidiFadeMaxVolChannel = i;
      }
    }
    if (MidiFadeMaxVolChannel == -1 || MidiFadeMaxVol < 4) {
      // Too quiet to fade: stop at once.
      MidiFadeTimer->SetEnabled(false);
      if (MixerForm) MixerForm->SliderDepressed = false;
      MidiMasterVolume = false;
      TS_StopClick();
      return;
    }
    MidiFadeMaxVolBackup = MidiFadeMaxVol;
    MidiFadeTimer->Tag = 1;
    MidiFadeTimer->SetInterval(FadeOutTime * 1000 / (MidiFadeMaxVolBackup / 3));
    MidiFadeCounter = 0;
  }

  if (MidiFadeTimer->Tag == 1) {
    if (MidiFadeMaxVol != 0) {
      MidiFadeMaxVol = MidiFadeMaxVol < 3 ? 0 : MidiFadeMaxVol - 3;
      ++MidiFadeCounter;
      SetMidiFadeLevel(MidiFadeMaxVol);
    } else {
      MidiFadeTimer->SetEnabled(false);
      MidiFadeTimer->Tag = 0;
      TS_StopClick();
      if (AudioPlayer) {
        AudioPlayer->FadeOutInProgress = false;
        AudioPlayer->FadeOutCancelInProgress = false;
      }
      // Every track back to its level of the fade's start, for the next play.
      SetMidiFadeLevel(MidiFadeMaxVolBackup);
      FinishMidiFade();
    }
  } else if (MidiFadeTimer->Tag == 2) {
    if (MidiFadeMaxVolBackup <= MidiFadeMaxVol) {
      MidiFadeTimer->SetEnabled(false);
      MidiFadeTimer->Tag = 0;
      SetMidiFadeLevel(MidiFadeMaxVolBackup);
      TS_Fade->SetFontColor(tvp::ui::claWhite);
      FinishMidiFade();
    } else {
      MidiFadeMaxVol += 3;
      SetMidiFadeLevel(MidiFadeMaxVol);
    }
  }
}

void TMainForm::AudioFadeTimerTimer() {
  if (AudioFadeTimer->Tag == 0) AudioFadeTimer->Tag = 1;
  if (AudioFadeTimer->Tag == 1) {
    --AudioFadeVolume;
    MP3Volume = AudioFadeVolume;
    ShowMP3Volume(MP3Volume);
    if (AudioFadeVolume < 2) {
      AudioFadeTimer->SetEnabled(false);
      AudioFadeTimer->Tag = 99;
      TS_Fade->SetFontColor(kWhiteSmoke);
      FadeWait(300);  // the master ramp reaches its floor
      TS_StopClick();
      if (AudioPlayer) {
        AudioPlayer->FadeOutInProgress = false;
        AudioPlayer->FadeOutCancelInProgress = false;
      }
      MP3Volume = AudioFadeStartVolume;
      ShowMP3Volume(MP3Volume);
      SongList->setFocus();
    }
  } else if (AudioFadeTimer->Tag == 2) {
    if (AudioFadeVolume >= AudioFadeStartVolume) {
      AudioFadeTimer->SetEnabled(false);
      AudioFadeTimer->Tag = 99;
      if (AudioPlayer) {
        AudioPlayer->FadeOutInProgress = false;
        AudioPlayer->FadeOutCancelInProgress = false;
      }
      TS_Fade->SetFontColor(kWhiteSmoke);
    } else {
      ++AudioFadeVolume;
      MP3Volume = AudioFadeVolume;
      ShowMP3Volume(MP3Volume);
    }
  }
}
