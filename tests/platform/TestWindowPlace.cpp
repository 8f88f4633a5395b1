// Tool window places: beside the owner when the screen has room, else over
// it, and always on a screen.
#include <gtest/gtest.h>

#include "platform/ui/WindowPlace.h"

using namespace tvp::ui;

TEST(WindowPlace, BesideTheOwnerWhereTheScreenHasRoom) {
  const QRect area(0, 0, 1920, 1050);
  const QSize mixer(360, 490);
  const struct {
    const char* what;
    QRect owner;
    QPoint expected;
  } cases[] = {
      {"room on the right", {100, 50, 1024, 723}, {1124, 50}},
      {"room on the left only", {800, 50, 1024, 723}, {440, 50}},
      {"no room: centred over it", {0, 0, 1920, 1050}, {779, 279}},
      {"beside, but kept above the screen's bottom", {100, 800, 1024, 723}, {1124, 560}},
  };
  for (const auto& c : cases) EXPECT_EQ(BesideOwner(c.owner, mixer, area), c.expected) << c.what;
}

TEST(WindowPlace, APlaceCountsOnTheScreenThatShowsItsTitle) {
  const QList<QRect> areas = {{0, 0, 1920, 1050}, {1920, 0, 1280, 1024}};
  EXPECT_EQ(WorkAreaOfPlace({2500, 300}, areas), areas[1]);
  EXPECT_EQ(WorkAreaOfPlace({-10, 300}, areas), areas[0]);  // its title still on the screen
  EXPECT_TRUE(WorkAreaOfPlace({3300, 300}, areas).isEmpty());
  EXPECT_TRUE(WorkAreaOfPlace({100, -9999}, areas).isEmpty());
  // Taken wholly into its screen; a window larger than the screen keeps its top-left on it.
  EXPECT_EQ(IntoArea({3000, 900}, {360, 490}, areas[1]), QPoint(2840, 534));
  EXPECT_EQ(IntoArea({-10, 300}, {360, 490}, areas[0]), QPoint(0, 300));
  EXPECT_EQ(IntoArea({100, 100}, {2000, 1200}, areas[0]), QPoint(0, 0));
}
