// Text files as the program reads and writes them: read whole, a byte-order mark
// selecting UTF-8 or UTF-16, Windows-1252 otherwise; written as Windows-1252
// without a byte-order mark, lines ending CR LF.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tvp::text {

// Windows-1252 to Unicode. Every byte maps to one character; the five
// bytes the code page leaves undefined map to the C1 control of the same value.
QString DecodeWindows1252(const QByteArray& bytes);

// Unicode to Windows-1252. A character the code page cannot hold becomes '?'
// and, when given, *lossless is set to false.
QByteArray EncodeWindows1252(const QString& text, bool* lossless = nullptr);

// True when every character of text has a Windows-1252 byte.
bool FitsWindows1252(const QString& text);

// The Windows-1252 byte of one character, or -1 when the code page lacks it.
int Windows1252Byte(char16_t c);

// Decodes the bytes of a whole text file: BOM -> UTF-8 / UTF-16 LE / UTF-16 BE,
// otherwise Windows-1252.
QString DecodeTextBytes(const QByteArray& bytes);

// Splits text into lines at CR LF, LF or a lone CR. A final line break does not
// add an empty line.
QStringList SplitLines(const QString& text);

// True when text stops inside a line: it is not empty and its last character
// is no CR or LF.
bool EndsInsideLine(const QString& text);

// Reads a whole text file. Returns false (and leaves text empty) when the file
// cannot be opened or read.
bool ReadTextFile(const QString& path, QString& text);
bool ReadTextLines(const QString& path, QStringList& lines);

enum class TTextEncoding { Windows1252, Utf8Bom, Utf16LEBom, Utf16BEBom };

// The encoding of a text file's bytes, by their byte-order mark.
TTextEncoding TextEncodingOf(const QByteArray& bytes);

// Joins lines with CR LF after each line (the last one too unless
// lastLineEnds is false) and encodes them (with the encoding's byte-order mark).
QByteArray EncodeTextLines(const QStringList& lines, TTextEncoding encoding, bool lastLineEnds = true);

// Writes lines (CR LF after each, the last one too unless lastLineEnds is
// false) to path through tvp::files::ReplaceFileContents: the old file is
// replaced only when everything was written and synced, so a failed write
// leaves it whole. Returns false on failure, with a reason in *error when given.
bool WriteTextLines(const QString& path, const QStringList& lines,
                    TTextEncoding encoding = TTextEncoding::Windows1252, QString* error = nullptr,
                    bool lastLineEnds = true);

}  // namespace tvp::text
