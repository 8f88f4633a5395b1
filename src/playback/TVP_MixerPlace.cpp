// The mixer window's place: beside the main window, or over its song list
// where the screen has no room beside it; a song of another number of strips
// changes the window's width but not the edge that faces the main window, and
// never makes it cover the song's information or lyrics. The place the
// performer gives the window is the one the exit stores.
#include <QGuiApplication>
#include <QScreen>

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

// Beside the main window where its screen has room, else over its song list:
// the top-left corner of the list, so that a mixer wider than the list covers
// no lyrics where the screen has room to the right of it.
QPoint BesideOrOverTheList(const TMainForm& main, QSize size) {
  return tvp::ui::BesideOwner(main.frameGeometry(), size, MainWorkArea(main),
                              main.SongList->mapToGlobal(QPoint(0, 0)));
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
  const QSize size = frameGeometry().size();
  QPoint place = pos();
  if (const auto stored = tvp::ui::StoredPlace(StoredLeft, StoredTop, size, tvp::ui::WorkAreas()))
    place = *stored;
  else if (MainForm)
    place = BesideOrOverTheList(*MainForm, size);
  chosen_ = QRect(place, size);
  placedAt_ = place;
  move(place);
}

void TMixerForm::KeepPlace(QSize clientSize) {
  if (PositionToBeSet || !MainForm) {
    resize(clientSize);
    return;
  }
  const TMainForm& main = *MainForm;
  const QRect frame = frameGeometry();
  const QSize size = clientSize + frame.size() - this->size();
  QRect area = tvp::ui::WorkAreaOfPlace(chosen_.topLeft(), tvp::ui::WorkAreas());
  if (area.isEmpty()) area = MainWorkArea(main);
  QPoint place = tvp::ui::IntoArea(tvp::ui::KeepFacingEdge(chosen_, size, main.frameGeometry()), size, area);
  const QList<QRect> clear = KeepClear(main);
  if (tvp::ui::CoveredArea(QRect(place, size), clear) > tvp::ui::CoveredArea(chosen_, clear))
    place = BesideOrOverTheList(main, size);
  // Size and place in one request, so that no window manager sees the new
  // size at the old place (and pushes the window aside) on the way.
  placedAt_ = place;
  setGeometry(QRect(place + (geometry().topLeft() - frame.topLeft()), clientSize));
}
