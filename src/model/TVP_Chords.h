// The chord-name tables and the tests that tell the kinds of lyric lines apart:
// chord names, chord lines, section words ("Refrain:"), information lines and
// blank lines. Everything here is read-only; TChordRules carries the settings
// that the tests depend on.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace tvp::model {

// Entries of one table: s × kChordHalf + t × 12 + r for accidentals s (0 flats,
// 1 sharps), chord type t (0..135) and root r (semitones above C).
constexpr int kChordTypes = 136;
constexpr int kChordHalf = kChordTypes * 12;  // 1,632
constexpr int kChordTableSize = 2 * kChordHalf;  // 3,264

// International names (B is B natural) and German names (B is B flat, H is B).
const std::vector<QString>& ChordNames();
const std::vector<QString>& GermanChordNames();

// A line break item of the lyrics: a text of one CR.
inline bool IsLineBreakText(const QString& text) { return text.size() == 1 && text[0] == QChar(13); }

// Empty or spaces only (a tab is not blank).
bool IsBlankLine(const QString& text);

// One word of a chord line and the column it starts at.
struct TChordWord {
  int Start = 0;
  QString Text;
};
// Splits a line into words: spaces, ":" and "|" separate words; a word ends
// before a space, a "|", or a ":" that opens the repeat sign ":||". A ":"
// elsewhere belongs to its word ("Intro:", "Am:").
std::vector<TChordWord> SplitChordWords(const QString& line);

class TChordRules {
 public:
  // chordTexts: section words that may stand on chord lines; infoTexts: words
  // that make a whole line an information line. Empty words are ignored.
  TChordRules(bool germanChords, const QStringList& chordTexts, const QStringList& infoTexts);

  bool German() const { return german_; }
  const std::vector<QString>& Table() const { return *table_; }
  const QStringList& ChordTexts() const { return chordTexts_; }

  // Index of the first table entry equal to name (case counts), -1 for none.
  int FindChord(const QString& name) const;
  // A chord name, a slash chord (Am/C, and "C7/9" read as C7 over C9) or "/"
  // or "-" alone.
  bool ChordExists(const QString& chord) const;
  // 1 chord name, 0 section word or neutral token ("/", "-", "cc"), -1 other.
  int ExtChordExists(const QString& chord) const;
  // Every word is a chord name ("cc" is none).
  bool IsChordLine(const QString& text) const;
  // The line contains a section word anywhere (case counts).
  bool IsChordLineText(const QString& text) const;
  // The number of chord names of a line made only of chord names, section
  // words and neutral tokens; 0 otherwise.
  int IsExtChordLine(const QString& text) const;
  // The whole line, trimmed and ignoring ASCII case, is an information word.
  bool IsInfoLine(const QString& text) const;

 private:
  bool german_;
  const std::vector<QString>* table_;
  QStringList chordTexts_;
  QStringList infoTextsLower_;
};

}  // namespace tvp::model
