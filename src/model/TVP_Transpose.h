// Transposition of the chord names in lyric and text lines. Sung words, section
// words and the columns of chords above their syllables stay.
#pragma once

#include <QString>
#include <optional>

#include "model/TVP_Chords.h"

namespace tvp::model {

// A chord name moved by semitones within its table (the chord type stays);
// flatSharpFlag 1 writes the root with flats, 2 with sharps, 0 keeps the
// accidentals of the name. A name that the table does not hold stays.
QString TransposeChordName(const QString& name, int semitones, const TChordRules& rules, int flatSharpFlag);

// Every chord of a chord line moved by semitones. A shorter name leaves
// spaces, so the following columns keep their place; a longer one takes the
// spaces after it, and pushes the rest of the line right where it would touch
// the next word. In a line with "|" a longer name always pushes the bar layout.
// Slash chords move head and bass; a bass that is no chord name stays.
QString HyphenTranspose(const QString& line, int semitones, const TChordRules& rules, int flatSharpFlag);

// The transposed form of one lyric or text line, nullopt when the line is not
// transposed: a chord line whole; else, when its first space stands at the
// fourth character or later, a label and the chord line after that space, or a
// section word at its start and the chord line after it (joined by a space
// when spaceAfterSectionWord).
std::optional<QString> TransposeLyricLine(const QString& line, int semitones, const TChordRules& rules,
                                          int flatSharpFlag, bool spaceAfterSectionWord);

}  // namespace tvp::model
