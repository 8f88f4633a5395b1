// The mixer level string of a song-list entry as plain functions: its parts,
// its fields, the dB text of an audio level, and the patch of the level
// column in the lines of a song-list file.
#pragma once

#include <QString>
#include <QStringList>

namespace tvp::mixer {

// The parts of a level string: the master text before the first ":" ("100"
// when there is none), the levels, and the pans after the first "PAN=".
struct TLevelStringParts {
  QString Master = QStringLiteral("100");
  QString Levels;
  QString Pans;
};
TLevelStringParts SplitLevelString(const QString& levelString);

// The fields of a ";" list: a final empty field dropped, at most 32 fields.
QStringList LevelFields(const QString& list);

// The level of one field: its whole number, -1 when it is none. Its absolute
// value is the level and a negative value marks a muted track.
long long LevelFieldValue(const QString& field);

// Tenths of a dB of an audio fader position 0..130 (100 = 0 dB), false for silence.
bool LevelCurveTenths(int level, int& tenths);
// Whole dB (the remainder dropped toward zero), "-oo" for silence.
QString LevelDbText(int level);

// Puts `levels` into the level column of every entry line whose file column
// equals `songFile` (case ignored), in the lines of a list file. Only a file
// with a known format tag ("yuvo_format_4.0": column 11, "yuvo_format_3.1":
// column 10) and at least two lines after its header lines is changed. True
// when a line changed.
bool PatchListLevels(QStringList& lines, const QString& songFile, const QString& levels);

}  // namespace tvp::mixer
