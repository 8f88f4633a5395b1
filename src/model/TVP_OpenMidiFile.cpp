// Song-only steps of opening a MIDI file.
#include "model/TVP_OpenMidiFile.h"

#include <algorithm>
#include <cmath>

namespace tvp::model {

namespace {
// Prepares a decoded song for playing: it reads each track's first bank and program, sets its
// output routes, marks bass and drum tracks and works out volumes. The steps hand results on
// through the track fields, so the marking needs the bank, program and routes first, and the
// choice of a master track needs the volumes. The loops end at the index found here, which is -1
// for a song without tracks and leaves out the extra track behind the source tracks. The message
// texts for unreadable or unsuitable files are built here as well.
int LastSongTrack(const TSongModel& song) {
  return std::min<int>(song.NumberOfSourceTracks, static_cast<int>(song.MidiTrack.size())) - 1;
}
}  // namespace

// The message is stored as UTF-8, so what() must be converted back as UTF-8 to keep umlauts in the
// path.
EInOutError::EInOutError(const QString& path, bool germanLanguage)
    : std::runtime_error((germanLanguage ? QStringLiteral("Datei kann nicht gelesen werden: \"%1\"")
                                         : QStringLiteral("Cannot read file \"%1\""))
                             .arg(path)
                             .toStdString()) {}

QString FileTooLargeText(bool germanLanguage, qint64 size) {
  constexpr qint64 kMB = 1 << 20;
  return (germanLanguage ? QStringLiteral("Fehler in der Mididatei: Datei zu groß (%1 MB, höchstens %2 MB)!")
                         : QStringLiteral("Error in midifile: file too large (%1 MB, at most %2 MB)!"))
      .arg((size + kMB - 1) / kMB)
      .arg(kMaxMidiFileSize / kMB);
}

QString FileTooShortText(bool germanLanguage) {
  return germanLanguage ? QStringLiteral("Fehler in der Mididatei: Datei zu kurz!")
                        : QStringLiteral("Error in midifile: file too short!");
}

QString EmptyFileText(bool germanLanguage) {
  return germanLanguage ? QStringLiteral("Fehler in der Mididatei: leere Datei!")
                        : QStringLiteral("Error in midifile: empty file!");
}

// A value of -1 means that the track has no such event. The decoder keeps these values at 127 or
// below, so they fit the signed byte. The events must still be alive when this runs.
void TakeFirstBankAndProgram(TSongModel& song) {
  const int last = std::min(LastSongTrack(song), kMaxSourceTracks);
  for (int t = 0; t <= last; ++t) {
    TMyTrack& track = song.MidiTrack[t];
    const PtrMidiEvent msb = song.FirstCtrl00[t];
    const PtrMidiEvent lsb = song.FirstCtrl32[t];
    const PtrMidiEvent program = song.FirstPatches[t];
    track.TrkCtrl00 = msb ? static_cast<int8_t>(msb->Value[1]) : int8_t(-1);
    track.TrkCtrl32 = lsb ? static_cast<int8_t>(lsb->Value[1]) : int8_t(-1);
    track.TrkPatchNumber = program ? static_cast<int8_t>(program->Value[0]) : int8_t(-1);
  }
}

// Sets the nine output switches of each track from 1 on and reports whether a track goes to a
// route whose name contains the text searched for. A routing table per entry comes first, then the
// defaults by channel, then one fixed set for the whole song.
bool AssignTrackRoutes(TSongModel& song, const TTrackRoutingSource& source) {
  const int routes = std::clamp(source.RouteCount, 0, 9);
  const int last = LastSongTrack(song);
  bool motif = false;
  for (int t = 1; t <= last; ++t) {
    TMyTrack& track = song.MidiTrack[t];
    const int channel = track.TrkMidiChannel;
    // Format 0 reaches column 17 for a track of mixed channels.
    const int lastChannel = song.MidiFileFormat == 0 ? 16 : 15;
    for (int n = 1; n <= 9; ++n) {
      bool on = false;
      // Routes beyond the configured number are switched off, not left as they were.
      if (n <= routes) {
        // Tracks above 64 get no route from the entry's table.
        if (source.EntryRouting)
          on = t <= 64 && (*source.EntryRouting)[t][n - 1];
        else if (source.UseDefaultMidiRouting)
          on = channel >= 0 && channel <= lastChannel && source.DefaultMIDIRouteArray[n - 1][channel];
        else
          on = source.DefaultMIDIRoute[n];
      }
      track.TrkOutput[n] = on;
      if (on && source.RouteNames[n - 1].contains(QLatin1String("Yamaha Motif"))) {
        track.TrkRouteToMotif = true;
        motif = true;
      }
    }
  }
  return motif;
}

void MarkBassAndDrums(TSongModel& song, const std::array<QString, 9>& routeNames) {
  const int last = LastSongTrack(song);
  for (int t = 1; t <= last; ++t) {
    TMyTrack& track = song.MidiTrack[t];
    const int msb = track.TrkCtrl00;
    const int lsb = track.TrkCtrl32;
    const int program = track.TrkPatchNumber;
    // Programs count from 0 here, so 32 to 39 are the General MIDI basses. A track without a
    // program has -1 and matches neither range.
    if ((program >= 32 && program <= 39) ||
        (msb == 8 && (lsb == 0 || lsb == 1 || lsb == 2 || lsb == 32 || lsb == 33) && program >= 16 && program <= 19))
      track.TrkBass = true;
    bool yamahaRoute = false;
    for (int n = 1; n <= 9; ++n)
      if (track.TrkOutput[n] && routeNames[n - 1].toLower().contains(QLatin1String("yamaha"))) yamahaRoute = true;
    // Bank 120 and channel 9 mean drums on any route; banks 62 and 127 do so only if one of the
    // track's routes has a matching name, compared without regard to case.
    if (msb == 120 || (yamahaRoute && (msb == 62 || msb == 127)) || track.TrkMidiChannel == 9) track.TrkDrums = true;
  }
}

// Gives each track the mean of its volume controllers weighted by time, so the events'
// TimePosition must already be in the same unit as songLength.
void ReadVolumeValues(TSongModel& song, int songLength) {
  const int tracks = std::max(0, LastSongTrack(song) + 1);
  song.VolumesArray.assign(static_cast<size_t>(tracks), TTrackVolumeRec());
  bool anyVolume = false;
  for (int t = 0; t < tracks; ++t) {
    TMyTrack& track = song.MidiTrack[t];
    TTrackVolumeRec& rec = song.VolumesArray[t];
    for (PtrMidiEvent ev = track.TrkFirstEvent; ev && ev->NextEvent; ev = ev->NextEvent)
      if (ev->Command >= 0xB0 && ev->Command <= 0xBF && ev->Value[0] == 7) rec.Volumes.push_back({ev, 0});
    rec.Elements = static_cast<int32_t>(rec.Volumes.size());
    if (rec.Elements == 0) {
      // -1 marks a track without volume events, which MasterTrackIndex then skips, while the mean
      // still reads as 100.
      track.TrkVolume = -1;
      rec.MeanValue = 100;
      continue;
    }
    anyVolume = true;
    if (rec.Elements == 1 || songLength <= 0) {
      // A song without length has no time to weigh by: the value in force at its end.
      rec.MeanValue = rec.Volumes.back().Event->Value[1];
    } else {
      // The first value also covers the time before it; the last one holds to the end.
      float sum = 0;
      // With a length of 1000, volume 100 at 200 and 50 at 600 count for 600 and 400: (60000 +
      // 20000) / 1000 = 80.
      for (int32_t k = 0; k < rec.Elements; ++k) {
        TVolumesRec& v = rec.Volumes[k];
        const int32_t from = k == 0 ? 0 : v.Event->TimePosition.load();
        const int32_t to = k + 1 < rec.Elements ? rec.Volumes[k + 1].Event->TimePosition.load() : songLength;
        v.Length = to - from;
        sum += static_cast<float>(int64_t(v.Event->Value[1]) * v.Length);
      }
      const float mean = std::nearbyint(sum / static_cast<float>(songLength));
      // The limits keep the mean within the signed byte of TrkVolume, even if an event lies behind
      // songLength and gets a negative length.
      rec.MeanValue = static_cast<int32_t>(std::clamp(mean, 0.0f, 127.0f));
    }
    track.TrkVolume = static_cast<int8_t>(rec.MeanValue);
  }
  // If no track has a volume event, track 0 stands in with a single entry of 100.
  if (!anyVolume && tracks > 0 && song.MidiTrack[0].TrkFirstEvent) {
    song.MidiTrack[0].TrkVolume = 100;
    TTrackVolumeRec& rec = song.VolumesArray[0];
    rec.Volumes.assign(1, {song.MidiTrack[0].TrkFirstEvent->NextEvent, 0});
    rec.Elements = 1;
    rec.MeanValue = 100;
  }
}

// Picks the track with the highest snapshot value among those that have a volume. On a tie the
// lower index wins: values 90, 100, 100 for tracks 1 to 3 give 2. The result is 0 if no track
// qualifies.
int MasterTrackIndex(const TSongModel& song, const std::vector<int>& snapshot) {
  int master = 0;
  int best = -1;
  const int last = std::min<int>(LastSongTrack(song), static_cast<int>(snapshot.size()) - 1);
  for (int t = 1; t <= last; ++t) {
    if (song.MidiTrack[t].TrkVolume == -1) continue;
    if (snapshot[t] > best) {
      best = snapshot[t];
      master = t;
    }
  }
  return master;
}

}  // namespace tvp::model
