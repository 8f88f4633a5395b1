// The rules of loading an audio entry.
#include "model/TVP_AudioEntry.h"

#include <QRegularExpression>
#include <QStringList>

#include "model/TVP_SideFiles.h"

namespace tvp {

// Three independent helpers turn an entry's raw values into what loading needs: the offset text
// into a fixed array that starts zeroed, a length into display text, and a track name into a mute
// decision.
std::array<int, 33> ReadAudioOffsets(const QString& text) {
  std::array<int, 33> offsets{};
  // A CR LF pair is one line break, so it separates once.
  static const QRegularExpression separators(QStringLiteral(";|\\r\\n|\\r|\\n"));
  const QStringList values = text.split(separators);
  for (qsizetype i = 0; i < values.size() && i < qsizetype(offsets.size()); ++i) {
    int v = 0;
    offsets[size_t(i)] = TryStrToInt(values[i], v) ? v : 0;
  }
  return offsets;
}

QString AudioLengthText(int ms) {
  if (ms < 0) ms = 0;
  const int minutes = ms / 60000;
  // Both divisions drop the remainder: 125999 ms gives 2 minutes and 5 seconds, shown as "2:05".
  const int seconds = (ms % 60000) / 1000;
  return QString::number(minutes) + (seconds < 10 ? QStringLiteral(":0") : QStringLiteral(":")) +
         QString::number(seconds);
}

bool IsAutoMutedTrack(const QString& name, bool muteChoir, bool muteVoices) {
  // Lowering the name once lets the lower-case prefixes below match any spelling.
  const QString lower = name.toLower();
  if (muteChoir && lower.startsWith(QLatin1String("chor"))) return true;
  return muteVoices && (lower.startsWith(QLatin1String("nesko")) || lower.startsWith(QLatin1String("sorvane")));
}

}  // namespace tvp
