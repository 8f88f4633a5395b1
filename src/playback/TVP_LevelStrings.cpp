// The mixer level string and the patch of a song-list file's level column.
#include "playback/TVP_LevelStrings.h"

#include "model/TVP_SideFiles.h"

namespace tvp::mixer {

TLevelStringParts SplitLevelString(const QString& levelString) {
  TLevelStringParts parts;
  QString rest = levelString;
  const qsizetype colon = rest.indexOf(QLatin1Char(':'));
  if (colon >= 0) {
    // With no colon, Master keeps its default "100" and the whole text goes on to the pan search.
    parts.Master = rest.left(colon);
    rest = rest.mid(colon + 1);
  }
  const qsizetype pan = rest.indexOf(QLatin1String("PAN="));
  if (pan >= 0) {
    parts.Pans = rest.mid(pan + 4);
    // "80:100;90;PAN=64;" ends as Master "80", Levels "100;90;" and Pans "64;".
    rest = rest.left(pan);
  }
  parts.Levels = rest;
  return parts;
}

QStringList LevelFields(const QString& list) {
  QStringList fields = list.split(QLatin1Char(';'));
  // Only one trailing empty field goes; inner ones stay so that later fields keep their index:
  // "100;;-80;" gives "100", "", "-80". An empty list gives no fields.
  if (!fields.isEmpty() && fields.last().isEmpty()) fields.removeLast();
  if (fields.size() > 32) fields.resize(32);
  return fields;
}

long long LevelFieldValue(const QString& field) {
  int v = 0;
  return tvp::TryStrToInt(field, v) ? v : -1;
}

bool LevelCurveTenths(int level, int& tenths) {
  const int x = 4 * (level - 100);
  // Silence starts at level 2 (x = -392) and leaves `tenths` unset, so callers must test the
  // result first.
  if (x < -390) return false;
  // Below level 25 the curve drops four times as steeply: 25 gives -300, 24 gives -316, 3 gives
  // -652.
  tenths = x < -300 ? 16 * level - 700 : x;
  return true;
}

QString LevelDbText(int level) {
  int tenths = 0;
  if (!LevelCurveTenths(level, tenths)) return QStringLiteral("-oo");
  return QString::number(tenths / 10);
}

bool PatchListLevels(QStringList& lines, const QString& songFile, const QString& levels) {
  if (lines.isEmpty()) return false;
  const QString tag = lines[0].toLower();
  // A file without its tag is not changed.
  if (!tag.startsWith(QLatin1String("yuvo_format_"))) return false;
  int levelColumn = 0;
  if (tag.startsWith(QLatin1String("yuvo_format_4.0")))
    levelColumn = 11;
  else if (tag.startsWith(QLatin1String("yuvo_format_3.1")))
    levelColumn = 10;
  else
    return false;

  qsizetype start = 1;
  for (const char* header : {"songlistelements=", "midirouteelements=", "functionkeys="})
    if (start < lines.size() && lines[start].toLower().startsWith(QLatin1String(header))) ++start;
  if (lines.size() - start < 2) return false;

  bool changed = false;
  for (qsizetype i = start; i < lines.size(); ++i) {
    QStringList fields = lines[i].split(QLatin1Char('\t'));
    // Short lines are passed over, which keeps both column accesses below in range.
    if (fields.size() <= 4 || fields.size() <= levelColumn) continue;
    if (QString::compare(fields[4], songFile, Qt::CaseInsensitive) != 0) continue;
    // An entry that already holds these levels doesn't count as a change.
    if (fields[levelColumn] == levels) continue;
    fields[levelColumn] = levels;
    lines[i] = fields.join(QLatin1Char('\t'));
    changed = true;
  }
  return changed;
}

}  // namespace tvp::mixer
