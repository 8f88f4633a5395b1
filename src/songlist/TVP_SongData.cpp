// List-size rules.
#include "songlist/TVP_SongData.h"

#include <algorithm>
#include <cstdlib>

// Fits list sizes to the fixed classes, formats entry numbers and gives entries ids that outlast a
// move within the list. HoldEntry and StampEntryIds draw on the one counter in NewEntryId, and
// FindEntry turns an id back into the current entry number. An id of 0 means none, so FindEntry
// does not search for it and NewEntryCopy resets it.
int NearestListSize(int size) {
  int best = kListSizeClasses.front();
  long long bestDist = -1;
  for (int c : kListSizeClasses) {
    const long long d = std::llabs(static_cast<long long>(size) - c);
    // On a tie the larger class wins, so no entry is lost.
    if (bestDist < 0 || d <= bestDist) {
      best = c;
      bestDist = d;
    }
  }
  return best;
}

int ListSizeClass(int size) {
  for (int c : kListSizeClasses)
    if (c >= size) return c;
  return kListSizeClasses.back();
}

int EntryNumberWidth(int maxEntries) {
  if (maxEntries < 1000) return 3;
  if (maxEntries < 10000) return 4;
  return 5;
}

QString EntryNumberText(int number, int maxEntries) {
  char buf[16];
  return QString::fromLatin1(buf, FormatEntryNumber(number, EntryNumberWidth(maxEntries), buf));
}

int FormatEntryNumber(int number, int width, char* buf) {
  char digits[12];
  int len = 0;
  // Digits are stored lowest first and reversed below: 42 at width 4 gives "0042". The test len ==
  // 0 lets the number 0 yield one digit.
  for (unsigned v = static_cast<unsigned>(number); (v > 0 || len == 0) && len < 11; v /= 10)
    digits[len++] = static_cast<char>('0' + v % 10);
  int o = 0;
  for (int i = len; i < width && i < 12; ++i) buf[o++] = '0';
  while (len > 0) buf[o++] = digits[--len];
  return o;
}

uint32_t NewEntryId() {
  // The UI thread alone edits the lists.
  static uint32_t last = 0;
  // When the counter wraps round to 0, it steps on to 1.
  if (++last == 0) ++last;
  return last;
}

uint32_t HoldEntry(TSongData& entry) {
  if (entry.EntryId == 0) entry.EntryId = NewEntryId();
  return entry.EntryId;
}

void StampEntryIds(std::vector<TSongData>& list) {
  for (TSongData& e : list)
    if (e.EntryId == 0) e.EntryId = NewEntryId();
}

int FindEntry(const std::vector<TSongData>& list, uint32_t id, int hint, int last) {
  if (id == 0) return 0;
  // The limit is clamped to the array, so a larger last reads nothing past its end.
  last = std::min(last, static_cast<int>(list.size()) - 1);
  if (hint >= 1 && hint <= last && list[static_cast<size_t>(hint)].EntryId == id) return hint;
  for (int n = 1; n <= last; ++n)
    if (list[static_cast<size_t>(n)].EntryId == id) return n;
  return 0;
}

TSongData NewEntryCopy(const TSongData& entry) {
  TSongData copy = entry;
  copy.EntryId = 0;
  return copy;
}
