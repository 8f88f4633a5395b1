// Replacing a file through a temporary file of our own name (see FileReplace.h).
#include "platform/FileReplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvp::files {

namespace {

// "<name>.tvp~" and six lower-case letters or digits (lower case only, so
// that names stay apart on file systems that ignore case).
const QLatin1String kTemporaryMark(".tvp~");
constexpr int kRandomLength = 6;

TBeforeReplaceHook& Hook() {
  static TBeforeReplaceHook hook;
  return hook;
}

QString TemporaryNameFor(const QString& path) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  QString name = path + kTemporaryMark;
  for (int i = 0; i < kRandomLength; ++i)
    name += QLatin1Char(kChars[QRandomGenerator::global()->bounded(static_cast<int>(sizeof kChars - 1))]);
  return name;
}

QString ErrorText(int code) { return qt_error_string(code); }

// The file a replacement of path writes: a link's file, so that the link stays.
QString ReplacementTarget(const QString& path) {
  const QFileInfo info(path);
  if (info.isSymLink() && !info.symLinkTarget().isEmpty()) return info.symLinkTarget();
  return path;
}

bool WriteAll(int fd, const QByteArray& bytes) {
  const char* p = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= n;
  }
  return true;
}

// Makes a rename in folder durable; file systems that cannot sync a folder
// are left to their own flushing.
void SyncFolder(const QString& folder) {
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

void SetBeforeReplaceHook(TBeforeReplaceHook hook) { Hook() = std::move(hook); }

bool IsTemporaryNameOf(const QString& fileName, const QString& targetName) {
  if (fileName.size() != targetName.size() + kTemporaryMark.size() + kRandomLength) return false;
  if (!fileName.startsWith(targetName) || !QStringView(fileName).mid(targetName.size()).startsWith(kTemporaryMark))
    return false;
  for (QChar c : QStringView(fileName).right(kRandomLength))
    if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))) return false;
  return true;
}

bool ReplaceFileContents(const QString& path, const QByteArray& bytes, QString* error) {
  auto fail = [error](int code) {
    if (error) *error = ErrorText(code);
    return false;
  };
  const QString target = ReplacementTarget(path);

  QByteArray temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = QFile::encodeName(TemporaryNameFor(target));
    fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return fail(errno);

  struct stat old {};
  if (::stat(QFile::encodeName(target).constData(), &old) == 0 && S_ISREG(old.st_mode))
    (void)::fchmod(fd, old.st_mode & 07777);  // not every file system keeps modes
  if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) {
    const int code = errno;
    ::close(fd);
    ::unlink(temporary.constData());
    return fail(code);
  }
  if (::close(fd) != 0) {
    const int code = errno;
    ::unlink(temporary.constData());
    return fail(code);
  }
  if (Hook() && !Hook()(QFile::decodeName(temporary), target)) return fail(EINTR);
  if (::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0) {
    const int code = errno;
    ::unlink(temporary.constData());
    return fail(code);
  }
  SyncFolder(QFileInfo(target).absolutePath());
  return true;
}

void RemoveTemporaryLeftovers(const QStringList& paths) {
  // One listing of each folder serves all the names in it.
  QMap<QString, QStringList> namesInFolder;
  for (const QString& path : paths) {
    const QFileInfo info(ReplacementTarget(path));
    if (!info.fileName().isEmpty()) namesInFolder[info.absolutePath()] << info.fileName();
  }
  for (auto it = namesInFolder.cbegin(); it != namesInFolder.cend(); ++it) {
    QDir folder(it.key());
    const QStringList entries = folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& entry : entries)
      if (std::any_of(it->cbegin(), it->cend(), [&entry](const QString& name) { return IsTemporaryNameOf(entry, name); }))
        folder.remove(entry);
  }
}

}  // namespace tvp::files
