// Patch names on the mixer's strips (from the patch-name tables) and the
// falling velocity meters.
#include "playback/TVP_PatchNames.h"

#include <algorithm>

#include "app/TVP_Main.h"
#include "playback/TVP_MidiPlayer.h"
#include "playback/TVP_Mixer.h"

namespace tvp::playback {

void FallMeter(TMeterEntry& meter) {
  const int peak = meter.Peak;
  int level = meter.Level;
  if (peak != level) {
    if (peak > level) {
      level = peak;
    } else {
      // From level 100 with peak 0 the steps give 90, 81, 73; under 10 the integer division yields
      // 0, so without the minimum of 2 the meter would never reach zero.
      const int step = std::max(level / 10, 2);
      if (level - step < 0)
        level = 0;
      else if (level - step < peak)
        level = peak;
      else
        level -= step;
    }
    meter.Level = static_cast<uint8_t>(level);
  }
  // Cleared only after the level has taken the peak, so a peak whose notes have already ended
  // still shows for one step.
  if (meter.NotesOn == 0) meter.Peak = 0;
}

}  // namespace tvp::playback

void TMainForm::DisplayPatchName(int TrackIndex) {
  if (TrackIndex < 1 || TrackIndex > TMixerForm::kStrips || !MixerForm) return;
  if (TrackIndex >= static_cast<int>(MidiTrack.size())) return;
  const TMyTrack& track = MidiTrack[TrackIndex];
  // The track's own name wins, then its text; the patch name is only the last resort.
  QString text = track.TrkTrackName;
  if (text.isEmpty()) text = track.TrkTrackText;
  if (text.isEmpty()) text = PatchName(TrackIndex);
  MixerForm->L_Patch[TrackIndex]->setText(text);
}

void TMidiPlayer::PatchNameUpdateTimerTimer() {
  // The flag is cleared before the entries are read, so a request raised during the loop brings
  // another pass on the next tick.
  if (!UpdatePatches.exchange(false)) return;
  TMainForm& f = *form_;
  // The last valid index in both counts: 17 source tracks with 16 entries give 15.
  const int last = std::min<int>(f.NumberOfSourceTracks, static_cast<int>(LastPatch.size())) - 1;
  for (int t = 1; t <= last && t < static_cast<int>(f.MidiTrack.size()); ++t) {
    if (LastPatch[t] < 0) continue;
    // Tracks with a name keep it; only their pending mark is cleared.
    if (f.MidiTrack[t].TrkTrackName.isEmpty() && t <= TMixerForm::kStrips && MixerForm)
      MixerForm->L_Patch[t]->setText(f.PatchName(t));
    LastPatch[t] = -1;
  }
}

void TMidiPlayer::UpdateRMS() {
  for (TMeterEntry& meter : RMSValue) tvp::playback::FallMeter(meter);
}
