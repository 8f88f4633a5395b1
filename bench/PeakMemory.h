// Peak memory of one run of a piece of work, from the kernel's high-water mark
// of the resident set: the heap's free pages go back to the system, the mark is
// reset to what is resident now, the work runs once, and the rise of the mark
// is the work's peak. Pages the work touches count; freed heap that an earlier
// case left behind does not hide them, as it is returned first.
#pragma once

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

namespace tvp::bench {

// A "Vm...:" line of /proc/self/status in kB; -1 when it cannot be read.
inline long ProcStatusKB(const char* key) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  const size_t n = std::strlen(key);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, key, n) == 0) {
      std::sscanf(line + n, "%ld", &kb);
      break;
    }
  std::fclose(f);
  return kb;
}

// The rise of the resident set's high-water mark over one run of work, in MB;
// NaN when the mark cannot be reset (no /proc, an old kernel).
inline double PeakRiseMB(const std::function<void()>& work) {
  malloc_trim(0);
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return std::nan("");
  const bool reset = std::fputs("5", f) >= 0;
  if (std::fclose(f) != 0 || !reset) return std::nan("");
  const long before = ProcStatusKB("VmHWM:");
  work();
  const long after = ProcStatusKB("VmHWM:");
  if (before < 0 || after < 0) return std::nan("");
  return static_cast<double>(after - before) / 1024.0;
}

}  // namespace tvp::bench
