// The settings store over the settings file.
#include "app/MyRegistry.h"

#include "platform/ui/Messages.h"

// Serves registry-style reads and writes of strings, integers and booleans from a settings file.
// Open creates the store object REG, and until then, or after Close, OpenKey refuses access.
// KeyFor turns the root key, sRegString and a section into a group name; OpenKey then decides
// whether that group may be used. Values are stored as text, so the typed reads parse it and the
// typed writes format it before WriteRaw. Failures go through DoError, either as a box or as a
// quiet report.
const QString TMyRegistry::ProgramKeyPath = QStringLiteral("\\SOFTWARE\\Velbrook\\Tarvo Player\\");

// Tries signed decimal first, then accepts unsigned 32-bit values by keeping their bit pattern:
// "4294967295" fails toInt, fits the limit and comes back as -1. Empty text, other words and
// larger numbers give nullopt.
std::optional<int> ParseStoredInteger(const QString& text) {
  const QString t = text.trimmed();
  bool ok = false;
  const int v = t.toInt(&ok);
  if (ok) return v;
  const qulonglong u = t.toULongLong(&ok);
  if (ok && u <= 0xFFFFFFFFull) return static_cast<int>(static_cast<uint32_t>(u));
  return std::nullopt;
}

// Numbers are tried first, so "2" is true and "0" false; only then are the words compared,
// ignoring case. Unknown text gives nullopt, which lets ReadBool fall back to its default.
std::optional<bool> ParseStoredBool(const QString& text) {
  if (const std::optional<int> v = ParseStoredInteger(text)) return *v != 0;
  const QString t = text.trimmed();
  for (const char* yes : {"true", "yes", "on"})
    if (t.compare(QLatin1String(yes), Qt::CaseInsensitive) == 0) return true;
  for (const char* no : {"false", "no", "off"})
    if (t.compare(QLatin1String(no), Qt::CaseInsensitive) == 0) return false;
  return std::nullopt;
}

TMyRegistry::TMyRegistry(QObject* AOwner) : QObject(AOwner) {}

QString TMyRegistry::RootKeyHandle(HKeys key) {
  switch (key) {
    case kHKEY_CLASSES_ROOT: return QStringLiteral("HKEY_CLASSES_ROOT");
    case kHKEY_CURRENT_USER: return QStringLiteral("HKEY_CURRENT_USER");
    case kHKEY_LOCAL_MACHINE: return QStringLiteral("HKEY_LOCAL_MACHINE");
    case kHKEY_USERS: return QStringLiteral("HKEY_USERS");
    case kHKEY_CURRENT_CONFIG: return QStringLiteral("HKEY_CURRENT_CONFIG");
    case kHKEY_DYN_DATA: return QStringLiteral("HKEY_DYN_DATA");
  }
  return QStringLiteral("HKEY_LOCAL_MACHINE");
}

// An installed handler receives both kinds of error and replaces the box. Without one, quiet
// errors (IsBox false) are dropped.
void TMyRegistry::DoError(bool IsBox, const QString& EMessage) {
  if (FOnError) {
    FOnError(this, IsBox, EMessage);
    return;
  }
  if (!IsBox) return;
  tvp::ui::TMessage m;
  m.Caption = QStringLiteral("Error");
  m.Text = EMessage;
  m.Type = tvp::ui::TMsgDlgType::mtWarning;
  tvp::ui::ShowMessageBox(m);
}

void TMyRegistry::Open() {
  if (sRegString.trimmed().isEmpty()) {
    DoError(true, QStringLiteral("You must insert a registry string !!"));
    return;
  }
  // A store that is already open is kept, so a repeated Open does not replace it.
  if (!REG) REG = std::make_unique<tvp::TSettingsFile>(tvp::SettingsFilePath());
  // KeyFor appends the section directly and compares with ProgramKeyPath, which ends in a
  // backslash; without this one, neither would match.
  if (!sRegString.endsWith(QLatin1Char('\\'))) sRegString += QLatin1Char('\\');
}

void TMyRegistry::Close() { REG.reset(); }

QString TMyRegistry::KeyFor(const QString& Section) const {
  // The program's key is the settings file itself; any other key is a group
  // named after its full path.
  QString full = sRegString + Section;
  if (hRootKey == kHKEY_CURRENT_USER &&
      full.compare(ProgramKeyPath, Qt::CaseInsensitive) == 0)
    return QString();
  QString path = RootKeyHandle(hRootKey) + QLatin1Char('\\') + full;
  // With sRegString equal to ProgramKeyPath, section "A\B" becomes group "A/B".
  if (hRootKey == kHKEY_CURRENT_USER &&
      full.startsWith(ProgramKeyPath, Qt::CaseInsensitive))
    path = full.mid(ProgramKeyPath.size());
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return path;
}

// Creates nothing itself: with bCreateReg set, a write may go to a group that does not exist yet,
// while reads and deletes need an existing one.
bool TMyRegistry::OpenKey(const QString& key, bool forWrite) {
  if (!REG) return false;
  if (forWrite && bCreateReg) return true;
  return REG->KeyExists(key);
}

// Default is returned only when the group can't be opened, not when just the value is missing.
QString TMyRegistry::ReadString(const QString& Section, const QString& Ident, const QString& Default) {
  QString result = Default;
  const QString key = KeyFor(Section);
  if (OpenKey(key, false)) {
    if (auto v = REG->Read(key, Ident)) result = *v;
    else result = QString();  // a missing value reads as the empty text
  } else {
    DoError(false, QStringLiteral("Failed to get data for '%1'").arg(Ident));
  }
  // Also runs when the stored text already equals Default, which rewrites the same value.
  if (bSaveNew && result == Default) WriteRaw(Section, Ident, Default);
  return result;
}

// A missing group, a missing value and unparsable text all end in Default plus a quiet error. With
// bSaveNew, stored "abc" and Default 5, the call returns 5 and overwrites the text with "5".
int TMyRegistry::ReadInteger(const QString& Section, const QString& Ident, int Default) {
  int result = Default;
  const QString key = KeyFor(Section);
  std::optional<int> v;
  if (OpenKey(key, false))
    if (auto text = REG->Read(key, Ident)) v = ParseStoredInteger(*text);
  if (v)
    result = *v;
  else
    DoError(false, QStringLiteral("Invalid data type for '%1'").arg(Ident));
  if (bSaveNew && result == Default) WriteRaw(Section, Ident, QString::number(Default));
  return result;
}

bool TMyRegistry::ReadBool(const QString& Section, const QString& Ident, bool Default) {
  bool result = Default;
  const QString key = KeyFor(Section);
  std::optional<bool> v;
  if (OpenKey(key, false))
    if (auto text = REG->Read(key, Ident)) v = ParseStoredBool(*text);
  if (v)
    result = *v;
  else
    DoError(false, QStringLiteral("Invalid data type for '%1'").arg(Ident));
  if (bSaveNew && result == Default) WriteRaw(Section, Ident, Default ? "1" : "0");
  return result;
}

// Errors here ask for a box, so even a read can raise one when bSaveNew makes it write.
bool TMyRegistry::WriteRaw(const QString& Group, const QString& Ident, const QString& Value) {
  const QString key = KeyFor(Group);
  if (!OpenKey(key, true)) {
    DoError(true, QStringLiteral("Failed to create key %1").arg(sRegString + Group));
    return false;
  }
  QString error;
  if (!REG->Write(key, Ident, Value, &error)) {
    DoError(true, error);
    return false;
  }
  return true;
}

// The result of WriteRaw is dropped here and in the other typed writes; callers learn of a failure
// only through DoError.
void TMyRegistry::WriteString(const QString& Group, const QString& Ident, const QString& Value) {
  WriteRaw(Group, Ident, Value);
}

void TMyRegistry::WriteInteger(const QString& Group, const QString& Ident, int Value) {
  WriteRaw(Group, Ident, QString::number(Value));
}

void TMyRegistry::WriteBool(const QString& Group, const QString& Ident, bool Value) {
  WriteRaw(Group, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TMyRegistry::KeyExists(const QString& Section, const QString& Ident) {
  const QString key = KeyFor(Section);
  // OpenKey must come first: it is false while REG is null, which keeps the call behind it from
  // running.
  return OpenKey(key, false) && REG->SubKeyExists(key, Ident);
}

bool TMyRegistry::ValueExists(const QString& Section, const QString& Ident) {
  const QString key = KeyFor(Section);
  return OpenKey(key, false) && REG->ValueExists(key, Ident);
}

// Ident names a subkey of the section, not a value. A group that can't be opened and a failed
// delete give the same quiet error.
void TMyRegistry::DeleteKey(const QString& Section, const QString& Ident) {
  const QString key = KeyFor(Section);
  if (!OpenKey(key, false) || !REG->DeleteKey(key, Ident))
    DoError(false, QStringLiteral("The key ") + Ident + QStringLiteral(" was not deleted!"));
}

void TMyRegistry::DeleteValue(const QString& Section, const QString& Ident) {
  const QString key = KeyFor(Section);
  if (!OpenKey(key, false) || !REG->DeleteValue(key, Ident))
    DoError(false, QStringLiteral("The Value ") + Ident + QStringLiteral(" was not deleted!"));
}
