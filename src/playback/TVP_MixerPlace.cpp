// The mixer window's place: beside the main window, or over its song list
// where the screen has no room beside it; a song of another number of strips
// changes the window's width but not the edge that faces the main window, and
// never makes it cover the song's information or lyrics: where no room holds
// all its strips, the window takes the widest room and its strips scroll. The
// place the performer gives the window is the one the exit stores.
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>

#include "app/TVP_Main.h"
#include "platform/ui/WindowPlace.h"
#include "playback/TVP_Mixer.h"

namespace {

QRect GlobalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// What the mixer must leave in sight of the main window: the song's
// information panel and the lyrics (or pictures) left of the song list.
QList<QRect> KeepClear(const TMainForm& main) {
  QList<QRect> clear;
  if (main.SongInfoPanel->isVisible() && main.SongInfoPanel->height() > 0)
    clear << GlobalRect(main.SongInfoPanel);
  QRect lyrics = GlobalRect(main.Panel_Middle);
  lyrics.setRight(std::min(lyrics.right(), GlobalRect(main.Splitter).left() - 1));
  if (lyrics.isValid()) clear << lyrics;
  return clear;
}

// The work area of the screen that shows most of the main window.
QRect MainWorkArea(const TMainForm& main) {
  const QScreen* screen = QGuiApplication::screenAt(main.frameGeometry().center());
  if (!screen) screen = main.screen() ? main.screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

// Beside the main window where its screen has room, else over its song list
// (its top-left corner, so that a mixer wider than the list covers no lyrics
// where the screen has room to the right of it). Where neither room holds the
// frame `whole`, the widest of them takes it as wide as the room is (but as
// wide as `narrowest` at least), `bar` higher for the strips' scroll bar.
QRect BesideOrOverTheList(const TMainForm& main, QSize whole, int bar, int narrowest) {
  const QRect area = MainWorkArea(main);
  const QRect owner = main.frameGeometry();
  const QPoint list = main.SongList->mapToGlobal(QPoint(0, 0));
  const int areaEnd = area.left() + area.width();
  const int right = areaEnd - (owner.right() + 1);
  const int left = owner.left() - area.left();
  const int over = areaEnd - list.x();
  const int room = std::max({right, left, over});
  if (whole.width() <= room) return QRect(tvp::ui::BesideOwner(owner, whole, area, list), whole);
  const QSize size(std::max(room, narrowest), whole.height() + bar);
  QPoint place = list;
  if (room == right)
    place = QPoint(owner.right() + 1, owner.top());
  else if (room == left)
    place = QPoint(owner.left() - size.width(), owner.top());
  return QRect(tvp::ui::IntoArea(place, size, area), size);
}

}  // namespace

void TMixerForm::TakePerformersPlace() {
  if (!PositionToBeSet && pos() != placedAt_) chosen_ = frameGeometry();
}

QPoint TMixerForm::ChosenPlace() {
  TakePerformersPlace();
  return chosen_.topLeft();
}

void TMixerForm::PlaceFirst(int StoredLeft, int StoredTop) {
  const QSize margins = frameGeometry().size() - size();
  const QSize whole(Panel_Left->width() + Panel_Middle->width() + margins.width(), formHeight_ + margins.height());
  QRect frame(pos(), whole);
  if (const auto stored = tvp::ui::StoredPlace(StoredLeft, StoredTop, whole, tvp::ui::WorkAreas()))
    frame.moveTopLeft(*stored);
  else if (MainForm)
    frame = BesideOrOverTheList(*MainForm, whole, StripsView->horizontalScrollBar()->sizeHint().height(),
                                NarrowestFrame(margins));
  chosen_ = frame;
  PutFrame(frame, margins);
}

int TMixerForm::NarrowestFrame(QSize margins) const {
  return std::min(Panel_Left->width() + Panel_Middle->width(), Panel_Left->width() + 40) + margins.width();
}

void TMixerForm::PutFrame(const QRect& frame, QSize margins) {
  const QSize client = frame.size() - margins;
  ShowStripsIn(client.width());
  // Size and place in one request, so that no window manager sees the new
  // size at the old place (and pushes the window aside) on the way.
  placedAt_ = frame.topLeft();
  setGeometry(QRect(frame.topLeft() + (geometry().topLeft() - frameGeometry().topLeft()), client));
}

void TMixerForm::KeepPlace(QSize clientSize) {
  if (PositionToBeSet || !MainForm) {
    ShowStripsIn(clientSize.width());
    resize(clientSize);
    return;
  }
  const TMainForm& main = *MainForm;
  const QSize margins = frameGeometry().size() - size();
  const QSize whole = clientSize + margins;
  QRect area = tvp::ui::WorkAreaOfPlace(chosen_.topLeft(), tvp::ui::WorkAreas());
  if (area.isEmpty()) area = MainWorkArea(main);
  QRect frame(tvp::ui::IntoArea(tvp::ui::KeepFacingEdge(chosen_, whole, main.frameGeometry()), whole, area), whole);
  const QList<QRect> clear = KeepClear(main);
  if (tvp::ui::CoveredArea(frame, clear) > tvp::ui::CoveredArea(chosen_, clear))
    frame = BesideOrOverTheList(main, whole, StripsView->horizontalScrollBar()->sizeHint().height(),
                                NarrowestFrame(margins));
  PutFrame(frame, margins);
}
