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
  return QString::number(number).rightJustified(EntryNumberWidth(maxEntries), QLatin1Char('0'));
}
