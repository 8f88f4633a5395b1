// Moving through the song list with the control panel: cursor and page buttons
// with their auto-repeat, the page turning of the picture and text display,
// Load and Esc, the number keypad, the type-ahead delete key, and the keys of
// the extra list's grid.
#include <QFileInfo>
#include <QKeyEvent>
#include <QPixmap>

#include "app/TVP_Main.h"

namespace {

// Cursor and page moves select a row of SongList and then refresh the name display through
// ShowSelectedRowInfo. Page moves first go to TurnDisplayPage, which turns the shown picture or
// text and keeps the list still while ScrollDisplay is set. The four buttons share CursorTimer,
// whose Tag tells the tick which move to repeat. Keypad digits and the delete key edit the
// type-ahead strings and search the rows again, while the extra list's keys arrive through an
// event filter.
constexpr TAlphaColor kOpaque = 0xFF000000;

// The neighbouring page of a picture page set (name_1.png .. name_9.png or
// name_01.jpg .. name_99.jpg), with the extension in lower case; empty when
// there is none in that direction.
QString NeighbourPicturePage(const QString& file, bool next) {
  const int dot = file.lastIndexOf(QLatin1Char('.'));
  const int bar = file.lastIndexOf(QLatin1Char('_'));
  const int slash = std::max(file.lastIndexOf(QLatin1Char('/')), file.lastIndexOf(QLatin1Char('\\')));
  // The underscore must stand in the file name itself, before the last dot; one in a folder name
  // does not count.
  if (dot < 0 || bar < 0 || bar < slash || bar > dot) return QString();
  const QString digits = file.mid(bar + 1, dot - bar - 1);
  if (digits.isEmpty() || digits.size() > 2) return QString();
  for (QChar c : digits)
    if (!c.isDigit()) return QString();
  const int n = digits.toInt();
  const QString stem = file.left(bar);
  const QString ext = file.mid(dot).toLower();
  if (digits.size() == 1) {
    // One digit stays one digit: name_9 has no next page and name_1 none before it, so the set
    // never runs on to name_10.
    if (next ? (n < 1 || n > 8) : (n < 2 || n > 9)) return QString();
    return stem + QLatin1Char('_') + QString::number(next ? n + 1 : n - 1) + ext;
  }
  if (next ? (n < 1 || n > 98) : (n < 2 || n > 99)) return QString();
  const int m = next ? n + 1 : n - 1;
  // The zero is put back below 10: name_09.jpg leads on to name_10.jpg, and from there back to
  // name_09.jpg.
  return stem + (m >= 10 ? QStringLiteral("_") : QStringLiteral("_0")) + QString::number(m) + ext;
}

// Virtual-key code of a key event of the extra list's grid, 0 for keys it
// does not handle.
uint16_t VirtualKey(const QKeyEvent& e) {
  switch (e.key()) {
    case Qt::Key_Control: return 17;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_A: return 65;
    default: return 0;
  }
}

// Hands the extra list's key events to the window's handlers; a consumed key
// and the Home and End keys (already moved by the handler) stop there.
class TSourceKeyFilter : public QObject {
 public:
  TSourceKeyFilter(TMainForm* form, QObject* parent) : QObject(parent), form_(form) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
      return QObject::eventFilter(watched, event);
    const auto* e = static_cast<QKeyEvent*>(event);
    uint16_t key = VirtualKey(*e);
    if (key == 0) return false;
    // The handlers take key by reference and set it to 0 when they consume it, so the code is kept
    // for the test at the end.
    const uint16_t original = key;
    QChar keyChar;
    if (event->type() == QEvent::KeyPress)
      form_->SourceSongListKeyDown(key, keyChar, e->modifiers());
    else
      form_->SourceSongListKeyUp(key, keyChar, e->modifiers());
    return key == 0 || original == 35 || original == 36;
  }

 private:
  TMainForm* form_;
};

}  // namespace

// Selects twice, first a row 50 further down or the last one, then the wanted row, so that the
// view comes to it from below. With 200 rows, row 30 is reached by way of 80 and row 180 by way of
// 199.
void TMainForm::BringSongListRowIntoView(int row) {
  const int count = SongList->RowCount();
  SongList->SelectRow(row + 50 < count ? row + 50 : count - 1);
  SongList->SelectRow(row);
}

// Callers clear the type-ahead and select the row first. Only a page move asks whether the cell
// begins with a number; a single step takes the cell click in either case.
void TMainForm::ShowSelectedRowInfo(bool PageOperation) {
  const int row = SongList->Row();
  const int width = EntryNumberWidth(MaxEntries);
  const QString cell = SongList->Cells(0, row);
  bool ok = false;
  cell.left(width).toInt(&ok);
  if (ok || !PageOperation) {
    // The type-ahead is empty here, so the cell click shows the plain name.
    SongListCellClick(0, row);
    return;
  }
  // A page move onto a row without a number shows entry 0, which has no file.
  L_SongNumber->setText(QStringLiteral("0000"));
  L_SongName->clear();
  // A cell longer than the number width, such as the loaded row's with its asterisk, takes
  // SIPFontColor. The OR fills the alpha byte, so the colour is opaque whatever the setting holds
  // there.
  const TAlphaColor color = (cell.size() > width ? SIPFontColor : SIPSelectionColor) | kOpaque;
  L_SongNumber->SetFontColor(color);
  L_SongName->SetFontColor(color);
  WideModeStep();
}

void TMainForm::MoveCursorDown() {
  ClearTypeAhead();
  const int last = SongList->RowCount() - 1;
  if (last < 1) return;
  const int row = SongList->Row();
  // Moves run from row 1 to last and wrap: with 100 rows, row 99 goes on to 1. A selection outside
  // that range also lands on 1.
  SongList->SelectRow(row < 1 || row >= last ? 1 : row + 1);
  ShowSelectedRowInfo(false);
  // A single step gives the page buttons back to the list, since TurnDisplayPage returns false
  // from now on.
  ScrollDisplay = false;
  TS_PageDown->SetFontColor(tvp::ui::claWhite);
  TS_PageUp->SetFontColor(tvp::ui::claWhite);
}

void TMainForm::MoveCursorUp() {
  ClearTypeAhead();
  const int last = SongList->RowCount() - 1;
  if (last < 1) return;
  const int row = SongList->Row();
  // Wraps the other way: with 100 rows, row 1 goes to 99, and so does a selection beyond the end.
  SongList->SelectRow(row <= 1 || row > last ? last : row - 1);
  ShowSelectedRowInfo(false);
  ScrollDisplay = false;
  TS_PageDown->SetFontColor(tvp::ui::claWhite);
  TS_PageUp->SetFontColor(tvp::ui::claWhite);
}

// Returns ScrollDisplay, not whether a page was turned. At the last page it still returns true, so
// the caller leaves the list's selection alone.
bool TMainForm::TurnDisplayPage(bool Down) {
  const QString ext = QFileInfo(ImageFileName).suffix().toLower();
  if (ImageScroller && ImageScrollElm == 0 && ScrollDisplay &&
      (ext == QLatin1String("png") || ext == QLatin1String("jpg"))) {
    const QString page = NeighbourPicturePage(ImageFileName, Down);
    // The neighbour's name is only worked out from the present one, so the file must exist before
    // the name and the page counter change. At the end of a set the picture stays.
    if (!page.isEmpty() && page != ImageFileName && QFileInfo(page).isFile()) {
      ImageFileName = page;
      if (Down)
        ++CurrentImgScrollPage;
      else if (CurrentImgScrollPage > 0)
        --CurrentImgScrollPage;
      const QPixmap picture(page);
      ImageViewer->setPixmap(ImageViewer->width() > 0 && ImageViewer->height() > 0 && !picture.isNull()
                                 ? picture.scaled(ImageViewer->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                 : picture);
      ImageViewer->raise();
    }
  }
  if (TXTScroller && ScrollDisplay) {
    const int top = LyricsViewer->FirstVisibleLine();
    if (Down) {
      // Goes on only while a line lies beyond the shown ones: with 20 of 50 lines shown, the tops
      // asked for are 20 and then 40, and 60 is refused.
      if (top + NumberOfDisplayedLines < LyricsViewer->LineCount()) {
        LyricsViewer->SetFirstVisibleLine(top + NumberOfDisplayedLines);
        ++CurrentTXTScrollPage;
      }
    } else {
      const int perPage = LyricsViewer->LinesPerPage();
      LyricsViewer->SetFirstVisibleLine(top < perPage ? 0 : top - perPage);
    }
  }
  return ScrollDisplay;
}

void TMainForm::MovePageDown() {
  if (TurnDisplayPage(true)) return;
  ClearTypeAhead();
  const int last = SongList->RowCount() - 1;
  if (last < 1) return;
  const int row = SongList->Row();
  // No wrap here: with 100 rows and 20 shown, row 78 goes to 98, and from 79 on the move ends at
  // 99. A selection of -1 counts as row 0.
  SongList->SelectRow(row < SongList->RowCount() - NumberOfDisplayedRows - 1 ? std::max(row, 0) + NumberOfDisplayedRows
                                                                             : last);
  ShowSelectedRowInfo(true);
}

void TMainForm::MovePageUp() {
  if (TurnDisplayPage(false)) return;
  ClearTypeAhead();
  if (SongList->RowCount() < 2) return;
  const int row = SongList->Row();
  // With 20 rows shown, row 21 goes to 1, and so does every row above it.
  SongList->SelectRow(row > NumberOfDisplayedRows ? row - NumberOfDisplayedRows : 1);
  ShowSelectedRowInfo(true);
}

// ---- The four buttons and their auto-repeat ----

void TMainForm::StartCursorRepeat(int Tag) {
  // The first repeat waits half a second, so a short click is not repeated; each tick then sets
  // the interval to 30 ms.
  CursorTimer->SetInterval(500);
  CursorTimer->Tag = Tag;
  CursorTimer->SetEnabled(true);
}

void TMainForm::StopCursorRepeat() {
  // Tag 0 meets the default case of the tick, so a tick that still arrives moves nothing.
  CursorTimer->Tag = 0;
  CursorTimer->SetEnabled(false);
}

void TMainForm::CursorTimerTimer() {
  HideControlsCounter = 0;
  switch (CursorTimer->Tag) {
    case 1: MoveCursorDown(); break;
    case 2: MoveCursorUp(); break;
    case 3: MovePageDown(); break;
    case 4: MovePageUp(); break;
    default: break;
  }
  CursorTimer->SetInterval(30);
}

void TMainForm::TS_DownMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, int, int) {
  if (Button == Qt::RightButton) return;
  HideControlsCounter = 0;
  MoveCursorDown();
  StartCursorRepeat(1);
}

void TMainForm::TS_UpMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, int, int) {
  if (Button == Qt::RightButton) return;
  HideControlsCounter = 0;
  MoveCursorUp();
  StartCursorRepeat(2);
}

// Unlike the cursor buttons, the press itself moves nothing. The release turns the page, so a
// click shorter than the first interval gives one page, and a long hold adds one more to those of
// the ticks.
void TMainForm::TS_PageDownMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, int, int) {
  if (Button == Qt::RightButton) return;
  HideControlsCounter = 0;
  StartCursorRepeat(3);
}

void TMainForm::TS_PageUpMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, int, int) {
  if (Button == Qt::RightButton) return;
  HideControlsCounter = 0;
  StartCursorRepeat(4);
}

void TMainForm::TS_DownMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers, int, int) {
  if (Button == Qt::RightButton) return;
  HideControlsCounter = 0;
  StopCursorRepeat();
}

void TMainForm::TS_UpMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers, int, int) {
  if (Button == Qt::RightButton) return;
  HideControlsCounter = 0;
  StopCursorRepeat();
}

void TMainForm::TS_PageDownMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers, int, int) {
  if (Button == Qt::RightButton) return;
  HideControlsCounter = 0;
  StopCursorRepeat();
  MovePageDown();
}

void TMainForm::TS_PageUpMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers, int, int) {
  if (Button == Qt::RightButton) return;
  HideControlsCounter = 0;
  StopCursorRepeat();
  MovePageUp();
}

// ---- Load, Esc, keypad and delete ----

void TMainForm::TS_EnterClick() { LoadSelectedSong(); }

void TMainForm::TS_EscClick() {
  ClearTypeAhead();
  const QString mark = LoadedSongNumberStr + QLatin1Char('*');
  int found = -1;
  // Sorting or editing may have moved the rows, so the remembered row counts only while its cell
  // still reads the number with the asterisk. Otherwise the whole column is searched, and without
  // a match row 1 is selected.
  if (LoadedSongListRow > 0 && SongList->Cells(0, LoadedSongListRow) == mark) {
    found = LoadedSongListRow;
  } else {
    for (int r = 1; r < SongList->RowCount() && found < 0; ++r)
      if (SongList->Cells(0, r) == mark) found = r;
  }
  if (found > 0)
    BringSongListRowIntoView(found);
  else
    SongList->SelectRow(1);
  WideModeStep();
}

void TMainForm::TS_Num1Click(TButton* Sender) {
  if (!Sender) return;
  // Tag holds the digit's character code: 53 gives 5, and codes outside 48 to 57 are ignored.
  const int digit = Sender->Tag - 48;
  if (digit < 0 || digit > 9) return;
  const int width = EntryNumberWidth(MaxEntries);
  GenreStr.clear();
  InterpretStr.clear();
  SongNameStr.clear();
  ShowKeyEntry(QString());
  if (digit == 0) {
    // A leading zero is never stored.
    if (SongNumberStr.isEmpty() || SongNumberStr.size() >= width) return;
    SongNumberStr += QLatin1Char('0');
  } else if (SongNumberStr.size() < width) {
    SongNumberStr += QChar(u'0' + digit);
  } else {
    // A full number starts afresh: with width 4, a 5 after 1234 leaves just 5.
    SongNumberStr = QString(QChar(u'0' + digit));
  }
  // Padded as the cells are written: with width 4, typing 1, 2, 5 searches 0001, 0012 and 0125.
  // The prefix test also finds the loaded row despite its asterisk, and no match leaves the
  // selection where it is.
  const QString search = SongNumberStr.rightJustified(width, QLatin1Char('0'));
  for (int r = 0; r < SongList->RowCount(); ++r) {
    if (SongList->Cells(0, r).startsWith(search)) {
      BringSongListRowIntoView(r);
      break;
    }
  }
  WideModeStep();
}

void TMainForm::TS_DeleteClick() {
  // Searches column col for the first row from 1 on whose text begins with the
  // rest, or returns to the loaded row when nothing is left.
  const auto searchAgain = [this](int col, const QString& rest, bool numbers) {
    if (rest.isEmpty()) {
      BringSongListRowIntoView(std::max(LoadedSongListRow, 1));
      return;
    }
    // Numbers get their leading zeros again, so 125 shortened to 12 searches 0012 at width 4. Text
    // is compared in lower case on both sides.
    const QString prefix = numbers ? rest.rightJustified(EntryNumberWidth(MaxEntries), QLatin1Char('0')) : rest.toLower();
    for (int r = 1; r < SongList->RowCount(); ++r) {
      const QString cell = SongList->Cells(col, r);
      if ((numbers ? cell : cell.toLower()).startsWith(prefix)) {
        BringSongListRowIntoView(r);
        return;
      }
    }
  };
  // SwapGenre exchanges columns 2 and 3, so the search must follow it.
  const int interpretCol = SwapGenre ? 3 : 2;
  const int genreCol = SwapGenre ? 2 : 3;
  // The sort order picks the string to shorten. When that string is empty, the key falls through
  // to the typed number.
  if (SortByAlphabet && !SongNameStr.isEmpty()) {
    GenreStr.clear();
    InterpretStr.clear();
    SongNumberStr.clear();
    SongNameStr.chop(1);
    ShowKeyEntry(SongNameStr);
    searchAgain(1, SongNameStr, false);
  } else if (SortByGenre && !GenreStr.isEmpty()) {
    SongNameStr.clear();
    InterpretStr.clear();
    SongNumberStr.clear();
    GenreStr.chop(1);
    ShowKeyEntry(GenreStr);
    searchAgain(genreCol, GenreStr, false);
  } else if (SortByInterpret && !InterpretStr.isEmpty()) {
    SongNameStr.clear();
    GenreStr.clear();
    SongNumberStr.clear();
    InterpretStr.chop(1);
    ShowKeyEntry(InterpretStr);
    searchAgain(interpretCol, InterpretStr, false);
  } else if (!SongNumberStr.isEmpty()) {
    InterpretStr.clear();
    SongNameStr.clear();
    SongNumberStr.chop(1);
    ShowKeyEntry(SongNumberStr);
    searchAgain(0, SongNumberStr, true);
  }
  WideModeStep();
}

// ---- The extra list's keys ----

void TMainForm::SourceSongListKeyDown(uint16_t& Key, QChar&, Qt::KeyboardModifiers Shift) {
  const int count = SourceSongList->RowCount();
  if (Key == 17) {
    SourceCtrlKeyDown = true;
    Key = 0;
  } else if (Key == 35 && count > 0) {
    int lastUsed = 0;
    for (int r = count - 1; r > 0 && lastUsed == 0; --r)
      if (!SourceSongList->Cells(1, r).isEmpty()) lastUsed = r;
    // The first press stops at the last row with text in column 1, the next goes to the very end:
    // with 200 rows filled up to 120, first 120, then 199.
    SourceSongList->SelectRow(SourceSongList->Row() < lastUsed ? lastUsed : count - 1);
  } else if (Key == 36 && count > 0) {
    int firstUsed = -1;
    for (int r = 0; r < count && firstUsed < 0; ++r)
      if (!SourceSongList->Cells(1, r).isEmpty()) firstUsed = r;
    // Home works likewise, first to the topmost row with text, then to row 0. The search includes
    // row 0, so text there makes both stops the same.
    SourceSongList->SelectRow(firstUsed >= 0 && SourceSongList->Row() > firstUsed ? firstUsed : 0);
  } else if (Key == 65 && ((Shift & Qt::ControlModifier) || SourceCtrlKeyDown)) {
    if (count > 1) SourceSongList->SelectRange(1, count - 1);
    Key = 0;
  }
}

void TMainForm::SourceSongListKeyUp(uint16_t& Key, QChar&, Qt::KeyboardModifiers) {
  if (Key == 17) {
    SourceCtrlKeyDown = false;
    Key = 0;
  }
}

void TMainForm::InstallSourceSongListKeyFilter() {
  // The list is also the filter's parent, so Qt deletes the filter together with it.
  SourceSongList->installEventFilter(new TSourceKeyFilter(this, SourceSongList));
}
