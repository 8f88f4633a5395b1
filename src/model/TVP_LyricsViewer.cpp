// The plain parts of the lyrics viewer's set-up (see TVP_LyricsViewer.h).
#include "model/TVP_LyricsViewer.h"

#include <algorithm>

#include "model/TVP_Chords.h"
#include "model/TVP_SideFiles.h"

namespace tvp::model {

// Joins the syllables between two breaks into one item that carries the position of its first
// syllable. "Hel", "lo", break, "you" become "Hello", break, "you", and elements goes from 4 to 3.
// The source is backup; both lists end up equal.
void MergeLyricItemsIntoLines(AHyphens& items, AHyphens& backup, int& elements) {
  const int count = std::clamp<int>(elements, 0, static_cast<int>(backup.size()));
  AHyphens merged;
  merged.reserve(static_cast<size_t>(count) + 1);
  THyphens line;
  bool started = false;
  for (int s = 0; s < count; ++s) {
    const THyphens& item = backup[static_cast<size_t>(s)];
    if (!IsLineBreakText(item.Text)) {
      if (!started) {
        line.TickPosition = item.TickPosition;
        line.TimePosition = item.TimePosition.load();
        started = true;
      }
      line.Text += item.Text;
      continue;
    }
    // Nothing is added for an empty line, so breaks in a row stay breaks in a row.
    if (!line.Text.isEmpty()) merged.push_back(line);
    merged.push_back(item);
    line = THyphens();
    started = false;
  }
  if (!line.Text.isEmpty()) merged.push_back(line);
  // Taken before the closing break is added, which therefore lies at index elements again. That
  // break must be fetched from items before items is overwritten below.
  const int n = static_cast<int>(merged.size());
  if (elements >= 0 && elements < static_cast<int>(items.size())) {
    merged.push_back(items[static_cast<size_t>(elements)]);
  } else {
    THyphens closing;
    closing.Text = QStringLiteral("\r");
    merged.push_back(closing);
  }
  items = merged;
  backup = std::move(merged);
  elements = n;
}

QStringList SideTextLines(QStringList lines) {
  while (!lines.isEmpty() && TrimRightControls(lines.last()).isEmpty()) lines.removeLast();
  // Only the last remaining line is trimmed; the others keep their trailing blanks.
  if (!lines.isEmpty()) lines.last() = TrimRightControls(lines.last());
  return lines;
}

QString FirstPictureFile(const QString& songFile) {
  // Cuts the last 4 characters as the extension, so "Song.mp3" gives "Song".
  const QString base = songFile.left(std::max<qsizetype>(0, songFile.size() - 4));
  for (const char* ext : {".png", ".jpg"}) {
    const QString e = QString::fromLatin1(ext);
    // A numbered name is used only when pictures 1 and 2 both exist; otherwise plain "Song.png" is
    // looked up. All .png names come before .jpg.
    QString name = base;
    if (SideFileExists(base + QStringLiteral("_1") + e) && SideFileExists(base + QStringLiteral("_2") + e))
      name = base + QStringLiteral("_1");
    else if (SideFileExists(base + QStringLiteral("_01") + e) && SideFileExists(base + QStringLiteral("_02") + e))
      name = base + QStringLiteral("_01");
    const QString found = FindSideFile(name + e);
    if (!found.isEmpty()) return found;
  }
  return QString();
}

}  // namespace tvp::model
