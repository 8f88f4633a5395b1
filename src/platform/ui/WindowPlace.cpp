// Tool window places on the screens there are.
#include "platform/ui/WindowPlace.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace tvp::ui {
namespace {

// The part of a title bar that must be on a screen to grab the window by it.
constexpr QSize kTitleStart(50, 20);

}  // namespace

QList<QRect> WorkAreas() {
  QList<QRect> areas;
  for (const QScreen* screen : QGuiApplication::screens()) areas << screen->availableGeometry();
  return areas;
}

// Picks the area showing the most pixels of the title's start. Areas that miss it give 0 and never
// win, and on a tie the first in the list stays.
QRect WorkAreaOfPlace(QPoint place, const QList<QRect>& areas) {
  const QRect title(place, kTitleStart);
  QRect best;
  int most = 0;
  for (const QRect& area : areas) {
    const QRect seen = area & title;
    if (seen.width() * seen.height() > most) {
      most = seen.width() * seen.height();
      best = area;
    }
  }
  return best;
}

// The upper limit is applied first and the area's top-left last, so a frame larger than the area
// keeps its title bar in view. In an area from 0 to 1920, a frame 400 wide at 1700 moves to 1520.
QPoint IntoArea(QPoint place, QSize size, const QRect& area) {
  const int x = std::max(area.left(), std::min(place.x(), area.left() + area.width() - size.width()));
  const int y = std::max(area.top(), std::min(place.y(), area.top() + area.height() - size.height()));
  return {x, y};
}

std::optional<QPoint> StoredPlace(int left, int top, QSize size, const QList<QRect>& areas) {
  // Either coordinate at the limit is enough to count as nothing stored.
  if (left <= -9999 || top <= -9999) return std::nullopt;
  const QRect area = WorkAreaOfPlace(QPoint(left, top), areas);
  if (area.isEmpty()) return std::nullopt;
  return IntoArea(QPoint(left, top), size, area);
}

QPoint BesideOwner(const QRect& owner, QSize size, const QRect& area, QPoint elsewhere) {
  QPoint place = elsewhere;
  // QRect's right() is the last pixel inside, hence the 1 to reach the first free column; left() +
  // width() is the area's exclusive end.
  if (owner.right() + 1 + size.width() <= area.left() + area.width())
    place = QPoint(owner.right() + 1, owner.top());
  else if (owner.left() - size.width() >= area.left())
    place = QPoint(owner.left() - size.width(), owner.top());
  return IntoArea(place, size, area);
}

QPoint BesideOwner(const QRect& owner, QSize size, const QRect& area) {
  return BesideOwner(owner, size, area, owner.center() - QPoint(size.width() / 2, size.height() / 2));
}

// A frame at 100, 300 wide, left of its owner and now 200 wide, moves to 200, so its right end
// stays at 400. Equal centres also keep the right edge.
QPoint KeepFacingEdge(const QRect& frame, QSize size, const QRect& owner) {
  if (frame.center().x() > owner.center().x()) return frame.topLeft();
  return QPoint(frame.left() + frame.width() - size.width(), frame.top());
}

qint64 CoveredArea(const QRect& frame, const QList<QRect>& keepClear) {
  qint64 covered = 0;
  for (const QRect& r : keepClear) {
    const QRect seen = frame & r;
    // Widened before multiplying, so large areas do not overflow int; a rectangle that does not
    // meet the frame adds 0.
    covered += qint64(seen.width()) * seen.height();
  }
  return covered;
}

}  // namespace tvp::ui
