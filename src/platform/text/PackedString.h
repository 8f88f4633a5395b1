// TPackedString: a compact, immutable, shared string for big tables (the song
// lists and the grid cells). It is one pointer wide, an empty string allocates
// nothing, copies share the text, and text whose characters all lie below 256
// is kept at one byte per character. It reads and assigns like a QString, so
// record fields of this type are used as strings; it is made from a QString
// only on purpose (assignment or an explicit construction), so that mixed
// expressions such as `flag ? field : QString()` stay QStrings.
#pragma once

#include <QChar>
#include <QString>
#include <QStringView>
#include <atomic>
#include <compare>
#include <cstdint>
#include <utility>

namespace tvp::text {

class TPackedStringArena;

class TPackedString {
 public:
  TPackedString() noexcept = default;
  explicit TPackedString(const QString& s) : TPackedString(QStringView(s)) {}
  explicit TPackedString(QStringView s);
  explicit TPackedString(QLatin1StringView s);
  explicit TPackedString(const char* utf8);
  TPackedString(const TPackedString& o) noexcept : b_(o.b_) { Ref(); }
  TPackedString(TPackedString&& o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
  TPackedString& operator=(const TPackedString& o) noexcept;
  TPackedString& operator=(TPackedString&& o) noexcept;
  TPackedString& operator=(const QString& s) { return *this = TPackedString(s); }
  ~TPackedString() { Unref(); }

  // Windows-1252 and UTF-8 bytes, as song-list files hold them, and UTF-16
  // text. With an arena the text is placed in the arena's shared chunks.
  static TPackedString FromWindows1252(const char* bytes, qsizetype n, TPackedStringArena* arena = nullptr);
  static TPackedString FromUtf8(const char* bytes, qsizetype n, TPackedStringArena* arena = nullptr);
  static TPackedString FromUtf16(QStringView text, TPackedStringArena* arena = nullptr);

  QString ToQString() const;
  operator QString() const { return ToQString(); }  // NOLINT: reads like a QString

  bool isEmpty() const noexcept { return b_ == nullptr; }
  qsizetype size() const noexcept { return b_ ? qsizetype(b_->size) : 0; }
  qsizetype length() const noexcept { return size(); }
  void clear() noexcept { Unref(); b_ = nullptr; }
  QChar at(qsizetype i) const;
  QChar operator[](qsizetype i) const { return at(i); }

  // The text as stored: Latin-1 (every character below 256) or UTF-16.
  bool IsLatin1() const noexcept { return b_ == nullptr || !b_->wide; }
  QLatin1StringView Latin1() const noexcept;
  QStringView Utf16() const noexcept;
  // True when two strings share one stored text.
  bool SharesWith(const TPackedString& o) const noexcept { return b_ == o.b_; }

  // Read-only QString operations, so that fields of this type read as strings.
#define TVP_PACKED_FORWARD(name)                                   \
  template <typename... A>                                         \
  auto name(A&&... a) const {                                      \
    return ToQString().name(std::forward<A>(a)...);                \
  }
  TVP_PACKED_FORWARD(trimmed)
  TVP_PACKED_FORWARD(simplified)
  TVP_PACKED_FORWARD(toLower)
  TVP_PACKED_FORWARD(toUpper)
  TVP_PACKED_FORWARD(left)
  TVP_PACKED_FORWARD(right)
  TVP_PACKED_FORWARD(mid)
  TVP_PACKED_FORWARD(startsWith)
  TVP_PACKED_FORWARD(endsWith)
  TVP_PACKED_FORWARD(contains)
  TVP_PACKED_FORWARD(count)
  TVP_PACKED_FORWARD(indexOf)
  TVP_PACKED_FORWARD(lastIndexOf)
  TVP_PACKED_FORWARD(compare)
  TVP_PACKED_FORWARD(split)
  TVP_PACKED_FORWARD(section)
  TVP_PACKED_FORWARD(toInt)
  TVP_PACKED_FORWARD(toUInt)
  TVP_PACKED_FORWARD(toLongLong)
  TVP_PACKED_FORWARD(toDouble)
  TVP_PACKED_FORWARD(toUtf8)
  TVP_PACKED_FORWARD(toLatin1)
  TVP_PACKED_FORWARD(toLocal8Bit)
  TVP_PACKED_FORWARD(toStdString)
  TVP_PACKED_FORWARD(first)
  TVP_PACKED_FORWARD(last)
  TVP_PACKED_FORWARD(sliced)
  TVP_PACKED_FORWARD(chopped)
  TVP_PACKED_FORWARD(leftJustified)
  TVP_PACKED_FORWARD(rightJustified)
#undef TVP_PACKED_FORWARD

  TPackedString& operator+=(const QString& s) { return *this = TPackedString(ToQString() + s); }

  // Comparisons read both ways (C++20 rewrites b == a and a != b).
  friend bool operator==(const TPackedString& a, const TPackedString& b) noexcept;
  friend bool operator==(const TPackedString& a, QStringView b) noexcept;
  friend bool operator==(const TPackedString& a, QLatin1StringView b) noexcept;
  friend bool operator==(const TPackedString& a, const QString& b) noexcept { return a == QStringView(b); }
  friend bool operator==(const TPackedString& a, const char* b) { return a == TPackedString(b); }
  // Order as QString orders: by UTF-16 code units.
  friend std::strong_ordering operator<=>(const TPackedString& a, const TPackedString& b) noexcept;
  friend std::strong_ordering operator<=>(const TPackedString& a, QStringView b) noexcept;
  friend std::strong_ordering operator<=>(const TPackedString& a, const QString& b) noexcept {
    return a <=> QStringView(b);
  }
  friend QString operator+(const TPackedString& a, const QString& b) { return a.ToQString() + b; }
  friend QString operator+(const QString& a, const TPackedString& b) { return a + b.ToQString(); }
  friend QString operator+(const TPackedString& a, const TPackedString& b) { return a.ToQString() + b.ToQString(); }
  friend QString operator+(const TPackedString& a, const char* b) { return a.ToQString() + QString::fromUtf8(b); }
  friend QString operator+(const char* a, const TPackedString& b) { return QString::fromUtf8(a) + b.ToQString(); }
  friend QString operator+(const TPackedString& a, QChar b) { return a.ToQString() + b; }
  friend QString operator+(QChar a, const TPackedString& b) { return a + b.ToQString(); }

 private:
  friend class TPackedStringArena;

  // The shared text: a reference count, the length with the kind, and the
  // characters right behind the header. A text inside an arena chunk counts
  // its references in the chunk instead.
  struct Block {
    std::atomic<uint32_t> ref;
    uint32_t size : 30;
    uint32_t wide : 1;
    uint32_t inArena : 1;
    char* Data() noexcept { return reinterpret_cast<char*>(this + 1); }
    const char* Data() const noexcept { return reinterpret_cast<const char*>(this + 1); }
  };
  static_assert(sizeof(Block) == 8, "the header is two words of 32 bits");

  static Block* Allocate(qsizetype size, bool wide, TPackedStringArena* arena);
  static TPackedString Make(QStringView s, TPackedStringArena* arena);
  static TPackedString Make(QLatin1StringView s, TPackedStringArena* arena);
  static TPackedString Adopt(Block* b) noexcept {
    TPackedString s;
    s.b_ = b;
    return s;
  }
  void Ref() const noexcept;
  void Unref() noexcept;

  Block* b_ = nullptr;
};

// Hands out the texts of many strings from large chunks, so that reading a
// whole song list costs no allocation per field. A chunk lives as long as any
// string in it; the arena itself holds only the chunk it is filling.
class TPackedStringArena {
 public:
  TPackedStringArena() = default;
  TPackedStringArena(const TPackedStringArena&) = delete;
  TPackedStringArena& operator=(const TPackedStringArena&) = delete;
  ~TPackedStringArena();

  // Chunk size and alignment: a text finds its chunk by rounding its address down.
  static constexpr size_t kChunkSize = size_t(1) << 18;

 private:
  friend class TPackedString;
  struct Chunk {
    std::atomic<uint32_t> ref;
  };
  static Chunk* ChunkOf(const void* p) noexcept {
    return reinterpret_cast<Chunk*>(reinterpret_cast<uintptr_t>(p) & ~(uintptr_t(kChunkSize) - 1));
  }
  static void Release(Chunk* c) noexcept;
  // Room for bytes bytes (a Block and its text), or nullptr when the text is
  // too big for a chunk.
  void* Take(size_t bytes);

  Chunk* chunk_ = nullptr;
  size_t used_ = 0;
};

}  // namespace tvp::text
