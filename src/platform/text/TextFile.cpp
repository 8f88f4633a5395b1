// Windows-1252 codec and the text-file reader and writer.
#include "platform/text/TextFile.h"

#include "platform/FileReplace.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <array>

namespace tvp::text {
namespace {

// Unicode code points of the bytes 0x80..0x9F; the rest of the code page is Latin-1.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

int Windows1252Byte(char16_t c) {
  // These ranges keep their value. U+0080 to U+009F go to the table, where only the five undefined
  // bytes match themselves: U+0081 gives 0x81, U+0080 gives -1. The euro sign, at index 0, gives
  // 0x80.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == c) return 0x80 + i;
  return -1;
}

QString DecodeWindows1252(const QByteArray& bytes) {
  QString out;
  // Each byte becomes exactly one UTF-16 unit, so both sides share the index i.
  out.resize(bytes.size());
  QChar* dst = out.data();
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    dst[i] = (b >= 0x80 && b < 0xA0) ? QChar(kHigh[b - 0x80]) : QChar(b);
  }
  return out;
}

QByteArray EncodeWindows1252(const QString& text, bool* lossless) {
  // One byte per UTF-16 unit is the most that can be needed; surrogate pairs shrink to one, and
  // truncate cuts off the rest.
  QByteArray out(text.size(), Qt::Uninitialized);
  char* dst = out.data();
  const char16_t* src = reinterpret_cast<const char16_t*>(text.utf16());
  const qsizetype n = text.size();
  qsizetype o = 0;
  bool ok = true;
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = src[i];
    const int b = c < 0x80 ? c : Windows1252Byte(c);
    if (b >= 0) {
      dst[o++] = static_cast<char>(b);
      continue;
    }
    ok = false;
    // A lone surrogate gets its own '?'. With a pair between 'a' and 'b', four units become the
    // three bytes "a?b".
    dst[o++] = '?';
    // A surrogate pair is one character: one '?' for both halves.
    if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(src[i + 1])) ++i;
  }
  out.truncate(o);
  if (lossless) *lossless = ok;
  return out;
}

// Gives the same answer as the lossless flag of EncodeWindows1252, without building the bytes.
bool FitsWindows1252(const QString& text) {
  for (QChar c : text)
    if (Windows1252Byte(c.unicode()) < 0) return false;
  return true;
}

// Tests the same three marks as TextEncodingOf; change both together, or a file could be read in
// one encoding and written back in another. The mark is cut off before decoding and never reaches
// the text.
QString DecodeTextBytes(const QByteArray& bytes) {
  if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
  if (bytes.startsWith("\xFF\xFE")) {
    QStringDecoder dec(QStringDecoder::Utf16LE);
    return dec(bytes.mid(2));
  }
  if (bytes.startsWith("\xFE\xFF")) {
    QStringDecoder dec(QStringDecoder::Utf16BE);
    return dec(bytes.mid(2));
  }
  // UTF-8 without a mark lands here too, and each of its bytes becomes a character of its own.
  return DecodeWindows1252(bytes);
}

QStringList SplitLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text[i];
    if (c == u'\r' || c == u'\n') {
      lines.append(text.mid(start, i - start));
      // Skips the LF of a CR LF pair, which would otherwise add an empty line.
      if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
      start = i + 1;
    }
  }
  // Only text behind the last break counts as a further line: "a\n\nb" gives "a", "" and "b",
  // "a\n" gives just "a", and empty text gives no lines.
  if (start < n) lines.append(text.mid(start));
  return lines;
}

// SplitLines returns the same list for "a" and "a\r\n"; this tells them apart, as lastLineEnds in
// EncodeTextLines needs.
bool EndsInsideLine(const QString& text) {
  return !text.isEmpty() && text.back() != u'\r' && text.back() != u'\n';
}

bool ReadTextFile(const QString& path, QString& text) {
  text.clear();
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = f.readAll();
  // readAll returns whatever it got, even after a failure, so the error state has to be asked
  // separately.
  if (f.error() != QFileDevice::NoError) return false;
  text = DecodeTextBytes(bytes);
  return true;
}

bool ReadTextLines(const QString& path, QStringList& lines) {
  QString text;
  const bool ok = ReadTextFile(path, text);
  // After a failed read text is empty, so lines is emptied as well and keeps nothing from before.
  lines = SplitLines(text);
  return ok;
}

TTextEncoding TextEncodingOf(const QByteArray& bytes) {
  if (bytes.startsWith("\xEF\xBB\xBF")) return TTextEncoding::Utf8Bom;
  if (bytes.startsWith("\xFF\xFE")) return TTextEncoding::Utf16LEBom;
  if (bytes.startsWith("\xFE\xFF")) return TTextEncoding::Utf16BEBom;
  return TTextEncoding::Windows1252;
}

QByteArray EncodeTextLines(const QStringList& lines, TTextEncoding encoding, bool lastLineEnds) {
  QString joined;
  qsizetype total = 0;
  // The 2 is for each line's CR LF, so joined grows without reallocating.
  for (const QString& l : lines) total += l.size() + 2;
  joined.reserve(total);
  for (const QString& l : lines) {
    joined += l;
    joined += QLatin1String("\r\n");
  }
  // Removes the final CR LF: "a" and "b" become "a\r\nb". With no lines there is nothing to cut.
  if (!lastLineEnds && !lines.isEmpty()) joined.chop(2);
  switch (encoding) {
    case TTextEncoding::Utf8Bom:
      // toUtf8 writes no mark, so it is put in front by hand; the UTF-16 encoders write theirs
      // through WriteBom.
      return QByteArray("\xEF\xBB\xBF") + joined.toUtf8();
    case TTextEncoding::Utf16LEBom: {
      QStringEncoder enc(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
      return enc(joined);
    }
    case TTextEncoding::Utf16BEBom: {
      QStringEncoder enc(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom);
      return enc(joined);
    }
    case TTextEncoding::Windows1252:
      break;
  }
  // Characters without a byte become '?' here and the loss is not reported; FitsWindows1252 can
  // tell beforehand.
  return EncodeWindows1252(joined);
}

bool WriteTextLines(const QString& path, const QStringList& lines, TTextEncoding encoding,
                    QString* error, bool lastLineEnds) {
  // Every writer replaces its file the same way, so that what a crash leaves
  // (the mixer's and the marker dialog's rewrites of a list file among them)
  // is removed by the next save or read of the list.
  return tvp::files::ReplaceFileContents(path, EncodeTextLines(lines, encoding, lastLineEnds), error);
}

}  // namespace tvp::text
