// Patch-name tables: the built-in Roland tables, the fillers, the lookups of
// every instrument type and the choice of lookup for a track.
#include "editor/TVP_PatchTables.h"

#include <algorithm>

#include "app/TVP_Main.h"
#include "editor/TVP_Patches.h"

namespace tvp {

namespace {

// Names the sound that a track's bank and program numbers select. Tables are lists of TPatch,
// searched by bank MSB (Ctrl00), bank LSB (Ctrl32) and program; a bank search that finds nothing
// returns "-". SongTrackPatchName and EditorTrackPatchName pick the lookup from the instrument's
// name and turn "-" into the plain GM name. FillTables must have run before GM, GM2 or XG names
// can be found, which CurrentPatchTables sees to when there is no PatchesForm.
// TMainForm::PatchName gathers the track's numbers and its first output for all this.
TPatchList Kits(std::initializer_list<std::pair<int, const char*>> kits) {
  TPatchList out;
  for (const auto& [program, name] : kits) {
    TPatch patch;
    patch.Patch = static_cast<int8_t>(program);
    patch.Name = QString::fromLatin1(name);
    out.push_back(patch);
  }
  return out;
}

// The numbers are narrowed to signed bytes, so they must lie in 0..127; ParseVoiceLines checks
// this for the lines it reads.
TPatch Voice(int msb, int lsb, int program, const QString& name) {
  TPatch patch;
  patch.Ctrl00 = static_cast<int8_t>(msb);
  patch.Ctrl32 = static_cast<int8_t>(lsb);
  patch.Patch = static_cast<int8_t>(program);
  patch.Name = name;
  return patch;
}

// Program table: the name at index p ("-" outside the table).
QString ProgramName(const std::array<QString, 128>& table, int p) {
  if (p < 0 || p > 127) return QStringLiteral("-");
  return table[p];
}

// Kit search: the kit of program p, else the table's first kit ("-" when empty).
QString KitSearch(const TPatchList& table, int p) {
  // The order of a table matters here, since its first kit answers for every program without one.
  // In the first table of DrumKitTables program 12 has no kit and gives "Standard".
  for (const TPatch& entry : table)
    if (entry.Patch == p) return entry.Name;
  return table.empty() ? QStringLiteral("-") : table.front().Name;
}

// The first of several equal entries wins. The pointer leads into the table and holds only as long
// as that table is not changed.
const TPatch* Exact(const TPatchList& table, int msb, int lsb, int p) {
  for (const TPatch& entry : table)
    if (entry.Ctrl00 == msb && entry.Ctrl32 == lsb && entry.Patch == p) return &entry;
  return nullptr;
}

// Bank search: the exact bank, else bank fMsb/fLsb, else "-".
QString BankSearch(const TPatchList& table, int msb, int lsb, int p, int fMsb, int fLsb) {
  if (const TPatch* hit = Exact(table, msb, lsb, p)) return hit->Name;
  if (const TPatch* hit = Exact(table, fMsb, fLsb, p)) return hit->Name;
  return QStringLiteral("-");
}

QString Usersound(int number) { return QStringLiteral("Usersound %1").arg(number); }

}  // namespace

const std::array<TPatchList, 4>& DrumKitTables() {
  static const std::array<TPatchList, 4> maps = {
      Kits({{0, "Standard"}, {8, "Room"}, {16, "Power"}, {24, "Electronic"}, {25, "TR-808"}, {32, "Jazz"},
            {40, "Brush"}, {48, "Orchestra"}, {56, "SFX"}, {127, "CM-64/32L"}}),
      Kits({{0, "Standard 1"}, {1, "Standard 2"}, {8, "Room"}, {16, "Power"}, {24, "Electronic"},
            {25, "TR-808/909"}, {26, "Dance"}, {32, "Jazz"}, {40, "Brush"}, {48, "Orchestra"}, {49, "Ethnic"},
            {50, "Kick & Snare"}, {56, "SFX"}, {57, "Rhythm FX"}}),
      Kits({{0, "Standard 1"}, {1, "Standard 2"}, {2, "Standard 3"}, {8, "Room"}, {9, "Hip Hop"},
            {10, "Jungle"}, {11, "Techno"}, {16, "Power"}, {24, "Electronic"}, {25, "TR-808"}, {26, "Dance"},
            {27, "CR-78"}, {28, "TR-606"}, {29, "TR-707"}, {30, "TR-909"}, {32, "Jazz"}, {40, "Brush"},
            {48, "Orchestra"}, {49, "Ethnic"}, {50, "Kick & Snare"}, {52, "Asia"}, {53, "Cymbal & Claps"},
            {56, "SFX"}, {57, "Rhythm FX 1"}, {58, "Rhythm FX 2"}}),
      Kits({{0, "Standard Set 1"}, {1, "Standard Set 2"}, {2, "Standard Set L/R"}, {3, "Basic Set 1"},
            {4, "Basic Set 2"}, {8, "Room"}, {9, "Hip-Hop"}, {10, "Jungle"}, {11, "Techno"}, {12, "Room L/R"},
            {13, "House"}, {16, "Power"}, {24, "Electronic"}, {25, "TR-808"}, {26, "Dance"}, {27, "CR-78"},
            {28, "TR-606"}, {29, "TR-707"}, {30, "TR-909"}, {32, "Jazz"}, {33, "Jazz L/R"}, {40, "Brush"},
            {41, "Brush 2"}, {42, "Brush 2 L/R"}, {48, "Orchestra"}, {49, "Ethnic"}, {50, "Kick & Snare 1"},
            {51, "Kick & Snare 2"}, {52, "Asia"}, {53, "Cymbal & Claps 1"}, {54, "Gamelan 1"},
            {55, "Gamelan 2"}, {56, "SFX 1"}, {57, "Rhythm FX 1"}, {58, "Rhythm FX 2"}, {59, "Rhythm FX 3"},
            {60, "SFX 2"}, {61, "Voice"}, {62, "Cymbal & Claps 2"}, {64, "User DrumKit 1"},
            {65, "User DrumKit 2"}}),
  };
  return maps;
}

// The Sound Canvas VA voice maps 1..4 (226, 418, 774 and 1518 voices), ordered
// by map, program and variation. Variation 0 of each program carries the
// capital name; the variations carry it with their number, except the named
// ones of map 1 and the two user variations 64 and 65 of map 4.
const TPatchList& RolandSCVAPatches() {
  static const TPatchList table = [] {
    const QStringList& names = GMSoundsetPatchSourceLines();
    // The order says which variations a program gets first: one with three receives 8, 16 and 24.
    // Thirteen are listed, and the largest count asked for is 9, in map 4.
    static const int kVariations[] = {8, 16, 24, 32, 1, 2, 3, 4, 5, 6, 7, 9, 10};
    // Each figure is the voice total of a map less the 128 capitals; map 4 also gives up 256 for
    // its two user variations per program, hence 384.
    static const int kExtras[4] = {226 - 128, 418 - 128, 774 - 128, 1518 - 384};
    TPatchList out;
    for (int map = 1; map <= 4; ++map) {
      for (int p = 0; p < 128; ++p) {
        std::vector<int> vars;
        // Programs 0 to 94 get one variation, with a second for 0 and 25, and 127 gets one: 95 + 2
        // + 1 = 98, which with the 128 capitals makes 226.
        if (map == 1) {
          if (p == 0) vars = {8, 16};
          else if (p == 25) vars = {8, 16};
          else if (p == 127) vars = {3};
          else if (p <= 94) vars = {8};
        } else {
          const int extra = kExtras[map - 1];
          // Shares the extras out evenly and gives the remainder to the lowest programs. Map 2 has
          // 290: 290 / 128 is 2 with 34 left over, so programs 0 to 33 get three variations and
          // the others two.
          const int count = extra / 128 + (p < extra % 128 ? 1 : 0);
          vars.assign(kVariations, kVariations + count);
          std::sort(vars.begin(), vars.end());
        }
        const QString& base = names[p];
        // The variation goes into the MSB and the map into the LSB, which is why
        // GetRolandSCVAPatchName falls back to bank 0/1, the capital of map 1.
        out.push_back(Voice(0, map, p, base));
        for (int v : vars) {
          QString name = base + QStringLiteral(" v%1").arg(v);
          if (map == 1 && p == 0 && v == 8) name = QStringLiteral("Piano 1w");
          if (map == 1 && p == 0 && v == 16) name = QStringLiteral("Piano 1d");
          if (map == 1 && p == 25 && v == 16) name = QStringLiteral("Mandolin");
          if (map == 1 && p == 127 && v == 3) name = QStringLiteral("Explosion");
          out.push_back(Voice(v, map, p, name));
        }
        if (map == 4) {
          out.push_back(Voice(64, map, p, base + QStringLiteral(" (User1)")));
          out.push_back(Voice(65, map, p, base + QStringLiteral(" (User2)")));
        }
      }
    }
    return out;
  }();
  return table;
}

// Each line is a program number, a blank and a name: "25 TR-808" gives program 25 and "TR-808".
// Numbers are forced into 0..127, text that is no number counts as 0, and a line without a blank
// gets an empty name. No line is dropped, so the result is as long as the input.
TPatchList ParseDrumKitLines(const QStringList& lines) {
  TPatchList out;
  out.reserve(lines.size());
  for (const QString& line : lines) {
    TPatch patch;
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    const QString number = blank < 0 ? line : line.left(blank);
    patch.Patch = static_cast<int8_t>(std::clamp(number.toInt(), 0, 127));
    patch.Name = blank < 0 ? QString() : line.mid(blank + 1);
    out.push_back(patch);
  }
  return out;
}

// Reads tab-separated lines: field 1 is the name, 2 the MSB, 3 the LSB and 4 the program; field 0
// is ignored. A line with fewer than five fields, or with a number that cannot be read, is left
// out and the rest go on, so the result can be shorter than the input.
TPatchList ParseVoiceLines(const QStringList& lines) {
  TPatchList out;
  out.reserve(lines.size());
  for (const QString& line : lines) {
    const QStringList fields = line.split(QLatin1Char('\t'));
    if (fields.size() <= 4) continue;
    bool ok0 = false, ok32 = false, okP = false;
    const int msb = fields[2].trimmed().toInt(&ok0);
    const int lsb = fields[3].trimmed().toInt(&ok32);
    const int program = fields[4].trimmed().toInt(&okP);
    // Bytes outside 0..127 cannot be sent as a bank or program.
    if (!ok0 || !ok32 || !okP || msb < 0 || msb > 127 || lsb < 0 || lsb > 127 || program < 0 || program > 127)
      continue;
    out.push_back(Voice(msb, lsb, program, fields[1]));
  }
  return out;
}

// Fills the GM, GM2, XG and Vudovo tables from their source lines; the lists of the other
// instruments are not touched. The Elm fields repeat the list sizes, so they have to be set again
// whenever a list is filled.
void TPatchTables::FillTables() {
  GMSoundsetDrums = ParseDrumKitLines(GMSoundsetDrumsSourceLines());
  VudovoSoundsetDrums = GMSoundsetDrums;
  GM2SoundsetDrums = ParseDrumKitLines(GM2SoundsetDrumsSourceLines());
  XGSoundsetDrums = ParseDrumKitLines(XGSoundsetDrumsSourceLines());
  GMSoundsetDrumsElm = static_cast<int>(GMSoundsetDrums.size());
  VudovoSoundsetDrumsElm = static_cast<int>(VudovoSoundsetDrums.size());
  GM2SoundsetDrumsElm = static_cast<int>(GM2SoundsetDrums.size());
  XGSoundsetDrumsElm = static_cast<int>(XGSoundsetDrums.size());

  const QStringList& gm = GMSoundsetPatchSourceLines();
  for (int p = 0; p < 128; ++p) {
    // A source list shorter than 128 lines leaves empty names, not "-".
    GMSoundsetPatches[p] = p < gm.size() ? gm[p] : QString();
    VudovoSoundsetPatches[p] = GMSoundsetPatches[p];
  }

  GM2SoundsetPatches = ParseVoiceLines(GM2SoundsetPatchSourceLines());
  XGSoundsetPatches = ParseVoiceLines(XGSoundsetPatchSourceLines());
  GM2SoundsetPatchesElm = static_cast<int>(GM2SoundsetPatches.size());
  XGSoundsetPatchesElm = static_cast<int>(XGSoundsetPatches.size());
}

// ---- Program-only lookups ----
QString TPatchTables::GetGMPatchName(int p) const { return ProgramName(GMSoundsetPatches, p); }
QString TPatchTables::GetVudovoPatchName(int p) const { return ProgramName(VudovoSoundsetPatches, p); }
QString TPatchTables::GetGMDrumName(int p) const { return KitSearch(GMSoundsetDrums, p); }
QString TPatchTables::GetVudovoDrumName(int p) const { return KitSearch(VudovoSoundsetDrums, p); }
QString TPatchTables::GetGM2DrumName(int p) const { return KitSearch(GM2SoundsetDrums, p); }
QString TPatchTables::GetYamahaXGDrumName(int p) const { return KitSearch(XGSoundsetDrums, p); }

// ---- GM2, XG and Roland ----
QString TPatchTables::GetGM2PatchName(int msb, int lsb, int p) const {
  // 121/0 is the bank GM2Rules also uses for a track without bank numbers, so an unknown variation
  // ends at the same basic sound.
  return BankSearch(GM2SoundsetPatches, msb, lsb, p, 121, 0);
}
QString TPatchTables::GetYamahaXGPatchName(int msb, int lsb, int p) const {
  return BankSearch(XGSoundsetPatches, msb, lsb, p, 0, 0);
}
QString TPatchTables::GetRolandSCVAPatchName(int msb, int lsb, int p) const {
  return BankSearch(RolandSCVAPatches(), msb, lsb, p, 0, 1);
}
QString TPatchTables::GetRolandSCVADrumName(int msb, int, int p) const {
  // The MSB picks the kit table and any value outside 1..3 means map 4, including the 0 passed for
  // a track without a bank. MSB 2 reads DrumKitTables()[1].
  const int map = (msb >= 1 && msb <= 3) ? msb : 4;
  return KitSearch(DrumKitTables()[map - 1], p);
}
QString TPatchTables::GetRolandSCD70DrumName(int msb, int lsb, int p) const {
  return GetRolandSCVADrumName(msb, lsb, p);
}
QString TPatchTables::GetRolandSC880DrumName(int msb, int, int p) const {
  const int map = (msb == 1 || msb == 2) ? msb : 3;
  return KitSearch(DrumKitTables()[map - 1], p);
}
QString TPatchTables::GetRolandSC88DrumName(int msb, int, int p) const {
  return KitSearch(DrumKitTables()[msb == 1 ? 0 : 1], p);
}
QString TPatchTables::GetRolandSC88PatchName(int msb, int lsb, int p) const {
  return BankSearch(RolandSC88Patches, msb, lsb, p, 0, 0);
}
QString TPatchTables::GetRolandSC880PatchName(int msb, int lsb, int p) const {
  return BankSearch(RolandSC880Patches, msb, lsb, p, 0, 0);
}
QString TPatchTables::GetRolandSCD70PatchName(int msb, int lsb, int p) const {
  return BankSearch(RolandSCD70Patches, msb, lsb, p, 0, 0);
}

// ---- Ketron and Korg ----
QString TPatchTables::GetKetronSD1000PatchName(int msb, int lsb, int p) const {
  return BankSearch(KetronSD1000Patches, msb, lsb, p, 0, 0);
}
QString TPatchTables::GetKetronSD1000DrumName(int, int, int p) const { return KitSearch(KetronSD1000Drums, p); }
QString TPatchTables::GetKorgPa2XPatchName(int msb, int lsb, int p) const {
  if (lsb == 64) return Usersound(p + 1);
  if (lsb == 65) return Usersound(p + 129);
  return BankSearch(KorgPa2XPatches, msb, lsb, p, 121, 0);
}
QString TPatchTables::GetKorgPa2XDrumName(int, int, int p) const { return KitSearch(KorgPa2XDrums, p); }
QString TPatchTables::GetKorgPa3XMusikantPatchName(int msb, int lsb, int p) const {
  // Four user banks of 128 sounds follow each other: LSB 66 and program 5 give 5 + 1 + 128 x 2 =
  // 262.
  if (lsb >= 64 && lsb <= 67) return Usersound(p + 1 + 128 * (lsb - 64));
  return BankSearch(KorgPa3XMusikantPatches, msb, lsb, p, 121, 0);
}
QString TPatchTables::GetKorgPa3XMusikantDrumName(int, int, int p) const {
  return KitSearch(KorgPa3XMusikantDrums, p);
}
QString TPatchTables::GetKorgPa900MusikantPatchName(int msb, int lsb, int p) const {
  // User banks have a table of their own and no fallback bank. A miss returns "-", which
  // EditorTrackPatchName replaces by the GM name.
  if (lsb >= 64 && lsb <= 67) {
    const TPatch* hit = Exact(KorgPa900MusikantUser, msb, lsb, p);
    return hit ? hit->Name : QStringLiteral("-");
  }
  return BankSearch(KorgPa900MusikantPatches, msb, lsb, p, 121, 0);
}
QString TPatchTables::GetKorgPa900MusikantDrumName(int, int, int p) const {
  return KitSearch(KorgPa900MusikantDrums, p);
}

// ---- Yamaha Motif ----
namespace {
QString MotifPatch(const TPatchTables& t, const TPatchList& presets, const TPatchList& user, int msb, int lsb,
                   int p) {
  // Only MSB 63 leads to the instrument's own sounds: LSB 0 to 7 are searched in the presets under
  // their real bank, LSB 8 to 10 in the user list, whose entries are sought under bank 0/0. Every
  // miss becomes a GM name with the prefix "GM ", so the "-" handling of the callers does not come
  // into play.
  if (msb == 63) {
    const TPatch* hit = nullptr;
    if (lsb >= 0 && lsb <= 7) hit = Exact(presets, msb, lsb, p);
    else if (lsb >= 8 && lsb <= 10) hit = Exact(user, 0, 0, p);
    if (hit) return hit->Name;
  }
  return QStringLiteral("GM ") + t.GetGMPatchName(p);
}
QString MotifDrum(const TPatchList& presets, const TPatchList& user, int msb, int lsb, int p) {
  // Preset and user kits each have one bank. KitSearch answers an unknown program with the first
  // kit, so "Stereo GM" appears only for other banks.
  if (msb == 63 && lsb == 32) return KitSearch(presets, p);
  if (msb == 63 && lsb == 40) return KitSearch(user, p);
  return QStringLiteral("Stereo GM");
}
}  // namespace

QString TPatchTables::GetYamahaMotifESPatchName(int msb, int lsb, int p) const {
  return MotifPatch(*this, YamahaMotifESPatches, YamahaMotifESUserPatches, msb, lsb, p);
}
QString TPatchTables::GetYamahaMotifXSPatchName(int msb, int lsb, int p) const {
  return MotifPatch(*this, YamahaMotifXSPatches, YamahaMotifXSUserPatches, msb, lsb, p);
}
QString TPatchTables::GetYamahaMotifESDrumName(int msb, int lsb, int p) const {
  return MotifDrum(YamahaMotifESDrums, YamahaMotifESUserDrums, msb, lsb, p);
}
QString TPatchTables::GetYamahaMotifXSDrumName(int msb, int lsb, int p) const {
  return MotifDrum(YamahaMotifXSDrums, YamahaMotifXSUserDrums, msb, lsb, p);
}

// ---- Yamaha PSR and Tyros ----
QString TPatchTables::ArrangerPatch(int model, int msb, int lsb, int p) const {
  return BankSearch(YamahaArrangerPatches[model], msb, lsb, p, 0, 0);
}
QString TPatchTables::ArrangerDrum(int model, int msb, int, int p) const {
  // The special banks are tested before the model's own kits. MSB 62 is numbered from 1, so
  // program 0 is "Custom Drum 1"; MSB 120 uses one GM list shared by all models.
  if (msb == 62) return QStringLiteral("Custom Drum %1").arg(p + 1);
  if (msb == 120) return KitSearch(YamahaTyrosGMDrums, p);
  if (msb == 126) return KitSearch(YamahaArrangerSFX[model], p);
  return KitSearch(YamahaArrangerDrums[model], p);
}

// Defines the patch and the drum lookup of one model. As separate methods they can be stored in
// kEditorInstruments as member pointers, which could not carry a model index themselves.
#define TVP_ARRANGER(Model, Index)                                                         \
  QString TPatchTables::GetYamaha##Model##PatchName(int msb, int lsb, int p) const {       \
    return ArrangerPatch(Index, msb, lsb, p);                                              \
  }                                                                                        \
  QString TPatchTables::GetYamaha##Model##DrumName(int msb, int lsb, int p) const {        \
    return ArrangerDrum(Index, msb, lsb, p);                                               \
  }
// The numbers are positions in YamahaArrangerPatches, YamahaArrangerDrums and YamahaArrangerSFX,
// so they must follow the order in which those arrays are filled.
TVP_ARRANGER(PSRS900, 0)
TVP_ARRANGER(PSRS910, 1)
TVP_ARRANGER(PSRS950, 2)
TVP_ARRANGER(Tyros1, 3)
TVP_ARRANGER(Tyros2, 4)
TVP_ARRANGER(Tyros3, 5)
TVP_ARRANGER(Tyros4, 6)
TVP_ARRANGER(Tyros5, 7)
#undef TVP_ARRANGER

// ---- Choosing the lookup for a track ----
namespace {

using TBankLookup = QString (TPatchTables::*)(int, int, int) const;

QString NoProgramChange(bool german) {
  return german ? QStringLiteral("kein Programmwechsel") : QStringLiteral("no program change");
}

// A negative number stands for a controller that is not set. One number alone does not count, so a
// track with MSB 5 and no LSB is handled as if it had no bank.
bool BankSet(const TPatchTrack& t) { return t.Ctrl00 >= 0 && t.Ctrl32 >= 0; }

// Channels count from 0, so 9 is the MIDI drum channel 10. It gets a kit whatever the bank says,
// and with both bank numbers set, MSB 120 gives a kit on any other channel too.
QString GM2Rules(const TPatchTables& tables, const TPatchTrack& t) {
  if (BankSet(t)) {
    if (t.Channel == 9 || t.Ctrl00 == 120) return tables.GetGM2DrumName(t.Patch);
    return tables.GetGM2PatchName(t.Ctrl00, t.Ctrl32, t.Patch);
  }
  if (t.Channel == 9) return tables.GetGM2DrumName(t.Patch);
  return tables.GetGM2PatchName(121, 0, t.Patch);
}

// Here the bank outranks the channel: with bank numbers present, channel 9 shows a kit only for
// MSB 127 and is otherwise searched as a voice. MSB 127 on another channel also goes to the voice
// search. Without a bank the channel decides.
QString XGRules(const TPatchTables& tables, const TPatchTrack& t) {
  if (BankSet(t)) {
    if (t.Channel == 9 && t.Ctrl00 == 127) return tables.GetYamahaXGDrumName(t.Patch);
    return tables.GetYamahaXGPatchName(t.Ctrl00, t.Ctrl32, t.Patch);
  }
  if (t.Channel == 9) return tables.GetYamahaXGDrumName(t.Patch);
  return tables.GetYamahaXGPatchName(0, 0, t.Patch);
}

// Which bank MSBs select the drum lookup besides the drum channel.
enum class TDrumBanks { Roland, Motif, Arranger };

bool DrumBank(TDrumBanks kind, int msb) {
  switch (kind) {
    case TDrumBanks::Roland: return msb == 120;
    case TDrumBanks::Motif: return msb == 120 || msb == 127;
    case TDrumBanks::Arranger: return msb == 62 || msb == 120 || msb == 126 || msb == 127;
  }
  return false;
}

// Decides between the two member pointers of one instrument and calls the chosen one on tables. A
// track without a bank is looked up as bank 0/0, and then only channel 9 means drums.
QString BankAwareRules(const TPatchTables& tables, const TPatchTrack& t, TBankLookup patch, TBankLookup drum,
                       TDrumBanks kind) {
  if (!BankSet(t)) return (tables.*(t.Channel == 9 ? drum : patch))(0, 0, t.Patch);
  const bool drums = t.Channel == 9 || DrumBank(kind, t.Ctrl00);
  return (tables.*(drums ? drum : patch))(t.Ctrl00, t.Ctrl32, t.Patch);
}

QString GMFallback(const TPatchTables& tables, const TPatchTrack& t) {
  return t.Channel == 9 ? tables.GetGMDrumName(t.Patch) : tables.GetGMPatchName(t.Patch);
}

struct TInstrumentLookup {
  const char* Instrument;
  TBankLookup Patch;
  TBankLookup Drum;
  TDrumBanks Kind;
  bool Extended;  // only while the extended tables are switched on
};

// Instrument must equal the instrument setting letter for letter, as it is compared whole. Several
// rows share one pair of lookups, so changing such a lookup affects every row that names it. The
// last three rows work without the extended tables.
const TInstrumentLookup kEditorInstruments[] = {
    {"Ketron MIDJPRO", &TPatchTables::GetKetronSD1000PatchName, &TPatchTables::GetKetronSD1000DrumName,
     TDrumBanks::Roland, true},
    {"Ketron SD1000", &TPatchTables::GetKetronSD1000PatchName, &TPatchTables::GetKetronSD1000DrumName,
     TDrumBanks::Roland, true},
    {"Korg Pa2Xpro", &TPatchTables::GetKorgPa2XPatchName, &TPatchTables::GetKorgPa2XDrumName, TDrumBanks::Roland,
     true},
    {"Korg Pa3X Musikant", &TPatchTables::GetKorgPa3XMusikantPatchName, &TPatchTables::GetKorgPa3XMusikantDrumName,
     TDrumBanks::Roland, true},
    {"Korg Pa900 (Musikant)", &TPatchTables::GetKorgPa900MusikantPatchName,
     &TPatchTables::GetKorgPa900MusikantDrumName, TDrumBanks::Roland, true},
    {"Roland SC-88", &TPatchTables::GetRolandSC88PatchName, &TPatchTables::GetRolandSC88DrumName,
     TDrumBanks::Roland, true},
    {"Roland SC-88Pro", &TPatchTables::GetRolandSC880PatchName, &TPatchTables::GetRolandSC880DrumName,
     TDrumBanks::Roland, true},
    {"Roland SC-880", &TPatchTables::GetRolandSC880PatchName, &TPatchTables::GetRolandSC880DrumName,
     TDrumBanks::Roland, true},
    {"Roland SC-8820", &TPatchTables::GetRolandSCD70PatchName, &TPatchTables::GetRolandSCD70DrumName,
     TDrumBanks::Roland, true},
    {"Roland SC-8850", &TPatchTables::GetRolandSCD70PatchName, &TPatchTables::GetRolandSCD70DrumName,
     TDrumBanks::Roland, true},
    {"Roland SC-D70", &TPatchTables::GetRolandSCD70PatchName, &TPatchTables::GetRolandSCD70DrumName,
     TDrumBanks::Roland, true},
    {"Yamaha Motif XF", &TPatchTables::GetYamahaMotifXSPatchName, &TPatchTables::GetYamahaMotifXSDrumName,
     TDrumBanks::Motif, true},
    {"Yamaha Motif-Rack XS", &TPatchTables::GetYamahaMotifXSPatchName, &TPatchTables::GetYamahaMotifXSDrumName,
     TDrumBanks::Motif, true},
    {"Yamaha Motif-Rack ES", &TPatchTables::GetYamahaMotifESPatchName, &TPatchTables::GetYamahaMotifESDrumName,
     TDrumBanks::Motif, true},
    {"Yamaha PSR-S900", &TPatchTables::GetYamahaPSRS900PatchName, &TPatchTables::GetYamahaPSRS900DrumName,
     TDrumBanks::Arranger, true},
    {"Yamaha PSR-S910", &TPatchTables::GetYamahaPSRS910PatchName, &TPatchTables::GetYamahaPSRS910DrumName,
     TDrumBanks::Arranger, true},
    {"Yamaha PSR-S950", &TPatchTables::GetYamahaPSRS950PatchName, &TPatchTables::GetYamahaPSRS950DrumName,
     TDrumBanks::Arranger, true},
    {"Yamaha Tyros", &TPatchTables::GetYamahaTyros1PatchName, &TPatchTables::GetYamahaTyros1DrumName,
     TDrumBanks::Arranger, true},
    {"Yamaha Tyros 2", &TPatchTables::GetYamahaTyros2PatchName, &TPatchTables::GetYamahaTyros2DrumName,
     TDrumBanks::Arranger, true},
    {"Yamaha Tyros 3", &TPatchTables::GetYamahaTyros3PatchName, &TPatchTables::GetYamahaTyros3DrumName,
     TDrumBanks::Arranger, false},
    {"Yamaha Tyros 4", &TPatchTables::GetYamahaTyros4PatchName, &TPatchTables::GetYamahaTyros4DrumName,
     TDrumBanks::Arranger, false},
    {"Yamaha Tyros 5", &TPatchTables::GetYamahaTyros5PatchName, &TPatchTables::GetYamahaTyros5DrumName,
     TDrumBanks::Arranger, false},
};

}  // namespace

// The order of the checks matters: a track without a program gets the notice whatever its output,
// and a route outside 1..9 has no instrument, so GM2 rules apply.
QString SongTrackPatchName(const TPatchTables& tables, const TPatchTrack& track, int route,
                           const QString& instrument, bool germanLanguage) {
  if (track.Patch < 0) return NoProgramChange(germanLanguage);
  if (route < 1 || route > 9) return GM2Rules(tables, track);
  // "-" stands for both an unknown instrument and a failed lookup, so one test at the end sends
  // both to the GM names.
  QString result = QStringLiteral("-");
  const bool drums = track.Channel == 9;
  if (instrument == QLatin1String("Vudovo Synth"))
    result = drums ? tables.GetVudovoDrumName(track.Patch) : tables.GetVudovoPatchName(track.Patch);
  else if (instrument == QLatin1String("GM Soundset"))
    result = drums ? tables.GetGMDrumName(track.Patch) : tables.GetGMPatchName(track.Patch);
  else if (instrument == QLatin1String("GM2 Soundset"))
    result = GM2Rules(tables, track);
  else if (instrument == QLatin1String("Roland SC-VA (VSTi)"))
    result = BankAwareRules(tables, track, &TPatchTables::GetRolandSCVAPatchName,
                            &TPatchTables::GetRolandSCVADrumName, TDrumBanks::Roland);
  else if (instrument == QLatin1String("Yamaha XG Soundset"))
    result = XGRules(tables, track);
  if (result == QLatin1String("-")) result = GMFallback(tables, track);
  return result;
}

QString EditorTrackPatchName(const TPatchTables& tables, const TPatchTrack& track, int outIdx,
                             const QString& instrument, bool extendedPatches, bool germanLanguage) {
  if (track.Patch < 0) return NoProgramChange(germanLanguage);
  if (outIdx == 0) return GM2Rules(tables, track);
  QString result = QStringLiteral("-");
  if (instrument == QLatin1String("GM Soundset")) {
    result = GMFallback(tables, track);
  } else if (instrument == QLatin1String("GM2 Soundset")) {
    result = GM2Rules(tables, track);
  } else if (instrument == QLatin1String("Yamaha XG Soundset")) {
    result = XGRules(tables, track);
  } else {
    for (const TInstrumentLookup& entry : kEditorInstruments) {
      if (instrument != QLatin1String(entry.Instrument)) continue;
      // A row that needs the extended tables while they are off leaves "-", and the loop still
      // stops, so the track gets its GM name.
      if (!entry.Extended || extendedPatches)
        result = BankAwareRules(tables, track, entry.Patch, entry.Drum, entry.Kind);
      break;
    }
  }
  if (result == QLatin1String("-")) result = GMFallback(tables, track);
  return result;
}

const TPatchTables& CurrentPatchTables() {
  // The tables of PatchesForm win as soon as it exists. The static copy is made on the first call
  // without it and has only what FillTables fills. The reference into the form must not be kept
  // beyond the form's life.
  if (PatchesForm) return *PatchesForm;
  static const TPatchTables standalone = [] {
    TPatchTables tables;
    tables.FillTables();
    return tables;
  }();
  return standalone;
}

}  // namespace tvp

QString TMainForm::PatchName(int TrackIndex) {
  if (TrackIndex < 0 || TrackIndex >= static_cast<int>(MidiTrack.size()))
    return GermanLanguage ? QStringLiteral("kein Programmwechsel") : QStringLiteral("no program change");
  const TMyTrack& track = MidiTrack[TrackIndex];
  tvp::TPatchTrack t;
  t.Patch = track.TrkPatchNumber;
  t.Ctrl00 = track.TrkCtrl00;
  t.Ctrl32 = track.TrkCtrl32;
  t.Channel = track.TrkMidiChannel;
  // The first set output wins: with outputs 3 and 5 on, route is 3 and the instrument comes from
  // MidiRouting[2]. No output leaves 0, which SongTrackPatchName answers by GM2 rules without
  // reading the empty instrument.
  int route = 0;
  for (int r = 1; r <= 9 && route == 0; ++r)
    if (track.TrkOutput[r]) route = r;
  const QString instrument = route > 0 ? MidiRouting[route - 1].Instrument : QString();
  return tvp::SongTrackPatchName(tvp::CurrentPatchTables(), t, route, instrument, GermanLanguage);
}
