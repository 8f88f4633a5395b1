// The steps of opening a MIDI file that work on the song alone: reading the
// file, the tracks' first bank selects and programs, the route flags, the bass
// and drum marks, the mean volumes and the mixer's reference track.
#pragma once

#include <QString>
#include <array>
#include <stdexcept>
#include <vector>

#include "model/TVP_Data.h"
#include "platform/audio/AudioMidiFile.h"

namespace tvp::model {

// A file that cannot be opened or read.
class EInOutError : public std::runtime_error {
 public:
  EInOutError(const QString& path, bool germanLanguage);
};

// Smallest MIDI file accepted: a header chunk and one empty track chunk.
constexpr qint64 kMinMidiFileSize = 24;

// Largest MIDI file accepted: the most the built-in synthesizer reads, so
// that a song that loads plays on every route. A file at the limit holds over
// five million notes; bench/bench_midi_limit.cpp measures the time and memory
// that decoding it and the synthesizer's stream of it take.
constexpr qint64 kMaxMidiFileSize = static_cast<qint64>(tvp::audio::kMaxSmfBytes);

// "Fehler in der Mididatei: Datei zu groß (n MB, höchstens m MB)!" /
// "Error in midifile: file too large (n MB, at most m MB)!", n rounded up.
QString FileTooLargeText(bool germanLanguage, qint64 size);
// "Fehler in der Mididatei: Datei zu kurz!" / "Error in midifile: file too short!"
QString FileTooShortText(bool germanLanguage);
// "Fehler in der Mididatei: leere Datei!" / "Error in midifile: empty file!"
QString EmptyFileText(bool germanLanguage);

// Each track's first bank select MSB and LSB (their values) and its first
// program; -1 where the track has none.
void TakeFirstBankAndProgram(TSongModel& song);

// What the route flags of a song's tracks come from.
struct TTrackRoutingSource {
  // Rows of the entry's routing string (tracks 1..64, routes 1..9 at 0..8),
  // or null when the entry has none.
  const std::array<std::array<bool, 9>, 65>* EntryRouting = nullptr;
  bool UseDefaultMidiRouting = false;
  // [route - 1][column - 1]: columns 1..16 the channels, 17 a track of mixed
  // channels (format 0).
  std::array<std::array<bool, 17>, 9> DefaultMIDIRouteArray{};
  // DefaultMIDIRoute[n] for routes n = 1..9.
  std::array<bool, 10> DefaultMIDIRoute{};
  int RouteCount = 0;  // routes in use
  std::array<QString, 9> RouteNames;  // the routes' display names
};

// Route flags of tracks 1..NumberOfSourceTracks - 1 for routes up to
// RouteCount; marks the tracks routed to a "Yamaha Motif". Returns whether any
// track is.
bool AssignTrackRoutes(TSongModel& song, const TTrackRoutingSource& source);

// TrkBass and TrkDrums of tracks 1..NumberOfSourceTracks - 1 from the first
// bank select and program, the drum channel and "yamaha" in a route's name.
void MarkBassAndDrums(TSongModel& song, const std::array<QString, 9>& routeNames);

// Each track's time-weighted mean of its volume controller into TrkVolume and
// VolumesArray; a song without any volume gives track 0 the volume 100.
void ReadVolumeValues(TSongModel& song, int songLength);

// The first track 1..N - 1 with a volume whose level (snapshot) is the
// highest; 0 when no track has one.
int MasterTrackIndex(const TSongModel& song, const std::vector<int>& snapshot);

}  // namespace tvp::model
