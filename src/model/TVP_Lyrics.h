// Lyric syllables of a MIDI song from its lyric or text events, the chord-line
// test of lyric lines, the flats-or-sharps decision, and the viewer lines that
// lyric items make.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "model/TVP_Chords.h"
#include "model/TVP_Data.h"

namespace tvp::model {

// Text (0x01) and lyric (0x05) meta events of one track: how many, how many
// hold a CR, how many a "/".
struct TOrgArray {
  int KaraokeEventCnt = 0;
  int KaraokeNewLineCnt = 0;
  int KaraokeSlashCnt = 0;
  int LyricsEventCnt = 0;
  int LyricsNewLineCnt = 0;
  int LyricsSlashCnt = 0;
};

// The statistics of tracks 0..NumberOfSourceTracks - 1. The opening "Track n"
// event and the closing event of each chain are not counted.
std::vector<TOrgArray> CountLyricEvents(const TSongModel& song);

struct TLyricsSettings {
  bool SlashAsNewLine = false;
  bool ShowXFChordHelper = true;
};

struct TLyricsBuild {
  bool Built = false;        // HyphenArray was rebuilt (its backup is due)
  bool HaveChords = false;   // the lyrics carry chord lines of their own
};

// Fills HyphenArray (HyphenArrayElements items and the closing line break at
// MaxSongPosition + 100,000 / songLengthMs + 100,000), HyphenArrayCounter and
// LyricsTrack from the track with the most lyric events (at least 5), else the
// one with the most text events (at least 5). Karaoke tags of text events are
// dropped or rewritten in the events themselves. Without a source,
// HyphenArrayElements and LyricsTrack become 0 and the arrays stay as they are.
TLyricsBuild BuildHyphenArrayFromMidi(TSongModel& song, const TLyricsSettings& settings,
                                      const TChordRules& rules, int32_t songLengthMs);

// Whether a lyric line (trimmed here) holds chords: the line itself, the text
// after its first space (when that space is past the third character), or the
// text after a leading section word. With strict, a text also must not be "-",
// "/" or contain a section word. The text that passed goes to *tested.
bool IsLyricChordLine(const QString& line, const TChordRules& rules, bool strict, QString* tested = nullptr);

struct TFlatSharp {
  bool HaveChords = false;
  int Flag = 0;  // 0 no chords, 1 flats, 2 sharps
};
// Flats when the chord lines hold more "b" than "#", sharps when they hold a
// "#" at all, else flats when there are chord lines.
TFlatSharp CheckLyricsForFlatSharp(const QStringList& lines, const TChordRules& rules);

// The items 0..count - 1 joined into lines, each line ending at a line break
// item; text after the last break is a line of its own.
QStringList LyricLines(const AHyphens& items, int count);

// Where each line starts in the text of the lines joined by CR LF: element 0
// is 0, element n the sum of (length + 2) of lines 0..n - 1; lines + 1 elements.
std::vector<int32_t> LineStartOffsets(const QStringList& lines);

}  // namespace tvp::model
