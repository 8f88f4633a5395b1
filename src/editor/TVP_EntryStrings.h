// The setting strings of a song-list entry: RoutingMIDI, Tempo (MIDI and audio
// forms), Transpose, Transp_IT and LoopStr. Their writers and readers, over
// plain data, for the editor, the song loaders, the imports and the transport.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tvp {

// ---- RoutingMIDI ----

// Routing texts address tracks 1..64 and outputs 1..9.
inline constexpr int kRoutingTracks = 64;
inline constexpr int kRoutingOutputs = 9;

// One row of nine outputs: output n at index n - 1.
using TRoutingRow = std::array<bool, kRoutingOutputs>;
// Row 0 holds the head (the outputs of every track no item names), rows 1..64
// the outputs of tracks 1..64.
using TStdTrackRouting = std::array<TRoutingRow, kRoutingTracks + 1>;
// A set of outputs as a nine-bit mask: output n is bit n - 1.
using TOutputMask = uint16_t;

TOutputMask RoutingRowMask(const TRoutingRow& row);

// The routing text of a head and the tracks 1..n (trackMasks[t - 1] is track t):
// "#" and the head's outputs, then one item per track or run of equal tracks
// that differ from the head ("T03:4", "T05-07:1,3", "0" for no output). Empty
// when neither the head nor any track has an output.
QString WriteRoutingString(TOutputMask head, const std::vector<TOutputMask>& trackMasks);

// Raised where a routing text holds a number that is no whole number.
class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const QString& text);
};

// Reads a routing text into the table, which is cleared first. The head gives
// output n when its digit n occurs in it and n <= outputsInUse; rows
// 1..lastTrackRow (at most 64) take a copy of it; the items are then applied
// left to right. Tracks beyond 64 and outputs outside 1..9 are ignored. A track
// or output number that is no whole number ends the reading: false, with the
// text that failed in *badNumber, the rows set so far kept.
bool ReadRoutingString(const QString& text, int outputsInUse, int lastTrackRow,
                       TStdTrackRouting& table, QString* badNumber = nullptr);

// ---- Tempo ----

// Round to the nearest whole number, halves to the even neighbour.
int RoundHalfEven(double value);

// MIDI entries: the offset in BPM as a plain signed number. Empty reads as 0;
// false (and 0) when the text is no whole number.
bool ReadMidiTempo(const QString& text, int& offset);
// The editor's text for a chosen tempo of a MIDI file whose first tempo is
// fileTempo: "0" when they are equal, else the difference.
QString WriteMidiTempo(int chosenTempo, int fileTempo);

// Audio entries: "offset:BPM". Without a usable BPM (empty, "0", no ":", a BPM
// that is no number or not above 0) both are 0. The BPM reads with "," or "."
// as its decimal separator, whatever the system's locale.
struct TAudioTempo {
  int Offset = 0;
  double Bpm = 0;
};
TAudioTempo ReadAudioTempo(const QString& text);
// The BPM as "#00.000". Always written with "." so that a list reads back on
// any system; readers accept "," as well.
QString FormatBpm(double bpm);
// The editor's text for a chosen tempo of an audio song of the given BPM: the
// offset is 0 when the chosen tempo equals the BPM to the nearest whole number,
// else the chosen tempo minus the BPM, to the nearest whole number.
QString WriteAudioTempo(int chosenTempo, double bpm);
QString WriteAudioTempoOffset(int offset, double bpm);

// ---- Transpose and Transp_IT ----

// Signed semitones with an optional sign; empty and texts that are no number
// read as 0 (*ok false for the latter).
int ReadTranspose(const QString& text, bool* ok = nullptr);
// "0", "+3", "-2".
QString WriteTranspose(int semitones);

// The first character "2", "3" or "4" selects that mode; anything else mode 1.
int ReadTranspIT(const QString& text);
// "1".."4"; "1" for any other mode.
QString WriteTranspIT(int mode);

// ---- LoopStr ----

struct TCuePoint {
  QString Name;
  QString Position;
};
// An optional "L" (the loop mark), then the five cue-point slots "CPn=name,pos"
// or "CPn=-", joined by ";".
QString WriteLoopStr(bool loopMark, const std::array<std::optional<TCuePoint>, 5>& cues);

}  // namespace tvp
