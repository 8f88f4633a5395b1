// The audio engine's rules as plain functions.
#include "playback/TVP_AudioPlayerRules.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace tvp::audioengine {

// Turns codes, levels, device lists and file names into values the player can use directly, and
// keeps no state between calls. CollectSetFiles reads a folder and FirstAudiblePosition calls back
// for its peaks; the rest work from their arguments. The set functions form a chain: IsMultiFile
// decides, CollectSetFiles gathers, OrderSetFiles arranges by the names from OrderingNameOf, and
// TrackNameOf and HasMarkWord label the result. SortAudioDevices and ChooseAudioDevice change what
// the caller passes in.
QString BassErrorName(int code) {
  static const struct {
    int code;
    const char* name;
  } names[] = {
      {0, "BASS_OK"}, {1, "BASS_ERROR_MEM"}, {2, "BASS_ERROR_FILEOPEN"}, {3, "BASS_ERROR_DRIVER"},
      {4, "BASS_ERROR_BUFLOST"}, {5, "BASS_ERROR_HANDLE"}, {6, "BASS_ERROR_FORMAT"}, {7, "BASS_ERROR_POSITION"},
      {8, "BASS_ERROR_INIT"}, {9, "BASS_ERROR_START"}, {12, "BASS_ERROR_NOCD"}, {13, "BASS_ERROR_CDTRACK"},
      {14, "BASS_ERROR_ALREADY"}, {16, "BASS_ERROR_NOPAUSE"}, {17, "BASS_ERROR_NOTAUDIO"},
      {18, "BASS_ERROR_NOCHAN"}, {19, "BASS_ERROR_ILLTYPE"}, {20, "BASS_ERROR_ILLPARAM"}, {21, "BASS_ERROR_NO3D"},
      {22, "BASS_ERROR_NOEAX"}, {23, "BASS_ERROR_DEVICE"}, {24, "BASS_ERROR_NOPLAY"}, {25, "BASS_ERROR_FREQ"},
      {27, "BASS_ERROR_NOTFILE"}, {29, "BASS_ERROR_NOHW"}, {31, "BASS_ERROR_EMPTY"}, {32, "BASS_ERROR_NONET"},
      {33, "BASS_ERROR_CREATE"}, {34, "BASS_ERROR_NOFX"}, {35, "BASS_ERROR_PLAYING"}, {37, "BASS_ERROR_NOTAVAIL"},
      {38, "BASS_ERROR_DECODE"}, {39, "BASS_ERROR_DX"}, {40, "BASS_ERROR_TIMEOUT"}, {41, "BASS_ERROR_FILEFORM"},
      {42, "BASS_ERROR_SPEAKER"}, {43, "BASS_ERROR_VERSION"}, {44, "BASS_ERROR_CODEC"}, {45, "BASS_ERROR_ENDED"},
      {46, "BASS_ERROR_BUSY"},
  };
  // Searched rather than indexed, because the codes have gaps: 10, 11 and 15, for example, are
  // absent.
  for (const auto& n : names)
    if (n.code == code) return QString::fromLatin1(n.name);
  return QStringLiteral("BASS_ERROR_UNKNOWN: ") + QString::number(code);
}

QString BassErrorText(int code, bool german) {
  if (code == 0) return QStringLiteral("BASS_OK");
  return (german ? QStringLiteral("Fehler ") : QStringLiteral("Error ")) + QLatin1Char('"') + BassErrorName(code) +
         QLatin1Char('"');
}

QString FileFaultText(tvp::audio::TFileFault fault, bool german) {
  using tvp::audio::TFileFault;
  // The German texts hold umlauts in UTF-8, so fromLatin1 would garble them.
  const auto text = [german](const char* de, const char* en) { return QString::fromUtf8(german ? de : en); };
  // There is no default label, so a compiler with switch warnings can point out a new fault kind.
  // None ends in the empty string, which OpenMultiFile takes as "no reason known".
  switch (fault) {
    case TFileFault::None: break;
    case TFileFault::CannotOpen: return text("kann nicht geöffnet werden", "cannot be opened");
    case TFileFault::Empty: return text("leere Datei", "empty file");
    case TFileFault::NotAudio: return text("keine MP3- oder WAV-Datei", "not an MP3 or WAV file");
    case TFileFault::DamagedHeader: return text("beschädigter Datei-Header", "damaged file header");
    case TFileFault::DamagedSamples: return text("beschädigte Abtastwerte", "damaged samples");
    case TFileFault::Encoding: return text("Kodierung nicht unterstützt", "encoding not supported");
    case TFileFault::Format:
      return text("Abtastrate oder Kanalzahl nicht unterstützt", "sample rate or channel count not supported");
  }
  return QString();
}

QString NoSoundText(bool german) { return german ? QStringLiteral("kein Ton in der Datei") : QStringLiteral("no sound in the file"); }

float FadeCurveGain(int c, float floor) {
  // x is in hundredths of a decibel, 0.04 dB per step: c = 500 gives -2000, which is -20 dB or a
  // gain of 0.1.
  int x = (c - 1000) * 4;
  // Tested before the bend below, since -3900 refers to the straight scale. After the bend the
  // same limit would already cut off at about c = 194.
  if (x < -3900) return floor;
  // Below -30 dB the curve falls four times as fast. Both parts give -3000 at x = -3000, so there
  // is no jump; c = 100 goes from -3600 to -5400, a gain of about 0.002.
  if (x < -3000) x = 4 * x + 9000;
  return static_cast<float>(std::pow(10.0, x / 2000.0));
}

int LevelCurveGain(int v) {
  // The shape of FadeCurveGain in tenths of a decibel, 0.4 dB per step. Position 50 gives 100, and
  // position 20 gives -320, bent to -380, which rounds to 13. Positions above 100 amplify: 130
  // gives 3981.
  int x = (v - 100) * 4;
  if (x < -390) return 0;
  if (x < -300) x = 4 * x + 900;
  return static_cast<int>(std::nearbyint(std::pow(10.0, x / 200.0) * 1000.0));
}

int PeakToLevel(float peak) {
  // Zero has no logarithm, so silence is set to the bottom of the scale. A peak of 0.5 is about
  // -6.02 dB and shows as 53, because the fraction is cut off.
  double db = peak > 0 ? 20.0 * std::log10(static_cast<double>(peak)) : -60.0;
  if (db < -60) db = -60;
  // Peaks above full scale have 3 steps of headroom; a peak of 2.0 would come to 66 and is held at
  // 63.
  return std::min(63, static_cast<int>(db + 60));
}

void SortAudioDevices(std::vector<TAudioDevice>& list) {
  if (list.size() < 2) return;
  // The tab sorts before a space, so "Out" comes ahead of "Out 2". The number is compared as text,
  // so device 10 stands before device 2 of the same name.
  const auto line = [](const TAudioDevice& d) {
    return d.Name + QLatin1Char('\t') + QString::number(d.DeviceID) + QLatin1Char('\t') + d.Driver;
  };
  // Stable, so devices whose lines differ in case alone keep their incoming order;
  // ChooseAudioDevice depends on order for equal names and for its last fallback.
  std::stable_sort(list.begin(), list.end(), [&](const TAudioDevice& a, const TAudioDevice& b) {
    return QString::compare(line(a), line(b), Qt::CaseInsensitive) < 0;
  });
}

int ChooseAudioDevice(const std::vector<TAudioDevice>& list, QString& storedName, int previousId, int defaultId) {
  if (list.empty()) return previousId;
  int id = -1;
  for (const TAudioDevice& d : list)
    if (d.Name == storedName) id = d.DeviceID;
  if (id == -1) {
    // The names sort as the system gives them, so the first is no better than
    // any other: the system's default output goes first.
    auto it = std::find_if(list.begin(), list.end(), [&](const TAudioDevice& d) { return d.DeviceID == defaultId; });
    // front() is valid because an empty list has already returned. The caller's name is rewritten
    // in this branch alone; a match leaves it as it was.
    const TAudioDevice& chosen = it != list.end() ? *it : list.front();
    id = chosen.DeviceID;
    storedName = chosen.Name;
  }
  return id;
}

int ChooseOutputRate(uint32_t freq, uint32_t minrate, uint32_t maxrate) {
  if (freq != 0) return static_cast<int>(freq);
  if (maxrate == minrate) return static_cast<int>(maxrate);
  // The order sets the preference: a range of 32000 to 96000 holds both rates and gives 44100,
  // while 48000 to 96000 gives 48000.
  if (minrate <= 44100 && 44100 <= maxrate) return 44100;
  if (minrate <= 48000 && 48000 <= maxrate) return 48000;
  return 44100;
}

int BufferLengthMs(int updatePeriodMs, int minbufMs) {
  // A period of 100 has a fixed buffer and ignores the device's minimum. Otherwise a period of 20
  // with a minimum of 10 gives 35.
  return updatePeriodMs == 100 ? 200 : updatePeriodMs + minbufMs + 5;
}

uint32_t LatencyBytes(int latencyMs, int rate) {
  // A frame is 8 bytes, so ms * rate / 1000 * 8 shortens to a division by 125; the 64-bit product
  // cannot overflow.
  const int64_t bytes = static_cast<int64_t>(latencyMs) * rate / 125;
  // Cut down to whole frames so that left and right stay in step: 3 ms at 44100 is 1058 bytes and
  // becomes 1056. A negative delay gives 0.
  return static_cast<uint32_t>(std::max<int64_t>(0, bytes - bytes % 8));
}

bool IsMultiFile(const QString& fileName) {
  return QFileInfo(fileName).fileName().toLower().contains(QLatin1String("_multi."));
}

QStringList CollectSetFiles(const QString& fileName, int maxStems) {
  if (!IsMultiFile(fileName)) return {fileName};
  // The stem is the name without "_multi." and its three-letter extension.
  const QString stem = fileName.left(std::max<qsizetype>(0, fileName.size() - 10));
  const QFileInfo stemInfo(stem);
  const QString prefix = stemInfo.fileName().toLower() + QLatin1Char('_');
  const QString ext = QLatin1Char('.') + QFileInfo(fileName).suffix().toLower();
  const QDir dir = stemInfo.absoluteDir();
  QStringList hits;
  const QStringList entries =
      dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
  for (const QString& name : entries) {
    const QString lower = name.toLower();
    // For "Song_multi.mp3" this lets "Song_Bass.mp3" through but neither "Song_Bass.wav" nor
    // "Song.mp3".
    if (lower.size() < prefix.size() + ext.size() || !lower.startsWith(prefix) || !lower.endsWith(ext)) continue;
    // The set's own file matches the prefix too and is put in front below; without this test it
    // would be listed twice.
    if (lower.contains(QLatin1String("_multi."))) continue;
    hits << stemInfo.path() + QLatin1Char('/') + name;
  }
  // Sorted before the cap, so a folder always gives the same set.
  std::sort(hits.begin(), hits.end(),
            [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
  // The cap counts the stems alone, so the result can hold maxStems + 1 names; OpenMultiFile
  // limits its track count again.
  if (hits.size() > maxStems) hits = hits.mid(0, maxStems);
  hits.prepend(fileName);
  return hits;
}

QString OrderingNameOf(const QString& file) {
  QString name = QFileInfo(file).fileName();
  // Takes a dot and three letters for granted. Without a "_" lastIndexOf gives -1, and the whole
  // name is kept.
  name.chop(4);
  return name.mid(name.lastIndexOf(QLatin1Char('_')) + 1).toLower();
}

QStringList OrderSetFiles(const QStringList& files, const QStringList& order) {
  QStringList pool = files, result;
  // Files multi, bass, drums with the order "Drums, Keys" give drums, "-", multi, bass. A match
  // leaves the pool, so a name listed twice takes the next file with that name.
  for (const QString& wanted : order) {
    const QString w = wanted.toLower();
    const auto it = std::find_if(pool.begin(), pool.end(), [&](const QString& f) { return OrderingNameOf(f) == w; });
    if (it == pool.end()) {
      // The placeholder counts as a track in OpenMultiFile, so the files after it keep their mixer
      // strips.
      result << QStringLiteral("-");
    } else {
      result << *it;
      pool.erase(it);
    }
  }
  return result + pool;
}

QString TrackNameOf(const QString& file, bool severalTracks) {
  QString name = QFileInfo(file).fileName();
  name.chop(4);
  if (severalTracks) name = name.mid(name.lastIndexOf(QLatin1Char('_')) + 1);
  return name;
}

bool HasMarkWord(const QString& name, const QString& word, int index) {
  if (word.isEmpty()) return false;
  // The first occurrence alone counts: "bass" in "Sub Bass" starts at 4 and matches index 5.
  const qsizetype at = name.toLower().indexOf(word.toLower());
  return at >= 0 && at + 1 == index;
}

uint32_t PackWordPair(uint16_t low, uint16_t high) { return (static_cast<uint32_t>(high) << 16) | low; }

int FirstAudiblePosition(int tracks, int blocks, int gate,
                         const std::function<std::vector<int>(int track, int blocks)>& scan) {
  std::vector<std::vector<int>> peaks(static_cast<size_t>(std::max(0, tracks)) + 1);
  // b shrinks with each earlier hit, so later tracks are scanned only up to the earliest loud
  // block so far, and found ends as the track that holds it.
  int b = blocks, found = 0;
  for (int t = 1; t <= tracks; ++t) {
    peaks[t] = scan(t, b);
    int m = 0;
    for (int j = 0; j < b && j < static_cast<int>(peaks[t].size()); ++j) {
      m = std::max(m, peaks[t][j]);
      if (m > gate) {
        b = j;
        found = t;
        break;
      }
    }
  }
  if (b <= 0 || found == 0) return 0;
  // Step back over the attack to the last quiet block, in every track.
  const auto loud = [&](int t, int j) {
    return j < static_cast<int>(peaks[t].size()) && peaks[t][j] > 300;
  };
  while (b > 0 && loud(found, b)) --b;
  if (b == 0) return 0;
  for (int t = 1; t <= tracks; ++t)
    if (t != found)
      while (b > 0 && loud(t, b)) --b;
  // Counts 49 ms for a block of 50, so the position lies slightly ahead of the block: block 20
  // gives 980, not 1000.
  return b * 49;
}

}  // namespace tvp::audioengine
