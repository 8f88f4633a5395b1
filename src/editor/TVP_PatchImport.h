// The patch-file import: reading a Halvrix patch file into the extra list. The
// reading and the filling work on plain data; the dialog (TVP_LyrImportPatch)
// moves them between the file, the form and the extra list.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "songlist/TVP_SongData.h"

namespace tvp {

// One patch of the file, taken apart.
struct THalvrixPatch {
  bool Song = false;     // layer 9
  int Position = 0;      // bank x 128 + program + 1; 0 when they are no numbers
  bool HasName = false;
  QString SongName;
  QString Interpret;     // set with the 50-blank name form
  bool HasSettings = false;  // has a "BO" group
  bool HasFile = false;      // "FN=" with a non-empty path
  QString FilePath;          // as written ("-" for a placeholder)
  QString Transpose = QStringLiteral("0");
  QString LoopStr;
  QString RoutingLines;      // the "MI=" group from "JOIN" on
};

// The texts of the patches of a file's text (everything up to the first
// "Patches" dropped).
std::vector<QString> SplitPatches(const QString& fileText);

// Takes one patch text apart; nullopt when it cannot be.
std::optional<THalvrixPatch> ParsePatch(const QString& patchText);

// The cue-point string of a "CP=" group's content, without the loop mark.
QString PatchCueString(const QString& cueGroup);

// The routing string of an "MI=" group for a MIDI file of the given format
// whose editor tracks run 1..lastTrack ("" when no track gets an output).
QString PatchRoutingString(const QString& routingLines, int midiFormat, int lastTrack);

// What the import pass needs from its surroundings.
struct TPatchImportEnv {
  QString FolderHD, FolderCD, FolderSM;  // "-" is unassigned
  bool CheckForFile = true;
  bool German = false;
  std::function<bool(const QString& path)> FileExists;
  // Yes/No question with Yes as the default: mrYes, mrNo or another answer
  // (closing the box), which ends the reading.
  std::function<int(const QString& text)> Ask;
  // Title, artist and genre from an MP3 file's tags; false when it has none.
  std::function<bool(const QString& path, QString& title, QString& artist, QString& genre)> ReadTags;
  // Opens a MIDI file: its format and the editor's last track; false on failure.
  std::function<bool(const QString& path, int& format, int& lastTrack)> OpenMidi;
  // Called before each patch with the characters consumed so far.
  std::function<void(int consumed)> Progress;
};

enum class TPatchImportEnd { Done, UnassignedDrive, Cancelled };

struct TPatchImportResult {
  TPatchImportEnd End = TPatchImportEnd::Done;
  QString Message;  // the stop message for an unassigned drive
};

// The check pass: the highest song position of the file's text.
int PatchHighestPosition(const QString& fileText);

// The import pass into entries 1..entries.size() - 1 (emptied by the caller).
TPatchImportResult RunPatchImport(const QString& fileText, const TPatchImportEnv& env,
                                  std::vector<TSongData>& entries);

}  // namespace tvp

namespace tvp {
// The format of a Standard MIDI File and its last track number (tracks are
// numbered from 0); false when the file is no MIDI file.
bool ReadMidiFileHeader(const QString& path, int& format, int& lastTrack);
}  // namespace tvp
