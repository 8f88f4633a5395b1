// Builders of tag and side-file bytes for tests, benchmarks and the fuzz corpus:
// ID3v1 blocks, Lyrics3 v2.00 blocks, ID3v2.3 frames and tags.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

namespace tvp::test {

// The fields of a 128-byte ID3v1 block; each text is cut or padded with NULs.
struct TID3v1Block {
  QByteArray Title, Artist, Album, Year;
  QByteArray Comment;  // 30 bytes; bytes 28 and 29 are overwritten by Byte125/Byte126
  int Byte125 = -1;    // -1: left as the comment has it
  int Byte126 = -1;
  int Genre = 255;
};
QByteArray ID3v1Bytes(const TID3v1Block& block);

// One Lyrics3 field: the 3-character ID, 5 size digits and the data.
QByteArray Lyrics3Field(const QByteArray& id, const QByteArray& data);
// "LYRICSBEGIN", the fields, 6 size digits and "LYRICS200".
QByteArray Lyrics3Block(const QByteArrayList& fields);

// A text frame's data: encoding byte 0 and Latin-1 bytes, or encoding byte 1,
// the byte-order mark FF FE and UTF-16 little-endian text.
QByteArray ID3v2Latin1(const QByteArray& text);
QByteArray ID3v2Utf16(const QString& text);
// A frame: 4-character ID, big-endian data size (or sizeOverride), 2 flag bytes, data.
QByteArray ID3v2Frame(const QByteArray& id, const QByteArray& data, qint64 sizeOverride = -1);
// A version 2.4 frame: its data size in four 7-bit groups, flag byte 0, then
// formatFlags (the second flag byte) and the data.
QByteArray ID3v2V4Frame(const QByteArray& id, const QByteArray& data, char formatFlags = 0);
// "ID3", version, revision 0, flags, the 7-bit-group size of frames + padding, frames, padding.
QByteArray ID3v2Tag(const QByteArray& frames, int version = 3, int flags = 0, int padding = 0);

// Writes bytes to a file; false on failure.
bool WriteBytes(const QString& path, const QByteArray& bytes);
// Writes lines joined by CR LF in Windows-1252.
bool WriteLines(const QString& path, const QStringList& lines);

}  // namespace tvp::test
