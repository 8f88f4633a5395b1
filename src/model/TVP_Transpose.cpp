// Chord transposition of lyric and text lines.
#include "model/TVP_Transpose.h"

#include <algorithm>

namespace tvp::model {
namespace {

// Writes name over the oldLength characters at col and returns how many
// characters the rest of the line moved right.
int WriteName(QString& s, int col, int oldLength, const QString& name, bool pushBars) {
  for (int i = col; i < col + oldLength && i < s.size(); ++i) s[i] = QLatin1Char(' ');
  const int length = static_cast<int>(name.size());
  int inserted = 0;
  if (length > oldLength) {
    if (pushBars) {
      inserted = length - oldLength;
      s.insert(col + 1, QString(inserted, QLatin1Char(' ')));
    } else {
      // The blank run from col, less one space that keeps the next word apart.
      int q = col;
      while (q < s.size() && s[q] == QLatin1Char(' ')) ++q;
      const int room = q < s.size() ? q - col - 1 : length;
      if (room < length) {
        inserted = length - room;
        s.insert(col, QString(inserted, QLatin1Char(' ')));
      }
    }
  }
  if (s.size() < col + length) s.resize(col + length, QLatin1Char(' '));
  s.replace(col, length, name);
  return inserted;
}

}  // namespace

QString TransposeChordName(const QString& name, int semitones, const TChordRules& rules, int flatSharpFlag) {
  const int k = rules.FindChord(name);
  if (k < 0) return name;
  // The row of twelve (accidentals and chord type) stays; only the root moves.
  const int root = k % 12;
  int n = (k - root) + ((root + semitones % 12) % 12 + 12) % 12;
  if (n < kChordHalf && flatSharpFlag == 2)
    n += kChordHalf;
  else if (n > kChordHalf && flatSharpFlag == 1)
    n -= kChordHalf;
  return rules.Table()[static_cast<size_t>(n)];
}

QString HyphenTranspose(const QString& line, int semitones, const TChordRules& rules, int flatSharpFlag) {
  // Three spaces of room at the end for names that grow.
  QString s = line + QStringLiteral("   ");
  const bool pushBars = line.contains(QLatin1Char('|'));
  int shift = 0;
  for (const TChordWord& w : SplitChordWords(s)) {
    const QString& word = w.Text;
    if (word == QLatin1String("/") || word == QLatin1String("-") || word == QLatin1String("cc")) continue;
    const int col = w.Start + shift;
    const int slash = word.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
      const QString bass = word.mid(slash + 1);
      QString newBass = bass;
      int oldLength = static_cast<int>(word.size());
      if (rules.ChordExists(bass)) {
        newBass = TransposeChordName(bass, semitones, rules, flatSharpFlag);
        // A longer bass pushes the rest of the line.
        const int growth = static_cast<int>(newBass.size() - bass.size());
        if (growth > 0 && !pushBars) {
          s.insert(col + oldLength, QString(growth, QLatin1Char(' ')));
          shift += growth;
          oldLength += growth;
        }
      }
      const QString chord =
          TransposeChordName(word.left(slash), semitones, rules, flatSharpFlag) + QLatin1Char('/') + newBass;
      shift += WriteName(s, col, oldLength, chord, pushBars);
      const int after = col + static_cast<int>(chord.size());
      if (after < s.size() && s[after] != QLatin1Char(' ')) {
        s.insert(after, QLatin1Char(' '));
        ++shift;
      }
    } else if (!rules.IsChordLineText(word)) {
      shift += WriteName(s, col, static_cast<int>(word.size()),
                         TransposeChordName(word, semitones, rules, flatSharpFlag), pushBars);
    }
  }
  // The room at the end goes again, so a line transposed back reads as before.
  while (s.size() > line.size() && s.endsWith(QLatin1Char(' '))) s.chop(1);
  return s;
}

std::optional<QString> TransposeLyricLine(const QString& line, int semitones, const TChordRules& rules,
                                          int flatSharpFlag, bool spaceAfterSectionWord) {
  if (rules.IsExtChordLine(line) > 0) return HyphenTranspose(line, semitones, rules, flatSharpFlag);
  const int space = line.indexOf(QLatin1Char(' '));
  if (space < 3) return std::nullopt;
  const QString rest = line.mid(space + 1);
  if (rules.IsExtChordLine(rest) > 0)
    return line.left(space) + QLatin1Char(' ') + HyphenTranspose(rest, semitones, rules, flatSharpFlag);
  for (const QString& word : rules.ChordTexts()) {
    if (!line.startsWith(word)) continue;
    const QString after = line.mid(word.size());
    if (rules.IsExtChordLine(after) > 0)
      return word + (spaceAfterSectionWord ? QStringLiteral(" ") : QString()) +
             HyphenTranspose(after, semitones, rules, flatSharpFlag);
  }
  return std::nullopt;
}

}  // namespace tvp::model
