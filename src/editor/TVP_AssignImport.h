// The assign-file import: reading an assign file (".asg") of a Miditemp MIDI
// player into the extra list. The reading and the filling work on plain data;
// the dialog (TVP_LyrImportAssign) moves them between the file, the form and
// the extra list.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <vector>

#include "songlist/TVP_SongData.h"

namespace tvp {

// The lines of an assign file's text as the reader takes them: a stray UTF-8
// mark read as three ANSI characters removed, blank lines dropped, every line
// trimmed.
QStringList CleanAssignLines(const QString& text);

// Number of lines of the routing header at the top (0 when there is none).
int AssignHeaderLength(const QStringList& lines);

// The highest MIDI output number the routing header names (0 without header).
// False when a track word holds a track number that is no whole number; the
// conversion error is then in *error.
bool AssignHighestOutput(const QStringList& lines, int& highest, QString* error);

// The cue-point string of a "q" line ("" when it names no readable cue point).
QString AssignCueString(const QString& line);

// The check pass: false with the refusal message when a song line cannot be
// imported; otherwise the highest position of the file's song lines.
bool AssignCheckPass(const QStringList& lines, bool german, int& highest, QString& message);

// What the import pass needs from its surroundings.
struct TAssignImportEnv {
  std::array<QString, 8> Folders;  // drives B..I; "-" is unassigned
  bool CheckForFile = true;
  bool German = false;
  QString AssignFileName;  // for the messages
  std::function<bool(const QString& path)> FileExists;
  // Asks a Yes/No question with No as the default; true for Yes.
  std::function<bool(const QString& text)> Ask;
  // Called after each block with the index of the line that follows it.
  std::function<void(int line)> Progress;
};

enum class TAssignImportEnd { Done, UnassignedDrive, UnknownCommand };

struct TAssignImportResult {
  TAssignImportEnd End = TAssignImportEnd::Done;
  QString Message;  // the stop message (empty when Done)
  int Imported = 0;
};

// The import pass over the blocks after the routing header, into entries
// 1..entries.size() - 1 (which the caller has emptied). Positions outside the
// list are counted but stored nowhere.
TAssignImportResult RunAssignImport(const QStringList& lines, const TAssignImportEnv& env,
                                    std::vector<TSongData>& entries);

// The extra list's size for a highest position: the smallest size class up to
// 5000 that holds it, 9999 above 5000.
int ImportListSize(int highest);

// The message that ends an import with n imported songs.
QString ImportedSongsMessage(int n, bool german);

}  // namespace tvp
