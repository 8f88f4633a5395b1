// Stage 2 of the start-up: the first preset song list, and the row form of the
// song grid.
#include "app/TVP_Main.h"

void TMainForm::ShowSongListRow(int row) {
  if (row < 1 || row >= SongList->RowCount()) return;
  SongList->SetCells(0, row, EntryNumberText(row, MaxEntries));
}

void TMainForm::SetupFirstSongList() {
  for (TSongData& entry : SongData) entry = TSongData();
  SongList->SetColumnWidth(0, SLColumn0Width);
  SongList->SetColumnWidth(1, SLColumn1Width);
  SongList->SetColumnWidth(2, SLColumn2Width);
  SongList->SetColumnWidth(3, SLColumn3Width);

  tvp::ui::TGridModel* model = SongList->Model();
  model->BeginUpdate();
  SongList->SetRowCount(MaxEntries + 1);
  for (int row = 1; row <= MaxEntries; ++row) ShowSongListRow(row);
  model->EndUpdate();
  SongList->SetRowHeight(0, 2);
  SongList->SelectRow(1);

  // Column visibility.
  if (!SongListShowNumber)
    SongList->SetColumnWidth(0, 0);
  else if (SongList->ColumnWidth(0) == 0)
    SongList->SetColumnWidth(0, 60);
  const int interpretCol = SwapGenre ? 3 : 2;
  const int genreCol = SwapGenre ? 2 : 3;
  if (!SongListShowInterpret) SongList->SetColumnWidth(interpretCol, 0);
  if (!SongListShowGenre) SongList->SetColumnWidth(genreCol, 0);
  const bool show2 = interpretCol == 2 ? SongListShowInterpret : SongListShowGenre;
  const bool show3 = interpretCol == 3 ? SongListShowInterpret : SongListShowGenre;
  if (show2 && SongList->ColumnWidth(2) == 0) SongList->SetColumnWidth(2, 120);
  if (show3 && SongList->ColumnWidth(3) == 0) SongList->SetColumnWidth(3, 80);
}
