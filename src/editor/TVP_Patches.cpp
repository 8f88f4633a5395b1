// The patch-name tables window and the source lists its tables are filled from
// (General MIDI short names, drum-kit lists, GM2 and XG voice lists).
#include "editor/TVP_Patches.h"

// Builds the text lines from which patch-name tables are filled, and runs that filling while the
// dialog is being constructed. One array of short names feeds the General MIDI list directly and,
// with blanks and dots removed, the GM2 and XG voice lists. Drum kits are written out literally.
// Each list function builds its list on the first call, keeps it in a function-local static and
// hands out a reference to that same list afterwards.
TPatchesForm* PatchesForm = nullptr;

// Clears the global only when it points at this instance, so destroying another form leaves it
// intact. Deletion by the Qt parent passes through here too.
TPatchesForm::~TPatchesForm() {
  if (PatchesForm == this) PatchesForm = nullptr;
}

// Does not assign PatchesForm itself; the tables are filled before the constructor returns.
TPatchesForm::TPatchesForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("PatchesForm"));
  FormCreate();
}

void TPatchesForm::FormCreate() { FillTables(); }

namespace tvp {

namespace {

// The position is the zero-based program number, so entries must keep their order. Except for
// program 0, whose voice names are set separately, editing an entry also changes the GM2 and XG
// names derived from it.
const char* const kGMShortNames[128] = {
    "Piano 1",      "Piano 2",      "Piano 3",      "Honky-tonk",   "E.Piano 1",    "E.Piano 2",
    "Harpsichord",  "Clav.",        "Celesta",      "Glockenspiel", "Music Box",    "Vibraphone",
    "Marimba",      "Xylophone",    "Tubular-bell", "Santur",       "Organ 1",      "Organ 2",
    "Organ 3",      "Church Org.1", "Reed Organ",   "Accordion Fr", "Harmonica",    "Bandoneon",
    "Nylon-str.Gt", "Steel-str.Gt", "Jazz Gt.",     "Clean Gt.",    "Muted Gt.",    "Overdrive Gt",
    "DistortionGt", "Gt.Harmonics", "Acoustic Bs.", "Fingered Bs.", "Picked Bs.",   "Fretless Bs.",
    "Slap Bass 1",  "Slap Bass 2",  "Synth Bass 1", "Synth Bass 2", "Violin",       "Viola",
    "Cello",        "Contrabass",   "Tremolo Str",  "PizzicatoStr", "Harp",         "Timpani",
    "Strings",      "Slow Strings", "Syn.Strings1", "Syn.Strings2", "Choir Aahs",   "Voice Oohs",
    "SynVox",       "OrchestraHit", "Trumpet",      "Trombone",     "Tuba",         "MutedTrumpet",
    "French Horn",  "Brass 1",      "Synth Brass1", "Synth Brass2", "Soprano Sax",  "Alto Sax",
    "Tenor Sax",    "Baritone Sax", "Oboe",         "English Horn", "Bassoon",      "Clarinet",
    "Piccolo",      "Flute",        "Recorder",     "Pan Flute",    "Bottle Blow",  "Shakuhachi",
    "Whistle",      "Ocarina",      "Square Wave",  "Saw Wave",     "Syn.Calliope", "Chiffer Lead",
    "Charang",      "Solo Vox",     "5th Saw Wave", "Bass & Lead",  "Fantasia",     "Warm Pad",
    "Polysynth",    "Space Voice",  "Bowed Glass",  "Metal Pad",    "Halo Pad",     "Sweep Pad",
    "Ice Rain",     "Soundtrack",   "Crystal",      "Atmosphere",   "Brightness",   "Goblin",
    "Echo Drops",   "Star Theme",   "Sitar",        "Banjo",        "Shamisen",     "Koto",
    "Kalimba",      "Bagpipe",      "Fiddle",       "Shanai",       "Tinkle Bell",  "Agogo",
    "Steel Drums",  "Woodblock",    "Taiko",        "Melo. Tom 1",  "Synth Drum",   "Reverse Cym.",
    "Gt.FretNoise", "Breath Noise", "Seashore",     "Bird",         "Telephone 1",  "Helicopter",
    "Applause",     "Gun Shot",
};

QStringList Lines(std::initializer_list<const char*> items) {
  QStringList out;
  for (const char* s : items) out << QString::fromUtf8(s);
  return out;
}

// A voice name without blanks and dots, as the voice lists spell them.
QString Compact(const char* name) {
  QString s = QString::fromLatin1(name);
  s.remove(QLatin1Char(' '));
  s.remove(QLatin1Char('.'));
  return s;
}

// The two-string arg call fills %1 and %2 in one pass; each number then takes the lowest marker
// left. A name containing a marker such as %1 would therefore swallow a number. Tabs separate the
// fields, so names may contain blanks.
QString VoiceLine(const QString& category, const QString& name, int msb, int lsb, int program) {
  return QStringLiteral("%1\t%2\t%3\t%4\t%5").arg(category, name).arg(msb).arg(lsb).arg(program);
}

}  // namespace

const QStringList& GMSoundsetPatchSourceLines() {
  static const QStringList lines = [] {
    QStringList out;
    for (const char* s : kGMShortNames) out << QString::fromLatin1(s);
    return out;
  }();
  return lines;
}

const QStringList& GMSoundsetDrumsSourceLines() {
  static const QStringList lines = Lines({"0 Standard", "8 Room", "16 Powe", "24 Electronic", "25 TR-808",
                                          "32 Jazz", "40 Brush", "48 Orchestra", "56 SFX"});
  return lines;
}

const QStringList& GM2SoundsetDrumsSourceLines() {
  static const QStringList lines = Lines({"0 Standard", "8 Room", "16 Power", "24 Electronic", "25 TR-808",
                                          "32 Jazz", "40 Brush", "48 Orchestra", "56 SFX"});
  return lines;
}

const QStringList& XGSoundsetDrumsSourceLines() {
  // Program numbers have gaps, so the leading number identifies the kit, not the line's position:
  // the third line is program 4.
  static const QStringList lines = Lines(
      {"0 Standard Kit 1 (Live!)", "1 Standard Kit 2 (Live!)", "4 Hit Kit", "8 Room Kit", "16 Rock Kit",
       "24 Electro Kit", "25 Analog Kit", "27 Dance Kit", "32 Jazz Kit", "40 Brush Kit", "48 Symphony Kit",
       "56 HipHop Kit", "57 Break Kit", "58 AnalogT8 Kit", "59 AnalogT9 Kit", "86 Studio Kit (Live!)",
       "87 Power Kit 1 (Live!)", "88 Power Kit 2 (Live!)", "89 Acoustic Kit (Live!)", "90 Rock Kit (Live!)"});
  return lines;
}

// 256 GM2 voices, bank MSB 121: the 128 capital voices on LSB 0, one variation
// on LSB 1 for programs 0..118, and the sound effects of program 127 on LSB 1..9.
const QStringList& GM2SoundsetPatchSourceLines() {
  static const QStringList lines = [] {
    static const char* const kCategories[16] = {"Piano",    "ChromPerc", "Organ",     "Guitar",
                                                "Bass",     "Strings",   "Ensemble",  "Brass",
                                                "Reed",     "Pipe",      "SynthLead", "SynthPad",
                                                "SynthFX",  "Ethnic",    "Percussive", "SoundEffect"};
    QStringList out;
    for (int p = 0; p < 128; ++p) {
      // Sixteen groups of eight programs cover 0..127 exactly; program 24 gives index 3, Guitar.
      const QString category = QString::fromLatin1(kCategories[p / 8]);
      const QString base = p == 0 ? QStringLiteral("GrandPiano") : Compact(kGMShortNames[p]);
      out << VoiceLine(category, base + QStringLiteral(" (GM2)"), 121, 0, p);
      // The bound gives 119 variations, which with 128 capital voices and 9 effects makes 256.
      // Program 118 still gets "SynthDrumW (GM2)"; 119 does not.
      if (p <= 118) out << VoiceLine(category, base + QStringLiteral("W (GM2)"), 121, 1, p);
      if (p == 127)
        for (int lsb = 1; lsb <= 9; ++lsb)
          out << VoiceLine(category, base + QStringLiteral(" %1 (GM2)").arg(lsb + 1), 121, lsb, p);
    }
    return out;
  }();
  return lines;
}

// 400 XG voices, bank MSB 0: the 128 voices on LSB 0 and 272 variations with
// LSBs from 1 to 98 (program 0 begins with MellowGrPno on LSB 18).
const QStringList& XGSoundsetPatchSourceLines() {
  static const QStringList lines = [] {
    static const char* const kCategories[14] = {"Piano",   "Chromatic", "Organ",    "Guitar",   "Bass",
                                                "Strings", "Ensemble",  "Brass",    "Reed",     "Pipe",
                                                "SynthLead", "SynthPad", "SynthEffects", "Ethnic"};
    static const int kLsbs[3] = {18, 40, 98};
    QStringList out;
    for (int p = 0; p < 128; ++p) {
      // Only 14 categories exist, so programs 112..127, with quotients 14 and 15, are clamped to
      // the last one, Ethnic. Without the clamp the index would run past the array.
      const QString category = QString::fromLatin1(kCategories[std::min(p / 8, 13)]);
      const QString base = p == 0 ? QStringLiteral("GrandPno") : Compact(kGMShortNames[p]);
      out << VoiceLine(category, base + QStringLiteral(" (XG)"), 0, 0, p);
      // 16 programs with three variations and 112 with two give 48 + 224 = 272.
      const int variations = p < 16 ? 3 : 2;
      for (int v = 0; v < variations; ++v) {
        // From program 16 on, the first LSB falls in 1..17 and the second in 40..97, so the two
        // never collide with each other or with LSB 0. Program 16 gets 17 and 56; program 127 gets
        // 9 and 51.
        const int lsb = p < 16 ? kLsbs[v] : (v == 0 ? 1 + p % 17 : 40 + p % 58);
        // The LSB is appended without a separator: program 4, "EPiano1", becomes "EPiano118" on
        // LSB 18. The literal is formatted before the concatenation, so the base name is not
        // scanned for markers.
        const QString name = (p == 0 && lsb == 18) ? QStringLiteral("MellowGrPno")
                                                   : base + QStringLiteral("%1").arg(lsb);
        out << VoiceLine(category, name + QStringLiteral(" (XG)"), 0, lsb, p);
      }
    }
    return out;
  }();
  return lines;
}

}  // namespace tvp
