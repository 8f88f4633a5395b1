// The plain parts of the lyrics viewer's set-up: lyric items merged into whole
// lines, the lines of a side text file, and the first picture beside a song.
#pragma once

#include <QString>
#include <QStringList>

#include "model/TVP_Data.h"

namespace tvp::model {

// Merges the syllables of backup[0..elements - 1] into one item per line (the
// text joined, the tick and time of the line's first syllable), keeping every
// line break item; the closing item of items follows the new last item. Both
// arrays become the merged items and elements their count.
void MergeLyricItemsIntoLines(AHyphens& items, AHyphens& backup, int& elements);

// The lines of a side text file as the viewer shows them: trailing blanks and
// line breaks of the whole text removed.
QStringList SideTextLines(QStringList lines);

// The first picture beside a song file: the base name (the song's name less
// its last 4 characters) with "_1" when both "_1" and "_2" pictures exist, else
// with "_01" when "_01" and "_02" exist, else alone; first as ".png", then the
// same choice as ".jpg". Empty when none exists. Names compare without regard
// to case, as in the Windows folders the songs come from.
QString FirstPictureFile(const QString& songFile);

}  // namespace tvp::model
