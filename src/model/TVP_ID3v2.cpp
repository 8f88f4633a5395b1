// ID3v2.3 reader: header, frame walk, text decoding and the clean-ups by frame.
#include "model/TVP_ID3v2.h"

#include <QFile>
#include <array>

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

// Frame data to text. A UTF-16 LE text with its byte-order mark loses the mark
// and every zero byte, so that characters below 256 become single bytes.
QString DecodeFrameText(QByteArray data) {
  if (data.size() >= 3 && (data[0] == 0 || data[0] == 1) &&
      static_cast<unsigned char>(data[1]) == 0xFF && static_cast<unsigned char>(data[2]) == 0xFE) {
    data.remove(0, 3);
    data.removeIf([](char c) { return c == 0; });
  }
  return TrimRightControls(tvp::text::DecodeTextBytes(data));
}

int TagSize(const TTagInfo& info) {
  int size = 0;
  for (uint8_t b : info.Size) size = (size << 7) | (b & 0x7F);
  return size + kHeaderSize;
}

uint32_t BigEndian32(const char* p) {
  return (uint32_t(uint8_t(p[0])) << 24) | (uint32_t(uint8_t(p[1])) << 16) |
         (uint32_t(uint8_t(p[2])) << 8) | uint32_t(uint8_t(p[3]));
}

// Walks the frames from offset 10 to the tag's end. A frame whose size does not
// fit into what is left of the tag and the file ends the walk before anything
// is read; frames that are not stored are skipped without reading them.
void ReadID3v2Frames(QIODevice& device, int tagSize, TTagInfo& info) {
  qint64 pos = kHeaderSize;
  if (!device.seek(pos)) return;
  while (pos < tagSize && !device.atEnd()) {
    const QByteArray header = device.read(kHeaderSize);
    if (header.size() != kHeaderSize) return;
    if (header[0] < 'A' || header[0] > 'Z') return;
    const uint32_t dataSize = BigEndian32(header.constData() + 4);
    if (dataSize == 0) return;
    const qint64 dataStart = pos + kHeaderSize;
    const qint64 left = std::min<qint64>(tagSize, info.FileSize) - dataStart;
    if (left < 0 || qint64(dataSize) > left) return;
    const QString id = TrimRightControls(tvp::text::DecodeTextBytes(header.left(4)));
    int slot = -1;
    for (size_t i = 0; i < kFrameIDs.size(); ++i)
      if (id == QLatin1String(kFrameIDs[i])) slot = int(i);
    if (slot >= 0) {
      const QByteArray data = device.read(dataSize);
      if (data.size() != qsizetype(dataSize)) return;
      info.Frame[slot] = DecodeFrameText(data);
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
  if (FVersionID != 3 || FSize <= 0) return true;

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
  FComment = ExtractCommentText(info.Frame[kComment]);
  FLink = ExtractLinkText(info.Frame[kLink]);
  FSYLT = ExtractSyltText(info.Frame[kSylt]);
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
