// Offscreen screens side by side, from a configuration file of their own.
#include "support/Screens.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace tvp::test {

// Turns a list of sizes into a JSON screen configuration, writes it to the folder and names it in
// QT_QPA_PLATFORM. Sizes are checked as the list is read, so a bad one returns before the file or
// the environment is touched.
QString UseOffscreenScreens(const QString& sizes, const QString& folder) {
  QJsonArray screens;
  int x = 0;
  for (const QString& size : sizes.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QStringList wh = size.split(QLatin1Char('x'));
    bool okW = false;
    bool okH = false;
    const int w = wh.value(0).toInt(&okW);
    const int h = wh.value(1).toInt(&okH);
    // A missing height reads as an empty string and fails toInt, so "1920" is refused, as are
    // "1920x0" and "1x2x3".
    if (wh.size() != 2 || !okW || !okH || w <= 0 || h <= 0) return QStringLiteral("not a screen size: ") + size;
    screens.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("screen%1").arg(screens.size() + 1)},
                               {QStringLiteral("x"), x},
                               {QStringLiteral("y"), 0},
                               {QStringLiteral("width"), w},
                               {QStringLiteral("height"), h},
                               {QStringLiteral("logicalDpi"), 96},
                               {QStringLiteral("logicalBaseDpi"), 96},
                               {QStringLiteral("dpr"), 1}});
    // Each screen starts where the one before ends: "1920x1080,1024x768" puts them at x 0 and
    // 1920.
    x += w;
  }
  const QString path = folder + QStringLiteral("/offscreen-screens.json");
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(QJsonDocument(QJsonObject{{QStringLiteral("screens"), screens}}).toJson()) < 0)
    return QStringLiteral("cannot write ") + path;
  qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).toLocal8Bit());
  return {};
}

}  // namespace tvp::test
