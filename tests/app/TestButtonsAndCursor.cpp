// Button captions fitted whole into their buttons, and the nested busy cursor.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGuiApplication>

#include "app/TVP_Main.h"
#include "app/TVP_SmartCursor.h"
#include "support/TestEnv.h"

namespace {

class CaptionTest : public tvp::test::TAppTest {
 protected:
  // Every character is as wide as the font's pixel size; the button's font
  // is 10 px, so a room of w pixels holds w / 10 characters at that size.
  void SetUp() override {
    TAppTest::SetUp();
    form = std::make_unique<TMainForm>();
    form->MeasureTextWidth = [](const QString& t, const QFont& f) { return int(t.size()) * QFontInfo(f).pixelSize(); };
    button = new TButton(form.get(), "TestButton");
    QFont f = button->font();
    f.setPixelSize(10);
    button->setFont(f);
  }
  // The caption and its pixel size in a button whose caption room is `room` wide.
  std::pair<QString, int> Caption(const QString& text, int room) {
    button->resize(100, 40);
    button->resize(room + 100 - tvp::ui::CaptionRect(button).width(), 40);
    form->FormatForBtnCaption(text, button);
    return {button->text(), QFontInfo(button->font()).pixelSize()};
  }
  std::unique_ptr<TMainForm> form;
  TButton* button = nullptr;
};

TEST_F(CaptionTest, BreaksAtSpacesAndHyphensAndShrinksLongWords) {
  struct Case {
    const char* text;
    int room;
    const char* caption;
    int px;
  };
  const Case cases[] = {
      {"Love me  do", 200, "Love me  do", 10},                                     // fits: unchanged, spaces kept
      {"Sweet Home Chicago", 110, "Sweet Home\nChicago", 10},                      // the longest first line
      {"Happy Birthday", 90, "Happy\nBirthday", 10},                               // never inside a word that fits
      {"Schlagerparade-Eröffnung", 100, "Schlagerparade-\nEröffnung", 6},          // after the hyphen, shrunk to fit
      {"Schlager", 70, "Schlager", 8},                                             // one word: smaller, never split
      // Too long for the least size: split where the width runs out, still whole.
      {"Supercalifragilisticexpialidocious", 100, "Supercalifragili\nsticexpialidocio\nus", 6},
      {"Ab", 5, "", 6},                                                            // not even one character fits
  };
  for (const Case& c : cases) {
    const auto [caption, px] = Caption(QString::fromUtf8(c.text), c.room);
    EXPECT_EQ(caption, QString::fromUtf8(c.caption)) << c.text;
    EXPECT_EQ(px, c.px) << c.text;
  }
  // Each fit starts again from the button's own size.
  EXPECT_EQ(Caption(QStringLiteral("F 1"), 50), std::make_pair(QStringLiteral("F 1"), 10));
}

TEST_F(CaptionTest, WhatTheRoomCannotHoldEndsInAnEllipsis) {
  // At 6 px the room holds 8 characters a line and as many lines as its height.
  const auto [caption, px] = Caption(QStringLiteral("one two three four five six seven eight nine ten"), 50);
  EXPECT_EQ(px, 6);
  const QStringList lines = caption.split(QLatin1Char('\n'));
  EXPECT_GE(lines.size(), 2);
  EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << caption.toStdString();
  for (const QString& line : lines) EXPECT_LE(line.size() * 6, 50) << line.toStdString();
  EXPECT_TRUE(caption.startsWith(QStringLiteral("one two\nthree"))) << caption.toStdString();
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
