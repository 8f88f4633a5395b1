// Song-list file reader and writer.
#include "songlist/TVP_SongListFile.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <limits>
#include <unordered_map>

#include "platform/text/TextFile.h"

namespace tvp::songlist {
namespace {

using TField = TSongText TSongData::*;

// The field of each file column (columns 2..21; 19..21 are read, never written).
constexpr TField kColumnField[22] = {
    nullptr,                  nullptr,                  &TSongData::SongName,    &TSongData::Interpret,
    &TSongData::Genre,        &TSongData::FileName,     &TSongData::Tempo,       &TSongData::Transpose,
    &TSongData::Transp_IT,    &TSongData::LoopStr,      &TSongData::RoutingMIDI, &TSongData::RoutingASIO,
    &TSongData::MixLevels,    &TSongData::AudioOffset,  &TSongData::RemoteKBMS,  &TSongData::LayerData,
    &TSongData::Singer,       &TSongData::CustomField,  &TSongData::DisplayMode, &TSongData::Spare3,
    &TSongData::Spare4,       &TSongData::Spare5};
constexpr int kWrittenColumns = 18;
constexpr int kReadColumns = 21;
constexpr int kLoopColumn = 9;
constexpr int kRoutingColumn = 10;

template <typename Ch>
constexpr char16_t Code(Ch c) {
  if constexpr (sizeof(Ch) == 1)
    return static_cast<unsigned char>(c);
  else
    return static_cast<char16_t>(c);
}

// Blanks and control characters, as the list's fields are trimmed of them.
template <typename Ch>
constexpr bool IsTrimmed(Ch c) {
  return Code(c) <= 32;
}

template <typename Ch>
void Trim(const Ch* p, qsizetype& begin, qsizetype& end) {
  while (begin < end && IsTrimmed(p[begin])) ++begin;
  while (end > begin && IsTrimmed(p[end - 1])) --end;
}

// A whole decimal number with an optional sign, nothing else; nullopt when it
// does not convert or does not fit.
template <typename Ch>
std::optional<int> ParseWhole(const Ch* p, qsizetype n) {
  qsizetype i = 0;
  bool negative = false;
  if (i < n && (Code(p[i]) == u'+' || Code(p[i]) == u'-')) negative = Code(p[i++]) == u'-';
  if (i == n) return std::nullopt;
  long long v = 0;
  for (; i < n; ++i) {
    const char16_t c = Code(p[i]);
    if (c < u'0' || c > u'9') return std::nullopt;
    v = v * 10 + (c - u'0');
    if (v > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return std::nullopt;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min()) return std::nullopt;
  return static_cast<int>(v);
}

template <typename Ch>
std::optional<int> ParseTrimmedWhole(const Ch* p, qsizetype n) {
  qsizetype b = 0, e = n;
  Trim(p, b, e);
  return ParseWhole(p + b, e - b);
}

std::optional<int> ParseTrimmedWhole(QStringView s) { return ParseTrimmedWhole(s.utf16(), s.size()); }

template <typename Ch>
qsizetype FindChar(const Ch* p, qsizetype from, qsizetype n, char16_t c) {
  for (qsizetype i = from; i < n; ++i)
    if (Code(p[i]) == c) return i;
  return n;
}

// Lines end at CR LF, CR or LF; a final line break adds no empty line.
template <typename Ch, typename Span>
void SplitSpans(const Ch* p, qsizetype n, std::vector<Span>& out) {
  qsizetype start = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = Code(p[i]);
    if (c != u'\r' && c != u'\n') continue;
    out.push_back({start, i - start});
    if (c == u'\r' && i + 1 < n && Code(p[i + 1]) == u'\n') ++i;
    start = i + 1;
  }
  if (start < n) out.push_back({start, n - start});
}

// Makes the packed text of a field. Very short texts ("0", "1", "-2") repeat in
// every entry; they share one stored text.
template <typename Ch>
class TFieldMaker {
 public:
  explicit TFieldMaker(bool utf8) : utf8_(utf8) {}

  TSongText operator()(const Ch* p, qsizetype n) {
    if (n <= 0) return {};
    if (n > 3) return Make(p, n);
    uint64_t key = static_cast<uint64_t>(n);
    for (qsizetype i = 0; i < n; ++i) key |= static_cast<uint64_t>(Code(p[i])) << (16 * i + 8);
    auto it = cache_.find(key);
    if (it == cache_.end()) it = cache_.emplace(key, Make(p, n)).first;
    return it->second;
  }

 private:
  TSongText Make(const Ch* p, qsizetype n) const {
    if constexpr (sizeof(Ch) == 1)
      return utf8_ ? TSongText::FromUtf8(p, n) : TSongText::FromWindows1252(p, n);
    else
      return TSongText(QStringView(p, n));
  }

  bool utf8_;
  std::unordered_map<uint64_t, TSongText> cache_;
};

template <typename Ch>
void StoreEntryLine(const Ch* p, qsizetype n, std::vector<TSongData>& list, int maxEntries,
                    TFieldMaker<Ch>& make, TSongListReader::TEntryResult& result) {
  static const TSongText zero = QStringLiteral("0");
  const qsizetype tab = FindChar(p, 0, n, u'\t');
  const std::optional<int> number = ParseTrimmedWhole(p, tab);
  if (!number || *number < 1 || *number > maxEntries || static_cast<size_t>(*number) >= list.size())
    return;
  if (tab == n) return;  // the number alone
  TSongData& entry = list[static_cast<size_t>(*number)];
  qsizetype start = tab + 1;
  for (int col = 2; col <= kReadColumns; ++col) {
    const qsizetype end = FindChar(p, start, n, u'\t');
    qsizetype b = start, e = end;
    if (col != kLoopColumn) Trim(p, b, e);
    TSongText value = make(p + b, e - b);
    if ((col == 6 || col == 7) && value.isEmpty()) value = zero;
    entry.*kColumnField[col] = std::move(value);
    if (col == 5) result.FileColumnSeen = true;
    if (col == kRoutingColumn && !entry.RoutingMIDI.isEmpty())
      result.MaxRoute = std::max(result.MaxRoute, ScanMaxRoute(entry.RoutingMIDI.ToQString()));
    if (end == n) break;
    start = end + 1;
  }
}

QStringView TrimmedView(QStringView s) {
  qsizetype b = 0, e = s.size();
  Trim(s.utf16(), b, e);
  return s.sliced(b, e - b);
}

// Appends a field as the writer stores it: trimmed, with CR, LF and TAB made
// blanks so that the field stays on its line and in its column.
template <typename View>
void AppendFilteredView(QString& out, View v) {
  qsizetype b = 0, e = v.size();
  while (b < e && v[b].unicode() <= 32) ++b;
  while (e > b && v[e - 1].unicode() <= 32) --e;
  const qsizetype at = out.size();
  out.append(v.sliced(b, e - b));
  QChar* d = out.data();
  for (qsizetype i = at; i < out.size(); ++i) {
    const char16_t c = d[i].unicode();
    if (c == u'\r' || c == u'\n' || c == u'\t') d[i] = QLatin1Char(' ');
  }
}

void AppendFiltered(QString& out, const TSongText& f) {
  if (f.IsLatin1())
    AppendFilteredView(out, f.Latin1());
  else
    AppendFilteredView(out, f.Utf16());
}

void AppendNumber(QString& out, int n, int width) {
  char buf[16];
  int len = 0;
  for (unsigned v = static_cast<unsigned>(n); v > 0 || len == 0; v /= 10) buf[len++] = char('0' + v % 10);
  for (int i = len; i < width; ++i) out.append(QLatin1Char('0'));
  while (len > 0) out.append(QLatin1Char(buf[--len]));
}

}  // namespace

QString FilterCRLF(const QString& SourceStr) {
  if (SourceStr.isEmpty()) return SourceStr;
  QString s = TrimmedView(SourceStr).toString();
  for (QChar& c : s)
    if (c == u'\r' || c == u'\n') c = QLatin1Char(' ');
  return s;
}

TSongText TrimmedText(const TSongText& text) {
  if (text.isEmpty() || (text.at(0).unicode() > 32 && text.at(text.size() - 1).unicode() > 32)) return text;
  return TSongText(TrimmedView(text.ToQString()));
}

int ScanMaxRoute(QStringView routing) {
  const QStringView text = TrimmedView(routing);
  if (text.isEmpty()) return 0;
  int max = 0;
  const auto raise = [&max](int v) {
    if (v >= 1 && v <= 9) max = std::max(max, v);
  };
  bool head = true;
  for (QStringView item : text.split(QLatin1Char(' '))) {
    if (head) {
      head = false;
      for (QChar c : item)
        if (c >= u'1' && c <= u'9') raise(c.unicode() - u'0');
      continue;
    }
    if (item.isEmpty() || (item[0] != u't' && item[0] != u'T')) continue;
    const qsizetype colon = item.indexOf(QLatin1Char(':'));
    if (colon < 0) continue;
    if (!item.contains(QLatin1Char('-'))) {
      const std::optional<int> track = ParseWhole(item.utf16() + 1, colon - 1);
      if (!track || *track <= 0) continue;
    }
    for (QStringView out : item.sliced(colon + 1).split(QLatin1Char(',')))
      raise(ParseWhole(out.utf16(), out.size()).value_or(0));
  }
  return max;
}

QString BackupFileName(const QString& listFile, bool german) {
  QString stem = listFile;
  if (stem.endsWith(QLatin1String(".lst"), Qt::CaseInsensitive)) stem.chop(4);
  return stem + (german ? QStringLiteral("_Vorversion.lst") : QStringLiteral("_Previous.lst"));
}

TBackupResult MakeBackupCopy(const QString& listFile, const QString& backupFile) {
  const QFileInfo old(backupFile);
  if ((old.exists() || old.isSymLink()) && !QFile::remove(backupFile)) return TBackupResult::DeleteFailed;
  if (!QFile::copy(listFile, backupFile)) return TBackupResult::CopyFailed;
  return TBackupResult::Done;
}

QString FileNamePart(const QString& path) {
  const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return cut < 0 ? path : path.mid(cut + 1);
}

bool TSongListReader::ReadFile(const QString& path, QString* error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = f.errorString();
    return false;
  }
  QByteArray bytes = f.readAll();
  if (f.error() != QFileDevice::NoError) {
    if (error) *error = f.errorString();
    return false;
  }
  SetBytes(std::move(bytes));
  return true;
}

void TSongListReader::SetBytes(QByteArray bytes) {
  lines_.clear();
  first_ = 0;
  wide_.clear();
  if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
    encoding_ = TEncoding::Utf16;
    bytes_.clear();
    wide_ = text::DecodeTextBytes(bytes);
    SplitSpans(wide_.utf16(), wide_.size(), lines_);
    return;
  }
  encoding_ = TEncoding::Windows1252;
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    encoding_ = TEncoding::Utf8;
    bytes.remove(0, 3);
  }
  bytes_ = std::move(bytes);
  SplitSpans(bytes_.constData(), bytes_.size(), lines_);
}

QString TSongListReader::LineText(size_t line) const {
  const TSpan s = lines_[line];
  switch (encoding_) {
    case TEncoding::Utf16: return wide_.mid(s.Start, s.Length);
    case TEncoding::Utf8: return QString::fromUtf8(bytes_.constData() + s.Start, s.Length);
    case TEncoding::Windows1252: break;
  }
  return text::DecodeWindows1252(QByteArray::fromRawData(bytes_.constData() + s.Start, s.Length));
}

TSongListHeader TSongListReader::ReadHeader() {
  TSongListHeader h;
  if (!HasLines()) return h;
  const auto starts = [](const QString& line, const char* key) {
    return line.startsWith(QLatin1String(key), Qt::CaseInsensitive);
  };

  // The format tag: another version drops the whole file; a first line without
  // a tag stays and is read like the lines after it.
  const QString tag = LineText(first_);
  if (starts(tag, "yuvo_format_")) {
    if (starts(tag, "yuvo_format_4.0")) {
      h.Tag = TFormatTag::Version40;
      DropLine();
    } else {
      h.Tag = TFormatTag::OtherVersion;
      first_ = lines_.size();
      return h;
    }
  }

  if (HasLines()) {
    const QString line = LineText(first_);
    if (starts(line, "songlistelements=")) {
      DropLine();
      if (line.size() > 17) {
        const int value = ParseTrimmedWhole(QStringView(line).sliced(line.indexOf(QLatin1Char('=')) + 1)).value_or(0);
        h.SizeGiven = value != 0;
        h.Size = value;
      }
    }
  }

  if (HasLines()) {
    h.LineAfterSize = true;
    const QString line = LineText(first_);
    if (starts(line, "midirouteelements=")) {
      DropLine();
      // Only the first character after the key counts.
      if (line.size() > 18 && line[18] >= u'1' && line[18] <= u'9') h.RouteCount = line[18].unicode() - u'0';
    }
  }

  if (HasLines()) {
    const QString line = LineText(first_);
    if (starts(line, "functionkeys=")) {
      DropLine();
      h.MarkerLine = true;
      const QList<QStringView> items = QStringView(line).sliced(13).split(QLatin1Char(';'));
      for (int k = 1; k <= 24 && k <= items.size(); ++k) {
        const QStringView item = items[k - 1];
        const qsizetype colon = item.indexOf(QLatin1Char(':'));
        if (colon < 0) continue;
        const std::optional<int> position = ParseTrimmedWhole(item.first(colon));
        if (position) h.Markers[k] = TMarkerItem{*position, item.sliced(colon + 1).toString()};
      }
    }
  }
  return h;
}

std::optional<int> TSongListReader::HighestEntryNumber() const {
  std::optional<int> best;
  const auto scan = [&](const auto* p) {
    for (size_t i = first_; i < lines_.size(); ++i) {
      const auto* line = p + lines_[i].Start;
      const qsizetype n = lines_[i].Length;
      const std::optional<int> v = ParseTrimmedWhole(line, FindChar(line, 0, n, u'\t'));
      if (v && (!best || *v > *best)) best = v;
    }
  };
  if (encoding_ == TEncoding::Utf16)
    scan(wide_.utf16());
  else
    scan(bytes_.constData());
  return best;
}

TSongListReader::TEntryResult TSongListReader::ReadEntries(std::vector<TSongData>& list, int maxEntries) const {
  TEntryResult result;
  const auto store = [&](const auto* p) {
    using Ch = std::remove_cv_t<std::remove_pointer_t<decltype(p)>>;
    TFieldMaker<Ch> make(encoding_ == TEncoding::Utf8);
    for (size_t i = first_; i < lines_.size(); ++i)
      StoreEntryLine(p + lines_[i].Start, lines_[i].Length, list, maxEntries, make, result);
  };
  if (encoding_ == TEncoding::Utf16)
    store(wide_.utf16());
  else
    store(bytes_.constData());
  return result;
}

QByteArray WriteSongListFile(const std::vector<TSongData>& list, int maxEntries, int routeCount,
                             const std::array<int, 25>& markerPositions,
                             const std::array<QString, 25>& markerNames) {
  const int last = std::min<int>(maxEntries, static_cast<int>(list.size()) - 1);
  qsizetype capacity = 256;
  for (int n = 1; n <= last; ++n) {
    const TSongData& e = list[static_cast<size_t>(n)];
    if (e.FileName.isEmpty()) continue;
    capacity += 24;
    for (int col = 2; col <= kWrittenColumns; ++col) capacity += (e.*kColumnField[col]).size();
  }
  QString text;
  text.reserve(capacity);
  text += QStringLiteral("YUVO_Format_4.0\r\nSongListElements=%1\r\nMidiRouteElements=%2\r\nFunctionKeys=")
              .arg(maxEntries)
              .arg(routeCount);
  for (int k = 1; k <= 24; ++k) {
    QString name = markerNames[k];
    // A line break in a name would end the header line.
    name.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (k > 1) text += QLatin1Char(';');
    text += QString::number(markerPositions[k]) + QLatin1Char(':') + name;
  }
  text += QLatin1String("\r\n");

  const int width = EntryNumberWidth(maxEntries);
  for (int n = 1; n <= last; ++n) {
    const TSongData& e = list[static_cast<size_t>(n)];
    if (e.FileName.isEmpty()) continue;
    AppendNumber(text, n, width);
    for (int col = 2; col <= kWrittenColumns; ++col) {
      text += QLatin1Char('\t');
      AppendFiltered(text, e.*kColumnField[col]);
    }
    text += QLatin1String("\r\n");
  }

  bool lossless = true;
  QByteArray bytes = text::EncodeWindows1252(text, &lossless);
  if (lossless) return bytes;
  return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

}  // namespace tvp::songlist
