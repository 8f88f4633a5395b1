// The main window's side of the on-screen keyboard: the "Keys" button that
// opens and closes it, its entry field as the other list operations reset it,
// and the type-ahead search in the grid.
#include "app/TVP_Main.h"
#include "app/TVP_SmartCursor.h"
#include "songlist/TVP_Keyboard.h"

void TMainForm::ShowKeyEntry(const QString& Text) {
  if (KeyboardForm) KeyboardForm->E_KeyEntry->setText(Text);
}

void TMainForm::CloseKeyboard() {
  if (KeyboardForm && KeyboardForm->isVisible()) KeyboardForm->hide();
}

int TMainForm::TypeAheadColumn() const {
  if (SortByAlphabet) return 1;
  if (SortByGenre) return SwapGenre ? 2 : 3;
  if (SortByInterpret) return SwapGenre ? 3 : 2;
  return 0;
}

int TMainForm::FindTypeAheadRow(int Col, const QString& Text) const {
  const QString search = Text.toLower();
  if (search.isEmpty()) return 0;
  const int count = SongList->RowCount();
  int within = 0;
  for (int r = 1; r < count; ++r) {
    const QString cell = SongList->Cells(Col, r).toLower();
    if (cell.startsWith(search)) return r;
    if (within == 0 && cell.indexOf(search, 1) > 0) within = r;
  }
  return within;
}

void TMainForm::TS_KeyboardClick() {
  if (!SourceSongList->isHidden() || !SongListLoaded) return;
  const auto busy = TSmartCursor::HourGlass();
  if (!KeyboardForm) {
    KeyboardForm = new TKeyboardForm(this);
    // Keys typed while the keyboard window is active search as on the list.
    RouteKeysToKeyMap(KeyboardForm);
  }
  TKeyboardForm* keys = KeyboardForm;

  if (keys->isVisible()) {
    keys->hide();
    if (keys->DoSortByNumber) PMSort_NumericClick();
    return;
  }
  if (SortByNumber || SortByDate) {
    keys->DoSortByNumber = ReturnToSortByNumber;
    PMSort_AlphabetClick();
  } else {
    keys->DoSortByNumber = false;
  }
  keys->ShowSortedBy(SortByGenre       ? TSortView::Genre
                     : SortByInterpret ? TSortView::Interpret
                                       : TSortView::Alphabet);
  SongNameStr.clear();
  InterpretStr.clear();
  GenreStr.clear();
  keys->E_KeyEntry->clear();

  if (keys->PositionToBeSet) {
    PlaceToolWindow(*keys, KeyboardFormLeft, KeyboardFormTop);
    keys->PositionToBeSet = false;
  }
  keys->show();
  keys->raise();
}
