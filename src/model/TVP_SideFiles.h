// Side files of a song: the one case-insensitive lookup of files beside a song,
// the page-time files of MIDI and audio songs, and the time-stamped lyrics of
// audio songs (".dke" file or the Lyrics3 block of the ID3v1 tag). The readers
// take and return plain data; TMainForm's loaders move it into the window.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <functional>
#include <stdexcept>
#include <vector>

#include "model/TVP_Data.h"

namespace tvp {

// ---- Text helpers shared by the tag readers, the side files and the entry strings ----

// A signed decimal whole number in 32 bits: optional leading blanks, an optional
// sign, at least one digit and nothing after them.
bool TryStrToInt(QStringView text, int& value);
// Characters with codes up to 32 (blanks, NUL, control characters) removed at the
// end, or at both ends.
QString TrimRightControls(QString text);
QString TrimControls(const QString& text);

// ---- Finding side files ----

// The songs come from Windows folders, where names compare without regard to
// case. Returns the path of the existing file in path's folder whose name equals
// path's name without regard to case (the exact name wins); empty when none.
// Lookups share one listing of the folder: within a load (TSideFileLoad) it
// is read once, and a later lookup reads it again when the folder has changed.
QString FindSideFile(const QString& path);
inline bool SideFileExists(const QString& path) { return !FindSideFile(path).isEmpty(); }

// While one of these lives, the lookups of FindSideFile belong to one load of
// an entry and list each folder at most once. Nests; the outermost counts.
class TSideFileLoad {
 public:
  TSideFileLoad();
  ~TSideFileLoad();
  TSideFileLoad(const TSideFileLoad&) = delete;
  TSideFileLoad& operator=(const TSideFileLoad&) = delete;
};

// Side files larger than this are refused: they cannot be page-time or lyric
// files, and reading them whole would cost memory for nothing.
inline constexpr qint64 kMaxSideFileBytes = 16 * 1024 * 1024;

// Raised by the loaders of TMainForm when a side file exists but cannot be read.
class ESideFileError : public std::runtime_error {
 public:
  explicit ESideFileError(const QString& path);
};

enum class TSideFileRead { Missing, Read, Unreadable };
// Reads the lines of a side file found by FindSideFile (text-file rules: a
// byte-order mark selects UTF-8 or UTF-16, else Windows-1252).
TSideFileRead ReadSideFileLines(const QString& path, QStringList& lines);

// ---- Page times ----

// At most 99 page times; the slot behind the last one holds the end mark.
inline constexpr int kMaxPageTimes = 99;
using TPageTimeArray = std::array<int, 100>;
// The end mark behind the last page time: the song's length + 100,000 ms.
inline constexpr int kPageEndMarkOffset = 100000;

enum class TPageKind { Pictures, Text };
// The page-time file of a song: its name less the last 4 characters, then
// "_jpg.txt" (else "_xx.txt") for pictures or "_txt.txt" for text. Empty when
// none exists.
QString FindPageTimeFile(const QString& songFile, TPageKind kind);

// Converts every non-empty line, keeps results above 0 densely (at most 99),
// and puts the end mark behind the last one.
void StorePageTimes(const QStringList& lines, const std::function<int(const QString&)>& toMs,
                    int songLengthMs, TPageTimeArray& times, int& count);

// Time text [m:]s[.ms] to milliseconds; -1 when a part is no whole number. The
// millisecond digits count as written: "0:01.5" is 1,005 ms.
int TimeTextToMilliseconds(const QString& text);

// A position line of a MIDI page-time file: measure[.beat[.tick]], parts that
// are no number counting as 0, held in 16 bits (measure, tick) and 8 bits (beat).
struct TBarPosition {
  int Measure = 0;
  int Beat = 1;
  int Tick = 0;
};
TBarPosition ParseBarPosition(const QString& line);

// A position line in ms through the song's zones, or a code: -1 a measure past
// the start of the last zone (or no zones), -2 a beat past the meter, -3 a tick
// past the length of a beat. Measure 0 and beat 0 count as 1.
int PositionToTime(const QString& line, const TTimeZones& zones);

// Page times of a MIDI song (lines are positions). A missing or empty file
// gives count 0. False when the file exists but cannot be read.
bool LoadMidiPageTimes(const QString& songFile, TPageKind kind, const TTimeZones& zones,
                       int songLengthMs, TPageTimeArray& times, int& count);

// Page times of an audio song (lines are times). Pictures: a missing or empty
// file leaves times and count as they are (the lyric file's scroll markers
// stay); text: count 0. False when the file exists but cannot be read.
bool LoadAudioPageTimes(const QString& songFile, TPageKind kind, int songLengthMs,
                        TPageTimeArray& times, int& count);

// ---- Lyrics of audio songs ----

struct TLyricItem {
  QString Text;  // a syllable, or "\r" for a line break
  int TimePosition = 0;
};

struct TAudioLyrics {
  // Elements items and the closing line break; empty when Elements is 0.
  std::vector<TLyricItem> Items;
  int Elements = 0;
  // Set when the lyric file carries picture-page markers; then ScrollTimes and
  // ScrollCount replace the picture-page times.
  bool ScrollMarkers = false;
  TPageTimeArray ScrollTimes{};
  int ScrollCount = 0;
};

// The ".dke" lines of an audio song. closingMs is the time of the closing line
// break; the scroll markers' end mark is songLengthMs + 100,000. A line whose
// time digits are no numbers is skipped.
TAudioLyrics BuildDkeLyrics(QStringList lines, int closingMs, int songLengthMs);
// The lyrics of a Lyrics3 block. Untimed lines take their neighbours' times; a
// line with a bracketed time that is no number is skipped.
TAudioLyrics BuildLyrics3Lyrics(const QString& lyrics, bool synchro, int songLengthMs);

// Moves lyrics into the song's lyric items (texts and times; ticks 0) and, when
// the lyric file had scroll markers, their times into the picture-page times.
// No lyrics leave elements 0 and the items empty.
void StoreAudioLyrics(const TAudioLyrics& lyrics, AHyphens& items, int& elements,
                      TPageTimeArray& imageTimes, int& imageCount);

// The lyrics of an audio file: its ".dke" file, else, for an MP3 file, the
// Lyrics3 block of its ID3v1 tag. closingMs as for BuildDkeLyrics. False when
// the ".dke" file exists but cannot be read; the tag's lyrics are then taken
// as if there were no ".dke" file.
bool LoadAudioLyricsFromFiles(const QString& audioFile, int songLengthMs, int closingMs,
                              TAudioLyrics& lyrics);

}  // namespace tvp
