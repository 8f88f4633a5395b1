// ID3v2.3 and 2.4 reader: header, frame walk, text decoding and the clean-ups
// by frame.
#include "model/TVP_ID3v2.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "model/TVP_ID3v1.h"
#include "model/TVP_SideFiles.h"
#include "platform/text/TextFile.h"

namespace {

using tvp::TrimControls;
using tvp::TrimRightControls;

constexpr int kHeaderSize = 10;

// The frames read, in the order of their slots.
constexpr std::array<const char*, 13> kFrameIDs = {"TIT2", "TPE1", "TALB", "TRCK", "TYER",
                                                   "TCON", "COMM", "TCOM", "TENC", "TCOP",
                                                   "TLAN", "WXXX", "SYLT"};
enum Slot { kTitle, kArtist, kAlbum, kTrack, kYear, kGenre, kComment, kComposer, kEncoder,
            kCopyright, kLanguage, kLink, kSylt };

struct TTagInfo {
  QByteArray ID;
  uint8_t Version = 0;
  uint8_t Revision = 0;
  uint8_t Flags = 0;
  std::array<uint8_t, 4> Size{};
  qint64 FileSize = 0;
  std::array<QString, kFrameIDs.size()> Frame;
};

// Everything after the first NUL; the whole text when there is none.
QString AfterFirstNul(const QString& s) {
  const qsizetype nul = s.indexOf(QChar(0));
  return nul < 0 ? s : s.mid(nul + 1);
}

// A field holds at most what a line edit shows, where the song-entry editor
// shows a tag's title, artist and genre. A frame's text is read up to that and
// the encoding byte and language code that the clean-ups drop in front; the
// rest of a longer frame is not decoded.
constexpr qsizetype kShownTextLength = 32767;
constexpr qsizetype kFrameTextLength = kShownTextLength + 4;
// Every character takes at most four bytes in any of the frames' encodings.
constexpr qsizetype kFrameBytesRead = 4 * kFrameTextLength + 16;

// How many of the first n characters of s (n at most its size) stay when s is
// cut after them: one fewer when the last is the first half of a surrogate
// pair, so that no character is cut in two.
qsizetype WholeLength(QStringView s, qsizetype n) { return n > 0 && s[n - 1].isHighSurrogate() ? n - 1 : n; }

// Text of a bounded length, appended piece by piece; what comes past the bound
// is dropped, and with it a character that the bound cuts in two.
class TBoundedText {
 public:
  bool Full() const { return full_; }
  void Append(QStringView s) {
    if (full_) return;
    const qsizetype room = kFrameTextLength - text_.size();
    if (s.size() < room) {
      text_.append(s);
      return;
    }
    // A piece that reaches the bound may end in the first half of a pair
    // whose second half is cut off or would come with the next piece.
    full_ = true;
    text_.append(s.first(WholeLength(s, room)));
  }
  void Append(QChar c) { Append(QStringView(&c, 1)); }
  QString Take() { return std::move(text_); }

 private:
  QString text_;
  bool full_ = false;
};

// Bytes decoded as a text file's bytes are (a byte-order mark selects UTF-8 or
// UTF-16, else Windows-1252), as far as the bound can hold.
void AppendTextBytes(TBoundedText& out, QByteArrayView bytes) {
  out.Append(tvp::text::DecodeTextBytes(bytes.first(std::min(bytes.size(), kFrameBytesRead)).toByteArray()));
}

// Frame data to text. A UTF-16 LE text with its byte-order mark loses the mark
// and every zero byte, so that characters below 256 become single bytes. The
// zero bytes go in place, as far as the bound needs.
QString DecodeFrameText(QByteArray data) {
  if (data.size() >= 3 && (data[0] == 0 || data[0] == 1) &&
      static_cast<unsigned char>(data[1]) == 0xFF && static_cast<unsigned char>(data[2]) == 0xFE) {
    char* d = data.data();
    qsizetype kept = 0;
    for (qsizetype i = 3; i < data.size() && kept < kFrameBytesRead; ++i)
      if (d[i] != 0) d[kept++] = d[i];
    data.truncate(kept);
  }
  TBoundedText text;
  AppendTextBytes(text, data);
  return TrimRightControls(text.Take());
}

uint32_t BigEndian32(const char* p) {
  return (uint32_t(uint8_t(p[0])) << 24) | (uint32_t(uint8_t(p[1])) << 16) |
         (uint32_t(uint8_t(p[2])) << 8) | uint32_t(uint8_t(p[3]));
}

// Four bytes of which only the low seven bits count, highest group first: the
// tag's size, and in version 2.4 the extended header's and the frames' sizes.
uint32_t SevenBitGroups32(const char* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 7) | (uint8_t(p[i]) & 0x7F);
  return v;
}

int TagSize(const TTagInfo& info) {
  return int(SevenBitGroups32(reinterpret_cast<const char*>(info.Size.data()))) + kHeaderSize;
}

// A frame's data size: version 2.4 writes it in 7-bit groups; a size with a
// top bit set cannot be one and is read as a plain number, as some taggers
// write it.
uint32_t FrameDataSize(const char* p, uint8_t version) {
  const bool groups = version == 4 && !((p[0] | p[1] | p[2] | p[3]) & 0x80);
  return groups ? SevenBitGroups32(p) : BigEndian32(p);
}

// ---- Version 2.4 frame data ----

// Flags of a 2.4 frame's second flag byte.
constexpr uint8_t kGroupingFlag = 0x40;
constexpr uint8_t kCompressionFlag = 0x08;
constexpr uint8_t kEncryptionFlag = 0x04;
constexpr uint8_t kUnsyncFlag = 0x02;
constexpr uint8_t kDataLengthFlag = 0x01;

// Undoes unsynchronisation in place: every FF 00 becomes FF.
void Resynchronise(QByteArray& data) {
  char* d = data.data();
  qsizetype out = 0;
  for (qsizetype i = 0; i < data.size(); ++i) {
    d[out++] = d[i];
    if (uint8_t(d[i]) == 0xFF && i + 1 < data.size() && d[i + 1] == 0) ++i;
  }
  data.truncate(out);
}

// The bytes of one part of a frame's text decoded in its encoding (0
// ISO-8859-1, 1 UTF-16 with a byte-order mark, 2 UTF-16 big-endian, 3 UTF-8),
// without byte-order marks, piece by piece until the bound is reached. Each
// decoder keeps what a piece ends in the middle of for the next piece.
void AppendV4Text(TBoundedText& out, QByteArrayView bytes, uint8_t encoding) {
  constexpr qsizetype kPiece = 4096;
  std::optional<QStringDecoder> decoder;  // none: Windows-1252
  switch (encoding) {
    case 1: decoder.emplace(QStringDecoder::Utf16); break;
    case 2: decoder.emplace(QStringDecoder::Utf16BE); break;
    case 3: decoder.emplace(QStringDecoder::Utf8); break;
    default:
      // Read as a text file's bytes are: a byte-order mark chooses the encoding.
      switch (tvp::text::TextEncodingOf(QByteArray::fromRawData(bytes.data(), std::min<qsizetype>(bytes.size(), 3)))) {
        case tvp::text::TTextEncoding::Utf8Bom: decoder.emplace(QStringDecoder::Utf8); break;
        case tvp::text::TTextEncoding::Utf16LEBom: decoder.emplace(QStringDecoder::Utf16LE); break;
        case tvp::text::TTextEncoding::Utf16BEBom: decoder.emplace(QStringDecoder::Utf16BE); break;
        case tvp::text::TTextEncoding::Windows1252: break;
      }
      break;
  }
  while (!bytes.isEmpty() && !out.Full()) {
    const QByteArrayView piece = bytes.first(std::min(kPiece, bytes.size()));
    QString text = decoder ? QString(decoder->decode(piece))
                           : tvp::text::DecodeWindows1252(QByteArray::fromRawData(piece.data(), piece.size()));
    text.remove(QChar(0xFEFF));
    out.Append(text);
    bytes = bytes.sliced(piece.size());
  }
}

// Where the part of a frame's text that starts at `from` ends: at the
// encoding's terminator (one zero byte, or two at an even offset in UTF-16),
// or at the end; the next part starts after the terminator.
qsizetype PartEnd(QByteArrayView bytes, qsizetype from, bool wide) {
  if (!wide) {
    const void* nul = from < bytes.size() ? std::memchr(bytes.data() + from, 0, size_t(bytes.size() - from)) : nullptr;
    return nul ? static_cast<const char*>(nul) - bytes.data() : bytes.size();
  }
  for (qsizetype i = from; i + 2 <= bytes.size(); i += 2)
    if (bytes[i] == 0 && bytes[i + 1] == 0) return i;
  return bytes.size();
}

// A 2.4 frame's text in the form the 2.3 reading gives, so that the same
// clean-ups apply: a NUL for the encoding byte, then the text with its parts
// joined by NULs. A text frame keeps its first value only; comments and
// synchronised lyrics keep their language code as it stands; a link's
// address is ISO-8859-1 whatever the description's encoding. One pass over
// the parts, up to the bound.
QString DecodeV4Frame(QByteArrayView data, const QByteArray& id) {
  if (data.isEmpty()) return {};
  const uint8_t encoding = uint8_t(data[0]);
  const bool wide = encoding == 1 || encoding == 2;
  const qsizetype terminator = wide ? 2 : 1;
  QByteArrayView rest = data.sliced(1);
  TBoundedText out;
  out.Append(QChar(0));
  if (id == "COMM" || id == "SYLT") {
    out.Append(QString::fromLatin1(rest.first(std::min<qsizetype>(3, rest.size()))));
    rest = rest.sliced(std::min<qsizetype>(3, rest.size()));
  }
  qsizetype end = PartEnd(rest, 0, wide);
  AppendV4Text(out, rest.first(end), encoding);
  if (id == "WXXX") {
    if (end + terminator <= rest.size()) {
      out.Append(QChar(0));
      AppendTextBytes(out, rest.sliced(end + terminator));
    }
    return out.Take();
  }
  if (id.startsWith('T')) return out.Take();
  while (end < rest.size() && !out.Full()) {
    const qsizetype start = std::min(end + terminator, rest.size());
    end = PartEnd(rest, start, wide);
    out.Append(QChar(0));
    AppendV4Text(out, rest.sliced(start, end - start), encoding);
  }
  return out.Take();
}

// The frame's slot; version 2.4 names the year "TDRC". -1 for a frame not read.
int SlotOf(const QString& id, uint8_t version) {
  if (version == 4 && id == QLatin1String("TDRC")) return kYear;
  for (size_t i = 0; i < kFrameIDs.size(); ++i)
    if (id == QLatin1String(kFrameIDs[i])) return int(i);
  return -1;
}

// A 2.4 frame's data without the bytes its flags add in front, resynchronised
// in place; nullopt for a compressed or encrypted frame, which is not read.
std::optional<QByteArrayView> V4FrameData(QByteArray& data, uint8_t formatFlags, bool tagUnsynchronised) {
  if (formatFlags & (kCompressionFlag | kEncryptionFlag)) return std::nullopt;
  if ((formatFlags & kUnsyncFlag) || tagUnsynchronised) Resynchronise(data);
  const qsizetype extra = ((formatFlags & kGroupingFlag) ? 1 : 0) + ((formatFlags & kDataLengthFlag) ? 4 : 0);
  return QByteArrayView(data).sliced(std::min(extra, data.size()));
}

// Walks the frames from offset 10 (past a 2.4 extended header) to the tag's
// end. A frame whose size does not fit into what is left of the tag and the
// file ends the walk before anything is read; frames that are not stored are
// skipped without reading them.
void ReadID3v2Frames(QIODevice& device, int tagSize, TTagInfo& info) {
  qint64 pos = kHeaderSize;
  if (!device.seek(pos)) return;
  if (info.Version == 4 && (info.Flags & 0x40)) {
    // The extended header's size counts its own four bytes.
    const QByteArray size = device.read(4);
    if (size.size() != 4) return;
    pos += SevenBitGroups32(size.constData());
    if (!device.seek(pos)) return;
  }
  while (pos < tagSize && !device.atEnd()) {
    const QByteArray header = device.read(kHeaderSize);
    if (header.size() != kHeaderSize) return;
    if (header[0] < 'A' || header[0] > 'Z') return;
    const uint32_t dataSize = FrameDataSize(header.constData() + 4, info.Version);
    if (dataSize == 0) return;
    const qint64 dataStart = pos + kHeaderSize;
    const qint64 left = std::min<qint64>(tagSize, info.FileSize) - dataStart;
    if (left < 0 || qint64(dataSize) > left) return;
    const QByteArray idBytes = header.left(4);
    const int slot = SlotOf(TrimRightControls(tvp::text::DecodeTextBytes(idBytes)), info.Version);
    if (slot >= 0) {
      QByteArray data = device.read(dataSize);
      if (data.size() != qsizetype(dataSize)) return;
      if (info.Version != 4) {
        info.Frame[slot] = DecodeFrameText(std::move(data));
      } else if (const auto plain = V4FrameData(data, uint8_t(header[9]), info.Flags & 0x80)) {
        info.Frame[slot] = TrimRightControls(DecodeV4Frame(*plain, idBytes));
      }
    }
    pos = dataStart + dataSize;
    if (!device.seek(pos)) return;
  }
}

}  // namespace

void TID3v2::ResetData() { *this = TID3v2(); }

bool TID3v2::ReadFromFile(const QString& FileName) {
  ResetData();
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) return false;
  return ReadFromDeviceImpl(file);
}

bool TID3v2::ReadFromDevice(QIODevice& device) {
  ResetData();
  return ReadFromDeviceImpl(device);
}

bool TID3v2::ReadFromDeviceImpl(QIODevice& device) {
  TTagInfo info;
  info.FileSize = device.size();
  if (!device.seek(0)) return false;
  const QByteArray header = device.read(kHeaderSize);
  if (header.size() != kHeaderSize) return false;
  info.ID = header.left(3);
  info.Version = uint8_t(header[3]);
  info.Revision = uint8_t(header[4]);
  info.Flags = uint8_t(header[5]);
  for (int i = 0; i < 4; ++i) info.Size[i] = uint8_t(header[6 + i]);
  if (info.ID != "ID3") return true;

  FExists = true;
  FVersionID = info.Version;
  FSize = TagSize(info);
  if (FSize > info.FileSize) FSize = 0;
  if ((FVersionID != 3 && FVersionID != 4) || FSize <= 0) return true;

  ReadID3v2Frames(device, FSize, info);
  // Plain text frames are only trimmed; the others have clean-ups of their own.
  const std::pair<Slot, QString TID3v2::*> plain[] = {
      {kTitle, &TID3v2::FTitle},         {kArtist, &TID3v2::FArtist},
      {kAlbum, &TID3v2::FAlbum},         {kYear, &TID3v2::FYear},
      {kComposer, &TID3v2::FComposer},   {kEncoder, &TID3v2::FEncoder},
      {kCopyright, &TID3v2::FCopyright}, {kLanguage, &TID3v2::FLanguage}};
  for (const auto& [slot, field] : plain) this->*field = TrimControls(info.Frame[slot]);
  FTrack = ExtractTrackNumber(info.Frame[kTrack]);
  FGenre = ExtractGenreText(info.Frame[kGenre]);
  // Version 2.4 may give the genre as the number of an ID3v1 genre.
  int genre = -1;
  if (FVersionID == 4 && tvp::TryStrToInt(FGenre, genre) && genre >= 0 && genre < ID3v1Genres().size())
    FGenre = ID3v1Genres()[genre];
  FComment = ExtractCommentText(info.Frame[kComment]);
  FLink = ExtractLinkText(info.Frame[kLink]);
  FSYLT = ExtractSyltText(info.Frame[kSylt]);
  for (QString* field : {&FTitle, &FArtist, &FAlbum, &FYear, &FGenre, &FComment, &FComposer, &FEncoder, &FCopyright,
                         &FLanguage, &FLink, &FSYLT})
    if (field->size() > kShownTextLength) field->truncate(WholeLength(*field, kShownTextLength));
  return true;
}

uint8_t TID3v2::ExtractTrackNumber(const QString& text) {
  const QString t = TrimControls(text);
  const qsizetype slash = t.indexOf(u'/');
  int n = 0;
  if (!tvp::TryStrToInt(slash < 0 ? QStringView(t) : QStringView(t).left(slash), n)) return 0;
  return (n < 0 || n >= 256) ? 0 : uint8_t(n);
}

QString TID3v2::ExtractGenreText(const QString& text) {
  const QString t = TrimControls(text);
  const qsizetype close = t.lastIndexOf(u')');
  return close < 0 ? t : t.mid(close + 1);
}

QString TID3v2::ExtractCommentText(const QString& text) {
  // Encoding byte and language code, then the short description and its end.
  return TrimControls(AfterFirstNul(text.mid(4)));
}

QString TID3v2::ExtractLinkText(const QString& text) {
  return TrimControls(AfterFirstNul(text.mid(1)));
}

QString TID3v2::ExtractSyltText(const QString& text) {
  return TrimControls(AfterFirstNul(text.size() > 4 ? text.mid(4) : text));
}
