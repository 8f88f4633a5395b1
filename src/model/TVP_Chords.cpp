// Chord-name tables, generated from roots and chord types, and the line tests.
#include "model/TVP_Chords.h"

#include <QHash>
#include <array>

#include "model/TVP_SideFiles.h"

namespace tvp::model {
namespace {

// The chord types written on the root C, in index order; type 0 is the major chord.
constexpr std::array<const char16_t*, kChordTypes> kTypesOnC = {
    u"C", u"C+", u"C+5", u"C+5/7", u"C+5(7)", u"C+7", u"C+9", u"C-", u"C-5", u"C-5/7", u"C-5(7)", u"C-7",
    u"C-9", u"C\u00B0", u"C\u00B07", u"C\u00B0j7", u"C13", u"C1+2+5", u"C1+5", u"C1+8", u"C2", u"C4", u"C47",
    u"C4/7", u"C4(7)", u"C5", u"C5+", u"C5-", u"C(b5)", u"C6", u"C69", u"C6/9", u"C6(9)", u"C7", u"C79",
    u"C7(9)", u"C7/9", u"C7/9/#11", u"C7/9/13", u"C7/9/b13", u"C7/b9", u"C7(b9)", u"C7/b9/#11", u"C7/b9/13",
    u"C7/b9/b13", u"C7/#9", u"C7(#9)", u"C7/#9/#11", u"C7/#9/b13", u"C7#11", u"C7(#11)", u"C7/#11", u"C7/13",
    u"C7(13)", u"C7/13/sus4", u"C7/b13", u"C7(b13)", u"C7\u00B0", u"C7+", u"C7+5", u"C7b5", u"C7(b5)",
    u"C7aug", u"C7sus4", u"C7/sus4", u"C9", u"C9+", u"C9-", u"C0", u"C07", u"Cadd9", u"Caug", u"Caug7",
    u"Cdim", u"Cdim7", u"Cj", u"Cj7", u"Cj9", u"Cm", u"Cm-5", u"Cm5-7", u"Cm6", u"Cm6/9", u"Cm6(9)", u"Cm7",
    u"Cm7+", u"Cm7-5", u"Cm7b5", u"Cm7(b5)", u"Cm7/b5", u"Cm7/9", u"Cm7(9)", u"Cm7/9/11", u"Cm7/11",
    u"Cm7_11", u"Cm7(11)", u"Cm9", u"Cm(9)", u"Cm_add9", u"Cm_add11", u"Cm_maj7", u"Cm_maj7/9", u"CmM7",
    u"CmM7b5", u"CmM7(b5)", u"CmM7_9", u"CmM7(9)", u"Cmsus4", u"Cmaj", u"Cmaj7", u"Cmaj7/9", u"Cmaj7(9)",
    u"Cmaj7/9/13", u"Cmaj7/#5", u"Cmaj7/#11", u"Cmaj7/13", u"Cmaj7(13)", u"Cmaj7+5", u"Cmaj7+11", u"Cmaj9",
    u"Cmj7", u"Cmj9", u"Csus2", u"Csus4", u"CM", u"CM6", u"CM6(9)", u"CM7", u"CM7b5", u"CM7/9", u"CM7(9)",
    u"CM7#11", u"CM7(#11)", u"CM7aug", u"CM9", u"CM(9)"};

using TRoots = std::array<const char*, 12>;
// The position in a row is the semitone above C, so both rows must keep the same order.
constexpr TRoots kFlatRoots = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
constexpr TRoots kSharpRoots = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
// German spelling puts B at semitone 10 and H at 11, in the sharp row too, so "B" has a different
// index here than in the international rows.
constexpr TRoots kGermanFlatRoots = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "B", "H"};
constexpr TRoots kGermanSharpRoots = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "B", "H"};

// The flat half comes first, then the sharp half; within a half, twelve roots follow one another
// for each chord type. "D+" is type 1 on root 2, so its flat-half index is 1 * 12 + 2 = 14.
std::vector<QString> BuildTable(const TRoots& flats, const TRoots& sharps) {
  std::vector<QString> table(kChordTableSize);
  for (int s = 0; s < 2; ++s)
    for (int t = 0; t < kChordTypes; ++t) {
      // Dropping the leading C leaves the suffix, which is empty for type 0, so major chords are
      // bare root names.
      const QString suffix = QString::fromUtf16(kTypesOnC[t]).mid(1);
      for (int r = 0; r < 12; ++r)
        table[s * kChordHalf + t * 12 + r] = QLatin1String((s == 0 ? flats : sharps)[r]) + suffix;
    }
  return table;
}

// Name -> index of its first entry, so a lookup finds what a search in index order finds.
QHash<QString, int> FirstIndexes(const std::vector<QString>& table) {
  QHash<QString, int> index;
  // Natural roots appear in both halves, so "G7" occurs twice; without the test the later insert
  // would replace the flat-half index.
  for (int i = 0; i < static_cast<int>(table.size()); ++i)
    if (!index.contains(table[i])) index.insert(table[i], i);
  return index;
}

// Both indexes are built on the first call, whichever flag is passed, and then kept for the rest
// of the run.
const QHash<QString, int>& IndexOf(bool german) {
  static const QHash<QString, int> international = FirstIndexes(ChordNames());
  static const QHash<QString, int> germanIndex = FirstIndexes(GermanChordNames());
  return german ? germanIndex : international;
}

bool IsNeutralToken(const QString& word) {
  return word == QLatin1String("/") || word == QLatin1String("-") || word == QLatin1String("cc");
}

// An empty text must not get through: every string contains the empty string, so IsChordLineText
// would accept every line that is not blank.
QStringList NonEmpty(const QStringList& words) {
  QStringList out;
  for (const QString& w : words)
    if (!w.isEmpty()) out.append(w);
  return out;
}

// Letters outside A-Z keep their case, so an info text with an umlaut matches only when the umlaut
// has the same case.
QString AsciiLower(QString text) {
  for (QChar& c : text)
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 32);
  return text;
}

}  // namespace

const std::vector<QString>& ChordNames() {
  static const std::vector<QString> table = BuildTable(kFlatRoots, kSharpRoots);
  return table;
}

const std::vector<QString>& GermanChordNames() {
  static const std::vector<QString> table = BuildTable(kGermanFlatRoots, kGermanSharpRoots);
  return table;
}

// An empty text counts as blank; a tab does not.
bool IsBlankLine(const QString& text) {
  for (QChar c : text)
    if (c != QLatin1Char(' ')) return false;
  return true;
}

// Colons are skipped between words but stay inside one unless "||" follows: "C:||" yields "C",
// while "C:7" stays whole. Start is the column in the line, so "|: C G" yields C at 3 and G at 5.
std::vector<TChordWord> SplitChordWords(const QString& line) {
  // Padding at the end leaves the start columns unchanged and gives the two-character look-ahead
  // room after a colon that ends the line.
  const QString s = line + QStringLiteral("    ");
  const int n = s.size();
  const auto separator = [](QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char(':') || c == QLatin1Char('|');
  };
  std::vector<TChordWord> words;
  int i = 0;
  while (i < n) {
    if (separator(s[i])) {
      ++i;
      continue;
    }
    const int start = i;
    while (i < n && s[i] != QLatin1Char(' ') && s[i] != QLatin1Char('|') &&
           !(s[i] == QLatin1Char(':') && i + 2 < n && s[i + 1] == QLatin1Char('|') && s[i + 2] == QLatin1Char('|')))
      ++i;
    words.push_back({start, s.mid(start, i - start)});
  }
  return words;
}

TChordRules::TChordRules(bool germanChords, const QStringList& chordTexts, const QStringList& infoTexts)
    : german_(germanChords),
      table_(germanChords ? &GermanChordNames() : &ChordNames()),
      chordTexts_(NonEmpty(chordTexts)) {
  for (const QString& w : NonEmpty(infoTexts)) infoTextsLower_.append(AsciiLower(w));
}

// The match is exact, including case. Not found has to be -1, because 0 is the index of "C".
int TChordRules::FindChord(const QString& name) const { return IndexOf(german_).value(name, -1); }

bool TChordRules::ChordExists(const QString& chord) const {
  if (chord == QLatin1String("/") || chord == QLatin1String("-")) return true;
  // The split is at the first slash, and the part before it must be a table name by itself, so
  // "/G" fails on its empty head.
  const int p = chord.indexOf(QLatin1Char('/'));
  if (p < 0) return FindChord(chord) >= 0;
  const QString head = chord.left(p);
  const QString bass = chord.mid(p + 1);
  if (FindChord(head) < 0) return false;
  if (FindChord(bass) >= 0) return true;
  // A tension after the slash is no chord name, so it is tried on the head's first letter: "C7/9"
  // has the bass "9", which becomes "C9" and is found.
  return FindChord(head.left(1) + bass) >= 0;
}

// Returns 1 for a chord, 0 for a word that is allowed but not counted, and -1 for one that
// disqualifies its line. Chord texts are tested before the table, so a text that is also a chord
// name scores 0.
int TChordRules::ExtChordExists(const QString& chord) const {
  if (IsNeutralToken(chord)) return 0;
  if (chord.contains(QLatin1Char('/'))) return ChordExists(chord) ? 1 : -1;
  if (chordTexts_.contains(chord)) return 0;
  return FindChord(chord) >= 0 ? 1 : -1;
}

// One unknown word rejects the line. A line of bar signs alone, such as "| |", has no words to
// fail and passes.
bool TChordRules::IsChordLine(const QString& text) const {
  if (IsBlankLine(text)) return false;
  for (const TChordWord& w : SplitChordWords(text))
    if (!ChordExists(w.Text)) return false;
  return true;
}

bool TChordRules::IsChordLineText(const QString& text) const {
  if (IsBlankLine(text)) return false;
  // This is a case-sensitive substring search, so a chord text also counts inside a longer word.
  for (const QString& w : chordTexts_)
    if (text.contains(w)) return true;
  return false;
}

int TChordRules::IsExtChordLine(const QString& text) const {
  if (IsBlankLine(text)) return 0;
  int chords = 0;
  for (const TChordWord& w : SplitChordWords(text)) {
    if (IsNeutralToken(w.Text)) continue;
    const int score = ExtChordExists(w.Text);
    // An unknown word discards the chords counted so far: "C / G" gives 2, but "C hello G" gives
    // 0.
    if (score < 0) return 0;
    chords += score;
  }
  return chords;
}

bool TChordRules::IsInfoLine(const QString& text) const {
  if (infoTextsLower_.isEmpty()) return false;
  const QString line = TrimControls(text);
  if (line.isEmpty()) return false;
  // The whole trimmed line must equal an info text; both sides went through AsciiLower, the stored
  // ones in the constructor.
  return infoTextsLower_.contains(AsciiLower(line));
}

}  // namespace tvp::model
