// Song-list file reader and writer.
#include "songlist/TVP_SongListFile.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "platform/FileReplace.h"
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
// Also the highest index into kColumnField, whose slots 0 and 1 are null because column 1 holds
// the entry number. Loops over columns therefore start at 2 and must not pass 21.
constexpr int kReadColumns = 21;
// This and the column numbers below are indices into kColumnField, so a change in the table's
// order has to be repeated here.
constexpr int kFileColumn = 5;
constexpr int kTempoColumn = 6;
constexpr int kTransposeColumn = 7;
constexpr int kLoopColumn = 9;
constexpr int kRoutingColumn = 10;

template <typename Ch>
constexpr char16_t Code(Ch c) {
  // The step through unsigned char keeps bytes above 127 positive. Where char is signed, 0xE4
  // would otherwise widen to 0xFFE4 and match neither its table index nor its code.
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

// Narrows the range [begin, end) in place without copying. For "  a " the range 0..4 becomes 2..3;
// text made of blanks alone ends with begin equal to end.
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
  // Empty text and a lone sign hold no digits and so are no number.
  if (i == n) return std::nullopt;
  long long v = 0;
  for (; i < n; ++i) {
    const char16_t c = Code(p[i]);
    if (c < u'0' || c > u'9') return std::nullopt;
    v = v * 10 + (c - u'0');
    // Stopping here keeps v far from overflowing however many digits follow. The limit is one
    // above the int maximum so that -2147483648 still gets through; 2147483648 without a minus is
    // refused after the loop.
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

// Returns the index of the first c at or after from, or n when there is none. Callers use n
// directly as the end of the last field, so a missing separator needs no special case.
template <typename Ch>
qsizetype FindChar(const Ch* p, qsizetype from, qsizetype n, char16_t c) {
  if constexpr (sizeof(Ch) == 1) {
    // from may lie beyond n, and the length handed to memchr would then wrap to a huge size.
    if (from >= n) return n;
    const void* hit = std::memchr(p + from, c, static_cast<size_t>(n - from));
    return hit ? static_cast<const Ch*>(hit) - p : n;
  } else {
    for (qsizetype i = from; i < n; ++i)
      if (Code(p[i]) == c) return i;
    return n;
  }
}

// Lines end at CR LF, CR or LF; a final line break adds no empty line.
template <typename Ch, typename Span>
void SplitSpans(const Ch* p, qsizetype n, std::vector<Span>& out) {
  // A guess of about 64 characters a line; it only saves reallocations and sets no limit.
  out.reserve(static_cast<size_t>(n / 64) + 8);
  if constexpr (sizeof(Ch) == 1) {
    // A line ends at the first CR before its LF, or at the LF. The next LF is
    // looked for again only once a line has passed it, so lines that end in CR
    // alone do not search the rest of the file each.
    qsizetype lf = -1;
    for (qsizetype start = 0; start < n;) {
      // With no LF left, lf becomes n, so the last line ends at the end of the text. For "a\r\nb"
      // lf is first 2 and the CR at 1 ends "a"; start becomes 3, lf becomes 4, and "b" is the span
      // from 3 with length 1.
      if (lf < start) lf = FindChar(p, start, n, u'\n');
      const qsizetype cr = FindChar(p, start, lf, u'\r');
      if (cr < lf) {
        out.push_back({start, cr - start});
        start = cr + 1 < n && p[cr + 1] == '\n' ? cr + 2 : cr + 1;
      } else {
        out.push_back({start, lf - start});
        start = lf + 1;
      }
    }
    return;
  }
  qsizetype start = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = Code(p[i]);
    if (c != u'\r' && c != u'\n') continue;
    out.push_back({start, i - start});
    // Skips the LF of a CR LF pair, which would otherwise count as the end of a further, empty
    // line.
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
    // An empty field is a default text and takes up neither arena nor cache.
    if (n <= 0) return {};
    if (n > 3) return Make(p, n);
    // A single ASCII character indexes a plain table, which spares the hash lookup for the
    // commonest short values.
    if (n == 1 && Code(p[0]) < 128) {
      TSongText& single = singles_[Code(p[0])];
      if (single.isEmpty()) single = Make(p, n);
      return single;
    }
    // The length fills the low 8 bits and each of at most three characters gets 16 bits above it,
    // 56 bits in all. Different texts therefore never share a key; a fourth character would not
    // fit.
    uint64_t key = static_cast<uint64_t>(n);
    for (qsizetype i = 0; i < n; ++i) key |= static_cast<uint64_t>(Code(p[i])) << (16 * i + 8);
    auto it = cache_.find(key);
    if (it == cache_.end()) it = cache_.emplace(key, Make(p, n)).first;
    return it->second;
  }

 private:
  TSongText Make(const Ch* p, qsizetype n) const {
    if constexpr (sizeof(Ch) == 1)
      return utf8_ ? TSongText::FromUtf8(p, n, &arena_) : TSongText::FromWindows1252(p, n, &arena_);
    else
      return TSongText::FromUtf16(QStringView(p, n), &arena_);
  }

  bool utf8_;
  // Mutable because Make is const and still allocates from it.
  mutable text::TPackedStringArena arena_;
  std::array<TSongText, 128> singles_;
  std::unordered_map<uint64_t, TSongText> cache_;
};

// The route-number scan over the characters of a routing text: the digits of
// its head and the outputs of its track items ("T", track or range, ":", list).
template <typename Ch>
int ScanRoutes(const Ch* p, qsizetype n) {
  // Returns the highest route number from 1 to 9, or 0 when there is none. For "12 T3:4,5" the
  // head gives 1 and 2, the item for track 3 gives 4 and 5, and the result is 5.
  qsizetype b = 0, e = n;
  Trim(p, b, e);
  int max = 0;
  // Numbers outside 1 to 9 are ignored, not clamped: an output "10" in a track item leaves the
  // maximum as it is.
  const auto raise = [&max](std::optional<int> v) {
    if (v && *v >= 1 && *v <= 9) max = std::max(max, *v);
  };
  bool head = true;
  // Running to start == e lets an empty last item through; the checks on len keep it from being
  // read.
  for (qsizetype start = b; start <= e;) {
    const qsizetype end = FindChar(p, start, e, u' ');
    const Ch* item = p + start;
    const qsizetype len = end - start;
    start = end + 1;
    // The first item is read digit by digit, so "12" there means the routes 1 and 2, while "12" in
    // a track item is one number and out of range.
    if (head) {
      head = false;
      for (qsizetype i = 0; i < len; ++i)
        if (Code(item[i]) >= u'1' && Code(item[i]) <= u'9') raise(Code(item[i]) - u'0');
      continue;
    }
    if (len == 0 || (Code(item[0]) != u't' && Code(item[0]) != u'T')) continue;
    const qsizetype colon = FindChar(item, 0, len, u':');
    if (colon == len) continue;
    // A "-" anywhere in the item skips the check of the track number: "T1-4:7" counts route 7,
    // whereas "T0:7" counts nothing.
    if (FindChar(item, 0, len, u'-') == len) {
      // One track: it must be a track number above 0.
      const std::optional<int> track = ParseWhole(item + 1, colon - 1);
      if (!track || *track <= 0) continue;
    }
    for (qsizetype from = colon + 1; from <= len;) {
      const qsizetype comma = FindChar(item, from, len, u',');
      // An empty or unreadable output between commas gives nullopt, which raise passes over, so
      // the outputs after it still count.
      raise(ParseWhole(item + from, comma - from));
      from = comma + 1;
    }
  }
  return max;
}

// Reads one line into the entry that its first column names. Fields the line does not carry keep
// what the entry held, so a second line with the same number overwrites only as many columns as it
// has.
template <typename Ch>
void StoreEntryLine(const Ch* p, qsizetype n, std::vector<TSongData>& list, int maxEntries,
                    TFieldMaker<Ch>& make, TSongListReader::TEntryResult& result) {
  static const TSongText zero(QStringLiteral("0"));
  const qsizetype tab = FindChar(p, 0, n, u'\t');
  const std::optional<int> number = ParseTrimmedWhole(p, tab);
  if (!number || *number < 1) {
    qsizetype b = 0, e = n;
    Trim(p, b, e);
    // Blank lines are skipped without being counted; any other line without a number of at least 1
    // counts as unreadable.
    if (b < e) ++result.Unreadable;
    return;
  }
  // A valid number beyond the list is dropped silently and does not count as unreadable. The
  // second test protects the vector when it is shorter than maxEntries + 1.
  if (*number > maxEntries || static_cast<size_t>(*number) >= list.size()) return;
  if (tab == n) return;  // the number alone
  TSongData& entry = list[static_cast<size_t>(*number)];
  qsizetype start = tab + 1;
  for (int col = 2; col <= kReadColumns; ++col) {
    const qsizetype end = FindChar(p, start, n, u'\t');
    qsizetype b = start, e = end;
    // Blanks at the ends of the loop text are kept on reading; the other columns are trimmed.
    if (col != kLoopColumn) Trim(p, b, e);
    TSongText value = make(p + b, e - b);
    // An empty tempo or transpose column becomes "0". This applies only to columns the line really
    // has, since the loop ends with the line.
    if ((col == kTempoColumn || col == kTransposeColumn) && value.isEmpty()) value = zero;
    entry.*kColumnField[col] = std::move(value);
    if (col == kFileColumn) result.FileColumnSeen = true;
    if (col == kRoutingColumn) result.MaxRoute = std::max(result.MaxRoute, ScanRoutes(p + b, e - b));
    // A short line ends here; columns after the last one read, up to 21, stay untouched.
    if (end == n) break;
    start = end + 1;
  }
}

QStringView TrimmedView(QStringView s) {
  qsizetype b = 0, e = s.size();
  Trim(s.utf16(), b, e);
  return s.sliced(b, e - b);
}

// Fields are written trimmed, with CR, LF and TAB made blanks, so that each
// field stays on its line and in its column.
constexpr bool IsBreak(char16_t c) { return c == u'\r' || c == u'\n' || c == u'\t'; }

// Does the work of Trim for Qt views, so that one function serves both the Latin-1 and the UTF-16
// form of a packed text.
template <typename View>
View TrimmedField(View v) {
  qsizetype b = 0, e = v.size();
  while (b < e && v[b].unicode() <= 32) ++b;
  while (e > b && v[e - 1].unicode() <= 32) --e;
  return v.sliced(b, e - b);
}

// The file's text as Windows-1252 bytes; a character that the code page lacks
// makes the writing fail, so that the file is written as UTF-8 instead.
class TWindows1252Out {
 public:
  explicit TWindows1252Out(qsizetype capacity) { bytes.reserve(capacity); }
  void Ascii(const char* s, qsizetype n) { bytes.append(s, n); }
  // On failure the characters before the unsuitable one are already appended; the caller has to
  // discard the whole output.
  bool Text(QStringView s) {
    for (QChar c : s) {
      const int b = text::Windows1252Byte(c.unicode());
      if (b < 0) return false;
      bytes.append(static_cast<char>(b));
    }
    return true;
  }
  bool Field(const TSongText& f) {
    // Text outside Latin-1 may still fit the code page, as the euro sign does, so it is converted
    // character by character before giving up.
    if (!f.IsLatin1()) {
      const qsizetype at = bytes.size();
      if (!Text(TrimmedField(f.Utf16()))) return false;
      Blank(at);
      return true;
    }
    const QLatin1StringView v = TrimmedField(f.Latin1());
    const qsizetype at = bytes.size();
    bytes.append(v.data(), v.size());
    char* d = bytes.data();
    for (qsizetype i = at; i < bytes.size(); ++i) {
      const auto c = static_cast<unsigned char>(d[i]);
      // Latin-1 and Windows-1252 differ only from 0x80 to 0x9F. A control character there whose
      // code-page byte is not its own value would read back as something else, so it counts as not
      // writable.
      if (c >= 0x80 && c < 0xA0 && text::Windows1252Byte(c) != c) return false;
      if (IsBreak(c)) d[i] = ' ';
    }
    return true;
  }
  QByteArray bytes;

 private:
  void Blank(qsizetype from) {
    char* d = bytes.data();
    for (qsizetype i = from; i < bytes.size(); ++i)
      if (IsBreak(static_cast<unsigned char>(d[i]))) d[i] = ' ';
  }
};

// The file's text in full Unicode, for the UTF-8 file.
class TUnicodeOut {
 public:
  explicit TUnicodeOut(qsizetype capacity) { text.reserve(capacity); }
  void Ascii(const char* s, qsizetype n) { text.append(QLatin1StringView(s, n)); }
  // Unicode holds every text, so this never fails, and neither does the second pass of
  // WriteSongListFile.
  bool Text(QStringView s) {
    text.append(s);
    return true;
  }
  bool Field(const TSongText& f) {
    const qsizetype at = text.size();
    if (f.IsLatin1())
      text.append(TrimmedField(f.Latin1()));
    else
      text.append(TrimmedField(f.Utf16()));
    QChar* d = text.data();
    for (qsizetype i = at; i < text.size(); ++i)
      if (IsBreak(d[i].unicode())) d[i] = QLatin1Char(' ');
    return true;
  }
  QString text;
};

// FormatEntryNumber fills the buffer while the arguments are evaluated, thus before Ascii reads
// it. The width must stay within the 16 characters.
void AppendNumber(auto& out, int n, int width) {
  char digits[16];
  out.Ascii(digits, FormatEntryNumber(n, width, digits));
}

// Writes the head lines and the entry lines; false when out cannot hold a text.
template <typename Out>
bool WriteListText(Out& out, const QString& head, const std::vector<TSongData>& list, int last, int width) {
  if (!out.Text(head)) return false;
  for (int n = 1; n <= last; ++n) {
    const TSongData& e = list[static_cast<size_t>(n)];
    // Free positions get no line. The number in column 1 keeps the gap: with position 2 free, the
    // lines for 1 and 3 follow each other.
    if (e.FileName.isEmpty()) continue;
    AppendNumber(out, n, width);
    for (int col = 2; col <= kWrittenColumns; ++col) {
      out.Ascii("\t", 1);
      if (!out.Field(e.*kColumnField[col])) return false;
    }
    out.Ascii("\r\n", 2);
  }
  return true;
}

}  // namespace

// Trims the text and turns each CR and LF inside it into a blank, so "a\r\nb" gets two blanks
// between the letters. Tabs inside the text remain.
QString FilterCRLF(const QString& SourceStr) {
  if (SourceStr.isEmpty()) return SourceStr;
  QString s = TrimmedView(SourceStr).toString();
  for (QChar& c : s)
    if (c == u'\r' || c == u'\n') c = QLatin1Char(' ');
  return s;
}

TSongText TrimmedText(const TSongText& text) {
  // Text with nothing to trim is returned as it is, which avoids a conversion to QString and back.
  if (text.isEmpty() || (text.at(0).unicode() > 32 && text.at(text.size() - 1).unicode() > 32)) return text;
  return TSongText(TrimmedView(text.ToQString()));
}

// Falls back to the file name without its folder when the song name is empty or consists of
// blanks. A free entry gives an empty text.
TSongText ShownSongName(const TSongData& entry) {
  TSongText name = TrimmedText(entry.SongName);
  if (name.isEmpty() && !entry.FileName.isEmpty()) name = FileNamePart(entry.FileName);
  return name;
}

// Uses the same scan as ReadEntries, so a routing text gives the same highest route here as when
// it is loaded from a file.
int ScanMaxRoute(QStringView routing) { return ScanRoutes(routing.utf16(), routing.size()); }

// An ending ".lst" in any case is replaced, any other is kept: "Set.LST" becomes
// "Set_Previous.lst" and "Set.txt" becomes "Set.txt_Previous.lst".
QString BackupFileName(const QString& listFile, bool german) {
  QString stem = listFile;
  if (stem.endsWith(QLatin1String(".lst"), Qt::CaseInsensitive)) stem.chop(4);
  return stem + (german ? QStringLiteral("_Vorversion.lst") : QStringLiteral("_Previous.lst"));
}

TBackupResult MakeBackupCopy(const QString& listFile, const QString& backupFile) {
  // What stands under the backup name and cannot be replaced by a file.
  if (QFileInfo(backupFile).isDir()) return TBackupResult::DeleteFailed;
  QFile list(listFile);
  if (!list.open(QIODevice::ReadOnly)) return TBackupResult::CopyFailed;
  const QByteArray bytes = list.readAll();
  // readAll returns what it got before a read error, so without this check a partial list could
  // replace a good backup.
  if (list.error() != QFileDevice::NoError) return TBackupResult::CopyFailed;
  // The old backup is replaced only by a whole new one.
  if (!files::ReplaceFileContents(backupFile, bytes)) return TBackupResult::CopyFailed;
  return TBackupResult::Done;
}

void RemoveSaveLeftovers(const QString& listFile) {
  // An empty name would still yield backup names such as "_Previous.lst", which would point into
  // the current folder.
  if (listFile.isEmpty()) return;
  files::RemoveTemporaryLeftovers({listFile, BackupFileName(listFile, false), BackupFileName(listFile, true)});
}

QString FileNamePart(const QString& path) {
  // Either separator counts, whichever comes last; lastIndexOf gives -1 for a missing one. A path
  // without separators is returned whole, one that ends in a separator gives an empty name.
  const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return cut < 0 ? path : path.mid(cut + 1);
}

// The reader changes only once the whole file has been read; on failure it keeps its earlier
// contents. error may be null.
bool TSongListReader::ReadFile(const QString& path, QString* error) {
  RemoveSaveLeftovers(path);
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

// Starts over with new contents. The spans in lines_ are offsets into wide_ for UTF-16 and into
// bytes_ otherwise, so the text must be in its final place, without the UTF-8 mark, before it is
// split.
void TSongListReader::SetBytes(QByteArray bytes) {
  lines_.clear();
  first_ = 0;
  wide_.clear();
  cutTag_ = lastLineMayBeCut_ = false;
  cutEntry_.reset();
  // Has to be asked before the UTF-8 mark is removed and the bytes are moved away.
  const bool cutTag = IsCutTag(bytes);
  if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
    encoding_ = TEncoding::Utf16;
    bytes_.clear();
    wide_ = text::DecodeTextBytes(bytes);
    SplitSpans(wide_.utf16(), wide_.size(), lines_);
    JudgeLastLine(wide_.utf16(), wide_.size(), cutTag);
    return;
  }
  encoding_ = TEncoding::Windows1252;
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    encoding_ = TEncoding::Utf8;
    bytes.remove(0, 3);
  }
  bytes_ = std::move(bytes);
  SplitSpans(bytes_.constData(), bytes_.size(), lines_);
  JudgeLastLine(bytes_.constData(), bytes_.size(), cutTag);
}

// True when the contents are a beginning of the tag line, with or without the UTF-8 mark, that
// stops before the tag is complete. "yuvo_for" is cut; the full tag of 15 characters is not.
bool TSongListReader::IsCutTag(const QByteArray& bytes) {
  static const QByteArray kTag("yuvo_format_4.0");
  static const QByteArray kBom("\xEF\xBB\xBF");
  QByteArray head = bytes.left(kBom.size() + kTag.size()).toLower();
  if (kBom.startsWith(head)) return !head.isEmpty();
  if (head.startsWith(kBom)) head.remove(0, kBom.size());
  return head.size() < kTag.size() && kTag.startsWith(head);
}

// Decides whether the text was cut off in its last line. A text that ends in a line break is taken
// as complete, whatever its last line holds.
template <typename Ch>
void TSongListReader::JudgeLastLine(const Ch* p, qsizetype n, bool cutTag) {
  if (n == 0 || Code(p[n - 1]) == u'\r' || Code(p[n - 1]) == u'\n' || lines_.empty()) return;
  if (lines_.size() == 1 && cutTag) {
    cutTag_ = true;
    // The piece of the tag is removed so that it is not read as an entry line.
    lines_.pop_back();
    return;
  }
  const auto columns = [p](const TSpan& s) {
    qsizetype count = 1;
    for (qsizetype at = FindChar(p + s.Start, 0, s.Length, u'\t'); at < s.Length;
         at = FindChar(p + s.Start, at + 1, s.Length, u'\t'))
      ++count;
    return count;
  };
  const TSpan last = lines_.back();
  qsizetype b = 0, e = last.Length;
  Trim(p + last.Start, b, e);
  if (b == e) return;  // blanks alone: no line at all
  // A cut falls inside the fields that the lines before carry; a last line
  // with as many columns as each of them is as whole as they are.
  const qsizetype own = columns(last);
  qsizetype most = 0;
  // Stops at the first line with more columns than the last one, which is enough to decide. A last
  // line with 3 columns after lines with 18 is marked; one with 18 is not.
  for (size_t i = 0; i + 1 < lines_.size() && most <= own; ++i) most = std::max(most, columns(lines_[i]));
  if (own >= most) return;
  lastLineMayBeCut_ = true;
  const Ch* line = p + last.Start;
  const qsizetype tab = FindChar(line, 0, last.Length, u'\t');
  // Without a tab the number itself may be cut, "01" from "012" for example, so it is not
  // reported.
  if (tab < last.Length) {
    const std::optional<int> number = ParseTrimmedWhole(line, tab);
    if (number && *number >= 1) cutEntry_ = number;
  }
}

// Returns an empty text when the reader found no sign of a cut. Of the two warnings, the one about
// the first line comes first because that line was dropped, while a short last line was still
// read.
QString CutLineText(bool german, const QString& path, const TSongListReader& reader, int numberWidth) {
  if (reader.EndsInsideTag())
    return german ? QStringLiteral("Die Songliste \"%1\" ist unvollständig: die Liste endet mitten in ihrer ersten "
                                   "Zeile, die nicht geladen wurde.")
                        .arg(path)
                  : QStringLiteral("The song list \"%1\" is cut short: the list ends inside its first line, which "
                                   "was not loaded.")
                        .arg(path);
  if (!reader.LastLineMayBeCut()) return {};
  QString line;
  if (const std::optional<int> number = reader.CutEntryNumber())
    line = (german ? QStringLiteral("Zeile ") : QStringLiteral("line ")) +
           QString::number(*number).rightJustified(numberWidth, QLatin1Char('0'));
  else
    line = german ? QStringLiteral("ihrer letzten Zeile") : QStringLiteral("its last line");
  // Both values go into one arg call, so a "%2" inside the path is not taken for the place of the
  // line text.
  return german ? QStringLiteral("Die Songliste \"%1\" ist vielleicht unvollständig: sie endet ohne Zeilenende in %2, "
                                 "die weniger Spalten hat als die Zeilen davor. Die Zeile wurde gelesen, wie sie ist; "
                                 "bitte prüfen Sie sie.")
                      .arg(path, line)
                : QStringLiteral("The song list \"%1\" may be cut short: it ends without a line end in %2, which "
                                 "has fewer columns than the lines before it. The line was read as it stands; please "
                                 "check it.")
                      .arg(path, line);
}

// The caller must pass a valid line index; it is not checked here.
QString TSongListReader::LineText(size_t line) const {
  const TSpan s = lines_[line];
  switch (encoding_) {
    case TEncoding::Utf16: return wide_.mid(s.Start, s.Length);
    case TEncoding::Utf8: return QString::fromUtf8(bytes_.constData() + s.Start, s.Length);
    case TEncoding::Windows1252: break;
  }
  // fromRawData wraps the bytes without copying them, which is enough because the decoding ends
  // within this expression while bytes_ is alive.
  return text::DecodeWindows1252(QByteArray::fromRawData(bytes_.constData() + s.Start, s.Length));
}

// Looks at the current first line, so it must be asked before ReadHeader moves past the tag. Case
// is ignored, and further text after the version does not matter.
TFormatTag TSongListReader::Tag() const {
  if (!HasLines()) return TFormatTag::None;
  const QString tag = LineText(first_);
  if (!tag.startsWith(QLatin1String("yuvo_format_"), Qt::CaseInsensitive)) return TFormatTag::None;
  return tag.startsWith(QLatin1String("yuvo_format_4.0"), Qt::CaseInsensitive) ? TFormatTag::Version40
                                                                                 : TFormatTag::OtherVersion;
}

// Takes the header lines off the front in their fixed order: tag, size, routes, function keys.
// Each may be missing; a line that does not match stays for the next test and finally for the
// entries. Call it before HighestEntryNumber and ReadEntries, or header lines are scanned as
// entries.
TSongListHeader TSongListReader::ReadHeader() {
  TSongListHeader h;
  if (!HasLines()) return h;
  const auto starts = [](const QString& line, const char* key) {
    return line.startsWith(QLatin1String(key), Qt::CaseInsensitive);
  };

  // The format tag: another version drops the whole file; a first line without
  // a tag stays and is read like the lines after it.
  h.Tag = Tag();
  if (h.Tag == TFormatTag::Version40) {
    DropLine();
  } else if (h.Tag == TFormatTag::OtherVersion) {
    // Moves behind the last line, so that a later ReadEntries finds nothing to store.
    first_ = lines_.size();
    return h;
  }

  if (HasLines()) {
    const QString line = LineText(first_);
    if (starts(line, "songlistelements=")) {
      DropLine();
      if (line.size() > 17) {
        // A missing, unreadable or zero size gives 0 and leaves SizeGiven false; a negative size
        // counts as given.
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
      // The items are views into line, which has to outlive them; the marker names are copied out
      // with toString.
      const QList<QStringView> items = QStringView(line).sliced(13).split(QLatin1Char(';'));
      for (int k = 1; k <= 24 && k <= items.size(); ++k) {
        const QStringView item = items[k - 1];
        // Only the first colon separates, so names may contain more. "5:Intro;;12:A:B" sets marker
        // 1 to 5 "Intro", skips marker 2 and sets marker 3 to 12 "A:B".
        const qsizetype colon = item.indexOf(QLatin1Char(':'));
        if (colon < 0) continue;
        const std::optional<int> position = ParseTrimmedWhole(item.first(colon));
        if (position) h.Markers[k] = TMarkerItem{*position, item.sliced(colon + 1).toString()};
      }
    }
  }
  return h;
}

// Looks at the first column of the remaining lines, including lines that hold a number alone.
// Nothing is limited here: the result may be zero or negative, and it is nullopt when no line
// starts with a number.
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

// Stores into a list that the caller has already sized; it is never enlarged here, and index 0
// stays unused. The lines are not consumed, so the call can be repeated.
TSongListReader::TEntryResult TSongListReader::ReadEntries(std::vector<TSongData>& list, int maxEntries) const {
  TEntryResult result;
  const auto store = [&](const auto* p) {
    using Ch = std::remove_cv_t<std::remove_pointer_t<decltype(p)>>;
    // One maker serves the whole pass, so equal short texts are shared across all its lines.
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

// Builds the line that ReadHeader splits again. All 24 items are written, empty ones too, because
// an item's place decides its key. Index 0 of both arrays is unused.
QString MarkerHeaderLine(const std::array<int, 25>& markerPositions, const std::array<QString, 25>& markerNames) {
  QString line = QStringLiteral("FunctionKeys=");
  for (int k = 1; k <= 24; ++k) {
    QString name = markerNames[k];
    // A line break in a name would end the header line, and a ";" would end the
    // item and move every later marker to the next key.
    name.replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QLatin1Char(';'), QLatin1Char(','));
    if (k > 1) line += QLatin1Char(';');
    line += QString::number(markerPositions[k]) + QLatin1Char(':') + name;
  }
  return line;
}

QByteArray WriteSongListFile(const std::vector<TSongData>& list, int maxEntries, int routeCount,
                             const std::array<int, 25>& markerPositions,
                             const std::array<QString, 25>& markerNames) {
  // Slot 0 is not an entry, hence the minus 1; an empty list gives -1 and only the head is
  // written.
  const int last = std::min<int>(maxEntries, static_cast<int>(list.size()) - 1);
  qsizetype capacity = 1024;
  for (int n = 1; n <= last; ++n) {
    const TSongData& e = list[static_cast<size_t>(n)];
    if (e.FileName.isEmpty()) continue;
    // Room for 17 tabs, the line end and a number of up to five digits. The sum only sizes the
    // first allocation, so a low estimate costs time, not data.
    capacity += 24;
    for (int col = 2; col <= kWrittenColumns; ++col) capacity += (e.*kColumnField[col]).size();
  }
  // The size line carries maxEntries, not the last used position, so free positions at the end
  // survive saving and loading.
  QString head = QStringLiteral("YUVO_Format_4.0\r\nSongListElements=%1\r\nMidiRouteElements=%2\r\n")
                     .arg(maxEntries)
                     .arg(routeCount) +
                 MarkerHeaderLine(markerPositions, markerNames) + QLatin1String("\r\n");

  const int width = EntryNumberWidth(maxEntries);
  TWindows1252Out bytes(capacity);
  // When a character does not fit, the partly filled bytes are left behind and the whole text is
  // built again as Unicode; one file never mixes the two encodings.
  if (WriteListText(bytes, head, list, last, width)) return std::move(bytes.bytes);
  TUnicodeOut unicode(capacity);
  WriteListText(unicode, head, list, last, width);
  // The mark in front is what SetBytes recognizes UTF-8 by; without it the file would be read back
  // as Windows-1252.
  return QByteArray("\xEF\xBB\xBF") + unicode.text.toUtf8();
}

}  // namespace tvp::songlist
