// Screens of chosen sizes for a test program whose windows need them: the
// offscreen platform reads them from a configuration file at its start.
#pragma once

#include <QString>

namespace tvp::test {

// Writes an offscreen configuration of screens side by side, left to right
// in the order given ("1920x1080,1024x768"), into `folder` and points
// QT_QPA_PLATFORM at it. Call it before the application is made. Returns the
// fault in words, empty when the screens are in use.
QString UseOffscreenScreens(const QString& sizes, const QString& folder);

}  // namespace tvp::test
