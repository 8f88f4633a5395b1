// Where a tool window goes the first time it is shown: at its stored place
// when that lies on a screen, else beside its owner, and always wholly in the
// work area of a screen.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace tvp::ui {

// The work areas of the screens there are.
QList<QRect> WorkAreas();

// The work area that holds the start of a window's title bar at `place` (a
// frame's top-left corner), or an empty rectangle when no screen shows it.
QRect WorkAreaOfPlace(QPoint place, const QList<QRect>& areas);

// The frame's top-left corner that brings a frame of `size` at `place`
// wholly into `area` (or as much as fits: its top-left stays in the area).
QPoint IntoArea(QPoint place, QSize size, const QRect& area);

// Beside the owner's frame in `area`: to its right when the frame fits
// there, else to its left, else centred over the owner; top edges aligned;
// wholly in the area.
QPoint BesideOwner(const QRect& owner, QSize size, const QRect& area);

}  // namespace tvp::ui
