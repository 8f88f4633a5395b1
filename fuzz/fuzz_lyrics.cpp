// Feeds arbitrary bytes to the MIDI file decoder and builds from a decoded
// song what loading a MIDI entry builds for its lyrics: the syllables, the XF
// chords and their offset, the chord lines, flats or sharps, and the chord
// transposition of every line. The last byte of the input chooses the
// switches and the transposition, so the corpus reaches every mode.
#include <cstddef>
#include <cstdint>

#include "model/TVP_ChordLines.h"
#include "model/TVP_Lyrics.h"
#include "model/TVP_MidiDecoder.h"
#include "model/TVP_TimeZones.h"
#include "model/TVP_Transpose.h"
#include "model/TVP_XFChords.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvp::fuzz::SilenceMessages();
  namespace model = tvp::model;
  const uint8_t mode = size ? data[size - 1] : 0;
  TSongModel song;
  try {
    model::DecodeMidiData(song, data, size, model::TDecodeSettings{});
  } catch (const EMidiError&) {
    return 0;
  }
  model::CompleteTempoTimeSignMaps(song);
  model::SetTimeZones(song);
  const int32_t length = model::ComputeEventTimes(song, false);
  model::SetZoneTimesBeyondSong(song, length);

  const model::TChordRules rules(mode & 1, {"*", "Intro:", "Refrain:"}, {"Bridge:"});
  model::TLyricsSettings settings;
  settings.SlashAsNewLine = mode & 2;
  settings.ShowXFChordHelper = mode & 4;
  const model::TLyricsBuild built = model::BuildHyphenArrayFromMidi(song, settings, rules, length);
  AHyphens backup = song.HyphenArray;
  int backupElm = built.Built ? song.HyphenArrayElements : 0;

  model::BuildXFChordsArray(song, rules.German());
  song.ChordsArray.clear();
  for (int i = 0; i < song.XF_ChordsArrElm; ++i) {
    THyphenArr chord;
    chord.Chord = song.XF_ChordsArray[static_cast<size_t>(i)].ChordName;
    chord.SongPosition = song.XF_ChordsArray[static_cast<size_t>(i)].Position;
    chord.Text = QStringLiteral("yyyy");
    song.ChordsArray.push_back(chord);
  }
  song.ChordsArrayElements = static_cast<int32_t>(song.ChordsArray.size());
  model::ComputeChordsOffset(song);
  if (song.HyphenArrayElements > 0 && song.ChordsArrayElements > 0)
    model::InsertInstrumentalChordLines(song, backup, backupElm, rules, length);

  const QStringList lines = model::LyricLines(song.HyphenArray, song.HyphenArrayElements);
  const model::TFlatSharp flag = model::CheckLyricsForFlatSharp(lines, rules);
  const int semitones = static_cast<int8_t>(mode) / 4;
  for (const QString& line : lines) {
    model::TransposeLyricLine(line, semitones, rules, flag.Flag, mode & 8);
    model::HyphenTranspose(line, semitones, rules, mode >> 6);
    rules.IsChordLine(line);
    rules.IsInfoLine(line);
  }
  return 0;
}
