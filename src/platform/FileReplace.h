// Replacing a file's contents so that a crash or a power cut at any moment
// leaves either the old or the new file whole, also on the file systems of USB
// sticks (vfat, exFAT), which have no unnamed temporary files.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace tvp::files {

// Writes bytes to a temporary file of this program's own name beside path,
// syncs it, renames it over path (a link is followed to its file) and syncs
// the folder, so that the new name survives a power cut. An existing file's
// permissions are kept. False with a reason in *error; the old file then
// stays as it was. A crash can leave the temporary file behind;
// RemoveTemporaryLeftovers removes it.
bool ReplaceFileContents(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Removes the temporary files that interrupted replacements of these paths
// left in their folders (only names of this program's own form for these
// files); each folder is listed once.
void RemoveTemporaryLeftovers(const QStringList& paths);

// True when fileName is one of the temporary names made for targetName.
bool IsTemporaryNameOf(const QString& fileName, const QString& targetName);

// Test seam: runs after the temporary file is written and synced, before it
// replaces the target. Returning false stops there, as a crash would: the
// temporary file stays and the replacement reports failure.
using TBeforeReplaceHook = std::function<bool(const QString& temporaryPath, const QString& targetPath)>;
void SetBeforeReplaceHook(TBeforeReplaceHook hook);

}  // namespace tvp::files
