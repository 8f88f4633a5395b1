// Button captions fitted into two lines, and the nested busy cursor.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "app/TVP_Main.h"
#include "app/TVP_SmartCursor.h"
#include "support/TestEnv.h"

namespace {

class CaptionTest : public tvp::test::TAppTest {
 protected:
  // Every character is 10 pixels wide; a button of width w holds
  // (w - 3) / 10 characters on its first line.
  void SetUp() override {
    TAppTest::SetUp();
    form = std::make_unique<TMainForm>();
    form->MeasureTextWidth = [](const QString& t, const QFont&) { return int(t.size()) * 10; };
    button = new TButton(form.get(), "TestButton");
  }
  QString Caption(const QString& text, int width) {
    button->resize(width, 40);
    form->FormatForBtnCaption(text, button);
    return button->text();
  }
  std::unique_ptr<TMainForm> form;
  TButton* button = nullptr;
};

TEST_F(CaptionTest, FitsIntoTwoLines) {
  struct Case {
    const char* text;
    int width;
    const char* caption;
  };
  const Case cases[] = {
      {"Love me  do", 200, "Love me  do"},                       // fits: unchanged, spaces kept
      {"Sweet Home Chicago", 113, "Sweet Home\nChicago"},         // break at the late space
      {"Happy Birthday", 93, "Happy Bir\nthday"},                 // space too early: split the word
      {"Supercalifragilistic", 63, "Superc\nalifr"},              // no space; rest dropped, no "..."
      {"Ab", 5, ""},                                              // not even one character fits
  };
  for (const Case& c : cases) EXPECT_EQ(Caption(c.text, c.width), c.caption) << c.text;
}

class FakeCursor : public TCursorService {
 public:
  Qt::CursorShape Cursor() const override { return shape; }
  void SetCursor(Qt::CursorShape s) override {
    shape = s;
    ++sets;
  }
  Qt::CursorShape shape = Qt::ArrowCursor;
  int sets = 0;
};

TEST(SmartCursorTest, NestedHoldersRestoreInReverseOrder) {
  FakeCursor cursor;
  TCursorService::Override(&cursor);
  {
    auto outer = TSmartCursor::HourGlass();
    EXPECT_EQ(cursor.shape, Qt::WaitCursor);
    {
      auto inner = TSmartCursor::HourGlass();
      EXPECT_EQ(cursor.shape, Qt::WaitCursor);
    }
    EXPECT_EQ(cursor.shape, Qt::WaitCursor);  // inner restores what it found
  }
  EXPECT_EQ(cursor.shape, Qt::ArrowCursor);
  TCursorService::Override(nullptr);  // a platform without a cursor service
  const int sets = cursor.sets;
  { auto held = TSmartCursor::HourGlass(); }
  EXPECT_EQ(cursor.sets, sets);
  TCursorService::Restore();
}

TEST(SmartCursorTest, QtOverrideCursorIsRestored) {
  {
    auto held = TSmartCursor::HourGlass();
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  }
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
