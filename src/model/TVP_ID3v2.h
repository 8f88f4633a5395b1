// Reader of the ID3v2 tag at the start of an MP3 file. Frames are read for
// versions 2.3 and 2.4; other versions are recognised, their frames left alone.
#pragma once

#include <QString>
#include <cstdint>

class QIODevice;

class TID3v2 {
 public:
  // A new object is cleared as ResetData leaves it.
  TID3v2() = default;

  void ResetData();

  // Clears the object and reads the tag. False when the first 10 bytes cannot be
  // read (missing file, read failure, file shorter than 10 bytes), else true.
  bool ReadFromFile(const QString& FileName);
  // The same over an open, seekable device (tests and the fuzzer use a buffer).
  bool ReadFromDevice(QIODevice& device);

  bool Exists() const { return FExists; }
  uint8_t VersionID() const { return FVersionID; }
  // Tag size with its 10 header bytes; 0 when it would reach past the file's end.
  // Each text below holds at most 32,767 characters, what a line edit shows; the
  // rest of a longer frame is not decoded.
  int Size() const { return FSize; }
  const QString& Title() const { return FTitle; }
  const QString& Artist() const { return FArtist; }
  const QString& Album() const { return FAlbum; }
  uint8_t Track() const { return FTrack; }
  const QString& Year() const { return FYear; }
  const QString& Genre() const { return FGenre; }
  const QString& Comment() const { return FComment; }
  const QString& Composer() const { return FComposer; }
  const QString& Encoder() const { return FEncoder; }
  const QString& Copyright() const { return FCopyright; }
  const QString& Language() const { return FLanguage; }
  const QString& Link() const { return FLink; }
  const QString& SYLT() const { return FSYLT; }

  // The clean-ups of single frame texts, as the reader applies them.
  static uint8_t ExtractTrackNumber(const QString& text);
  static QString ExtractGenreText(const QString& text);
  static QString ExtractCommentText(const QString& text);
  static QString ExtractLinkText(const QString& text);
  static QString ExtractSyltText(const QString& text);

 private:
  bool ReadFromDeviceImpl(QIODevice& device);

  bool FExists = false;
  uint8_t FVersionID = 0;
  int FSize = 0;
  QString FTitle;
  QString FArtist;
  QString FAlbum;
  uint8_t FTrack = 0;
  QString FYear;
  QString FGenre;
  QString FComment;
  QString FComposer;
  QString FEncoder;
  QString FCopyright;
  QString FLanguage;
  QString FLink;
  QString FSYLT;
};
