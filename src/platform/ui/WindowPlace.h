// Where a tool window goes: the first time it is shown at its stored place
// when that lies on a screen, else beside its owner; when its size changes
// with the edge that faces its owner kept; always wholly in the work area of
// a screen.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

namespace tvp::ui {

// The work areas of the screens there are.
QList<QRect> WorkAreas();

// The work area that holds the start of a window's title bar at `place` (a
// frame's top-left corner), or an empty rectangle when no screen shows it.
QRect WorkAreaOfPlace(QPoint place, const QList<QRect>& areas);

// The frame's top-left corner that brings a frame of `size` at `place`
// wholly into `area` (or as much as fits: its top-left stays in the area).
QPoint IntoArea(QPoint place, QSize size, const QRect& area);

// A stored place (a frame's top-left corner) of a frame of `size`, brought
// wholly into the work area of the screen that shows it; none when nothing
// was stored (-9999 or below) or no screen shows it.
std::optional<QPoint> StoredPlace(int left, int top, QSize size, const QList<QRect>& areas);

// Beside the owner's frame in `area`: to its right when the frame fits
// there, else to its left, top edges aligned; else at `elsewhere`. Wholly in
// the area.
QPoint BesideOwner(const QRect& owner, QSize size, const QRect& area, QPoint elsewhere);
// The same, centred over the owner where there is no room beside it.
QPoint BesideOwner(const QRect& owner, QSize size, const QRect& area);

// The top-left corner of `frame` given `size` with its top edge and the edge
// that faces the owner kept: the left edge of a frame whose centre lies right
// of the owner's centre, else the right edge.
QPoint KeepFacingEdge(const QRect& frame, QSize size, const QRect& owner);

// How many pixels of the rectangles in `keepClear` (which do not overlap)
// `frame` covers.
qint64 CoveredArea(const QRect& frame, const QList<QRect>& keepClear);

}  // namespace tvp::ui
