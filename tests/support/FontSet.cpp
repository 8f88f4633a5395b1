// Private fontconfig configurations, one font set each.
#include "support/FontSet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tvp::test {
namespace {
// Makes the process use one named font set, by writing a fontconfig file that replaces the
// system's font folders and pointing FONTCONFIG_FILE at it. UseFontSet looks the name up in
// FontSets, keeps the folders that exist, writes the file, and only then sets the variable and the
// name that FontSetInUse returns. Each fault returns earlier, so a failed call leaves the previous
// choice in place. The call has to come before fontconfig loads its configuration, because the
// variable is read at that time.
QString inUse;

// Paths go into XML text, where a folder called a&b would otherwise make the whole configuration
// unreadable.
QString Escaped(const QString& text) { return text.toHtmlEscaped(); }
}  // namespace

const QList<TFontSet>& FontSets() {
  static const QList<TFontSet> sets = {
      {QStringLiteral("dejavu"), QStringLiteral("fonts-dejavu-core"),
       {QStringLiteral("/usr/share/fonts/truetype/dejavu")}},
      {QStringLiteral("urw-base35"), QStringLiteral("fonts-urw-base35"),
       {QStringLiteral("/usr/share/fonts/opentype/urw-base35"), QStringLiteral("/usr/share/fonts/type1/urw-base35")}},
      {QStringLiteral("liberation"), QStringLiteral("fonts-liberation2"),
       {QStringLiteral("/usr/share/fonts/truetype/liberation2")}},
      {QStringLiteral("noto"), QStringLiteral("fonts-noto-core"), {QStringLiteral("/usr/share/fonts/truetype/noto")}},
  };
  return sets;
}

QString UseFontSet(const QString& name, const QString& folder) {
  const TFontSet* set = nullptr;
  QStringList names;
  for (const TFontSet& s : FontSets()) {
    // Collected for every set, since the message for an unknown name lists them all.
    names << s.name;
    if (s.name == name) set = &s;
  }
  if (!set)
    return QStringLiteral("there is no font set \"%1\" (the sets are %2)").arg(name, names.join(QStringLiteral(", ")));
  QStringList folders;
  // One existing folder is enough: urw-base35 with only its opentype folder is accepted and gets a
  // single dir line.
  for (const QString& f : set->folders)
    if (QFileInfo(f).isDir()) folders << f;
  if (folders.isEmpty())
    return QStringLiteral("the font set \"%1\" is not installed: %2 is missing (scripts/install-deps.sh installs it)")
        .arg(name, set->package);

  // The system's rules (aliases such as Times New Roman to its metric twin,
  // hinting) without the system's folders: the set's folders replace them.
  // The cache of its own comes first, so that fontconfig writes there; the
  // system's caches are still read.
  QString conf = QStringLiteral(
                     "<?xml version=\"1.0\"?>\n"
                     "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                     "<fontconfig>\n"
                     "  <cachedir>%1</cachedir>\n"
                     "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
                     "  <reset-dirs/>\n")
                     .arg(Escaped(QDir(folder).filePath(QStringLiteral("fontconfig-cache"))));
  // These lines must follow reset-dirs, which drops the folders named before it.
  for (const QString& f : folders) conf += QStringLiteral("  <dir>%1</dir>\n").arg(Escaped(f));
  conf += QStringLiteral("</fontconfig>\n");

  const QString path = QDir(folder).filePath(QStringLiteral("fonts-%1.conf").arg(name));
  QFile file(path);
  // The flush brings out a write error, such as a full disk, while it can still be reported.
  if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(conf.toUtf8()) < 0 || !file.flush())
    return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
  file.close();
  qputenv("FONTCONFIG_FILE", QFile::encodeName(path));
  inUse = name;
  return QString();
}

QString FontSetInUse() { return inUse; }

}  // namespace tvp::test
