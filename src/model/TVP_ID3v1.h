// Reader of the ID3v1 tag at the end of an MP3 file (v1.0 and v1.1) and of the
// Lyrics3 v2.00 block in front of it. Tags are only read, never written.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

class QIODevice;

// The 148 genre names, indices 0..147.
const QStringList& ID3v1Genres();

class TID3v1 {
 public:
  // A new object is cleared as ResetData leaves it.
  TID3v1() = default;

  // Clears every field: texts empty, flags false, Track 0, GenreID 255, VersionID 1.
  void ResetData();

  // Clears the object and reads the tag of the file. False when the file cannot
  // be opened or read (a file shorter than 143 bytes included, or a Lyrics3
  // block that points outside the file); the fields read until then stay.
  bool ReadFromFile(const QString& FileName);
  // The same over an open, seekable device (tests and the fuzzer use a buffer).
  bool ReadFromDevice(QIODevice& device);

  // Texts are the file's bytes read in the Windows-1252 code page.
  QString AddInfo() const;
  QString Album() const;
  QString AppInfo() const;
  QString Artist() const;
  QString Author() const;
  QString Comment() const;
  bool Exists() const { return FExists; }
  uint8_t GenreID() const { return FGenreID; }
  QString Images() const;
  bool Inhibit() const { return FInhibit; }
  QString Lyrics() const;
  bool LyricsPresent() const { return FLyrPres; }
  bool LyricsSynchro() const { return FLyrSynch; }
  QString Title() const;
  uint8_t Track() const { return FTrack; }
  uint8_t VersionID() const { return FVersionID; }
  QString Year() const;
  // The genre's name; empty for a genre number of 148 or more.
  QString Genre() const;

 private:
  bool ReadTagData(QIODevice& device);
  void ReadLyrics3Fields(const QByteArray& area);

  QByteArray FAddInfo;
  QByteArray FAlbum;
  QByteArray FAppInfo;
  QByteArray FArtist;
  QByteArray FAuthor;
  QByteArray FComment;
  bool FExists = false;
  uint8_t FGenreID = 255;
  QByteArray FImages;
  bool FInhibit = false;
  QByteArray FLyrics;
  bool FLyrPres = false;
  bool FLyrSynch = false;
  QByteArray FTitle;
  uint8_t FTrack = 0;
  uint8_t FVersionID = 1;
  QByteArray FYear;
};
