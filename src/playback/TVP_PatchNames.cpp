// Patch names on the mixer's strips and the falling velocity meters.
#include "playback/TVP_PatchNames.h"

#include <algorithm>

#include "app/TVP_Main.h"
#include "playback/TVP_MidiPlayer.h"
#include "playback/TVP_Mixer.h"

namespace tvp::playback {

namespace {
const char* const kGMNames[128] = {
    "Acoustic Grand Piano", "Bright Acoustic Piano", "Electric Grand Piano", "Honky-tonk Piano",
    "Electric Piano 1", "Electric Piano 2", "Harpsichord", "Clavi",
    "Celesta", "Glockenspiel", "Music Box", "Vibraphone",
    "Marimba", "Xylophone", "Tubular Bells", "Dulcimer",
    "Drawbar Organ", "Percussive Organ", "Rock Organ", "Church Organ",
    "Reed Organ", "Accordion", "Harmonica", "Tango Accordion",
    "Acoustic Guitar (nylon)", "Acoustic Guitar (steel)", "Electric Guitar (jazz)", "Electric Guitar (clean)",
    "Electric Guitar (muted)", "Overdriven Guitar", "Distortion Guitar", "Guitar harmonics",
    "Acoustic Bass", "Electric Bass (finger)", "Electric Bass (pick)", "Fretless Bass",
    "Slap Bass 1", "Slap Bass 2", "Synth Bass 1", "Synth Bass 2",
    "Violin", "Viola", "Cello", "Contrabass",
    "Tremolo Strings", "Pizzicato Strings", "Orchestral Harp", "Timpani",
    "String Ensemble 1", "String Ensemble 2", "SynthStrings 1", "SynthStrings 2",
    "Choir Aahs", "Voice Oohs", "Synth Voice", "Orchestra Hit",
    "Trumpet", "Trombone", "Tuba", "Muted Trumpet",
    "French Horn", "Brass Section", "SynthBrass 1", "SynthBrass 2",
    "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax",
    "Oboe", "English Horn", "Bassoon", "Clarinet",
    "Piccolo", "Flute", "Recorder", "Pan Flute",
    "Blown Bottle", "Shakuhachi", "Whistle", "Ocarina",
    "Lead 1 (square)", "Lead 2 (sawtooth)", "Lead 3 (calliope)", "Lead 4 (chiff)",
    "Lead 5 (charang)", "Lead 6 (voice)", "Lead 7 (fifths)", "Lead 8 (bass + lead)",
    "Pad 1 (new age)", "Pad 2 (warm)", "Pad 3 (polysynth)", "Pad 4 (choir)",
    "Pad 5 (bowed)", "Pad 6 (metallic)", "Pad 7 (halo)", "Pad 8 (sweep)",
    "FX 1 (rain)", "FX 2 (soundtrack)", "FX 3 (crystal)", "FX 4 (atmosphere)",
    "FX 5 (brightness)", "FX 6 (goblins)", "FX 7 (echoes)", "FX 8 (sci-fi)",
    "Sitar", "Banjo", "Shamisen", "Koto",
    "Kalimba", "Bag pipe", "Fiddle", "Shanai",
    "Tinkle Bell", "Agogo", "Steel Drums", "Woodblock",
    "Taiko Drum", "Melodic Tom", "Synth Drum", "Reverse Cymbal",
    "Guitar Fret Noise", "Breath Noise", "Seashore", "Bird Tweet",
    "Telephone Ring", "Helicopter", "Applause", "Gunshot",
};

struct TDrumKit {
  int Program;
  const char* Name;
};
constexpr TDrumKit kDrumKits[] = {
    {0, "Standard Kit"}, {8, "Room Kit"},  {16, "Power Kit"},  {24, "Electronic Kit"}, {25, "TR-808 Kit"},
    {32, "Jazz Kit"},    {40, "Brush Kit"}, {48, "Orchestra Kit"}, {56, "SFX Kit"},
};
}  // namespace

QString GMPatchName(int program, bool drumChannel, bool germanLanguage) {
  if (program < 0 || program > 127)
    return germanLanguage ? QStringLiteral("kein Programmwechsel") : QStringLiteral("no program change");
  if (drumChannel) {
    for (const TDrumKit& kit : kDrumKits)
      if (kit.Program == program) return QString::fromLatin1(kit.Name);
    return QStringLiteral("Drum Kit %1").arg(program + 1);
  }
  return QString::fromLatin1(kGMNames[program]);
}

void FallMeter(TMeterEntry& meter) {
  const int peak = meter.Peak;
  int level = meter.Level;
  if (peak != level) {
    if (peak > level) {
      level = peak;
    } else {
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
  if (meter.NotesOn == 0) meter.Peak = 0;
}

}  // namespace tvp::playback

QString TMainForm::PatchName(int TrackIndex) {
  if (TrackIndex < 0 || TrackIndex >= static_cast<int>(MidiTrack.size()))
    return tvp::playback::GMPatchName(-1, false, GermanLanguage);
  const TMyTrack& track = MidiTrack[TrackIndex];
  return tvp::playback::GMPatchName(track.TrkPatchNumber, track.TrkMidiChannel == 9, GermanLanguage);
}

void TMainForm::DisplayPatchName(int TrackIndex) {
  if (TrackIndex < 1 || TrackIndex > TMixerForm::kStrips || !MixerForm) return;
  if (TrackIndex >= static_cast<int>(MidiTrack.size())) return;
  const TMyTrack& track = MidiTrack[TrackIndex];
  QString text = track.TrkTrackName;
  if (text.isEmpty()) text = track.TrkTrackText;
  if (text.isEmpty()) text = PatchName(TrackIndex);
  MixerForm->L_Patch[TrackIndex]->setText(text);
}

void TMidiPlayer::PatchNameUpdateTimerTimer() {
  if (!UpdatePatches.exchange(false)) return;
  TMainForm& f = *form_;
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
