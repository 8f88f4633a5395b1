// Side-file lookup, page-time files and the lyrics of audio songs.
#include "model/TVP_SideFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <tuple>

#include "model/TVP_ID3v1.h"
#include "model/TVP_TimeZones.h"
#include "platform/text/TextFile.h"

namespace tvp {

// ---- Text helpers ----

bool TryStrToInt(QStringView text, int& value) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n && text[i] == u' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  if (i == n) return false;
  int64_t v = 0;
  for (; i < n; ++i) {
    const char16_t c = text[i].unicode();
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
    if (v > int64_t(std::numeric_limits<int>::max()) + 1) return false;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min()) return false;
  value = int(v);
  return true;
}

QString TrimRightControls(QString text) {
  qsizetype n = text.size();
  while (n > 0 && text[n - 1].unicode() <= 32) --n;
  text.truncate(n);
  return text;
}

QString TrimControls(const QString& text) {
  qsizetype b = 0;
  while (b < text.size() && text[b].unicode() <= 32) ++b;
  return TrimRightControls(text.mid(b));
}

// ---- Finding side files ----

namespace {

using TFileTime = std::filesystem::file_time_type;

// A name's key: a hash of its case-folded form in UTF-8, so that names that
// differ only in case share it. ASCII names fold byte by byte.
uint64_t FoldedKey(const char* bytes, size_t size) {
  uint64_t hash = 14695981039346656037ull;
  const auto add = [&hash](uint8_t c) {
    hash ^= c;
    hash *= 1099511628211ull;
  };
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = static_cast<uint8_t>(bytes[i]);
    if (c >= 0x80) {
      hash = 14695981039346656037ull;
      const QByteArray folded =
          QFile::decodeName(QByteArray(bytes, static_cast<qsizetype>(size))).toCaseFolded().toUtf8();
      for (char f : folded) add(static_cast<uint8_t>(f));
      return hash;
    }
    add(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  return hash;
}

// One folder's files (and links to files): their names' bytes, each name with
// its key, sorted by key.
struct TFolderListing {
  QString Folder;
  TFileTime Modified;
  // The file system stamps changes with a coarse clock, on a FAT-formatted
  // stick in steps of two seconds: a change made just after a listing can
  // carry the stamp of the change before it. A listing taken this soon after
  // its folder's last stamp is not trusted by a later load.
  bool Settled = false;
  uint64_t Load = 0;  // the load it serves, 0 none
  struct TName {
    uint64_t Key;
    uint32_t Offset, Size;
  };
  std::vector<TName> Names;
  std::vector<char> Bytes;
};
constexpr auto kSettleTime = std::chrono::milliseconds(2500);

// A few recent folders: a song's lookups all go to its own folder.
constexpr size_t kListedFolders = 4;
std::mutex listingsMutex;
std::list<TFolderListing> listings;  // most recent first
int loadDepth = 0;
uint64_t loadNumber = 0;

std::optional<TFileTime> FolderModified(const QByteArray& folder) {
  std::error_code error;
  const auto time = std::filesystem::last_write_time(std::filesystem::path(folder.toStdString()), error);
  if (error) return std::nullopt;
  return time;
}

// The folder's entries read straight from the directory: tens of thousands of
// names cost little more than the system's own reading of them.
TFolderListing ListFolder(const QString& folder, const QByteArray& encoded, TFileTime modified) {
  TFolderListing listing;
  listing.Folder = folder;
  listing.Modified = modified;
  listing.Settled = TFileTime::clock::now() - modified > kSettleTime;
  DIR* dir = opendir(encoded.constData());
  if (!dir) return listing;
  const int dirFd = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    bool file = entry->d_type == DT_REG;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat st;
      file = fstatat(dirFd, name, &st, 0) == 0 && S_ISREG(st.st_mode);
    }
    if (!file) continue;
    const size_t size = std::strlen(name);
    if (listing.Bytes.size() + size > std::numeric_limits<uint32_t>::max()) break;
    listing.Names.push_back({FoldedKey(name, size), static_cast<uint32_t>(listing.Bytes.size()),
                             static_cast<uint32_t>(size)});
    listing.Bytes.insert(listing.Bytes.end(), name, name + size);
  }
  closedir(dir);
  std::sort(listing.Names.begin(), listing.Names.end(),
            [](const TFolderListing::TName& a, const TFolderListing::TName& b) { return a.Key < b.Key; });
  return listing;
}

// Of the listed names that equal name without regard to case, the first in
// sort order; empty when none.
QString NameInListing(const TFolderListing& listing, const QString& name) {
  const QByteArray folded = name.toCaseFolded().toUtf8();
  const uint64_t key = FoldedKey(folded.constData(), static_cast<size_t>(folded.size()));
  const auto [from, to] =
      std::equal_range(listing.Names.begin(), listing.Names.end(), TFolderListing::TName{key, 0, 0},
                       [](const TFolderListing::TName& a, const TFolderListing::TName& b) { return a.Key < b.Key; });
  QString found;
  for (auto it = from; it != to; ++it) {
    const QString candidate =
        QFile::decodeName(QByteArray(listing.Bytes.data() + it->Offset, static_cast<qsizetype>(it->Size)));
    if (candidate.compare(name, Qt::CaseInsensitive) == 0 && (found.isEmpty() || candidate < found))
      found = candidate;
  }
  return found;
}

// The name in folder that equals name without regard to case; empty when none.
// Within one load a folder is listed once; a later load lists it again when
// it has changed since.
QString ListedName(const QString& folder, const QString& name) {
  const std::lock_guard<std::mutex> lock(listingsMutex);
  const uint64_t load = loadDepth > 0 ? loadNumber : 0;
  auto it = std::find_if(listings.begin(), listings.end(),
                         [&](const TFolderListing& l) { return l.Folder == folder; });
  if (it == listings.end() || load == 0 || it->Load != load) {
    const QByteArray encoded = QFile::encodeName(folder);
    const auto modified = FolderModified(encoded);
    if (!modified) return {};
    if (it != listings.end() && (it->Modified != *modified || !it->Settled)) {
      listings.erase(it);
      it = listings.end();
    }
    if (it == listings.end()) {
      listings.push_front(ListFolder(folder, encoded, *modified));
      it = listings.begin();
      if (listings.size() > kListedFolders) listings.pop_back();
    }
    it->Load = load;
  }
  if (it != listings.begin()) listings.splice(listings.begin(), listings, it);
  return NameInListing(listings.front(), name);
}

}  // namespace

TSideFileLoad::TSideFileLoad() {
  const std::lock_guard<std::mutex> lock(listingsMutex);
  if (loadDepth++ == 0) ++loadNumber;
}

TSideFileLoad::~TSideFileLoad() {
  const std::lock_guard<std::mutex> lock(listingsMutex);
  --loadDepth;
}

QString FindSideFile(const QString& path) {
  const QFileInfo info(path);
  if (info.isFile()) return path;
  const QString name = info.fileName();
  const QDir dir = info.dir();
  if (name.isEmpty() || !dir.exists()) return {};
  const QString found = ListedName(dir.absolutePath(), name);
  if (found.isEmpty()) return {};
  const QString file = dir.filePath(found);
  return QFileInfo(file).isFile() ? file : QString();
}

ESideFileError::ESideFileError(const QString& path)
    : std::runtime_error("cannot read the side file \"" + path.toStdString() + "\"") {}

TSideFileRead ReadSideFileLines(const QString& path, QStringList& lines) {
  lines.clear();
  if (path.isEmpty()) return TSideFileRead::Missing;
  QFile file(path);
  if (!file.exists()) return TSideFileRead::Missing;
  // A pipe or device under a side file's name would block the reader.
  if (!file.open(QIODevice::ReadOnly) || file.isSequential() || file.size() > kMaxSideFileBytes)
    return TSideFileRead::Unreadable;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return TSideFileRead::Unreadable;
  lines = text::SplitLines(text::DecodeTextBytes(bytes));
  return TSideFileRead::Read;
}

// ---- Page times ----

namespace {

// Song name less its last four characters (the extension with its dot).
QString SideFileBase(const QString& songFile) {
  return songFile.left(std::max<qsizetype>(0, songFile.size() - 4));
}

int EndMark(int songLengthMs) {
  return int(std::min<int64_t>(int64_t(songLengthMs) + kPageEndMarkOffset,
                               std::numeric_limits<int>::max()));
}

}  // namespace

QString FindPageTimeFile(const QString& songFile, TPageKind kind) {
  const QString base = SideFileBase(songFile);
  if (kind == TPageKind::Text) return FindSideFile(base + QStringLiteral("_txt.txt"));
  const QString jpg = FindSideFile(base + QStringLiteral("_jpg.txt"));
  return jpg.isEmpty() ? FindSideFile(base + QStringLiteral("_xx.txt")) : jpg;
}

void StorePageTimes(const QStringList& lines, const std::function<int(const QString&)>& toMs,
                    int songLengthMs, TPageTimeArray& times, int& count) {
  count = 0;
  for (const QString& raw : lines) {
    if (count >= kMaxPageTimes) break;
    const QString line = raw.trimmed();
    if (line.isEmpty()) continue;
    const int ms = toMs(line);
    if (ms > 0) times[count++] = ms;
  }
  times[count] = EndMark(songLengthMs);
}

int TimeTextToMilliseconds(const QString& text) {
  const qsizetype colon = text.indexOf(u':');
  int minutes = 0;
  if (colon >= 0 && !TryStrToInt(QStringView(text).left(colon), minutes)) return -1;
  const QStringView rest = colon >= 0 ? QStringView(text).mid(colon + 1) : QStringView(text);
  const qsizetype dot = rest.indexOf(u'.');
  int seconds = 0;
  int ms = 0;
  if (!TryStrToInt(dot >= 0 ? rest.left(dot) : rest, seconds)) return -1;
  if (dot >= 0 && !TryStrToInt(rest.mid(dot + 1), ms)) return -1;
  const int64_t total = int64_t(minutes) * 60000 + int64_t(seconds) * 1000 + ms;
  if (total > std::numeric_limits<int>::max() || total < std::numeric_limits<int>::min()) return -1;
  return int(total);
}

TBarPosition ParseBarPosition(const QString& line) {
  auto number = [](QStringView part) {
    int v = 0;
    return TryStrToInt(part, v) ? v : 0;
  };
  TBarPosition pos;
  const qsizetype dot = line.indexOf(u'.');
  if (dot < 0) {
    pos.Measure = number(line);
  } else {
    pos.Measure = number(QStringView(line).left(dot));
    const QStringView rest = QStringView(line).mid(dot + 1);
    const qsizetype dot2 = rest.indexOf(u'.');
    if (dot2 < 0) {
      pos.Beat = number(rest);
      pos.Tick = 0;
    } else {
      pos.Beat = number(rest.left(dot2));
      const QStringView tick = rest.mid(dot2 + 1);
      pos.Tick = tick.contains(u'.') ? 0 : number(tick);
    }
  }
  pos.Measure = uint16_t(pos.Measure);
  pos.Beat = uint8_t(pos.Beat);
  pos.Tick = uint16_t(pos.Tick);
  return pos;
}

int PositionToTime(const QString& line, const TTimeZones& zones) {
  const int n = std::min<int>(zones.TimeZoneElements, int(zones.TimeZone.size()));
  const TBarPosition pos = ParseBarPosition(line);
  if (n <= 0 || pos.Measure > zones.TimeZone[n - 1].Measure) return -1;
  // A broken file can leave a meter of 0 (as 2 to the power 8 in a byte); it reads as 4.
  auto numerator = [](const TTimeZone& z) { return z.TS_Numerator ? int(z.TS_Numerator) : 4; };
  const int measure = std::max(pos.Measure, 1);
  const TTimeZone& bar = zones.TimeZone[model::ZoneByBarPosition(zones, measure, 1, 0)];
  const int beat = std::max(pos.Beat, 1);
  if (beat > numerator(bar)) return -2;
  if (pos.Tick > zones.MidiTimeBase / model::TickLimitDivisor(bar.TS_Denominator)) return -3;
  const TTimeZone& g = zones.TimeZone[model::ZoneByBarPosition(zones, measure, beat, pos.Tick)];
  const std::optional<int32_t> ms =
      model::RoundTicksTimes(model::TicksIntoZone(zones, g, measure, beat, pos.Tick), g.TempoComp);
  if (!ms) return -1;
  const int64_t time = int64_t(*ms) + g.Time;
  return time > std::numeric_limits<int>::max() ? -1 : int(time);
}

bool LoadMidiPageTimes(const QString& songFile, TPageKind kind, const TTimeZones& zones,
                       int songLengthMs, TPageTimeArray& times, int& count) {
  QStringList lines;
  const TSideFileRead read = ReadSideFileLines(FindPageTimeFile(songFile, kind), lines);
  if (read == TSideFileRead::Unreadable) return false;
  if (lines.isEmpty()) {
    count = 0;
    return true;
  }
  StorePageTimes(lines, [&](const QString& line) { return PositionToTime(line, zones); },
                 songLengthMs, times, count);
  return true;
}

bool LoadAudioPageTimes(const QString& songFile, TPageKind kind, int songLengthMs,
                        TPageTimeArray& times, int& count) {
  QStringList lines;
  const TSideFileRead read = ReadSideFileLines(FindPageTimeFile(songFile, kind), lines);
  if (read == TSideFileRead::Unreadable) return false;
  if (lines.isEmpty()) {
    if (kind == TPageKind::Text) count = 0;
    return true;
  }
  StorePageTimes(lines, TimeTextToMilliseconds, songLengthMs, times, count);
  return true;
}

// ---- Lyrics of audio songs ----

namespace {

const QString kLineBreak = QStringLiteral("\r");

// Raises each item's time to at least the previous one's + 4, removes a blank
// in front of a line break, and closes the list with a line break at closingMs.
// Two line breaks in a row: the first moves gapMs before the second.
void FinishLyricItems(std::vector<TLyricItem>& items, int closingMs, int gapMs) {
  const size_t n = items.size();
  for (size_t i = 1; i < n; ++i)
    if (items[i].TimePosition < items[i - 1].TimePosition + 4)
      items[i].TimePosition = items[i - 1].TimePosition + 4;
  for (size_t i = 1; i < n; ++i)
    if (items[i].Text == kLineBreak && items[i - 1].Text.endsWith(u' ')) items[i - 1].Text.chop(1);
  for (size_t i = n; i-- > 1;)
    if (items[i].Text == kLineBreak && items[i - 1].Text == kLineBreak)
      items[i - 1].TimePosition = items[i].TimePosition - gapMs;
  items.push_back({kLineBreak, closingMs});
}

bool IsDashesOnly(const QString& text) {
  return text.size() <= 5 && std::all_of(text.begin(), text.end(), [](QChar c) { return c == u'-'; });
}

// The picture-page markers of a ".dke" file: taken out of the lines, their
// times stored (at most 99), a line break right after a marker dropped too.
void TakeScrollMarkers(QStringList& lines, int songLengthMs, TAudioLyrics& out) {
  const QString marker = QStringLiteral("yuvo_scroll");
  const bool any = std::any_of(lines.begin(), lines.end(), [&](const QString& l) {
    return l.mid(10).startsWith(marker, Qt::CaseInsensitive);
  });
  if (!any) return;
  out.ScrollMarkers = true;
  int stored = 0;
  // One pass that keeps the other lines: a file of many markers costs no more
  // than its length.
  QStringList kept;
  kept.reserve(lines.size());
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (lines[i].indexOf(marker, 0, Qt::CaseInsensitive) < 1) {
      kept << lines[i];
      continue;
    }
    QString stamp = lines[i];
    const qsizetype blank = stamp.indexOf(u' ');
    if (blank >= 0) stamp.truncate(blank);
    const int ms = TimeTextToMilliseconds(stamp);
    if (ms > 0 && stored < kMaxPageTimes) out.ScrollTimes[stored++] = ms;
    if (i + 1 < lines.size() && lines[i + 1].contains(QLatin1String("***_NL_***"))) ++i;
  }
  lines = std::move(kept);
  out.ScrollCount = stored;
  out.ScrollTimes[stored] = EndMark(songLengthMs);
}

}  // namespace

TAudioLyrics BuildDkeLyrics(QStringList lines, int closingMs, int songLengthMs) {
  TAudioLyrics out;
  TakeScrollMarkers(lines, songLengthMs, out);
  std::vector<TLyricItem> items;
  items.reserve(size_t(lines.size()) + 1);
  for (const QString& line : lines) {
    TLyricItem item;
    if (line.size() > 10) {
      // mm?ss?mmm: the separators are not examined.
      int minutes = 0, seconds = 0, ms = 0;
      if (!TryStrToInt(QStringView(line).mid(0, 2), minutes) ||
          !TryStrToInt(QStringView(line).mid(3, 2), seconds) ||
          !TryStrToInt(QStringView(line).mid(6, 3), ms))
        continue;
      item.TimePosition = minutes * 60000 + seconds * 1000 + ms;
      item.Text = line.mid(10);
      if (item.Text == QLatin1String("***_NL_***"))
        item.Text = kLineBreak;
      else if (item.Text.endsWith(u'-') && !IsDashesOnly(item.Text))
        item.Text.chop(1);
    }
    items.push_back(std::move(item));
  }
  if (items.empty()) return out;
  out.Elements = int(items.size());
  FinishLyricItems(items, closingMs, 8);
  out.Items = std::move(items);
  return out;
}

TAudioLyrics BuildLyrics3Lyrics(const QString& lyrics, bool synchro, int songLengthMs) {
  TAudioLyrics out;
  QStringList lines = text::SplitLines(lyrics);
  while (!lines.isEmpty() && lines.first().isEmpty()) lines.removeFirst();
  // Fewer than three lines are no lyrics.
  if (2 * int64_t(lines.size()) <= 5) return out;
  const int untimed = songLengthMs;
  std::vector<TLyricItem> items;
  items.reserve(2 * size_t(lines.size()) + 1);
  for (const QString& line : lines) {
    int time = untimed;
    QString text = line;
    const QString head = line.left(7);
    if (synchro && head.contains(u'[') && head.contains(u']')) {
      text = line.mid(7);
      const QString stamp = head.mid(1, 5);
      if (stamp != QLatin1String("99:00")) {
        int minutes = 0, seconds = 0;
        if (!TryStrToInt(QStringView(stamp).left(2), minutes) ||
            !TryStrToInt(QStringView(stamp).mid(3), seconds))
          continue;
        // Two digits each: no overflow.
        time = minutes * 60000 + seconds * 1000;
      }
    }
    if (!text.isEmpty()) items.push_back({text, time});
    items.push_back({kLineBreak, time < untimed ? time + 4 : time});
  }
  if (items.empty()) return out;
  // Untimed items take the times of their neighbours.
  const size_t n = items.size();
  for (size_t i = n - 1; i-- > 1;)
    if (items[i].TimePosition >= untimed && items[i + 1].TimePosition < items[i].TimePosition)
      items[i].TimePosition = items[i + 1].TimePosition - 4;
  for (size_t i = 1; i < n; ++i)
    if (items[i - 1].TimePosition >= untimed && items[i].TimePosition - 4 < items[i - 1].TimePosition)
      items[i - 1].TimePosition = items[i].TimePosition;
  out.Elements = int(n);
  FinishLyricItems(items, EndMark(songLengthMs), 4);
  out.Items = std::move(items);
  return out;
}

void StoreAudioLyrics(const TAudioLyrics& lyrics, AHyphens& items, int& elements,
                      TPageTimeArray& imageTimes, int& imageCount) {
  items.clear();
  items.resize(lyrics.Items.size());
  for (size_t i = 0; i < lyrics.Items.size(); ++i) {
    items[i].Text = lyrics.Items[i].Text;
    items[i].TimePosition = lyrics.Items[i].TimePosition;
  }
  elements = lyrics.Elements;
  if (lyrics.ScrollMarkers) {
    imageTimes = lyrics.ScrollTimes;
    imageCount = lyrics.ScrollCount;
  }
}

bool LoadAudioLyricsFromFiles(const QString& audioFile, int songLengthMs, int closingMs,
                              TAudioLyrics& lyrics) {
  lyrics = TAudioLyrics();
  QStringList lines;
  const QString dke = FindSideFile(SideFileBase(audioFile) + QStringLiteral(".dke"));
  // A lyric file that cannot be read counts as none, so the tag's lyrics are used.
  const bool readable = ReadSideFileLines(dke, lines) != TSideFileRead::Unreadable;
  if (!readable) lines.clear();
  if (!lines.isEmpty()) {
    lyrics = BuildDkeLyrics(lines, closingMs, songLengthMs);
    // A file of nothing but scroll markers leaves the tag's lyrics to be used.
    if (lyrics.Elements > 0) return true;
  }
  if (!audioFile.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive)) return readable;
  TID3v1 tag;
  if (!tag.ReadFromFile(audioFile) || !tag.Exists() || !tag.LyricsPresent()) return readable;
  TAudioLyrics fromTag = BuildLyrics3Lyrics(tag.Lyrics(), tag.LyricsSynchro(), songLengthMs);
  // Page times of the lyric file's scroll markers stay.
  fromTag.ScrollMarkers = lyrics.ScrollMarkers;
  fromTag.ScrollTimes = lyrics.ScrollTimes;
  fromTag.ScrollCount = lyrics.ScrollCount;
  lyrics = std::move(fromTag);
  return readable;
}

}  // namespace tvp
