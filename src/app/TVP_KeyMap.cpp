// The keyboard command map: the tables from key codes and characters to the
// commands, the translation of Qt key events, the main window's and the song
// list's key handlers (number entry, text search, marker jump, preset lists),
// the Ctrl-release timer and the release of the marker buttons.
#include "app/TVP_KeyMap.h"

#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QTextEdit>
#include <algorithm>

#include "app/TVP_Main.h"
#include "platform/ui/Guard.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_MidiPlayer.h"

namespace tvp::keymap {

namespace {

TKeyAction Act(TKeyCommand command, int arg = 0, bool consume = false) {
  TKeyAction a;
  a.Command = command;
  a.Arg = arg;
  a.ConsumeKey = consume;
  return a;
}

// The character a Ctrl key adds to the text search; null for the keys that
// search nothing (A, M and every other code).
QChar SearchCharacter(uint16_t key) {
  if (key == vk::Space || (key >= '0' && key <= '9') || (key >= 'B' && key <= 'L') || (key >= 'N' && key <= 'Z'))
    return QChar(key);
  if (key >= vk::Numpad0 && key <= vk::Numpad0 + 9) return QChar(u'0' + (key - vk::Numpad0));
  switch (key) {
    case vk::Oem1: return QChar(0x00FC);  // ü
    case vk::Oem3: return QChar(0x00F6);  // ö
    case vk::Oem7: return QChar(0x00E4);  // ä
    default: return QChar();
  }
}

TKeyAction AltKeyAction(uint16_t key) {
  if (key == vk::Control) return Act(TKeyCommand::CtrlRelease);
  if (key >= vk::F1 && key <= vk::F1 + 2) return Act(TKeyCommand::PresetList, key - vk::F1 + 1);
  return {};
}

TKeyAction CtrlKeyAction(uint16_t key) {
  switch (key) {
    case vk::Back: return Act(TKeyCommand::Delete, 0, true);
    case vk::Control: return Act(TKeyCommand::CtrlRelease);
    case 'M': return Act(TKeyCommand::CtrlM);
    case vk::Oem5: return Act(TKeyCommand::SongChain, 0, true);
    default: break;
  }
  if (key >= vk::F1 && key <= vk::F12) return Act(TKeyCommand::Marker, key - vk::F1 + 13);
  const QChar c = SearchCharacter(key);
  if (!c.isNull()) {
    TKeyAction a = Act(TKeyCommand::TextSearch, 0, true);
    a.Char = c;
    return a;
  }
  return {};
}

TKeyAction PlainKeyAction(uint16_t key) {
  if (key >= '0' && key <= '9') return Act(TKeyCommand::NumberEntry, key - '0');
  if (key >= vk::Numpad0 && key <= vk::Numpad0 + 9) return Act(TKeyCommand::NumberEntry, key - vk::Numpad0);
  if (key >= vk::F1 && key <= vk::F12) return Act(TKeyCommand::Marker, key - vk::F1 + 1);
  switch (key) {
    case vk::Back: return Act(TKeyCommand::Delete, 0, true);
    case vk::Control: return Act(TKeyCommand::CtrlRelease);
    case vk::Escape:
    case vk::Space:
    case vk::Left:
    case vk::Up:
    case vk::Right:
    case vk::Down: return Act(TKeyCommand::Consume, 0, true);
    case vk::End: return Act(TKeyCommand::End);
    case vk::Home: return Act(TKeyCommand::Home);
    case 'A': return Act(TKeyCommand::SortAlphabet);
    case 'B': return Act(TKeyCommand::ShowControls);
    case 'C': return Act(TKeyCommand::CopySong);
    case 'D': return Act(TKeyCommand::BassNDrums);
    case 'G': return Act(TKeyCommand::SortGenre);
    case 'I': return Act(TKeyCommand::SortInterpret);
    case 'M': return Act(TKeyCommand::Mixer);
    case 'N': return Act(TKeyCommand::SortNumeric);
    case 'W': return Act(TKeyCommand::ShowSongList);
    case 'Y': return Act(TKeyCommand::HideControls);
    case 'F':
    case vk::Divide: return Act(TKeyCommand::Fade);
    case 'L': return Act(TKeyCommand::LyricsTitle);
    case 'P':
    case vk::Multiply: return Act(TKeyCommand::Play);
    case 'Q': return Act(TKeyCommand::Reset);
    case 'S':
    case vk::Decimal: return Act(TKeyCommand::Stop);
    case 'T': return Act(TKeyCommand::TransposeMinus);
    case 'V': return Act(TKeyCommand::AutoIncrement);
    case 'X': return Act(TKeyCommand::EditSong);
    case 'Z': return Act(TKeyCommand::TransposePlus);
    case vk::Add:
    case vk::OemPlus: return Act(TKeyCommand::TempoPlus);
    case vk::Subtract:
    case vk::OemMinus: return Act(TKeyCommand::TempoMinus);
    case vk::Oem2: return Act(TKeyCommand::TransposeNull);
    default: return {};
  }
}

TKeyAction CharAction(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return Act(TKeyCommand::NumberEntry, u - u'0');
  switch (u) {
    case u' ': return Act(TKeyCommand::SpaceToggle);
    case u'#': return Act(TKeyCommand::TransposeNull);
    case u'*':
    case u'p': return Act(TKeyCommand::Play);
    case u'+': return Act(TKeyCommand::TempoPlus);
    case u',':
    case u's': return Act(TKeyCommand::Stop);
    case u'-': return Act(TKeyCommand::TempoMinus);
    case u'a': return Act(TKeyCommand::SortAlphabet);
    case u'b': return Act(TKeyCommand::ShowControls);
    case u'c': return Act(TKeyCommand::CopySong);
    case u'd': return Act(TKeyCommand::BassNDrums);
    case u'f': return Act(TKeyCommand::Fade);
    case u'g': return Act(TKeyCommand::SortGenre);
    case u'i': return Act(TKeyCommand::SortInterpret);
    case u'm': return Act(TKeyCommand::Mixer);
    case u'n': return Act(TKeyCommand::SortNumeric);
    case u'q': return Act(TKeyCommand::Reset);
    case u't': return Act(TKeyCommand::TransposeMinus);
    case u'v': return Act(TKeyCommand::AutoIncrement);
    case u'w': return Act(TKeyCommand::ShowSongList);
    case u'y': return Act(TKeyCommand::HideControls);
    case u'x': return Act(TKeyCommand::EditSong);
    case u'z': return Act(TKeyCommand::TransposePlus);
    default: return {};
  }
}

}  // namespace

TKeyAction KeyDownAction(uint16_t key) {
  switch (key) {
    case vk::Return: return Act(TKeyCommand::Load, 0, true);
    case vk::Space: return Act(TKeyCommand::SpaceToggle);
    case vk::Prior: return Act(TKeyCommand::PageUp, 0, true);
    case vk::Next: return Act(TKeyCommand::PageDown, 0, true);
    case vk::Up: return Act(TKeyCommand::LineUp, 0, true);
    case vk::Down: return Act(TKeyCommand::LineDown, 0, true);
    default: return {};
  }
}

TKeyActions KeyUpActions(uint16_t key, QChar keyChar, Qt::KeyboardModifiers shift) {
  TKeyActions actions{};
  if (key == vk::Return) return actions;
  if (shift & Qt::AltModifier) {
    actions[0] = AltKeyAction(key);
  } else if (shift & Qt::ControlModifier) {
    actions[0] = CtrlKeyAction(key);
  } else {
    actions[0] = PlainKeyAction(key);
    if (!keyChar.isNull()) actions[1] = CharAction(keyChar);
  }
  return actions;
}

uint16_t VirtualKeyCode(int qtKey, bool keypad) {
  if (keypad) {
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return static_cast<uint16_t>(vk::Numpad0 + (qtKey - Qt::Key_0));
    switch (qtKey) {
      case Qt::Key_Asterisk: return vk::Multiply;
      case Qt::Key_Plus: return vk::Add;
      case Qt::Key_Minus: return vk::Subtract;
      case Qt::Key_Period:
      case Qt::Key_Comma: return vk::Decimal;
      case Qt::Key_Slash: return vk::Divide;
      default: break;  // the keypad's cursor and edit keys as below
    }
  }
  if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
    return static_cast<uint16_t>(qtKey);
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return static_cast<uint16_t>(vk::F1 + (qtKey - Qt::Key_F1));
  switch (qtKey) {
    case Qt::Key_Backspace: return vk::Back;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return vk::Tab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return vk::Return;
    case Qt::Key_Shift: return vk::Shift;
    case Qt::Key_Control: return vk::Control;
    case Qt::Key_Alt: return vk::Menu;
    case Qt::Key_Escape: return vk::Escape;
    case Qt::Key_Space: return vk::Space;
    case Qt::Key_PageUp: return vk::Prior;
    case Qt::Key_PageDown: return vk::Next;
    case Qt::Key_End: return vk::End;
    case Qt::Key_Home: return vk::Home;
    case Qt::Key_Left: return vk::Left;
    case Qt::Key_Up: return vk::Up;
    case Qt::Key_Right: return vk::Right;
    case Qt::Key_Down: return vk::Down;
    case Qt::Key_Insert: return vk::Insert;
    case Qt::Key_Delete: return vk::Delete;
    // The punctuation keys by their place on a German and on a US keyboard.
    case Qt::Key_Udiaeresis:
    case Qt::Key_Semicolon: return vk::Oem1;
    case Qt::Key_Plus:
    case Qt::Key_Equal: return vk::OemPlus;
    case Qt::Key_Comma: return vk::OemComma;
    case Qt::Key_Minus: return vk::OemMinus;
    case Qt::Key_Period: return vk::OemPeriod;
    case Qt::Key_NumberSign:
    case Qt::Key_Slash: return vk::Oem2;
    case Qt::Key_Odiaeresis:
    case Qt::Key_QuoteLeft: return vk::Oem3;
    case Qt::Key_ssharp:
    case Qt::Key_BracketLeft: return vk::Oem4;
    case Qt::Key_AsciiCircum:
    case Qt::Key_Dead_Circumflex:
    case Qt::Key_Backslash: return vk::Oem5;
    case Qt::Key_BracketRight: return vk::Oem6;
    case Qt::Key_Adiaeresis:
    case Qt::Key_Apostrophe: return vk::Oem7;
    default: return 0;
  }
}

TKeyStroke TranslateKeyEvent(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text) {
  TKeyStroke stroke;
  stroke.Shift = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  const bool ctrlOrAlt = stroke.Shift & (Qt::ControlModifier | Qt::AltModifier);
  const QChar c = text.isEmpty() ? QChar() : text.at(0);
  if (!ctrlOrAlt && !c.isNull() && c.unicode() >= 0x20 && c.unicode() != 0x7F) {
    stroke.KeyChar = c;
    return stroke;
  }
  stroke.Key = VirtualKeyCode(qtKey, modifiers & Qt::KeypadModifier);
  return stroke;
}

}  // namespace tvp::keymap

using tvp::keymap::TKeyAction;
using tvp::keymap::TKeyCommand;

namespace {

// The song list comes back for a while in wide mode, with the lyrics at the
// top line they had.
void WideListStep(TMainForm& f) {
  f.WideModeStep();
  if (f.WideMode) f.RestoreFirstVisibleLine();
}

// Shows row r in the info panel after bringing it into view.
void JumpToRow(TMainForm& f, int row) {
  f.BringSongListRowIntoView(row);
  f.SongListCellClick(0, f.SongList->Row());
}

void SpaceToggle(TMainForm& f) {
  if (!f.SpaceForPlayStop) return;
  if (f.MidiFileLoaded) {
    if (MidiPlayer && MidiPlayer->State == stPlaying)
      f.TS_StopClick();
    else
      f.TS_PlayClick();
  }
  if (f.MP3FileLoaded) {
    if (AudioPlayer && AudioPlayer->Playing)
      f.TS_StopClick();
    else
      f.TS_PlayClick();
  }
}

void NumberEntry(TMainForm& f, int digit) {
  const int width = EntryNumberWidth(f.MaxEntries);
  f.SongNameStr.clear();
  f.GenreStr.clear();
  f.InterpretStr.clear();
  bool search = true;
  if (digit == 0) {
    // A leading zero is never stored.
    if (!f.SongNumberStr.isEmpty() && f.SongNumberStr.size() < width)
      f.SongNumberStr += QLatin1Char('0');
    else
      search = false;
  } else if (f.SongNumberStr.size() < width) {
    f.SongNumberStr += QChar(u'0' + digit);
  } else {
    f.SongNumberStr = QString(QChar(u'0' + digit));
  }
  if (search) {
    const QString prefix = f.SongNumberStr.rightJustified(width, QLatin1Char('0'));
    for (int r = 1; r < f.SongList->RowCount(); ++r) {
      if (f.SongList->Cells(0, r).startsWith(prefix)) {
        JumpToRow(f, r);
        break;
      }
    }
  }
  WideListStep(f);
}

// Ctrl with a character: extends the type-ahead of each sorted view by c and
// jumps to the first row whose cell begins with it; a character that matches
// no row is dropped.
void TextSearch(TMainForm& f, QChar c) {
  struct View {
    bool on;
    QString* text;
    int column;
  };
  const View views[] = {{f.SortByAlphabet, &f.SongNameStr, 1},
                        {f.SortByGenre, &f.GenreStr, f.SwapGenre ? 2 : 3},
                        {f.SortByInterpret, &f.InterpretStr, f.SwapGenre ? 3 : 2}};
  for (const View& v : views) {
    if (!v.on) continue;
    const QString text = (*v.text + c).left(12);
    f.ShowKeyEntry(text);
    const QString prefix = text.toLower();
    for (int r = 1; r < f.SongList->RowCount(); ++r) {
      if (f.SongList->Cells(v.column, r).toLower().startsWith(prefix)) {
        *v.text = text;
        JumpToRow(f, r);
        break;
      }
    }
  }
}

void MarkerJump(TMainForm& f, int marker) {
  f.ShowKeyEntry(QString());
  // Markers are entry numbers, which the rows show in number order.
  f.PMSort_NumericClick();
  f.SongNumberStr.clear();
  f.SelectMarkerRow(f.SongListF[static_cast<size_t>(marker)]);
  f.SongListCellClick(0, f.SongList->Row());
  WideListStep(f);
}

// Home and End: in number order the first or last entry with a file (row 1 or
// the last row when there is none), in the other views the first or last row.
void HomeOrEnd(TMainForm& f, bool end) {
  const int lastRow = f.SongList->RowCount() - 1;
  if (lastRow < 1) return;
  int row = end ? lastRow : 1;
  if (f.SortByNumber) {
    const int last = std::min(f.MaxEntries, static_cast<int>(f.SongData.size()) - 1);
    int found = 0;
    if (end) {
      for (int n = last; n >= 1 && !found; --n)
        if (!f.SongData[static_cast<size_t>(n)].FileName.isEmpty()) found = n;
    } else {
      for (int n = 1; n <= last && !found; ++n)
        if (!f.SongData[static_cast<size_t>(n)].FileName.isEmpty()) found = n;
    }
    if (found) row = std::min(found, lastRow);
  }
  f.SongList->SelectRow(row);
  f.SongListCellClick(0, row);
  f.ClearTypeAhead();
  WideListStep(f);
}

void ToggleAutoIncrement(TMainForm& f) {
  TMenuItem* item = f.MenuItem(QStringLiteral("PMFunc_AutoInc"));
  if (!item || !item->isEnabled()) return;
  f.SongListAutoIncrement = !f.SongListAutoIncrement;
  item->setChecked(f.SongListAutoIncrement);
  f.WriteBoolToUserRegistry(QStringLiteral("SongListAutoIncrement"), f.SongListAutoIncrement);
}

void CtrlReleaseStep(TMainForm& f) {
  if (f.SourceSongList->isVisibleTo(&f)) f.SourceCtrlKeyDown = false;
  f.CtrlKeyUpTimer->SetEnabled(true);
}

void MoveByKey(TMainForm& f, TKeyCommand command) {
  f.ClearTypeAhead();
  const int count = f.SongList->RowCount();
  if (count < 2) return;
  const int row = f.SongList->Row();
  const int visible = f.NumberOfDisplayedRows;
  switch (command) {
    case TKeyCommand::PageUp: f.SongList->SelectRow(row > visible ? row - visible : 1); break;
    case TKeyCommand::PageDown:
      f.SongList->SelectRow(row < count - visible ? std::max(row, 0) + visible : count - 1);
      break;
    case TKeyCommand::LineUp:
      if (row > 1) f.SongList->SelectRow(row - 1);
      break;
    default:  // LineDown; without a selection it starts at the first entry
      if (row < count - 1) f.SongList->SelectRow(std::max(row + 1, 1));
      break;
  }
  // The header row 0 is no entry.
  if (f.SongList->Row() < 1) f.SongList->SelectRow(1);
  f.SongListCellClick(0, f.SongList->Row());
}

void RunKeyAction(TMainForm& f, const TKeyAction& a) {
  switch (a.Command) {
    case TKeyCommand::None:
    case TKeyCommand::Consume: break;
    case TKeyCommand::Load: f.TS_EnterClick(); break;
    case TKeyCommand::SpaceToggle: SpaceToggle(f); break;
    case TKeyCommand::PageUp:
    case TKeyCommand::PageDown:
    case TKeyCommand::LineUp:
    case TKeyCommand::LineDown: MoveByKey(f, a.Command); break;
    case TKeyCommand::Delete: f.TS_DeleteClick(); break;
    case TKeyCommand::CtrlRelease: CtrlReleaseStep(f); break;
    case TKeyCommand::Home: HomeOrEnd(f, false); break;
    case TKeyCommand::End: HomeOrEnd(f, true); break;
    case TKeyCommand::NumberEntry: NumberEntry(f, a.Arg); break;
    case TKeyCommand::TextSearch: TextSearch(f, a.Char); break;
    case TKeyCommand::CtrlM: f.CtrlMisActive = false; break;
    case TKeyCommand::Marker: MarkerJump(f, a.Arg); break;
    case TKeyCommand::SongChain: f.PMFunc_SongChainClick(); break;
    case TKeyCommand::PresetList: f.LoadPresetSongList(a.Arg, true); break;
    case TKeyCommand::Play: f.TS_PlayClick(); break;
    case TKeyCommand::Stop: f.TS_StopClick(); break;
    case TKeyCommand::Reset: f.TS_ResetClick(); break;
    case TKeyCommand::Fade: f.TS_FadeClick(); break;
    case TKeyCommand::BassNDrums: f.TS_BassNDrumsClick(); break;
    case TKeyCommand::TempoPlus: f.TempoPlus(); break;
    case TKeyCommand::TempoMinus: f.TempoMinus(); break;
    case TKeyCommand::TransposeMinus: f.TS_TransposeMinusClick(); break;
    case TKeyCommand::TransposePlus: f.TS_TransposePlusClick(); break;
    case TKeyCommand::TransposeNull: f.TS_TransposeNullClick(); break;
    case TKeyCommand::AutoIncrement: ToggleAutoIncrement(f); break;
    case TKeyCommand::EditSong: f.PM_EditSongClick(); break;
    case TKeyCommand::LyricsTitle:
      f.setWindowTitle(f.LyricsOnlyFromFile ? QStringLiteral("Texte") : QStringLiteral("Lyrics"));
      break;
    case TKeyCommand::SortAlphabet: f.PMSort_AlphabetClick(); break;
    case TKeyCommand::SortGenre: f.PMSort_GenreClick(); break;
    case TKeyCommand::SortInterpret: f.PMSort_InterpretClick(); break;
    case TKeyCommand::SortNumeric: f.PMSort_NumericClick(); break;
    case TKeyCommand::ShowControls: f.PM_ShowControlsClick(); break;
    case TKeyCommand::CopySong: f.PM_CopySongClick(); break;
    case TKeyCommand::Mixer: f.TS_MixerClick(); break;
    case TKeyCommand::ShowSongList: f.PM_ShowSongListClick(); break;
    case TKeyCommand::HideControls: f.TS_HideControlsClick(); break;
  }
}

// A text field that takes typed keys itself.
bool TakesTyping(const QWidget* w) {
  if (const auto* line = qobject_cast<const QLineEdit*>(w)) return !line->isReadOnly();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w)) return !plain->isReadOnly();
  if (const auto* rich = qobject_cast<const QTextEdit*>(w)) return !rich->isReadOnly();
  return false;
}

// Hands the key events of the main window and of the song list to the key
// map. The song list's keys all go to the map (the grid's own search and
// moves would fight it), except Tab for the focus. The window takes the keys
// that reach it from elsewhere, but not those of the extra list (it has keys
// of its own) or of a text field. A held key acts once per press: its
// repeated releases, and the repeated presses of all but the moving keys, are
// dropped, whether or not the platform marks them as repeats.
class TKeyMapFilter : public QObject {
 public:
  explicit TKeyMapFilter(TMainForm* form) : QObject(form), form_(form) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return QObject::eventFilter(watched, event);
    auto* e = static_cast<QKeyEvent*>(event);
    if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) return false;
    if (watched == form_) {
      const QWidget* focus = QApplication::focusWidget();
      if (focus && (focus == form_->SourceSongList || form_->SourceSongList->isAncestorOf(focus) || TakesTyping(focus)))
        return false;
    }
    const quint64 place = KeyPlace(*e);
    const bool press = type == QEvent::KeyPress;
    const bool repeat = press ? PressRepeats(*e, place) : e->isAutoRepeat();
    const QString text = TextToActOn(*e, place, repeat);
    const bool acts = press || ReleaseActs(*e, place);
    const tvp::keymap::TKeyStroke stroke = tvp::keymap::TranslateKeyEvent(e->key(), e->modifiers(), text);
    uint16_t key = stroke.Key;
    QChar keyChar = stroke.KeyChar;
    // A command that fails is shown, and the next key works again.
    tvp::ui::Guarded([&] {
      if (press) {
        const bool moving = key == tvp::keymap::vk::Prior || key == tvp::keymap::vk::Next ||
                            key == tvp::keymap::vk::Up || key == tvp::keymap::vk::Down;
        if (!repeat || moving) form_->SongListKeyDown(key, keyChar, stroke.Shift);
      } else if (acts) {
        form_->SongListKeyUp(key, keyChar, stroke.Shift);
      }
    });
    return true;
  }

 private:
  // A press within this time of its key's release is that key's auto-repeat:
  // X11 sends a held key as a release and a press of the same time, again and
  // again, and Qt marks the pair as a repeat only when the press has come in
  // already as it handles the release. Nobody presses a key again so soon.
  static constexpr quint64 kRepeatGapMs = 5;

  struct TRelease {
    quint64 Time = 0;
    bool Acted = false;
  };

  // A key is known by its place on the keyboard, its scan code, where the
  // platform gives one: the Qt key of a release may differ from its press's.
  static quint64 KeyPlace(const QKeyEvent& e) {
    return e.nativeScanCode() != 0 ? (quint64{1} << 32) | e.nativeScanCode() : static_cast<quint32>(e.key());
  }
  static bool TypesCharacter(const QString& text) {
    return !text.isEmpty() && text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7F;
  }
  // Whether a press repeats its held key: marked so, or at once after the
  // key's own release (events that carry no time, as the program's own, are
  // taken as they are marked). A release that acted just before was the first
  // of the repeats: the key's releases are dropped until its next real press.
  bool PressRepeats(const QKeyEvent& e, quint64 place) {
    bool repeat = e.isAutoRepeat();
    const auto released = lastRelease_.constFind(place);
    if (!repeat && released != lastRelease_.cend() && e.timestamp() != 0 && released->Time != 0 &&
        e.timestamp() >= released->Time && e.timestamp() - released->Time <= kRepeatGapMs) {
      repeat = true;
      if (released->Acted) actedWhileHeld_.insert(place);
    }
    if (!repeat) actedWhileHeld_.remove(place);
    return repeat;
  }
  // Whether a release acts: not one marked as a repeat, nor one of a key that
  // already acted while it is held.
  bool ReleaseActs(const QKeyEvent& e, quint64 place) {
    if (e.isAutoRepeat()) return false;
    const bool acts = !actedWhileHeld_.contains(place);
    lastRelease_.insert(place, TRelease{e.timestamp(), acts});
    return acts;
  }
  // A release acts by the character its key typed at the press: with Shift
  // let go first, X11 gives the release of US "+" the text "=", and a key
  // that xdotool maps for the moment comes up with no text. A press that
  // typed no character (Ctrl held) leaves the release its own text, or the
  // press's when it has none. A repeated press keeps the first press's text.
  QString TextToActOn(const QKeyEvent& e, quint64 place, bool repeat) {
    if (e.type() == QEvent::KeyPress) {
      if (!repeat || !pressText_.contains(place)) pressText_.insert(place, e.text());
      return e.text();
    }
    const auto pressed = pressText_.constFind(place);
    if (pressed == pressText_.cend()) return e.text();
    const QString typed = *pressed;
    if (!repeat) pressText_.remove(place);
    return TypesCharacter(typed) || e.text().isEmpty() ? typed : e.text();
  }

  TMainForm* form_;
  QHash<quint64, QString> pressText_;  // the text of each key held down, by its place
  QHash<quint64, TRelease> lastRelease_;  // each key's last release that was not marked a repeat
  QSet<quint64> actedWhileHeld_;           // keys whose release acted while they stayed held
};

}  // namespace

void TMainForm::SongListKeyDown(uint16_t& Key, QChar&, Qt::KeyboardModifiers) {
  const TKeyAction a = tvp::keymap::KeyDownAction(Key);
  if (a.ConsumeKey) Key = 0;
  RunKeyAction(*this, a);
}

void TMainForm::SongListKeyUp(uint16_t& Key, QChar& KeyChar, Qt::KeyboardModifiers Shift) {
  const tvp::keymap::TKeyActions actions = tvp::keymap::KeyUpActions(Key, KeyChar, Shift);
  for (const TKeyAction& a : actions) {
    if (a.ConsumeKey) Key = 0;
    RunKeyAction(*this, a);
  }
}

void TMainForm::CtrlKeyUpTimerTimer() {
  CtrlKeyUpTimer->SetEnabled(false);
  CtrlKeyDown = false;
}

void TMainForm::ResetFKeysDown() {
  for (int n = 1; n <= 12; ++n) TS_F[static_cast<size_t>(n)]->setChecked(false);
}

void TMainForm::CreateKeyMapTimers() {
  CtrlKeyUpTimer = new TTimer(this, QStringLiteral("CtrlKeyUpTimer"), 300);
  CtrlKeyUpTimer->OnTimer = [this] { CtrlKeyUpTimerTimer(); };
}

void TMainForm::RouteKeysToKeyMap(QWidget* Window) {
  if (Window) Window->installEventFilter(new TKeyMapFilter(this));
}

void TMainForm::InstallKeyMap() {
  auto* filter = new TKeyMapFilter(this);
  installEventFilter(filter);
  SongList->installEventFilter(filter);
}
