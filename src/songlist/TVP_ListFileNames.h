// Which song files a song list can hold. An entry names its file by a path
// that the list file stores in a column of one line, and that must open the
// same file again when the list is read back: a path holding a line break or
// a TAB would be stored with a blank in its place, and a name on disk that is
// not UTF-8 has no path text that opens it (Qt reads names as UTF-8, and its
// folder listings leave such names out). The folder auto-import, dropped files
// and the editor's file choice leave such files out and say which and why.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tvp::songlist {

enum class TLeftOutReason {
  ForeignName,  // the name on disk is not UTF-8
  LineBreak,    // the path holds a CR, LF or TAB
  NotStored,    // the entry could not be stored
};

struct TLeftOutFile {
  QString Shown;  // the path as a message shows it (ShownPath, ShownNativePath)
  TLeftOutReason Reason;
};

// True when a path from the file system (its bytes) has a path text that
// opens it: the bytes read as UTF-8 and written back are the same bytes.
bool NativePathHasText(const QByteArray& native);

// Why a path text cannot stand in a list and open its file again; nullopt
// when it can. Any other character can: a list that needs characters beyond
// Windows-1252 is written as UTF-8. (The trimming of the list's fields never
// touches a song's path, which begins with "/" and ends in its extension.)
std::optional<TLeftOutReason> ListPathFault(const QString& path);

// A path as messages show it: line breaks as "↵", TABs as "⇥".
QString ShownPath(const QString& path);
// A path from the file system made readable: each part of it that is not
// UTF-8 read as Windows-1252, the code page of the systems that wrote it.
QString ShownNativePath(const QByteArray& native);

// Moves the paths that a list cannot hold from paths to leftOut.
void TakeOutUnlistablePaths(QStringList& paths, std::vector<TLeftOutFile>& leftOut);

// The files left out, by reason: a line with the count and the reason, then
// up to ten of their paths in quotes, one to a line ("\r" between lines, an
// empty line between reasons). Empty when none.
QString LeftOutText(const std::vector<TLeftOutFile>& leftOut, bool german);

}  // namespace tvp::songlist
