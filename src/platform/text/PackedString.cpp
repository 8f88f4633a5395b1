// The compact shared string.
#include "platform/text/PackedString.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <new>

#include <QStringDecoder>

#include "platform/text/TextFile.h"

namespace tvp::text {
namespace {

// Builds, shares, compares and frees immutable texts, each stored as an 8-byte header with its
// characters behind it. The byte decoders reduce their input to Latin-1 or UTF-16 and hand it to
// Make, which settles the width and gets a block from Allocate. A text is stored wide only if some
// character exceeds 0xFF, and equality relies on that. Heap blocks count references in their own
// header, arena blocks in their chunk, so a chunk is freed once the arena and the last string in
// it have let go.
bool AllBelow256(QStringView s) {
  for (QChar c : s)
    if (c.unicode() > 0xFF) return false;
  return true;
}

// Eight bytes at a time: most text is ASCII.
bool AllAscii(const char* p, qsizetype n) {
  qsizetype i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    // Copied rather than read through a cast, because p may have any alignment. The mask then
    // tests the top bit of eight bytes at once; 20 bytes take two rounds here and four single
    // steps below.
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ull) return false;
  }
  for (; i < n; ++i)
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  return true;
}

// Bytes 0x80..0x9F stand for other characters in Windows-1252, except the five
// that the code page leaves undefined and that keep their own value.
bool Windows1252IsLatin1(const char* p, qsizetype n) {
  if (AllAscii(p, n)) return true;
  for (qsizetype i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    // Byte 0x80 is the euro sign, U+20AC, and fails here; 0x81 keeps its value and passes.
    if (b >= 0x80 && b < 0xA0 && b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D)
      return false;
  }
  return true;
}

}  // namespace

TPackedStringArena::~TPackedStringArena() {
  if (chunk_) Release(chunk_);
}

void TPackedStringArena::Release(Chunk* c) noexcept {
  // The acquire-release order makes the other threads' last uses of the chunk visible to the
  // thread that frees it.
  if (c->ref.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    c->ref.~atomic();
    std::free(c);
  }
}

void* TPackedStringArena::Take(size_t bytes) {
  // A five-character Latin-1 text needs 8 + 5 = 13 bytes and takes 16.
  bytes = (bytes + 3) & ~size_t(3);  // blocks stay aligned for their counters
  constexpr size_t kHeader = (sizeof(Chunk) + 7) & ~size_t(7);
  // The limit is (262144 - 8) / 8 = 32767 bytes. Bigger texts go to the heap through Allocate, so
  // starting a new chunk leaves less than an eighth of the old one unused.
  if (bytes > (kChunkSize - kHeader) / 8) return nullptr;
  if (!chunk_ || used_ + bytes > kChunkSize) {
    // Gives up only the arena's hold: strings in the full chunk keep it alive, and without any it
    // is freed at once.
    if (chunk_) Release(chunk_);
    // Alignment equal to the size is what lets ChunkOf find the header by clearing the low 18 bits
    // of a text's address.
    void* mem = std::aligned_alloc(kChunkSize, kChunkSize);
    if (!mem) throw std::bad_alloc();
    chunk_ = new (mem) Chunk{};
    chunk_->ref.store(1, std::memory_order_relaxed);  // the arena's own hold
    used_ = kHeader;
  }
  void* p = reinterpret_cast<char*>(chunk_) + used_;
  used_ += bytes;
  // This is the new string's reference, which its Unref gives back later.
  chunk_->ref.fetch_add(1, std::memory_order_relaxed);
  return p;
}

// The block comes back with one reference already counted, so the caller stores it in b_ without
// calling Ref, and fills in the characters itself.
TPackedString::Block* TPackedString::Allocate(qsizetype size, bool wide, TPackedStringArena* arena) {
  const size_t bytes = sizeof(Block) + static_cast<size_t>(size) * (wide ? 2 : 1);
  void* mem = arena ? arena->Take(bytes) : nullptr;
  const bool inArena = mem != nullptr;
  if (!mem) mem = ::operator new(bytes);
  auto* b = static_cast<Block*>(mem);
  // Arena blocks get this counter too, but Ref and Unref then use the chunk's instead.
  new (&b->ref) std::atomic<uint32_t>(1);
  b->size = static_cast<uint32_t>(size);
  b->wide = wide ? 1 : 0;
  b->inArena = inArena ? 1 : 0;
  return b;
}

void TPackedString::Ref() const noexcept {
  if (!b_) return;
  if (b_->inArena)
    TPackedStringArena::ChunkOf(b_)->ref.fetch_add(1, std::memory_order_relaxed);
  else
    b_->ref.fetch_add(1, std::memory_order_relaxed);
}

void TPackedString::Unref() noexcept {
  if (!b_) return;
  if (b_->inArena) {
    TPackedStringArena::Release(TPackedStringArena::ChunkOf(b_));
  } else if (b_->ref.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    b_->ref.~atomic();
    ::operator delete(b_);
  }
}

TPackedString& TPackedString::operator=(const TPackedString& o) noexcept {
  // Strings that already share a block, self-assignment included, need no counting.
  if (b_ != o.b_) {
    o.Ref();
    Unref();
    b_ = o.b_;
  }
  return *this;
}

TPackedString& TPackedString::operator=(TPackedString&& o) noexcept {
  // Without this test a self-move would release the block and then store its pointer again.
  if (this != &o) {
    Unref();
    b_ = std::exchange(o.b_, nullptr);
  }
  return *this;
}

TPackedString TPackedString::Make(QStringView s, TPackedStringArena* arena) {
  TPackedString out;
  // Empty text stays a null pointer; isEmpty and the comparisons depend on no block of length 0
  // being made.
  if (s.isEmpty()) return out;
  // One character above 0xFF makes the whole text wide: three characters with a euro sign among
  // them take 6 bytes instead of 3.
  if (AllBelow256(s)) {
    out.b_ = Allocate(s.size(), false, arena);
    char* d = out.b_->Data();
    for (qsizetype i = 0; i < s.size(); ++i) d[i] = static_cast<char>(s[i].unicode());
  } else {
    out.b_ = Allocate(s.size(), true, arena);
    std::memcpy(out.b_->Data(), s.utf16(), static_cast<size_t>(s.size()) * 2);
  }
  return out;
}

// Latin-1 input is below 256 by definition, so it is copied without a scan.
TPackedString TPackedString::Make(QLatin1StringView s, TPackedStringArena* arena) {
  TPackedString out;
  if (s.isEmpty()) return out;
  out.b_ = Allocate(s.size(), false, arena);
  std::memcpy(out.b_->Data(), s.data(), static_cast<size_t>(s.size()));
  return out;
}

TPackedString::TPackedString(QStringView s) : TPackedString(Make(s, nullptr)) {}

TPackedString::TPackedString(QLatin1StringView s) : TPackedString(Make(s, nullptr)) {}

TPackedString::TPackedString(const char* utf8)
    : TPackedString(utf8 ? FromUtf8(utf8, static_cast<qsizetype>(std::strlen(utf8))) : TPackedString()) {}

TPackedString TPackedString::FromWindows1252(const char* bytes, qsizetype n, TPackedStringArena* arena) {
  if (n <= 0) return {};
  if (Windows1252IsLatin1(bytes, n)) return Make(QLatin1StringView(bytes, n), arena);
  // fromRawData wraps the bytes without copying them, so they need to stay valid only during this
  // call.
  return Make(DecodeWindows1252(QByteArray::fromRawData(bytes, n)), arena);
}

TPackedString TPackedString::FromUtf8(const char* bytes, qsizetype n, TPackedStringArena* arena) {
  if (n <= 0) return {};
  if (AllAscii(bytes, n)) return Make(QLatin1StringView(bytes, n), arena);
  // A byte-order mark at the start is text too (fromUtf8 would drop it).
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  // Make chooses the width again after decoding: the bytes C3 A9 become U+00E9 and are stored as
  // one byte.
  return Make(QString(decoder.decode(QByteArrayView(bytes, n))), arena);
}

TPackedString TPackedString::FromUtf16(QStringView text, TPackedStringArena* arena) {
  return Make(text, arena);
}

QString TPackedString::ToQString() const {
  if (!b_) return QString();
  if (b_->wide)
    return QString(reinterpret_cast<const QChar*>(b_->Data()), static_cast<qsizetype>(b_->size));
  return QString::fromLatin1(b_->Data(), static_cast<qsizetype>(b_->size));
}

QChar TPackedString::at(qsizetype i) const {
  // An index out of range, or any index into an empty string, yields the null character.
  if (!b_ || i < 0 || i >= qsizetype(b_->size)) return QChar();
  if (b_->wide) return Utf16()[i];
  // The cast keeps bytes from 0x80 up from turning negative where char is signed.
  return QChar(static_cast<unsigned char>(b_->Data()[i]));
}

QLatin1StringView TPackedString::Latin1() const noexcept {
  // A wide text gives an empty view here, so check IsLatin1 first; Utf16 does the reverse.
  if (!b_ || b_->wide) return QLatin1StringView();
  return QLatin1StringView(b_->Data(), static_cast<qsizetype>(b_->size));
}

QStringView TPackedString::Utf16() const noexcept {
  if (!b_ || !b_->wide) return QStringView();
  return QStringView(reinterpret_cast<const char16_t*>(b_->Data()), static_cast<qsizetype>(b_->size));
}

bool operator==(const TPackedString& a, const TPackedString& b) noexcept {
  if (a.b_ == b.b_) return true;
  // Null stands for empty and the pointers differ, so exactly one side is empty.
  if (!a.b_ || !b.b_) return false;
  // Text below 256 is always stored as Latin-1, so equal texts have one kind.
  if (a.b_->wide != b.b_->wide || a.b_->size != b.b_->size) return false;
  // The size counts characters, so wide text compares twice as many bytes.
  return std::memcmp(a.b_->Data(), b.b_->Data(), a.b_->size * (a.b_->wide ? 2u : 1u)) == 0;
}

bool operator==(const TPackedString& a, QStringView b) noexcept {
  if (a.size() != b.size()) return false;
  return a.IsLatin1() ? QStringView(b) == a.Latin1() : a.Utf16() == b;
}

bool operator==(const TPackedString& a, QLatin1StringView b) noexcept {
  if (a.size() != b.size()) return false;
  return a.IsLatin1() ? a.Latin1() == b : a.Utf16() == b;
}

namespace {
// Only the sign of a compare or memcmp result has meaning, not its amount.
std::strong_ordering Order(int c) {
  return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}
}  // namespace

std::strong_ordering operator<=>(const TPackedString& a, const TPackedString& b) noexcept {
  // The QStringView overload takes either kind of a. After this line b is Latin-1, and after the
  // next both are.
  if (!b.IsLatin1()) return a <=> b.Utf16();
  if (!a.IsLatin1()) return Order(a.Utf16().compare(b.Latin1()));
  // One byte per character on both sides: the bytes order as the characters.
  const QLatin1StringView x = a.Latin1(), y = b.Latin1();
  const qsizetype common = std::min(x.size(), y.size());
  // memcmp compares bytes as unsigned, so 0xE9 sorts after 'z'. On a tie the shorter text comes
  // first: "abc" against "abcd" ties over 3 characters, and 3 < 4 gives less.
  const int c = common > 0 ? std::memcmp(x.data(), y.data(), static_cast<size_t>(common)) : 0;
  return c != 0 ? Order(c) : x.size() <=> y.size();
}

std::strong_ordering operator<=>(const TPackedString& a, QStringView b) noexcept {
  return Order(a.IsLatin1() ? a.Latin1().compare(b) : a.Utf16().compare(b));
}

}  // namespace tvp::text
