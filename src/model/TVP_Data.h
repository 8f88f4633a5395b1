// The records of the loaded song and the main window's fields that hold it.
#pragma once

#include <QString>

// Fields of the main window that hold the loaded song.
struct TSongModel {
  bool MidiFileLoaded = false;
  QString MidiFileName;
  int NumberOfSourceTracks = 0;
  int FirstNoteTimePos = 0;  // ms of the first note of the loaded MIDI song
  bool MP3FileLoaded = false;
  QString MP3FileName;
};
