// The font sets the windows are checked under. A process picks one before its
// first use of a font: fontconfig then reads a configuration of that set's
// folders only, so what it shows no longer depends on the fonts the machine
// has installed.
#pragma once

#include <QString>
#include <QStringList>

namespace tvp::test {

struct TFontSet {
  QString name;        // as TVP_FONT_SET names it
  QString package;     // the Debian package that installs it
  QStringList folders; // the folders fontconfig reads; each that exists is listed
};

// DejaVu (the default), URW base35, Liberation and Noto.
const QList<TFontSet>& FontSets();

// Writes a fontconfig configuration of the set `name` (with a cache of its own)
// into `folder` and points FONTCONFIG_FILE at it. Returns the fault in words
// (an unknown set, a set that is not installed, a folder that cannot be
// written), empty when the set is in use.
QString UseFontSet(const QString& name, const QString& folder);

// The set UseFontSet put in use, empty before.
QString FontSetInUse();

}  // namespace tvp::test
