// INI settings file with case-insensitive value names.
#include "platform/SettingsFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

namespace tvp {
namespace {

// Finds the stored spelling of name among the keys of the group that settings
// has open; empty when there is none.
QString StoredName(const QStringList& names, const QString& name) {
  // The first match wins. Callers treat an empty result as missing, so an empty name is never
  // found.
  for (const QString& n : names)
    if (n.compare(name, Qt::CaseInsensitive) == 0) return n;
  return {};
}

// Opens the group key (a path of sub-keys) with stored spellings; false when a
// part of the path does not exist.
bool EnterKey(QSettings& s, const QString& key, bool create) {
  // An empty key has no parts and stays at the top level; "a//b" opens the same group as "a/b".
  const QStringList parts = key.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  for (const QString& part : parts) {
    // childGroups lists the group open at the moment, so the path has to be walked one level at a
    // time.
    QString stored = StoredName(s.childGroups(), part);
    if (stored.isEmpty()) {
      // Groups opened so far stay open on failure; the callers then return and drop their
      // QSettings object.
      if (!create) return false;
      stored = part;
    }
    s.beginGroup(stored);
  }
  return true;
}

}  // namespace

QString SettingsFilePath() {
  // An empty variable counts as not set.
  const QByteArray env = qgetenv("TARVO_SETTINGS");
  if (!env.isEmpty()) return QString::fromLocal8Bit(env);
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return base + QStringLiteral("/Velbrook/Tarvo Player.ini");
}

// The object keeps just the path; the methods that read or change the file open their own
// QSettings on it.
TSettingsFile::TSettingsFile(QString path) : path_(std::move(path)) {}

bool TSettingsFile::KeyExists(const QString& key) const {
  QSettings s(path_, QSettings::IniFormat);
  // EnterKey accepts the empty key without looking at the file, so the program's key is taken to
  // exist when the file does.
  if (key.isEmpty()) return QFileInfo::exists(path_);
  return EnterKey(s, key, false);
}

bool TSettingsFile::ValueExists(const QString& key, const QString& name) const {
  QSettings s(path_, QSettings::IniFormat);
  if (!EnterKey(s, key, false)) return false;
  return !StoredName(s.childKeys(), name).isEmpty();
}

bool TSettingsFile::SubKeyExists(const QString& key, const QString& name) const {
  QSettings s(path_, QSettings::IniFormat);
  if (!EnterKey(s, key, false)) return false;
  return !StoredName(s.childGroups(), name).isEmpty();
}

std::optional<QString> TSettingsFile::Read(const QString& key, const QString& name) const {
  QSettings s(path_, QSettings::IniFormat);
  if (!EnterKey(s, key, false)) return std::nullopt;
  const QString stored = StoredName(s.childKeys(), name);
  if (stored.isEmpty()) return std::nullopt;
  const QVariant v = s.value(stored);
  // An unquoted text with commas reads as a list: give it back as written.
  if (v.metaType().id() == QMetaType::QStringList) return v.toStringList().join(QLatin1Char(','));
  return v.toString();
}

bool TSettingsFile::Write(const QString& key, const QString& name, const QString& value,
                          QString* error) {
  const QFileInfo info(path_);
  QDir().mkpath(info.absolutePath());
  QSettings s(path_, QSettings::IniFormat);
  // With create set, EnterKey cannot fail. A new group reaches the file through the value set in
  // it below.
  EnterKey(s, key, true);
  // With "Volume" stored, writing "volume" updates "Volume" instead of adding a second entry.
  QString stored = StoredName(s.childKeys(), name);
  if (stored.isEmpty()) stored = name;
  s.setValue(stored, value);
  // setValue changes memory only; status() can tell of a failed write only once sync has tried it.
  s.sync();
  if (s.status() != QSettings::NoError) {
    if (error)
      *error = QStringLiteral("Failed to set data for '%1' (%2 cannot be written)").arg(name, path_);
    return false;
  }
  return true;
}

// False means either that the value was not there or that the file could not be written.
bool TSettingsFile::DeleteValue(const QString& key, const QString& name) {
  QSettings s(path_, QSettings::IniFormat);
  if (!EnterKey(s, key, false)) return false;
  const QString stored = StoredName(s.childKeys(), name);
  // This return must stay before remove: QSettings takes an empty name there as the whole open
  // group and would delete everything in it.
  if (stored.isEmpty()) return false;
  s.remove(stored);
  s.sync();
  return s.status() == QSettings::NoError;
}

// key is the parent and name the sub-key to delete, which goes with its values and nested groups.
bool TSettingsFile::DeleteKey(const QString& key, const QString& name) {
  QSettings s(path_, QSettings::IniFormat);
  if (!EnterKey(s, key, false)) return false;
  const QString stored = StoredName(s.childGroups(), name);
  // As in DeleteValue, an empty name must not reach remove, or the parent group would be emptied.
  if (stored.isEmpty()) return false;
  s.remove(stored);
  s.sync();
  return s.status() == QSettings::NoError;
}

}  // namespace tvp
