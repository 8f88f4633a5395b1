// The flat settings file that stands in for the program's registry key: one INI
// file through QSettings. Value names compare without regard to case, as the
// registry's do; a value written under another spelling replaces the stored one.
#pragma once

#include <QString>
#include <optional>

namespace tvp {

// $TARVO_SETTINGS when set, otherwise "Velbrook/Tarvo Player.ini" in the user's
// config folder.
QString SettingsFilePath();

class TSettingsFile {
 public:
  explicit TSettingsFile(QString path);

  const QString& Path() const { return path_; }

  // A key is a group path ("" = the program's key, "a/b" = sub-keys).
  bool KeyExists(const QString& key) const;
  bool ValueExists(const QString& key, const QString& name) const;
  // Whether name is a sub-key of key.
  bool SubKeyExists(const QString& key, const QString& name) const;

  // The stored text of a value; nullopt when it does not exist.
  std::optional<QString> Read(const QString& key, const QString& name) const;

  // Writes a value and flushes the file. False with a message when the file
  // could not be written.
  bool Write(const QString& key, const QString& name, const QString& value, QString* error);

  bool DeleteValue(const QString& key, const QString& name);
  bool DeleteKey(const QString& key, const QString& name);

 private:
  QString path_;
};

}  // namespace tvp
