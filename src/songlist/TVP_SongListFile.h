// The song-list file (".lst"): the reader and writer of its lines, the field
// filter, the route-number scan and the name of the backup copy. Plain data in
// and out, so tests and fuzzers reach them without a window.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>
#include <vector>

#include "songlist/TVP_SongData.h"

namespace tvp::songlist {

// Leading and trailing characters up to code 32 removed, CR and LF inside made blanks.
QString FilterCRLF(const QString& SourceStr);
// Leading and trailing characters up to code 32 removed; a text that has none
// is given back shared.
TSongText TrimmedText(const TSongText& text);
// The name a list shows for an entry: its song name trimmed, else the name of
// its file.
TSongText ShownSongName(const TSongData& entry);

// The highest MIDI output (1..9) that a routing text uses; 0 for none.
int ScanMaxRoute(QStringView routing);

// The backup name of a list file: the name without a trailing ".lst", then
// "_Vorversion.lst" (German) or "_Previous.lst".
QString BackupFileName(const QString& listFile, bool german);

enum class TBackupResult { Done, DeleteFailed, CopyFailed };
// Keeps the present version of listFile as backupFile: the file is copied to
// a temporary file that then replaces an older backup, so one of the two
// versions is always whole (the list file itself stays in place).
// DeleteFailed: a folder stands under the backup name.
TBackupResult MakeBackupCopy(const QString& listFile, const QString& backupFile);

// Removes the temporary files that an interrupted save of listFile or of its
// backup copy (either language's name) left beside them, listing their
// folder once. Reading a list file (TSongListReader::ReadFile) does it first.
void RemoveSaveLeftovers(const QString& listFile);

struct TMarkerItem {
  int Position = 0;
  QString Name;
};

enum class TFormatTag { None, Version40, OtherVersion };

// What the tag and the header lines at the top of a file said.
struct TSongListHeader {
  TFormatTag Tag = TFormatTag::None;
  bool SizeGiven = false;  // a size header with a value other than 0
  int Size = 0;            // its value; only a value above 0 sizes the list
  bool LineAfterSize = false;  // a line remained where the route header may stand
  int RouteCount = 0;          // 1..9 from the route header, 0 for none
  bool MarkerLine = false;
  std::array<std::optional<TMarkerItem>, 25> Markers;  // 1..24: the items that converted
};

// Reads a list file: the whole file at once, then its header and entry lines
// straight from the file's bytes (Windows-1252 or UTF-8) or from its UTF-16 text.
class TSongListReader {
 public:
  // False when the file cannot be read; the reason goes to *error. What
  // interrupted saves of the file left beside it is removed first.
  bool ReadFile(const QString& path, QString* error);
  void SetBytes(QByteArray bytes);

  bool HasLines() const { return first_ < lines_.size(); }
  // The file's last line has no line end, as a save stopped halfway leaves it
  // (every line this program writes ends in CR LF), and it stops short of
  // the columns that a line before it carries. It is read as any other line
  // is; a text editor that trims trailing blanks and TABs leaves such a last
  // line too, and only the performer can tell which it is.
  bool LastLineMayBeCut() const { return lastLineMayBeCut_; }
  // The entry number of that line, once its number column is whole.
  std::optional<int> CutEntryNumber() const { return cutEntry_; }
  // The file ends inside its first line, and what it holds of it is the start
  // of the tag line: a list cut short rather than a file of another kind.
  // Nothing of it is read.
  bool EndsInsideTag() const { return cutTag_; }
  // What the first line says, before ReadHeader: no tag (the file is no song
  // list), this format, or another version.
  TFormatTag Tag() const;
  // Reads and removes the tag and the header lines.
  TSongListHeader ReadHeader();
  // The highest entry number among the remaining lines (lines that do not
  // convert are ignored); nullopt when none converts.
  std::optional<int> HighestEntryNumber() const;

  struct TEntryResult {
    bool FileColumnSeen = false;  // some entry line had a file column
    int MaxRoute = 0;             // highest output used by the entries' routing
    int Unreadable = 0;           // lines with text whose first column is no entry number
  };
  // Stores each remaining line numbered 1..maxEntries into list; the columns a
  // line has replace their fields. Blank lines and lines numbered above
  // maxEntries are passed over; so are unreadable lines, which are counted.
  TEntryResult ReadEntries(std::vector<TSongData>& list, int maxEntries) const;

 private:
  struct TSpan {
    qsizetype Start;
    qsizetype Length;
  };
  enum class TEncoding { Windows1252, Utf8, Utf16 };

  QString LineText(size_t line) const;
  void DropLine() { ++first_; }
  // The file's first bytes are a start of the tag line that stops short of
  // the whole tag (or of its byte-order mark).
  static bool IsCutTag(const QByteArray& bytes);
  // Judges a last line without line end: a cut tag line is taken out of
  // lines_; any other stays, noted when it may be cut.
  template <typename Ch>
  void JudgeLastLine(const Ch* p, qsizetype n, bool cutTag);

  TEncoding encoding_ = TEncoding::Windows1252;
  QByteArray bytes_;  // Windows-1252 or UTF-8 (without its byte-order mark)
  QString wide_;      // the text of a UTF-16 file
  std::vector<TSpan> lines_;
  size_t first_ = 0;  // lines before it were read as header lines
  bool cutTag_ = false;
  bool lastLineMayBeCut_ = false;
  std::optional<int> cutEntry_;
};

// The message for a file that ends inside its tag line (EndsInsideTag), or
// whose last line may be cut (LastLineMayBeCut): that line named by its entry
// number with numberWidth digits, as its list shows it, else as the last
// line. Empty when neither holds.
QString CutLineText(bool german, const QString& path, const TSongListReader& reader, int numberWidth);

// The marker header line "FunctionKeys=" with markers 1..24 as position:name,
// joined by ";" (a ";" or line break in a name is written as "," or a blank).
QString MarkerHeaderLine(const std::array<int, 25>& markerPositions, const std::array<QString, 25>& markerNames);

// The whole file for a list: tag, size, routes, markers (1..24), then the used
// entries 1..maxEntries. Windows-1252, or UTF-8 with a byte-order mark when
// some text has no Windows-1252 byte; every line ends CR LF.
QByteArray WriteSongListFile(const std::vector<TSongData>& list, int maxEntries, int routeCount,
                             const std::array<int, 25>& markerPositions,
                             const std::array<QString, 25>& markerNames);

// The file-name part of a path (after the last "/" or "\").
QString FileNamePart(const QString& path);

}  // namespace tvp::songlist
