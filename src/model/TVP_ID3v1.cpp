// ID3v1 / Lyrics3 v2.00 reader.
#include "model/TVP_ID3v1.h"

#include <QFile>
#include <algorithm>

#include "model/TVP_SideFiles.h"
#include "platform/text/TextFile.h"

namespace {

// All offsets below count from the end of the file: the tag is its last 128 bytes, and the Lyrics3
// size and end mark sit directly before it.
constexpr qint64 kTagSize = 128;
// 6 size digits and the 9-byte end mark of a Lyrics3 block, then the tag.
constexpr qint64 kTailSize = 15 + kTagSize;

// Strips trailing bytes up to 32, which covers both NUL and space padding; a NUL inside the text
// stays. The unsigned cast matters where char is signed: an accented letter such as 0xE9 would
// otherwise compare as negative and be cut off.
QByteArray TrimRightControls(QByteArray bytes) {
  qsizetype n = bytes.size();
  while (n > 0 && static_cast<unsigned char>(bytes[n - 1]) <= 32) --n;
  bytes.truncate(n);
  return bytes;
}

// 1 = ID3v1.0, 2 = ID3v1.1 (a track number in byte 126).
uint8_t GetID3v1Version(const QByteArray& tag) {
  const auto b125 = static_cast<unsigned char>(tag[125]);
  const auto b126 = static_cast<unsigned char>(tag[126]);
  // Bytes 125 and 126 are the last two of the 30-byte comment in v1.0. A NUL or space followed by
  // a different byte marks a track number: 0 then 5 gives version 2, while 0 then 0 is plain
  // padding and gives 1.
  if ((b125 == 0 && b126 != 0) || (b125 == 0x20 && b126 != 0x20)) return 2;
  return 1;
}

bool ParseDigits(const QByteArray& bytes, int& value) {
  return tvp::TryStrToInt(QString::fromLatin1(bytes), value);
}

}  // namespace

// The position in the list is the genre number stored in the file, so inserting or reordering
// names would change the genre of existing tags. TID3v2 looks up numeric genres here too. The list
// is built once, on the first call.
const QStringList& ID3v1Genres() {
  static const QStringList genres = {
      // 0..79: the ID3v1 list.
      "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
      "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
      "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
      "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental",
      "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul",
      "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic",
      "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream",
      "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk",
      "Jungle", "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes",
      "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical",
      "Rock & Roll", "Hard Rock",
      // 80..147: the extended list.
      "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival",
      "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progessive Rock", "Psychedelic Rock",
      "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour",
      "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
      "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad",
      "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A capella",
      "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror",
      "Indie", "BritPop", "Afro-Punk", "Polsk Punk", "Beat", "Christian Gangsta Rap",
      "Heavy Metal", "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock",
      "Merengue", "Salsa", "Thrash Metal", "Anime", "JPop", "Synthpop"};
  return genres;
}

// The member initialisers in the class are the only place where the cleared values are set.
void TID3v1::ResetData() { *this = TID3v1(); }

bool TID3v1::ReadFromFile(const QString& FileName) {
  // Cleared before opening, so a failed open leaves no data of the previous file.
  ResetData();
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) return false;
  return ReadTagData(file);
}

bool TID3v1::ReadFromDevice(QIODevice& device) {
  ResetData();
  return ReadTagData(device);
}

// One read of the last 143 bytes gets the tag and the Lyrics3 trailer together. The tag must be
// stored first, because the Lyrics3 fields are compared with its texts. True means the reading
// went through, not that a tag was found; Exists tells that. The callers clear the object
// beforehand.
bool TID3v1::ReadTagData(QIODevice& device) {
  const qint64 fileSize = device.size();
  if (fileSize < kTailSize || !device.seek(fileSize - kTailSize)) return false;
  const QByteArray tail = device.read(kTailSize);
  if (tail.size() != kTailSize) return false;
  const QByteArray sizeDigits = tail.left(6);
  const QByteArray endMark = tail.mid(6, 9);
  const QByteArray tag = tail.mid(15);

  if (tag.startsWith("TAG")) {
    FExists = true;
    FVersionID = GetID3v1Version(tag);
    FTitle = TrimRightControls(tag.mid(3, 30));
    FArtist = TrimRightControls(tag.mid(33, 30));
    FAlbum = TrimRightControls(tag.mid(63, 30));
    FYear = TrimRightControls(tag.mid(93, 4));
    // In v1.1 the comment ends at byte 124, since 97 + 28 = 125 is the separator and 126 the
    // track.
    FComment = TrimRightControls(tag.mid(97, FVersionID == 2 ? 28 : 30));
    if (FVersionID == 2) FTrack = static_cast<uint8_t>(tag[126]);
    FGenreID = static_cast<uint8_t>(tag[127]);
  }

  int blockSize = 0;
  // A missing block is no error: the tag's fields stand alone.
  if (endMark != "LYRICS200" || !ParseDigits(sizeDigits, blockSize) || blockSize <= 0) return true;
  // The size counts from the start mark to the end of the last field.
  const qint64 start = fileSize - blockSize - kTailSize;
  // With a file of 1000 bytes and a block size of 200, the block starts at 1000 - 200 - 143 = 657.
  // A negative start means the size reaches before the beginning of the file.
  if (start < 0 || !device.seek(start)) return false;
  const QByteArray beginMark = device.read(11);
  if (beginMark.size() != 11) return false;
  // A size below 11 cannot even cover the start mark and would make the next read's length
  // negative.
  if (beginMark != "LYRICSBEGIN" || blockSize < 11) return true;
  const QByteArray area = device.read(blockSize - 11);
  if (area.size() != blockSize - 11) return false;
  ReadLyrics3Fields(area);
  return true;
}

// Each field is a 3-byte name, 5 size digits and the data: "ETT00012" moves pos by 8, then by 12.
// Of repeated plain fields the last one wins. The loop ends because every round takes at least one
// byte.
void TID3v1::ReadLyrics3Fields(const QByteArray& area) {
  qsizetype pos = 0;
  // Bytes past the end of the area read as NUL, without moving on.
  auto take = [&](qsizetype count) {
    QByteArray out(count, '\0');
    const qsizetype avail = std::min(count, area.size() - pos);
    if (avail > 0) {
      std::copy_n(area.constData() + pos, avail, out.data());
      pos += avail;
    }
    return out;
  };
  // An extended field replaces the tag's text only when it continues it.
  auto extend = [](QByteArray& field, const QByteArray& data) {
    // "Abc" becomes "Abcdef" but is kept against "Abd". The check for empty is needed because
    // every text starts with an empty one.
    if (!field.isEmpty() && data.startsWith(field)) field = data;
  };

  while (pos < area.size()) {
    const QByteArray id = take(3);
    int size = -1;
    if (!ParseDigits(take(5), size)) size = -1;
    // Without a usable size only the eight header bytes are passed, and the next name is read
    // right after them.
    if (size <= 0) continue;
    // Unknown fields are skipped by their size as well.
    const QByteArray data = take(size);
    if (id == "IND") {
      FLyrPres = data[0] == '1';
      // Shorter IND fields leave the later flags false; "10" sets only FLyrPres. data[0] exists
      // because size is at least 1.
      FLyrSynch = size >= 2 && data[1] == '1';
      FInhibit = size >= 3 && data[2] == '1';
    } else if (id == "LYR") {
      FLyrics = data;
    } else if (id == "INF") {
      FAddInfo = data;
    } else if (id == "AUT") {
      FAuthor = data;
    } else if (id == "EAL") {
      extend(FAlbum, data);
    } else if (id == "EAR") {
      extend(FArtist, data);
    } else if (id == "ETT") {
      extend(FTitle, data);
    } else if (id == "IMG") {
      FImages = data;
    } else if (id == "APP") {
      FAppInfo = data;
    }
  }
}

// Fields stay raw bytes until asked for, so the prefix comparison in ReadLyrics3Fields works on
// bytes, and each call decodes anew.
QString TID3v1::AddInfo() const { return tvp::text::DecodeWindows1252(FAddInfo); }
QString TID3v1::Album() const { return tvp::text::DecodeWindows1252(FAlbum); }
QString TID3v1::AppInfo() const { return tvp::text::DecodeWindows1252(FAppInfo); }
QString TID3v1::Artist() const { return tvp::text::DecodeWindows1252(FArtist); }
QString TID3v1::Author() const { return tvp::text::DecodeWindows1252(FAuthor); }
QString TID3v1::Comment() const { return tvp::text::DecodeWindows1252(FComment); }
QString TID3v1::Images() const { return tvp::text::DecodeWindows1252(FImages); }
QString TID3v1::Lyrics() const { return tvp::text::DecodeWindows1252(FLyrics); }
QString TID3v1::Title() const { return tvp::text::DecodeWindows1252(FTitle); }
QString TID3v1::Year() const { return tvp::text::DecodeWindows1252(FYear); }

QString TID3v1::Genre() const {
  const QStringList& genres = ID3v1Genres();
  // The bound check also covers 255, the value left when no tag was found.
  return FGenreID < genres.size() ? genres[FGenreID] : QString();
}
