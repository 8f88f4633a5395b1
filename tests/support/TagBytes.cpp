// Tag and side-file byte builders.
#include "support/TagBytes.h"

#include <QFile>

#include "platform/text/TextFile.h"

namespace tvp::test {
namespace {

// Assembles tag bytes from small pieces: fields go into blocks, text data into frames, and frames
// into a tag. Sizes are computed from the data passed in, unless a caller overrides one to make a
// frame that disagrees with its content. The results are plain byte arrays, which the two write
// functions can put on disk.
QByteArray Fixed(const QByteArray& text, int size) {
  QByteArray out = text.left(size);
  out.append(QByteArray(size - out.size(), '\0'));
  return out;
}

}  // namespace

QByteArray ID3v1Bytes(const TID3v1Block& block) {
  QByteArray tag = "TAG";
  tag += Fixed(block.Title, 30);
  tag += Fixed(block.Artist, 30);
  tag += Fixed(block.Album, 30);
  tag += Fixed(block.Year, 4);
  tag += Fixed(block.Comment, 30);
  tag += char(block.Genre);
  // The comment starts at offset 97, so offsets 125 and 126 are its last two bytes; they are
  // replaced once the block has its full 128 bytes.
  if (block.Byte125 >= 0) tag[125] = char(block.Byte125);
  if (block.Byte126 >= 0) tag[126] = char(block.Byte126);
  return tag;
}

QByteArray Lyrics3Field(const QByteArray& id, const QByteArray& data) {
  // Twelve data bytes are written as "00012"; a number of more than five digits would keep its
  // full length.
  return id + QByteArray::number(data.size()).rightJustified(5, '0') + data;
}

QByteArray Lyrics3Block(const QByteArrayList& fields) {
  const QByteArray body = "LYRICSBEGIN" + fields.join();
  // The count covers "LYRICSBEGIN" and the fields but neither itself nor the end mark, so an empty
  // list gives 000011.
  return body + QByteArray::number(body.size()).rightJustified(6, '0') + "LYRICS200";
}

QByteArray ID3v2Latin1(const QByteArray& text) { return QByteArray(1, '\0') + text; }

QByteArray ID3v2Utf16(const QString& text) {
  QByteArray out("\x01\xFF\xFE", 3);
  // Works on UTF-16 units, so a character outside the basic plane passes through as its two
  // surrogates.
  for (QChar c : text) {
    out += char(c.unicode() & 0xFF);
    out += char(c.unicode() >> 8);
  }
  return out;
}

QByteArray ID3v2Frame(const QByteArray& id, const QByteArray& data, qint64 sizeOverride) {
  const quint32 size = quint32(sizeOverride >= 0 ? sizeOverride : data.size());
  QByteArray frame = id.left(4);
  frame += char(size >> 24);
  frame += char(size >> 16);
  frame += char(size >> 8);
  frame += char(size);
  frame += QByteArray(2, '\0');
  return frame + data;
}

QByteArray ID3v2V4Frame(const QByteArray& id, const QByteArray& data, char formatFlags) {
  QByteArray frame = id.left(4);
  // Seven bits per byte keep the top bit clear: 200 data bytes become 00 00 01 48.
  for (int shift = 21; shift >= 0; shift -= 7) frame.append(char((data.size() >> shift) & 0x7F));
  frame.append('\0').append(formatFlags);
  return frame + data;
}

QByteArray ID3v2Tag(const QByteArray& frames, int version, int flags, int padding) {
  // The size leaves out the ten header bytes; 300 bytes of frames and padding are written as 00 00
  // 02 2C.
  const quint32 size = quint32(frames.size() + padding);
  QByteArray tag = "ID3";
  tag += char(version);
  tag += '\0';
  tag += char(flags);
  for (int shift = 21; shift >= 0; shift -= 7) tag += char((size >> shift) & 0x7F);
  return tag + frames + QByteArray(padding, '\0');
}

bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

bool WriteLines(const QString& path, const QStringList& lines) {
  return WriteBytes(path, text::EncodeTextLines(lines, text::TTextEncoding::Windows1252));
}

}  // namespace tvp::test
