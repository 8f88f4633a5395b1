// The settings store: a small component that reads, tests, writes and deletes
// single values of the program's settings key. The key lives in the flat
// settings file (platform/SettingsFile.h); reads never raise, failed writes are
// reported through the error event or, when nobody handles it, one "Error" box.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "platform/SettingsFile.h"

enum HKeys {
  kHKEY_CLASSES_ROOT,
  kHKEY_CURRENT_USER,
  kHKEY_LOCAL_MACHINE,
  kHKEY_USERS,
  kHKEY_CURRENT_CONFIG,
  kHKEY_DYN_DATA
};

class TMyRegistry;
using TMyRegistryError = std::function<void(TMyRegistry* Sender, bool IsBox, const QString& EMessage)>;

class TMyRegistry : public QObject {
 public:
  explicit TMyRegistry(QObject* AOwner);

  // Published properties.
  bool CanCreate() const { return bCreateReg; }
  void SetCanCreate(bool v) { bCreateReg = v; }
  bool SaveNewKey() const { return bSaveNew; }
  void SetSaveNewKey(bool v) { bSaveNew = v; }
  const QString& RegPath() const { return sRegString; }
  void SetRegPath(const QString& v) { sRegString = v; }
  HKeys RootKey() const { return hRootKey; }
  void SetRootKey(HKeys v) { hRootKey = v; }
  void SetOnError(TMyRegistryError handler) { FOnError = std::move(handler); }

  void Open();
  void Close();
  bool IsOpen() const { return REG != nullptr; }

  QString ReadString(const QString& Section, const QString& Ident, const QString& Default);
  int ReadInteger(const QString& Section, const QString& Ident, int Default);
  bool ReadBool(const QString& Section, const QString& Ident, bool Default);
  void WriteString(const QString& Group, const QString& Ident, const QString& Value);
  void WriteInteger(const QString& Group, const QString& Ident, int Value);
  void WriteBool(const QString& Group, const QString& Ident, bool Value);
  bool KeyExists(const QString& Section, const QString& Ident);
  bool ValueExists(const QString& Section, const QString& Ident);
  void DeleteKey(const QString& Section, const QString& Ident);
  void DeleteValue(const QString& Section, const QString& Ident);

  // Name of the root key that a value of HKeys stands for; others map to
  // HKEY_LOCAL_MACHINE.
  static QString RootKeyHandle(HKeys key);

  // The program's own key below HKEY_CURRENT_USER.
  static const QString ProgramKeyPath;

 private:
  void DoError(bool IsBox, const QString& EMessage);
  // The key (group of the settings file) for RegPath + Section; "" is the program's key.
  QString KeyFor(const QString& Section) const;
  // Opens the key for an operation: false when it does not exist and may not be created.
  bool OpenKey(const QString& key, bool forWrite);
  bool WriteRaw(const QString& Group, const QString& Ident, const QString& Value);

  std::unique_ptr<tvp::TSettingsFile> REG;
  bool bCreateReg = false;
  bool bSaveNew = true;
  QString sRegString;
  HKeys hRootKey = kHKEY_LOCAL_MACHINE;
  TMyRegistryError FOnError;
};

// Integer text as the store reads it: signed decimal, or unsigned decimal up to
// 0xFFFFFFFF taken as its 32-bit pattern (ARGB colours). nullopt otherwise.
std::optional<int> ParseStoredInteger(const QString& text);
// A yes/no value as the store reads it: an integer as above (non-zero is yes),
// or true/false, yes/no, on/off in any case. nullopt otherwise.
std::optional<bool> ParseStoredBool(const QString& text);
