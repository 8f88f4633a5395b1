// The keyboard command map as plain data: which command a key press or a key
// release reaches, and how a Qt key event becomes the key code (a Windows
// virtual-key code), typed character and modifier set that the map works on.
// TMainForm::SongListKeyDown / SongListKeyUp (TVP_KeyMap.cpp) carry the
// commands out.
#pragma once

#include <QChar>
#include <QString>
#include <Qt>
#include <array>
#include <cstdint>

namespace tvp::keymap {

enum class TKeyCommand {
  None,
  Consume,         // the key is consumed, nothing else
  Load,            // load the selected entry
  SpaceToggle,     // play/stop when SpaceForPlayStop is on
  PageUp,
  PageDown,
  LineUp,
  LineDown,
  Delete,          // remove the last type-ahead character
  CtrlRelease,
  Home,
  End,
  NumberEntry,     // Arg: the digit
  TextSearch,      // Char: the character added to the search text
  CtrlM,
  Marker,          // Arg: marker 1..24
  SongChain,
  PresetList,      // Arg: preset list 1..3
  Play,
  Stop,
  Reset,
  Fade,
  BassNDrums,
  TempoPlus,
  TempoMinus,
  TransposeMinus,
  TransposePlus,
  TransposeNull,
  AutoIncrement,
  LyricsTitle,
  SortAlphabet,
  SortGenre,
  SortInterpret,
  SortNumeric,
  ShowControls,
  CopySong,
  Mixer,
  ShowSongList,
  HideControls,
  EditSong,        // the entry editor for the selected row
};

struct TKeyAction {
  TKeyCommand Command = TKeyCommand::None;
  int Arg = 0;
  QChar Char;
  bool ConsumeKey = false;  // Key becomes 0
};

// A key release runs at most two actions: the key-code table's, then the
// character table's.
using TKeyActions = std::array<TKeyAction, 2>;

// Virtual-key codes the map uses.
namespace vk {
constexpr uint16_t Back = 8, Tab = 9, Return = 13, Shift = 16, Control = 17, Menu = 18, Escape = 27, Space = 32,
                   Prior = 33, Next = 34, End = 35, Home = 36, Left = 37, Up = 38, Right = 39, Down = 40,
                   Insert = 45, Delete = 46, Numpad0 = 96, Multiply = 106, Add = 107, Subtract = 109,
                   Decimal = 110, Divide = 111, F1 = 112, F12 = 123, Oem1 = 186, OemPlus = 187, OemComma = 188,
                   OemMinus = 189, OemPeriod = 190, Oem2 = 191, Oem3 = 192, Oem4 = 219, Oem5 = 220, Oem6 = 221,
                   Oem7 = 222;
}  // namespace vk

// The action of a key press (by key code only).
TKeyAction KeyDownAction(uint16_t key);

// The actions of a key release. Enter does nothing; Alt held (with or without
// Ctrl), else Ctrl held, else the plain branch (key code, then character).
TKeyActions KeyUpActions(uint16_t key, QChar keyChar, Qt::KeyboardModifiers shift);

// What the map receives of one key event.
struct TKeyStroke {
  uint16_t Key = 0;
  QChar KeyChar;  // null when no character arrives
  Qt::KeyboardModifiers Shift;
};

// The virtual-key code of a Qt key (keypad: the key came from the numeric
// pad); 0 for a key without one.
uint16_t VirtualKeyCode(int qtKey, bool keypad);

// A key that types a printable character while neither Ctrl nor Alt is held
// arrives as key code 0 and that character; every other key as its key code
// and no character. The modifier set keeps Shift, Ctrl and Alt.
TKeyStroke TranslateKeyEvent(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text);

}  // namespace tvp::keymap
