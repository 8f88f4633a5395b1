// Mute and solo on the mixer's strips. A click mutes or unmutes the strip's
// track; a click with Ctrl held solos it, or ends or moves the solo. A muted
// MIDI track's sounding notes are cut on its routes; an audio track is faded
// out or in quickly while the song plays instead of being switched hard.
#include <array>

#include "app/TVP_Main.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_MidiPlayer.h"
#include "playback/TVP_Mixer.h"

namespace {

using Pacing = std::array<int, 9>;

// A muted MIDI track falls silent: its meter drops, and a track on one
// channel gets all sound off and all notes off on each of its routes (a track
// without a channel plays no notes, and one on several channels shares them
// with other tracks, so those get nothing).
void SilenceTrack(TMainForm& form, int track, Pacing& pacing) {
  if (form.MidiTrack[track].TrkMidiChannel >= 0 && form.MidiTrack[track].TrkMidiChannel <= 15)
    form.SilenceSoloTrack(track, pacing);
  else if (MidiPlayer && track < static_cast<int>(MidiPlayer->RMSValue.size()))
    MidiPlayer->RMSValue[track].NotesOn = 0;
}

// What the track is once a running quick fade has ended.
bool Silenced(const TTrackRecord& t) { return t.FastFadeOut || (t.Mute && !t.FastFadeIn); }

// A stopped song's track is switched at once; a fade left pending from
// playback must not undo it when the song plays again.
void SetMuteNow(TTrackRecord& t, bool muted) {
  t.FastFadeIn = false;
  t.FastFadeOut = false;
  t.Mute = muted;
}

// Playing: the track fades to the state; stopped: it is switched.
void MoveTo(TTrackRecord& t, bool muted, bool playing) {
  if (!playing)
    SetMuteNow(t, muted);
  else if (muted != Silenced(t))
    muted ? StartFastFadeOut(t) : StartFastFadeIn(t);
}

}  // namespace

bool TrackOpen(const TTrackRecord& t) { return t.StreamHandle != 0 && t.StreamHandle != 0xFFFFFFFF; }

void TMixerForm::Mute01MouseDown(tvp::ui::TButton*, Qt::MouseButton, Qt::KeyboardModifiers Shift, int, int) {
  CtrlKeyDown = Shift.testFlag(Qt::ControlModifier);
}

void TMixerForm::Mute01MouseUp(tvp::ui::TButton*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
  CtrlKeyDown = false;
}

void TMixerForm::Mute01Click(tvp::ui::TButton* Sender) {
  if (!MainForm || !Sender) return;
  const int n = Sender->Tag;
  if (n < 1 || n > kStrips) return;
  if (MainForm->MidiFileLoaded) MidiMuteClick(n);
  if (MainForm->MP3FileLoaded && AudioPlayer) AudioMuteClick(n);
}

void TMixerForm::ShowMuteStates() {
  std::array<bool, kStrips + 1> muted{};
  if (MainForm && MainForm->MidiFileLoaded) {
    const TMainForm& form = *MainForm;
    const int tracks = std::min(form.NumberOfSourceTracks, static_cast<int>(form.MidiTrack.size()));
    for (int n = 1; n <= kStrips && n < tracks; ++n) muted[n] = form.MidiTrack[n].TrkMute;
  } else if (MainForm && MainForm->MP3FileLoaded && AudioPlayer) {
    const int tracks = std::min(AudioPlayer->TracksElements, int(TAudioPlayer::kMaxTracks));
    for (int n = 1; n <= kStrips && n <= tracks; ++n)
      muted[n] = TrackOpen(AudioPlayer->Tracks[n]) && Silenced(AudioPlayer->Tracks[n]);
  }
  for (int n = 1; n <= kStrips; ++n) {
    Mute[n]->SetFontColor(muted[n] ? tvp::ui::claRed : tvp::ui::claWhite);
    Mute[n]->setChecked(muted[n]);
  }
}

void TMixerForm::MidiMuteClick(int n) {
  TMainForm& form = *MainForm;
  const int tracks = std::min(form.NumberOfSourceTracks, static_cast<int>(form.MidiTrack.size()));
  if (!CtrlKeyDown) {
    if (n >= tracks) return;
    TMyTrack& track = form.MidiTrack[n];
    track.TrkMute = !track.TrkMute;
    if (track.TrkMute) {
      Pacing pacing{};
      SilenceTrack(form, n, pacing);
    }
  } else if (L_Master->Tag == 0) {
    // Solo: every other track (track 0 too) is muted and silenced, paced per route.
    Pacing pacing{};
    for (int i = 0; i < tracks; ++i) {
      form.MidiTrack[i].TrkMute = i != n;
      if (i != n) SilenceTrack(form, i, pacing);
    }
    L_Master->Tag = 1;
  } else {
    // The solo ends with every track audible.
    for (int i = 0; i < tracks; ++i) form.MidiTrack[i].TrkMute = false;
    L_Master->Tag = 0;
  }
  ShowMuteStates();
}

void TMixerForm::AudioMuteClick(int n) {
  TAudioPlayer& ap = *AudioPlayer;
  const int tracks = std::min(ap.TracksElements, int(TAudioPlayer::kMaxTracks));
  if (n > tracks) return;
  const bool playing = ap.Playing;
  TTrackRecord& clicked = ap.Tracks[n];

  const int solo = L_Master->Tag;
  if (!CtrlKeyDown) {
    MoveTo(clicked, !Silenced(clicked), playing);
  } else if (solo == 0) {
    // Solo on n: the states from before are kept to come back to.
    for (int t = 1; t <= tracks; ++t) {
      TTrackRecord& track = ap.Tracks[t];
      if (!TrackOpen(track)) continue;
      track.MutePrev = Silenced(track);
      MoveTo(track, t != n, playing);
    }
    L_Master->Tag = n;
  } else if (Silenced(clicked)) {
    // The solo moves to n; the other tracks stay as they are.
    MoveTo(clicked, false, playing);
    if (solo != n && solo >= 1 && solo <= tracks) MoveTo(ap.Tracks[solo], true, playing);
    L_Master->Tag = n;
  } else {
    // The solo ends: every track goes back to its state from before.
    for (int t = 1; t <= tracks; ++t) {
      TTrackRecord& track = ap.Tracks[t];
      if (TrackOpen(track)) MoveTo(track, track.MutePrev, playing);
    }
    L_Master->Tag = 0;
  }
  ShowMuteStates();
}
