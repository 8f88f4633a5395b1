// The keyboard command map: the translation of Qt key events, the tables from
// keys to commands, and the window's handlers driven by real key events
// (number entry, text search, markers, Home and End, the moving keys, preset
// lists, the auto-increment toggle, the Ctrl-release timer).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>

#include "app/TVP_KeyMap.h"
#include "app/TVP_Main.h"
#include "songlist/TVP_CopyToPos.h"
#include "songlist/TVP_Keyboard.h"
#include "support/SongListFixtures.h"
#include "support/FormTest.h"

using namespace tvp::keymap;
using namespace tvp::test;

namespace {

constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kAlt = Qt::AltModifier;

TEST(KeyMapTranslate, PrintableKeysWithoutCtrlOrAltArriveAsCharacters) {
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    const char16_t* text;
    uint16_t code;
    char16_t ch;
  };
  const Case cases[] = {
      {Qt::Key_P, kNone, u"p", 0, u'p'},
      {Qt::Key_P, Qt::ShiftModifier, u"P", 0, u'P'},
      {Qt::Key_Space, kNone, u" ", 0, u' '},
      {Qt::Key_5, Qt::KeypadModifier, u"5", 0, u'5'},
      {Qt::Key_Comma, Qt::KeypadModifier, u",", 0, u','},
      {Qt::Key_Udiaeresis, kNone, u"\u00FC", 0, u'\u00FC'},
      {Qt::Key_B, kCtrl, u"\u0002", 66, 0},
      {Qt::Key_Space, kCtrl, u" ", 32, 0},
      {Qt::Key_5, kCtrl | Qt::KeypadModifier, u"5", 101, 0},
      {Qt::Key_Comma, kCtrl | Qt::KeypadModifier, u",", 110, 0},
      {Qt::Key_Udiaeresis, kCtrl, u"\u00FC", 186, 0},
      {Qt::Key_Odiaeresis, kCtrl, u"", 192, 0},
      {Qt::Key_Adiaeresis, kCtrl, u"", 222, 0},
      {Qt::Key_Backslash, kCtrl, u"", 220, 0},
      {Qt::Key_F2, kAlt, u"", 113, 0},
      {Qt::Key_F12, kNone, u"", 123, 0},
      {Qt::Key_Return, kNone, u"\r", 13, 0},
      {Qt::Key_Enter, Qt::KeypadModifier, u"\r", 13, 0},
      {Qt::Key_Escape, kNone, u"\x1b", 27, 0},
      {Qt::Key_Backspace, kNone, u"\b", 8, 0},
      {Qt::Key_Control, kCtrl, u"", 17, 0},
      {Qt::Key_PageDown, kNone, u"", 34, 0},
      {Qt::Key_Home, kNone, u"", 36, 0},
      {Qt::Key_Slash, Qt::KeypadModifier | kAlt, u"/", 111, 0},
      {Qt::Key_NumberSign, kCtrl, u"#", 191, 0},
  };
  for (const Case& c : cases) {
    const TKeyStroke s = TranslateKeyEvent(c.key, c.mods, QString::fromUtf16(c.text));
    EXPECT_EQ(s.Key, c.code) << std::hex << c.key;
    EXPECT_EQ(s.KeyChar.unicode(), c.ch) << std::hex << c.key;
    EXPECT_FALSE(s.Shift & Qt::KeypadModifier);
  }
}

TEST(KeyMapTables, EachKeyReachesItsCommand) {
  struct Case {
    uint16_t key;
    char16_t ch;
    Qt::KeyboardModifiers mods;
    TKeyCommand first;
    int firstArg;
    TKeyCommand second;
    int secondArg;
  };
  using C = TKeyCommand;
  const Case cases[] = {
      // The character table (plain, key code 0).
      {0, u'p', kNone, C::None, 0, C::Play, 0},
      {0, u'*', kNone, C::None, 0, C::Play, 0},
      {0, u'P', Qt::ShiftModifier, C::None, 0, C::None, 0},
      {0, u',', kNone, C::None, 0, C::Stop, 0},
      {0, u's', kNone, C::None, 0, C::Stop, 0},
      {0, u'.', kNone, C::None, 0, C::None, 0},
      {0, u'#', kNone, C::None, 0, C::TransposeNull, 0},
      {0, u'+', kNone, C::None, 0, C::TempoPlus, 0},
      {0, u'-', kNone, C::None, 0, C::TempoMinus, 0},
      {0, u' ', kNone, C::None, 0, C::SpaceToggle, 0},
      {0, u'7', kNone, C::None, 0, C::NumberEntry, 7},
      {0, u'd', kNone, C::None, 0, C::BassNDrums, 0},
      {0, u'f', kNone, C::None, 0, C::Fade, 0},
      {0, u'q', kNone, C::None, 0, C::Reset, 0},
      {0, u't', kNone, C::None, 0, C::TransposeMinus, 0},
      {0, u'z', kNone, C::None, 0, C::TransposePlus, 0},
      {0, u'v', kNone, C::None, 0, C::AutoIncrement, 0},
      {0, u'l', kNone, C::None, 0, C::None, 0},
      {0, u'e', kNone, C::None, 0, C::None, 0},
      // The plain key-code table.
      {110, 0, kNone, C::Stop, 0, C::None, 0},
      {111, 0, kNone, C::Fade, 0, C::None, 0},
      {106, 0, kNone, C::Play, 0, C::None, 0},
      {187, 0, kNone, C::TempoPlus, 0, C::None, 0},
      {189, 0, kNone, C::TempoMinus, 0, C::None, 0},
      {191, 0, kNone, C::TransposeNull, 0, C::None, 0},
      {76, 0, kNone, C::LyricsTitle, 0, C::None, 0},
      {96, 0, kNone, C::NumberEntry, 0, C::None, 0},
      {105, 0, kNone, C::NumberEntry, 9, C::None, 0},
      {112, 0, kNone, C::Marker, 1, C::None, 0},
      {123, 0, Qt::ShiftModifier, C::Marker, 12, C::None, 0},
      {35, 0, kNone, C::End, 0, C::None, 0},
      {36, 0, kNone, C::Home, 0, C::None, 0},
      {8, 0, kNone, C::Delete, 0, C::None, 0},
      {27, 0, kNone, C::Consume, 0, C::None, 0},
      // The direct call that switches to number order: key N with "0".
      {78, u'0', kNone, C::SortNumeric, 0, C::NumberEntry, 0},
      // The views and panels, by key code and by character.
      {65, 0, kNone, C::SortAlphabet, 0, C::None, 0},
      {71, 0, kNone, C::SortGenre, 0, C::None, 0},
      {73, 0, kNone, C::SortInterpret, 0, C::None, 0},
      {66, 0, kNone, C::ShowControls, 0, C::None, 0},
      {67, 0, kNone, C::CopySong, 0, C::None, 0},
      {77, 0, kNone, C::Mixer, 0, C::None, 0},
      {87, 0, kNone, C::ShowSongList, 0, C::None, 0},
      {89, 0, kNone, C::HideControls, 0, C::None, 0},
      {0, u'a', kNone, C::None, 0, C::SortAlphabet, 0},
      {0, u'g', kNone, C::None, 0, C::SortGenre, 0},
      {0, u'i', kNone, C::None, 0, C::SortInterpret, 0},
      {0, u'n', kNone, C::None, 0, C::SortNumeric, 0},
      {0, u'b', kNone, C::None, 0, C::ShowControls, 0},
      {0, u'c', kNone, C::None, 0, C::CopySong, 0},
      {0, u'm', kNone, C::None, 0, C::Mixer, 0},
      {0, u'w', kNone, C::None, 0, C::ShowSongList, 0},
      {0, u'y', kNone, C::None, 0, C::HideControls, 0},
      {0, u'A', Qt::ShiftModifier, C::None, 0, C::None, 0},
      // Ctrl.
      {66, 0, kCtrl, C::TextSearch, 0, C::None, 0},
      {65, 0, kCtrl, C::None, 0, C::None, 0},
      {77, 0, kCtrl, C::CtrlM, 0, C::None, 0},
      {80, 0, kCtrl, C::TextSearch, 0, C::None, 0},
      {112, 0, kCtrl, C::Marker, 13, C::None, 0},
      {123, 0, kCtrl, C::Marker, 24, C::None, 0},
      {220, 0, kCtrl, C::SongChain, 0, C::None, 0},
      {8, 0, kCtrl, C::Delete, 0, C::None, 0},
      {17, 0, kCtrl, C::CtrlRelease, 0, C::None, 0},
      {110, 0, kCtrl, C::None, 0, C::None, 0},
      // Alt (with or without Ctrl).
      {113, 0, kAlt, C::PresetList, 2, C::None, 0},
      {114, 0, kAlt | kCtrl, C::PresetList, 3, C::None, 0},
      {115, 0, kAlt, C::None, 0, C::None, 0},
      {17, 0, kAlt, C::CtrlRelease, 0, C::None, 0},
      {80, 0, kAlt, C::None, 0, C::None, 0},
      // Enter does nothing on release, under any modifiers.
      {13, 0, kNone, C::None, 0, C::None, 0},
      {13, 0, kCtrl, C::None, 0, C::None, 0},
  };
  for (const Case& c : cases) {
    const TKeyActions a = KeyUpActions(c.key, c.ch ? QChar(c.ch) : QChar(), c.mods);
    EXPECT_EQ(a[0].Command, c.first) << c.key << " " << char(c.ch);
    EXPECT_EQ(a[0].Arg, c.firstArg) << c.key;
    EXPECT_EQ(a[1].Command, c.second) << c.key << " " << char(c.ch);
    EXPECT_EQ(a[1].Arg, c.secondArg) << c.key << " " << char(c.ch);
  }
  // Which keys are consumed, and the characters of the text search.
  EXPECT_TRUE(KeyUpActions(66, QChar(), kCtrl)[0].ConsumeKey);
  EXPECT_EQ(KeyUpActions(66, QChar(), kCtrl)[0].Char, QChar(u'B'));
  EXPECT_EQ(KeyUpActions(32, QChar(), kCtrl)[0].Char, QChar(u' '));
  EXPECT_EQ(KeyUpActions(99, QChar(), kCtrl)[0].Char, QChar(u'3'));
  EXPECT_EQ(KeyUpActions(186, QChar(), kCtrl)[0].Char, QChar(0x00FC));
  EXPECT_EQ(KeyUpActions(192, QChar(), kCtrl)[0].Char, QChar(0x00F6));
  EXPECT_EQ(KeyUpActions(222, QChar(), kCtrl)[0].Char, QChar(0x00E4));
  EXPECT_TRUE(KeyUpActions(220, QChar(), kCtrl)[0].ConsumeKey);
  EXPECT_FALSE(KeyUpActions(112, QChar(), kNone)[0].ConsumeKey);

  // Presses, by key code only.
  EXPECT_EQ(KeyDownAction(13).Command, C::Load);
  EXPECT_TRUE(KeyDownAction(13).ConsumeKey);
  EXPECT_EQ(KeyDownAction(32).Command, C::SpaceToggle);
  EXPECT_FALSE(KeyDownAction(32).ConsumeKey);
  EXPECT_EQ(KeyDownAction(33).Command, C::PageUp);
  EXPECT_EQ(KeyDownAction(34).Command, C::PageDown);
  EXPECT_EQ(KeyDownAction(38).Command, C::LineUp);
  EXPECT_EQ(KeyDownAction(40).Command, C::LineDown);
  EXPECT_EQ(KeyDownAction(80).Command, C::None);
  EXPECT_EQ(KeyDownAction(0).Command, C::None);
}

class KeyMapTest : public tvp::test::TFormTest {
 protected:
  void SetUp() override {
    TFormTest::SetUp();
    f->SetSongListSize(200);
    f->ShowSongListRows();
    f->NumberOfDisplayedRows = 10;
  }

  void Entry(int n, const QString& name, const QString& genre = QString(), const QString& interpret = QString()) {
    f->SongData[n].FileName = QStringLiteral("/songs/%1.mid").arg(n);
    f->SongData[n].SongName = name;
    f->SongData[n].Genre = genre;
    f->SongData[n].Interpret = interpret;
    f->ShowSongListRow(n);
  }
  // A key pressed and released on the song list, as the keyboard sends it.
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString(),
           QObject* target = nullptr) {
    Press(key, mods, text, target);
    Release(key, mods, text, target);
  }
  void Press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString(),
             QObject* target = nullptr) {
    QKeyEvent e(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(target ? target : f->SongList, &e);
  }
  void Release(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString(),
               QObject* target = nullptr, bool autoRepeat = false) {
    QKeyEvent e(QEvent::KeyRelease, key, mods, text, autoRepeat);
    QCoreApplication::sendEvent(target ? target : f->SongList, &e);
  }
  void Type(const QString& chars) {
    for (QChar c : chars) Key(c.isDigit() ? Qt::Key_0 + (c.unicode() - u'0') : Qt::Key_A, Qt::NoModifier, QString(c));
  }
  void CtrlKey(int key) { Key(key, Qt::ControlModifier); }
  int Row() const { return f->SongList->Row(); }

};

TEST_F(KeyMapTest, TypedDigitsJumpToTheEntryNumberAndShowIt) {
  Entry(7, QStringLiteral("Seven"));
  Entry(125, QStringLiteral("Hundred twenty-five"));
  f->SongNameStr = QStringLiteral("x");
  f->SongList->SelectRow(50);

  Type(QStringLiteral("0"));  // a leading zero is not stored
  EXPECT_EQ(Row(), 50);
  EXPECT_TRUE(f->SongNumberStr.isEmpty());
  EXPECT_TRUE(f->SongNameStr.isEmpty());

  Type(QStringLiteral("125"));
  EXPECT_EQ(Row(), 125);
  EXPECT_EQ(f->SongNumberStr, QStringLiteral("125"));
  EXPECT_EQ(f->L_SongNumber->text(), QStringLiteral("125"));
  EXPECT_EQ(f->L_SongName->text(), QStringLiteral("... File not found!"));

  Type(QStringLiteral("7"));  // a fourth digit starts anew
  EXPECT_EQ(Row(), 7);
  EXPECT_EQ(f->SongNumberStr, QStringLiteral("7"));

  Type(QStringLiteral("00"));  // 70, then a third digit 700 that no row has
  EXPECT_EQ(f->SongNumberStr, QStringLiteral("700"));
  EXPECT_EQ(Row(), 70);
  Type(QStringLiteral("0"));  // the number is full: a zero does nothing
  EXPECT_EQ(f->SongNumberStr, QStringLiteral("700"));

  // The keypad and the direct call with key code N and the character "0".
  f->SongNumberStr = QStringLiteral("1");
  uint16_t key = 78;
  QChar ch(u'0');
  f->SongListKeyUp(key, ch, Qt::NoModifier);
  EXPECT_EQ(f->SongNumberStr, QStringLiteral("10"));
  EXPECT_EQ(Row(), 10);
  Key(Qt::Key_2, Qt::ControlModifier | Qt::KeypadModifier);  // Ctrl in number order: nothing
  EXPECT_EQ(f->SongNumberStr, QStringLiteral("10"));
}

TEST_F(KeyMapTest, AKeyActsOnceWhetherTheListOrTheWindowReceivesIt) {
  Type(QStringLiteral("1"));
  EXPECT_EQ(f->SongNumberStr, QStringLiteral("1"));
  Key(Qt::Key_2, Qt::NoModifier, QStringLiteral("2"), f);
  EXPECT_EQ(f->SongNumberStr, QStringLiteral("12"));
  EXPECT_EQ(Row(), 12);

  // A held key: the repeated releases are dropped, and so are the repeated
  // presses of the keys that act on their press, but not of the moving keys.
  Release(Qt::Key_3, Qt::NoModifier, QStringLiteral("3"), nullptr, true);
  EXPECT_EQ(f->SongNumberStr, QStringLiteral("12"));
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
  QCoreApplication::sendEvent(f->SongList, &down);
  QCoreApplication::sendEvent(f->SongList, &down);
  EXPECT_EQ(Row(), 14);

  // A release without a text takes the one of its press.
  Press(Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
  Release(Qt::Key_5);
  EXPECT_EQ(f->SongNumberStr, QStringLiteral("5"));
}

// A key acts by what it typed at its press, whichever of it and Shift comes
// up first: the release of a shifted key after Shift reads the key's
// unshifted text on X11 (US "=" for "+", German "+" for "*"). The events are
// those of an X server, each key known by its scan code.
TEST_F(KeyMapTest, AShiftedKeyActsByWhatItTypedAtItsPressInEitherReleaseOrder) {
  f->MidiFileLoaded = true;  // the tempo keys step Tempo_Tag
  const auto send = [this](QEvent::Type type, int key, Qt::KeyboardModifiers mods, quint32 scan, const QString& text,
                           bool autoRepeat = false) {
    QKeyEvent e(type, key, mods, scan, 0, 0, text, autoRepeat);
    QCoreApplication::sendEvent(f->SongList, &e);
  };
  constexpr quint32 kShiftScan = 50;
  struct TShiftedKey {
    const char* layout;
    quint32 scan;
    int key, shiftedKey;
    const char *text, *shiftedText;
    int tempoStep;  // what the shifted key does to the tempo
  };
  const TShiftedKey keys[] = {
      {"US \"+\"", 21, Qt::Key_Equal, Qt::Key_Plus, "=", "+", 1},
      {"US \"_\"", 20, Qt::Key_Minus, Qt::Key_Underscore, "-", "_", 0},
      {"German \"_\"", 61, Qt::Key_Minus, Qt::Key_Underscore, "-", "_", 0},
  };
  for (const TShiftedKey& k : keys) {
    for (const bool shiftFirst : {true, false}) {
      SCOPED_TRACE(testing::Message() << k.layout << (shiftFirst ? ", Shift up first" : ", key up first"));
      f->Tempo_Tag = 0;
      const QString text = QString::fromLatin1(k.text), shifted = QString::fromLatin1(k.shiftedText);
      send(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier, kShiftScan, QString());
      send(QEvent::KeyPress, k.shiftedKey, Qt::ShiftModifier, k.scan, shifted);
      // Held a while: X11 repeats a release and a press.
      for (int i = 0; i < 2; ++i) {
        send(QEvent::KeyRelease, k.shiftedKey, Qt::ShiftModifier, k.scan, shifted, true);
        send(QEvent::KeyPress, k.shiftedKey, Qt::ShiftModifier, k.scan, shifted, true);
      }
      if (shiftFirst) {
        send(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier, kShiftScan, QString());
        send(QEvent::KeyRelease, k.key, Qt::NoModifier, k.scan, text);
      } else {
        send(QEvent::KeyRelease, k.shiftedKey, Qt::ShiftModifier, k.scan, shifted);
        send(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier, kShiftScan, QString());
      }
      EXPECT_EQ(f->Tempo_Tag, k.tempoStep);
    }
  }

  // Keys that type the same at their press and release, and a key whose
  // release has another key and no text, as xdotool's "plus" on a key it maps
  // for the moment: each acts once, as typed.
  const struct {
    const char* what;
    quint32 scan;
    int key, releaseKey;
    Qt::KeyboardModifiers mods;
    const char *text, *releaseText;
    int tempoStep;
  } plain[] = {
      {"German \"+\"", 35, Qt::Key_Plus, Qt::Key_Plus, Qt::NoModifier, "+", "+", 1},
      {"keypad \"+\"", 86, Qt::Key_Plus, Qt::Key_Plus, Qt::KeypadModifier, "+", "+", 1},
      {"main \"-\"", 20, Qt::Key_Minus, Qt::Key_Minus, Qt::NoModifier, "-", "-", -1},
      {"keypad \"-\"", 82, Qt::Key_Minus, Qt::Key_Minus, Qt::KeypadModifier, "-", "-", -1},
      {"xdotool \"plus\"", 200, Qt::Key_Plus, 0, Qt::NoModifier, "+", "", 1},
  };
  for (const auto& k : plain) {
    SCOPED_TRACE(k.what);
    f->Tempo_Tag = 0;
    send(QEvent::KeyPress, k.key, k.mods, k.scan, QString::fromLatin1(k.text));
    send(QEvent::KeyRelease, k.releaseKey, k.mods, k.scan, QString::fromLatin1(k.releaseText));
    EXPECT_EQ(f->Tempo_Tag, k.tempoStep);
  }
}

// A key held down as an X server sends it: the press, then after the repeat
// delay a release and a press of the same time again and again, and the last
// release. Qt marks such a pair as a repeat only when the press has already
// come in as it handles the release, so under load it marks few or none.
// However many it marks, a held key acts once per press, while a moving key
// goes on moving with each repeat; two quick presses are two.
TEST_F(KeyMapTest, AHeldKeyActsOncePerPressHoweverFewOfItsRepeatsAreMarked) {
  f->MidiFileLoaded = true;  // the tempo keys step Tempo_Tag
  const auto send = [this](QEvent::Type type, int key, quint32 scan, const QString& text, quint64 time, bool marked) {
    QKeyEvent e(type, key, Qt::NoModifier, scan, 0, 0, text, marked);
    e.setTimestamp(time);
    QCoreApplication::sendEvent(f->SongList, &e);
  };
  // Held for two seconds from `start`: the first repeat after 660 ms, then
  // one every 40 ms, every `markEvery`th marked (never for 0). Returns the
  // number of repeats.
  const auto hold = [&](int key, quint32 scan, const QString& text, quint64 start, int markEvery) {
    send(QEvent::KeyPress, key, scan, text, start, false);
    int repeats = 0;
    for (quint64 t = start + 660; t < start + 2000; t += 40, ++repeats) {
      const bool marked = markEvery > 0 && repeats % markEvery == 0;
      send(QEvent::KeyRelease, key, scan, text, t, marked);
      send(QEvent::KeyPress, key, scan, text, t, marked);
    }
    send(QEvent::KeyRelease, key, scan, text, start + 2000, false);
    return repeats;
  };
  quint64 now = 100000;
  for (const int markEvery : {0, 7, 2, 1}) {
    SCOPED_TRACE(testing::Message() << "every " << markEvery << "th repeat marked");
    f->Tempo_Tag = 0;
    hold(Qt::Key_Plus, 35, QStringLiteral("+"), now, markEvery);
    EXPECT_EQ(f->Tempo_Tag, 1);
    now += 2300;
    hold(Qt::Key_Plus, 35, QStringLiteral("+"), now, markEvery);
    EXPECT_EQ(f->Tempo_Tag, 2);
    now += 2300;

    f->SongList->SelectRow(10);
    const int repeats = hold(Qt::Key_Down, 116, QString(), now, markEvery);
    EXPECT_EQ(Row(), 11 + repeats);
    now += 2300;
  }
  f->Tempo_Tag = 0;
  for (const quint64 t : {now, now + 150}) {
    send(QEvent::KeyPress, Qt::Key_Plus, 35, QStringLiteral("+"), t, false);
    send(QEvent::KeyRelease, Qt::Key_Plus, 35, QStringLiteral("+"), t + 70, false);
  }
  EXPECT_EQ(f->Tempo_Tag, 2);
}

TEST_F(KeyMapTest, MovingKeysActOnThePressAndStopAtTheEnds) {
  Entry(12, QStringLiteral("Twelve"));
  struct Case {
    int from;
    int key;
    int to;
  };
  const Case cases[] = {{5, Qt::Key_Down, 6},       {200, Qt::Key_Down, 200}, {2, Qt::Key_Up, 1},
                        {1, Qt::Key_Up, 1},         {5, Qt::Key_PageDown, 15}, {190, Qt::Key_PageDown, 200},
                        {191, Qt::Key_PageDown, 200}, {22, Qt::Key_PageUp, 12},  {10, Qt::Key_PageUp, 1}};
  for (const Case& c : cases) {
    f->SongList->SelectRow(c.from);
    f->SongNumberStr = QStringLiteral("4");
    Press(c.key);
    EXPECT_EQ(Row(), c.to) << c.from << " " << c.key;
    EXPECT_TRUE(f->SongNumberStr.isEmpty());
    Release(c.key);  // the release only consumes the key
    EXPECT_EQ(Row(), c.to) << c.from << " " << c.key;
  }
  EXPECT_EQ(f->L_SongNumber->text(), QStringLiteral("001"));
  f->SongList->SelectRow(11);
  Press(Qt::Key_Down);
  EXPECT_EQ(f->L_SongNumber->text(), QStringLiteral("012"));
  EXPECT_EQ(f->L_SongName->text(), QStringLiteral("... File not found!"));
}

TEST_F(KeyMapTest, HomeAndEndFindTheUsedEntriesInNumberOrder) {
  f->SongList->SelectRow(50);
  Key(Qt::Key_End);  // no entry has a file: the last row
  EXPECT_EQ(Row(), 200);
  Key(Qt::Key_Home);
  EXPECT_EQ(Row(), 1);

  Entry(30, QStringLiteral("First"));
  Entry(150, QStringLiteral("Last"));
  f->InterpretStr = QStringLiteral("x");
  Key(Qt::Key_End);
  EXPECT_EQ(Row(), 150);
  EXPECT_EQ(f->L_SongNumber->text(), QStringLiteral("150"));
  EXPECT_TRUE(f->InterpretStr.isEmpty());
  Key(Qt::Key_Home);
  EXPECT_EQ(Row(), 30);

  // Other views: the first and the last row.
  f->SortByNumber = false;
  f->SortByAlphabet = true;
  Key(Qt::Key_End);
  EXPECT_EQ(Row(), 200);
  Key(Qt::Key_Home);
  EXPECT_EQ(Row(), 1);
}

TEST_F(KeyMapTest, CtrlLettersSearchTheSortedViewsByTheirColumn) {
  Entry(3, QStringLiteral("alpha"), QStringLiteral("Rock"), QStringLiteral("Zed"));
  Entry(8, QStringLiteral("Bolero Juicy Riffs"), QStringLiteral("Pop"), QStringLiteral("Queen"));
  Entry(9, QStringLiteral("Bolero Juicy Riffs Two"), QStringLiteral("Pop"), QStringLiteral("Rex"));
  f->SortByNumber = false;
  f->SortByAlphabet = true;
  f->SongList->SelectRow(100);

  CtrlKey(Qt::Key_A);  // Ctrl+A and Ctrl+M search nothing
  CtrlKey(Qt::Key_M);
  EXPECT_EQ(Row(), 100);
  EXPECT_TRUE(f->SongNameStr.isEmpty());
  CtrlKey(Qt::Key_B);  // the search ignores case
  EXPECT_EQ(Row(), 8);
  EXPECT_EQ(f->SongNameStr, QStringLiteral("B"));
  EXPECT_EQ(f->L_SongNumber->text(), QStringLiteral("008"));
  CtrlKey(Qt::Key_X);  // no name begins with "bx": the character is dropped
  EXPECT_EQ(f->SongNameStr, QStringLiteral("B"));
  for (int key : {Qt::Key_O, Qt::Key_L, Qt::Key_E, Qt::Key_R, Qt::Key_O, Qt::Key_Space, Qt::Key_J, Qt::Key_U,
                  Qt::Key_I, Qt::Key_C, Qt::Key_Y})
    CtrlKey(key);
  EXPECT_EQ(f->SongNameStr, QStringLiteral("BOLERO JUICY"));
  f->SongList->SelectRow(100);
  CtrlKey(Qt::Key_Space);  // a 13th character is cut: the search repeats with 12
  EXPECT_EQ(f->SongNameStr, QStringLiteral("BOLERO JUICY"));
  EXPECT_EQ(Row(), 8);
  Key(Qt::Key_Backspace, Qt::ControlModifier);  // the delete key drops the last character
  EXPECT_EQ(f->SongNameStr, QStringLiteral("BOLERO JUIC"));

  // The genre and interpret views, with and without the swapped columns.
  f->SortByAlphabet = false;
  f->SortByGenre = true;
  CtrlKey(Qt::Key_R);
  EXPECT_EQ(Row(), 3);
  EXPECT_EQ(f->GenreStr, QStringLiteral("R"));
  f->SortByGenre = false;
  f->SortByInterpret = true;
  CtrlKey(Qt::Key_Q);
  EXPECT_EQ(Row(), 8);
  EXPECT_EQ(f->InterpretStr, QStringLiteral("Q"));
  f->SwapGenre = true;
  for (int n : {3, 8, 9}) f->ShowSongListRow(n);
  f->InterpretStr.clear();
  CtrlKey(Qt::Key_Z);  // the interpret is now in column 3
  EXPECT_EQ(Row(), 3);
  f->SortByInterpret = false;
  f->SortByGenre = true;
  f->GenreStr.clear();
  CtrlKey(Qt::Key_P);  // and the genre in column 2
  EXPECT_EQ(Row(), 8);

  // In number order Ctrl letters do nothing.
  f->SortByGenre = false;
  f->SortByNumber = true;
  f->GenreStr.clear();
  CtrlKey(Qt::Key_R);
  EXPECT_EQ(Row(), 8);
  EXPECT_TRUE(f->GenreStr.isEmpty());
}

TEST_F(KeyMapTest, FunctionKeysJumpToTheMarkers) {
  f->SetSongListSize(500);
  f->ShowSongListRows();
  f->SongListF[1] = 600;  // beyond the list
  f->SongListF[2] = 40;
  f->SongListF[13] = 250;
  f->SongListF[24] = -3;
  f->SongNumberStr = QStringLiteral("12");
  std::vector<int> selected;
  f->SongList->OnSelChanged = [&](int row) { selected.push_back(row); };

  Key(Qt::Key_F1);
  EXPECT_EQ(Row(), 500);
  EXPECT_TRUE(f->SongNumberStr.isEmpty());
  Key(Qt::Key_F2);
  EXPECT_EQ(Row(), 40);
  EXPECT_EQ(std::vector<int>(selected.end() - 2, selected.end()), (std::vector<int>{90, 40}));
  EXPECT_EQ(f->L_SongNumber->text(), QStringLiteral("040"));
  Key(Qt::Key_F1, Qt::ControlModifier);
  EXPECT_EQ(Row(), 250);
  // A marker at 0 names no entry: the selection and the info panel stay.
  f->SongListF[3] = 0;
  Key(Qt::Key_F3);
  EXPECT_EQ(Row(), 250);
  EXPECT_EQ(f->L_SongNumber->text(), QStringLiteral("250"));
  Key(Qt::Key_F2);
  Key(Qt::Key_F12, Qt::ControlModifier);
  EXPECT_EQ(Row(), 500);
}

TEST_F(KeyMapTest, AltFunctionKeysLoadThePresetListsThatAreNotLoaded) {
  const QString second = WriteScratchFile(
      QStringLiteral("Second.lst"),
      ListFileBytes({"YUVO_Format_4.0", "SongListElements=100", "030\tThirty\t\t\tt.mid"}));
  f->SongList2FileName = second;
  f->SongList3FileName = second + QStringLiteral(".missing");
  for (int k : {2, 3}) {
    f->MenuItem(QStringLiteral("PM_LoadSongList%1").arg(k))->setVisible(true);
    f->MenuItem(QStringLiteral("PM_LoadSongList%1").arg(k))->setEnabled(true);
  }

  Key(Qt::Key_F3, Qt::AltModifier);  // a missing file: nothing, no message
  EXPECT_TRUE(messages.Shown.empty());
  EXPECT_EQ(f->MaxEntries, 200);

  Key(Qt::Key_F2, Qt::AltModifier | Qt::ControlModifier);
  EXPECT_EQ(f->SongData[30].SongName, QStringLiteral("Thirty"));
  EXPECT_EQ(Row(), 30);
  EXPECT_FALSE(f->MenuItem(QStringLiteral("PM_LoadSongList2"))->isEnabled());

  // While list 2 is the loaded one the key does nothing.
  f->SongData[30].SongName = QStringLiteral("changed");
  Key(Qt::Key_F2, Qt::AltModifier);
  EXPECT_EQ(f->SongData[30].SongName, QStringLiteral("changed"));
  EXPECT_TRUE(messages.Shown.empty());
}

TEST_F(KeyMapTest, AutoIncrementToggleIsStoredAndTheLTitleFollowsTheLyricsSource) {
  TMenuItem* item = f->MenuItem(QStringLiteral("PMFunc_AutoInc"));
  item->setEnabled(true);
  f->SongListAutoIncrement = false;
  Key(Qt::Key_V, Qt::NoModifier, QStringLiteral("v"));
  EXPECT_TRUE(f->SongListAutoIncrement);
  EXPECT_TRUE(item->isChecked());
  EXPECT_TRUE(f->ReadBoolFromUserRegistry(QStringLiteral("SongListAutoIncrement"), false));
  Key(Qt::Key_V, Qt::ShiftModifier, QStringLiteral("V"));  // upper case: nothing
  EXPECT_TRUE(f->SongListAutoIncrement);
  item->setEnabled(false);
  Key(Qt::Key_V, Qt::NoModifier, QStringLiteral("v"));
  EXPECT_TRUE(f->SongListAutoIncrement);

  // "l" has no character command; the key code L (a direct call) sets the title.
  f->setWindowTitle(QStringLiteral("Tarvo Player"));
  Key(Qt::Key_L, Qt::NoModifier, QStringLiteral("l"));
  EXPECT_EQ(f->windowTitle(), QStringLiteral("Tarvo Player"));
  uint16_t key = 76;
  QChar none;
  f->SongListKeyUp(key, none, Qt::NoModifier);
  EXPECT_EQ(f->windowTitle(), QStringLiteral("Lyrics"));
  f->LyricsOnlyFromFile = true;
  key = 76;
  f->SongListKeyUp(key, none, Qt::NoModifier);
  EXPECT_EQ(f->windowTitle(), QStringLiteral("Texte"));
}

TEST_F(KeyMapTest, CtrlReleaseStartsTheTimerThatClearsTheCtrlState) {
  f->SourceSongList->show();
  f->SourceCtrlKeyDown = true;
  f->CtrlKeyDown = true;
  EXPECT_EQ(f->CtrlKeyUpTimer->Interval(), 300);
  EXPECT_FALSE(f->CtrlKeyUpTimer->Enabled());
  Release(Qt::Key_Control, Qt::ControlModifier);
  EXPECT_FALSE(f->SourceCtrlKeyDown);
  EXPECT_TRUE(f->CtrlKeyUpTimer->Enabled());
  EXPECT_TRUE(f->CtrlKeyDown);
  f->CtrlKeyUpTimer->Fire();
  EXPECT_FALSE(f->CtrlKeyDown);
  EXPECT_FALSE(f->CtrlKeyUpTimer->Enabled());

  // Ctrl+M only clears CtrlMisActive.
  f->CtrlMisActive = true;
  f->SongList->SelectRow(5);
  CtrlKey(Qt::Key_M);
  EXPECT_FALSE(f->CtrlMisActive);
  EXPECT_EQ(Row(), 5);
}

TEST_F(KeyMapTest, ResetFKeysDownReleasesTheMarkerButtons) {
  for (int n = 1; n <= 12; ++n) {
    f->TS_F[n]->SetStaysPressed(true);
    f->TS_F[n]->setChecked(true);
  }
  f->ResetFKeysDown();
  for (int n = 1; n <= 12; ++n) EXPECT_FALSE(f->TS_F[n]->isChecked()) << n;
}

TEST_F(KeyMapTest, CtrlBackslashSwitchesSongChainMode) {
  EXPECT_FALSE(f->SongChainMode);
  Key(Qt::Key_Backslash, Qt::ControlModifier);
  EXPECT_TRUE(f->SongChainMode);
  Key(Qt::Key_Backslash, Qt::ControlModifier);
  EXPECT_FALSE(f->SongChainMode);
}

TEST_F(KeyMapTest, TheExtraListKeepsItsKeysFromTheWindowsMap) {
  f->show();
  f->activateWindow();
  QCoreApplication::processEvents();
  f->SourceSongList->show();
  f->SourceSongList->setFocus();
  QCoreApplication::processEvents();
  if (QApplication::focusWidget() != f->SourceSongList) GTEST_SKIP() << "no focus on this platform";
  // The extra list's grid passes the digit on; the window leaves it alone.
  Key(Qt::Key_4, Qt::NoModifier, QStringLiteral("4"), f->SourceSongList);
  EXPECT_TRUE(f->SongNumberStr.isEmpty());
  // With the song list focused the window's keys work again.
  f->SongList->setFocus();
  QCoreApplication::processEvents();
  Key(Qt::Key_4, Qt::NoModifier, QStringLiteral("4"), f);
  EXPECT_EQ(f->SongNumberStr, QStringLiteral("4"));
}

TEST_F(KeyMapTest, LetterKeysSwitchTheViewsAndThePanels) {
  Entry(3, QStringLiteral("Zulu"), QStringLiteral("Rock"), QStringLiteral("Abba"));
  Entry(8, QStringLiteral("Alpha"), QStringLiteral("Pop"), QStringLiteral("Queen"));
  struct Case {
    int key;
    const char* text;
    bool TMainForm::*view;
    int firstEntry;
  };
  const Case views[] = {{Qt::Key_A, "a", &TMainForm::SortByAlphabet, 8},
                        {Qt::Key_G, "g", &TMainForm::SortByGenre, 8},
                        {Qt::Key_I, "i", &TMainForm::SortByInterpret, 3},
                        {Qt::Key_N, "n", &TMainForm::SortByNumber, 1}};
  for (const Case& c : views) {
    Key(c.key, Qt::NoModifier, QString::fromLatin1(c.text));
    EXPECT_TRUE(f->*c.view) << c.text;
    EXPECT_EQ(f->SongListRowEntry(1), c.firstEntry) << c.text;
  }
  Key(Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"));  // an upper-case letter does nothing
  EXPECT_TRUE(f->SortByNumber);

  // b, w and y toggle the control panel's and the list's auto-hide and full screen.
  f->UseControls = true;
  const bool controls = f->HideControlsMode;
  Key(Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
  EXPECT_NE(f->HideControlsMode, controls);
  Key(Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
  EXPECT_EQ(f->HideControlsMode, controls);
  const bool wide = f->WideMode;
  Key(Qt::Key_W, Qt::NoModifier, QStringLiteral("w"));
  EXPECT_NE(f->WideMode, wide);
  Key(Qt::Key_W, Qt::NoModifier, QStringLiteral("w"));
  EXPECT_EQ(f->WideMode, wide);
  const int fullScreen = f->TS_HideControls->Tag;
  Key(Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"));
  EXPECT_NE(f->TS_HideControls->Tag, fullScreen);
  Key(Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"));
  EXPECT_EQ(f->TS_HideControls->Tag, fullScreen);

  // c opens the copy dialog for the selected entry.
  f->SongList->SelectRow(8);
  Key(Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
  ASSERT_NE(CopyToPositionForm, nullptr);
  EXPECT_TRUE(CopyToPositionForm->isVisible());
  CopyToPositionForm->hide();
}

TEST_F(KeyMapTest, MarkerJumpsSwitchToNumberOrderAndTheListComesBackInWideMode) {
  Entry(40, QStringLiteral("Forty"));
  Entry(7, QStringLiteral("Seven"));
  f->SongListF[2] = 40;
  f->PMSort_AlphabetClick();
  ASSERT_TRUE(f->SortByAlphabet);
  f->PM_ShowSongListClick();  // wide mode: the list goes away
  ASSERT_TRUE(f->WideMode);
  ASSERT_LE(f->SongsPanel->width(), 1);
  const auto listBack = [&] {
    const bool back = f->SongsPanel->width() == static_cast<int>(f->SongListWidth) && f->WideModeTimer->Enabled();
    // Hidden again for the next key.
    f->WideModeTimer->SetEnabled(false);
    f->SetSongListShown(false);
    return back;
  };

  Key(Qt::Key_F2);
  EXPECT_TRUE(f->SortByNumber);
  EXPECT_EQ(Row(), 40);
  EXPECT_EQ(f->SongListRowEntry(40), 40);
  EXPECT_TRUE(listBack());

  Type(QStringLiteral("0"));  // searches nothing, but the list comes back
  EXPECT_TRUE(listBack());
  Key(Qt::Key_End);
  EXPECT_EQ(Row(), 40);
  EXPECT_TRUE(listBack());
  Key(Qt::Key_Home);
  EXPECT_EQ(Row(), 7);
  EXPECT_TRUE(listBack());
}

TEST_F(KeyMapTest, TypingWithTheOnScreenKeyboardOpenShowsTheSearchInItsField) {
  Entry(8, QStringLiteral("Bolero"));
  Entry(9, QStringLiteral("Bossa"));
  f->SongListLoaded = true;
  f->ReturnToSortByNumber = true;
  f->TS_KeyboardClick();  // opens in alphabetic order
  ASSERT_NE(KeyboardForm, nullptr);
  ASSERT_TRUE(KeyboardForm->isVisible());
  ASSERT_TRUE(f->SortByAlphabet);

  CtrlKey(Qt::Key_B);
  EXPECT_EQ(KeyboardForm->E_KeyEntry->text(), QStringLiteral("B"));
  // Keys that reach the keyboard window itself work the same way.
  Key(Qt::Key_O, Qt::ControlModifier, QString(), KeyboardForm);
  Key(Qt::Key_S, Qt::ControlModifier, QString(), KeyboardForm);
  EXPECT_EQ(KeyboardForm->E_KeyEntry->text(), QStringLiteral("BOS"));
  EXPECT_EQ(f->SongNameStr, QStringLiteral("BOS"));
  EXPECT_EQ(f->SongListRowEntry(Row()), 9);
  CtrlKey(Qt::Key_X);  // no match: the field shows the attempt, the search keeps its text
  EXPECT_EQ(KeyboardForm->E_KeyEntry->text(), QStringLiteral("BOSX"));
  EXPECT_EQ(f->SongNameStr, QStringLiteral("BOS"));

  // A marker jump empties the field and goes to number order.
  f->SongListF[1] = 8;
  Key(Qt::Key_F1);
  EXPECT_TRUE(KeyboardForm->E_KeyEntry->text().isEmpty());
  EXPECT_TRUE(f->SortByNumber);
  EXPECT_EQ(Row(), 8);
}

}  // namespace
