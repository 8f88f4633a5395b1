// Which song files a song list can hold, and the message that names the files
// left out.
#include "songlist/TVP_ListFileNames.h"

#include <QFile>
#include <array>

#include "platform/text/TextFile.h"

namespace tvp::songlist {
namespace {

// Sorts out paths that a song list cannot hold and builds the text that tells the user about them.
// TakeOutUnlistablePaths moves paths with a line break or tab into a list of left-out files, each
// with a printable form and a reason. LeftOutText then groups such a list by reason. Native names
// that do not survive decoding are recognised by NativePathHasText and made readable by
// ShownNativePath.
constexpr int kNamesShown = 10;  // paths a message lists for each reason

bool IsBreak(QChar c) { return c == u'\r' || c == u'\n' || c == u'\t'; }

// The count line of one reason, in the singular or the plural.
QString CountLine(TLeftOutReason reason, int count, bool german) {
  const bool one = count == 1;
  QString text;
  switch (reason) {
    case TLeftOutReason::ForeignName:
      text = german ? (one ? QStringLiteral("%1 Datei ausgelassen, ihr Name ist in einem anderen Zeichensatz als UTF-8 "
                                            "geschrieben (bitte umbenennen):")
                           : QStringLiteral("%1 Dateien ausgelassen, ihre Namen sind in einem anderen Zeichensatz als "
                                            "UTF-8 geschrieben (bitte umbenennen):"))
                    : (one ? QStringLiteral("%1 file left out, its name is written in another character set than UTF-8 "
                                            "(please rename it):")
                           : QStringLiteral("%1 files left out, their names are written in another character set than "
                                            "UTF-8 (please rename them):"));
      break;
    case TLeftOutReason::LineBreak:
      text = german ? (one ? QStringLiteral("%1 Datei ausgelassen, ihr Name enthält einen Zeilenumbruch oder Tabulator "
                                            "(bitte umbenennen):")
                           : QStringLiteral("%1 Dateien ausgelassen, ihre Namen enthalten einen Zeilenumbruch oder "
                                            "Tabulator (bitte umbenennen):"))
                    : (one ? QStringLiteral("%1 file left out, its name holds a line break or a tab (please rename it):")
                           : QStringLiteral("%1 files left out, their names hold a line break or a tab (please rename "
                                            "them):"));
      break;
    case TLeftOutReason::NotStored:
      text = german ? (one ? QStringLiteral("%1 Datei ausgelassen, sie konnte nicht gespeichert werden:")
                           : QStringLiteral("%1 Dateien ausgelassen, sie konnten nicht gespeichert werden:"))
                    : (one ? QStringLiteral("%1 file left out, it could not be stored:")
                           : QStringLiteral("%1 files left out, they could not be stored:"));
      break;
  }
  return text.arg(count);
}

}  // namespace

// Decoding replaces bytes that are not valid in the file-name encoding, so encoding the result
// again gives different bytes. Where names are UTF-8, a lone byte E4 fails this test, while C3 A4
// (ä) passes.
bool NativePathHasText(const QByteArray& native) { return QFile::encodeName(QFile::decodeName(native)) == native; }

// An empty result means that the path can be listed. The other two reasons cannot be told from the
// decoded path and do not come from here.
std::optional<TLeftOutReason> ListPathFault(const QString& path) {
  for (QChar c : path)
    if (IsBreak(c)) return TLeftOutReason::LineBreak;
  return std::nullopt;
}

// Each break or tab is replaced by one visible arrow sign. LeftOutText separates its lines with
// \r, so a raw break in a name would split its line in the message.
QString ShownPath(const QString& path) {
  QString shown = path;
  for (QChar& c : shown)
    if (c == u'\r' || c == u'\n')
      c = QChar(0x21B5);
    else if (c == u'\t')
      c = QChar(0x21E5);
  return shown;
}

QString ShownNativePath(const QByteArray& native) {
  // Each part between slashes is decoded by itself, so one foreign folder name does not spoil the
  // rest: with a UTF-8 "Mü" followed by a "B\xE4r" the result reads "Mü/Bär". A leading slash
  // gives an empty first part, which the join turns back into the slash.
  QStringList parts;
  for (const QByteArray& part : native.split('/'))
    parts << (NativePathHasText(part) ? QFile::decodeName(part) : text::DecodeWindows1252(part));
  return ShownPath(parts.join(QLatin1Char('/')));
}

// Both results keep the order of the input. Files are appended to leftOut, so one list can gather
// those of several calls.
void TakeOutUnlistablePaths(QStringList& paths, std::vector<TLeftOutFile>& leftOut) {
  QStringList kept;
  for (const QString& path : paths) {
    if (const std::optional<TLeftOutReason> fault = ListPathFault(path))
      leftOut.push_back({ShownPath(path), *fault});
    else
      kept << path;
  }
  // Assigned after the loop, which still runs over the old list.
  paths = kept;
}

QString LeftOutText(const std::vector<TLeftOutFile>& leftOut, bool german) {
  QStringList groups;
  for (TLeftOutReason reason : {TLeftOutReason::ForeignName, TLeftOutReason::LineBreak, TLeftOutReason::NotStored}) {
    // The empty first line keeps the place for the count line, which can be written only after all
    // files are counted.
    QStringList lines{QString()};
    int count = 0;
    for (const TLeftOutFile& file : leftOut) {
      if (file.Reason != reason) continue;
      // Counting goes on after the tenth path, so 13 files give a heading with 13, ten paths and
      // the line of dots.
      if (++count <= kNamesShown) lines << QLatin1Char('"') + file.Shown + QLatin1Char('"');
    }
    // A reason without files adds no group, so an empty list gives an empty text.
    if (count == 0) continue;
    lines.front() = CountLine(reason, count, german);
    if (count > kNamesShown) lines << QStringLiteral(" .... ");
    groups << lines.join(QLatin1Char('\r'));
  }
  return groups.join(QStringLiteral("\r\r"));
}

}  // namespace tvp::songlist
