// Patch-name tables of the sound sets and instruments a MIDI route can drive,
// their lookups, and the two track-name decisions (song model and editor).
// Plain data, no widgets: TPatchesForm holds one filled instance.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

namespace tvp {

// One table entry: bank select MSB and LSB, display name, program.
struct TPatch {
  int8_t Ctrl00 = 0;
  int8_t Ctrl32 = 0;
  QString Name;
  int8_t Patch = 0;
};
using TPatchList = std::vector<TPatch>;

// The source lines the tables are filled from, one entry a line.
const QStringList& GMSoundsetPatchSourceLines();     // 128 short names
const QStringList& GMSoundsetDrumsSourceLines();     // "program name"
const QStringList& GM2SoundsetDrumsSourceLines();
const QStringList& XGSoundsetDrumsSourceLines();
const QStringList& GM2SoundsetPatchSourceLines();    // category TAB name TAB msb TAB lsb TAB program
const QStringList& XGSoundsetPatchSourceLines();

// Built-in constant tables: the four Roland drum-set maps (index 0..3 for maps
// 1..4) and the Sound Canvas VA voice maps.
const std::array<TPatchList, 4>& DrumKitTables();
const TPatchList& RolandSCVAPatches();

// Table fillers over source lines (drum-kit lines and voice lines).
TPatchList ParseDrumKitLines(const QStringList& lines);
TPatchList ParseVoiceLines(const QStringList& lines);

class TPatchTables {
 public:
  // Fills every table from its source lines.
  void FillTables();

  std::array<QString, 128> GMSoundsetPatches;
  std::array<QString, 128> VudovoSoundsetPatches;
  TPatchList GMSoundsetDrums, VudovoSoundsetDrums, GM2SoundsetDrums, XGSoundsetDrums;
  TPatchList GM2SoundsetPatches, XGSoundsetPatches;
  int GMSoundsetDrumsElm = 0, VudovoSoundsetDrumsElm = 0, GM2SoundsetDrumsElm = 0, XGSoundsetDrumsElm = 0;
  int GM2SoundsetPatchesElm = 0, XGSoundsetPatchesElm = 0;

  // Instrument tables that have no source here; they stay empty.
  TPatchList RolandSC88Patches, RolandSC880Patches, RolandSCD70Patches;
  TPatchList KetronSD1000Patches, KetronSD1000Drums;
  TPatchList KorgPa2XPatches, KorgPa2XDrums, KorgPa3XMusikantPatches, KorgPa3XMusikantDrums;
  TPatchList KorgPa900MusikantPatches, KorgPa900MusikantUser, KorgPa900MusikantDrums;
  TPatchList YamahaMotifESPatches, YamahaMotifESUserPatches, YamahaMotifESDrums, YamahaMotifESUserDrums;
  TPatchList YamahaMotifXSPatches, YamahaMotifXSUserPatches, YamahaMotifXSDrums, YamahaMotifXSUserDrums;
  // PSR-S900, PSR-S910, PSR-S950, Tyros 1..5 at indices 0..7.
  std::array<TPatchList, 8> YamahaArrangerPatches, YamahaArrangerDrums, YamahaArrangerSFX;
  TPatchList YamahaTyrosGMDrums;

  // Program-only lookups.
  QString GetGMPatchName(int lPatch) const;
  QString GetGMDrumName(int lPatch) const;
  QString GetVudovoPatchName(int lPatch) const;
  QString GetVudovoDrumName(int lPatch) const;
  QString GetGM2DrumName(int lPatch) const;
  QString GetYamahaXGDrumName(int lPatch) const;

  // Bank-aware lookups.
  QString GetGM2PatchName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetYamahaXGPatchName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetRolandSCVAPatchName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetRolandSCVADrumName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetRolandSCD70DrumName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetRolandSC880DrumName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetRolandSC88DrumName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetRolandSC88PatchName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetRolandSC880PatchName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetRolandSCD70PatchName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetKetronSD1000PatchName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetKetronSD1000DrumName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetKorgPa2XPatchName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetKorgPa2XDrumName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetKorgPa3XMusikantPatchName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetKorgPa3XMusikantDrumName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetKorgPa900MusikantPatchName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetKorgPa900MusikantDrumName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetYamahaMotifESPatchName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetYamahaMotifESDrumName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetYamahaMotifXSPatchName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetYamahaMotifXSDrumName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetYamahaPSRS900PatchName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetYamahaPSRS900DrumName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetYamahaPSRS910PatchName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetYamahaPSRS910DrumName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetYamahaPSRS950PatchName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetYamahaPSRS950DrumName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetYamahaTyros1PatchName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetYamahaTyros1DrumName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetYamahaTyros2PatchName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetYamahaTyros2DrumName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetYamahaTyros3PatchName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetYamahaTyros3DrumName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetYamahaTyros4PatchName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetYamahaTyros4DrumName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetYamahaTyros5PatchName(int lCtrl00, int lCtrl32, int lPatch) const;
  QString GetYamahaTyros5DrumName(int lCtrl00, int lCtrl32, int lPatch) const;

 private:
  QString ArrangerPatch(int model, int msb, int lsb, int p) const;
  QString ArrangerDrum(int model, int msb, int lsb, int p) const;
};

// The first program of a track: program (-1 none), bank bytes (-1 none) and
// channel index (9 is the drum channel).
struct TPatchTrack {
  int Patch = -1;
  int Ctrl00 = -1;
  int Ctrl32 = -1;
  int Channel = -1;
};

// Name for a song-model track. route is 0 when the track is routed nowhere,
// else 1..9 with instrument the route's Instrument.
QString SongTrackPatchName(const TPatchTables& tables, const TPatchTrack& track, int route,
                           const QString& instrument, bool germanLanguage);

// Name for an editor track on output outIdx (0: no output) whose route has the
// given Instrument; extendedPatches opens the maker tables.
QString EditorTrackPatchName(const TPatchTables& tables, const TPatchTrack& track, int outIdx,
                             const QString& instrument, bool extendedPatches, bool germanLanguage);

// The filled tables of the running program (the patches window's, or a filled
// instance of its own while that window does not exist).
const TPatchTables& CurrentPatchTables();

}  // namespace tvp
