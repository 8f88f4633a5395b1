// List-size rules.
#include "songlist/TVP_SongData.h"

#include <cstdlib>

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
  for (unsigned v = static_cast<unsigned>(number); (v > 0 || len == 0) && len < 11; v /= 10)
    digits[len++] = static_cast<char>('0' + v % 10);
  int o = 0;
  for (int i = len; i < width && i < 12; ++i) buf[o++] = '0';
  while (len > 0) buf[o++] = digits[--len];
  return o;
}
