// The song grid: the row form, the column widths, the info panel of the selected
// row, and the list state that the loaders reset (size, sort order, markers).
#include <QFileInfo>

#include "app/TVP_Main.h"
#include "songlist/TVP_SongListFile.h"

namespace {

// ORed into the stored panel colours, so that the top eight bits are set whatever the setting
// holds.
constexpr TAlphaColor kOpaque = 0xFF000000;

// The zero-filled entry number as a grid cell.
TSongText NumberCell(int number, int width) {
  char buf[16];
  return TSongText(QLatin1StringView(buf, FormatEntryNumber(number, width, buf)));
}

}  // namespace

// Fills one row of any grid from any list. The number text comes from the caller, so it stands in
// the row even when the entry has no data.
void TMainForm::WriteSongRow(TGrid* grid, int row, const std::vector<TSongData>& list, int entry,
                             const TSongText& number) {
  tvp::ui::TGridModel* m = grid->Model();
  if (row < 1 || row >= m->RowCount()) return;
  static const TSongData empty;
  // An entry outside the list is written as blanks, which clears what the row held before.
  const TSongData& e = entry >= 1 && static_cast<size_t>(entry) < list.size() ? list[static_cast<size_t>(entry)] : empty;
  m->SetCell(0, row, number);
  m->SetCell(1, row, tvp::songlist::ShownSongName(e));
  const TSongText interpret = tvp::songlist::TrimmedText(e.Interpret);
  const TSongText genre = tvp::songlist::TrimmedText(e.Genre);
  // ApplySongListColumnVisibility assumes the same swap of columns 2 and 3; change both together.
  m->SetCell(2, row, SwapGenre ? genre : interpret);
  m->SetCell(3, row, SwapGenre ? interpret : genre);
  // Resetting all four cells removes the played colour of the entry shown here before, so that
  // colour must be set after this call.
  for (int c = 0; c < 4; ++c) {
    m->SetFontColor(c, row, SLFontColor);
    m->SetBackground(c, row, SLBackgroundColor);
  }
}

// Row and entry differ in a sorted view. The number cell is rewritten plain, without a loaded
// mark; callers that need the mark put it back afterwards.
void TMainForm::ShowSongListRow(int row, int entry) {
  if (row < 1 || row >= SongList->Model()->RowCount()) return;
  WriteSongRow(SongList, row, SongData, entry, NumberCell(entry, EntryNumberWidth(MaxEntries)));
  if (entry >= 1 && static_cast<size_t>(entry) < SongData.size() && SongData[static_cast<size_t>(entry)].Played)
    SongList->Model()->SetBackground(SongListShowNumber ? 0 : 1, row, SLPlayedSelColor);
}

void TMainForm::ShowSongListRows() {
  tvp::ui::TGridModel* m = SongList->Model();
  m->BeginUpdate();
  SongList->SetRowCount(MaxEntries + 1);
  for (int row = 1; row <= MaxEntries; ++row) ShowSongListRow(row, row);
  m->EndUpdate();
  // A model reset forgets the row heights; row 0 is the thin header row.
  SongList->SetRowHeight(0, 2);
}

void TMainForm::SetSongListColumnWidths() {
  SongList->SetColumnWidth(0, SLColumn0Width);
  SongList->SetColumnWidth(1, SLColumn1Width);
  SongList->SetColumnWidth(2, SLColumn2Width);
  SongList->SetColumnWidth(3, SLColumn3Width);
}

// Width 0 means hidden. A shown column gets a default width only when it stands at 0, so other
// widths stay; stored widths must be set before this call, or they would bring hidden columns
// back.
void TMainForm::ApplySongListColumnVisibility() {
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

// Cutting to the number width drops the loaded mark: with width 4, "0012*" gives "0012" and so 12.
// A cell without a number gives 0, which is no entry, as they count from 1.
int TMainForm::SongListRowEntry(int row) const {
  const QString cell = SongList->Cells(0, row).left(EntryNumberWidth(MaxEntries));
  bool ok = false;
  const int n = cell.toInt(&ok);
  return ok ? n : 0;
}

void TMainForm::SongListCellClick(int ACol, int ARow) {
  ScrollDisplay = false;
  TS_PageDown->SetFontColor(tvp::ui::claWhite);
  TS_PageUp->SetFontColor(tvp::ui::claWhite);
  if (ShowRowInfo(ARow)) WideModeStep();
}

// Returns false and leaves the panel untouched when the row has no number.
bool TMainForm::ShowRowInfo(int ARow) {
  const int width = EntryNumberWidth(MaxEntries);
  QString numberText = SongList->Cells(0, ARow);
  // Only the loaded row's number cell is longer than the width, by its mark.
  const bool loadedRow = numberText.size() > width;
  if (loadedRow) numberText.truncate(width);
  bool ok = false;
  const int entry = numberText.toInt(&ok);
  if (!ok || numberText.isEmpty()) return false;
  L_SongNumber->setText(numberText);

  const TSongData none;
  const TSongData& e = entry >= 1 && entry <= MaxEntries && static_cast<size_t>(entry) < SongData.size()
                           ? SongData[static_cast<size_t>(entry)]
                           : none;
  const QString file = e.FileName.trimmed();
  L_SongName->setTextFormat(Qt::PlainText);
  if (file.isEmpty() || file == QLatin1String("-")) {
    L_SongName->clear();
  } else if (QFileInfo::exists(e.FileName)) {
    const QString songName = e.SongName;
    const QString name = songName.trimmed().isEmpty() ? tvp::songlist::FileNamePart(e.FileName) : songName;
    // The search text may be typed in either case (the Ctrl search keeps capitals).
    if (!SongNameStr.isEmpty() && name.startsWith(SongNameStr, Qt::CaseInsensitive)) {
      // The typed prefix in green; the rest of the name as it is.
      L_SongName->setTextFormat(Qt::RichText);
      // Rich text needs the name escaped, or a "<" or "&" in it would be read as markup. The green
      // part is cut from the name, not from the typed text: "ab" typed for "Abba" shows "Ab" in
      // green, then "ba".
      L_SongName->setText(QStringLiteral("<font color=\"green\">") + name.left(SongNameStr.size()).toHtmlEscaped() +
                          QStringLiteral("</font>") + name.mid(SongNameStr.size()).toHtmlEscaped());
    } else {
      L_SongName->setText(name);
    }
  } else {
    L_SongName->setText(GermanLanguage ? QStringLiteral("... Datei nicht gefunden!")
                                       : QStringLiteral("... File not found!"));
  }
  const TAlphaColor color = (loadedRow ? SIPFontColor : SIPSelectionColor) | kOpaque;
  L_SongNumber->SetFontColor(color);
  L_SongName->SetFontColor(color);
  return true;
}

namespace {

// The file of the song that Play plays, empty when none is loaded.
QString PlayedFile(const TMainForm& f) {
  if (f.MidiFileLoaded) return f.MidiFileName;
  if (f.MP3FileLoaded) return f.MP3FileName;
  return QString();
}

}  // namespace

// Must run before a load replaces SongData, while the number still points to the loaded song's
// entry. On a second load that number may meet another file; the label kept earlier then stays as
// long as the same file is loaded.
void TMainForm::KeepLoadedSongLabel() {
  const QString file = PlayedFile(*this);
  bool ok = false;
  const int n = LoadedSongNumberStr.toInt(&ok);
  if (!file.isEmpty() && ok && n >= 1 && static_cast<size_t>(n) < SongData.size() &&
      QString(SongData[static_cast<size_t>(n)].FileName).compare(file, Qt::CaseInsensitive) == 0) {
    const TSongData& e = SongData[static_cast<size_t>(n)];
    const QString songName = e.SongName;
    UnlistedSongNumber = LoadedSongNumberStr;
    UnlistedSongName = songName.trimmed().isEmpty() ? tvp::songlist::FileNamePart(e.FileName) : songName;
    UnlistedSongFile = file;
  } else if (file.isEmpty() || UnlistedSongFile.compare(file, Qt::CaseInsensitive) != 0) {
    // The song named after an earlier list load is gone.
    UnlistedSongNumber.clear();
    UnlistedSongName.clear();
    UnlistedSongFile.clear();
  }
}

// Counterpart of KeepLoadedSongLabel, for use after the load: the kept label is shown only if it
// belongs to the file loaded now, otherwise the given row is.
void TMainForm::ShowListLoadInfo(int ARow) {
  const QString file = PlayedFile(*this);
  if (file.isEmpty() || UnlistedSongFile.compare(file, Qt::CaseInsensitive) != 0) {
    ShowRowInfo(ARow);
    return;
  }
  L_SongNumber->setText(UnlistedSongNumber);
  L_SongName->setTextFormat(Qt::PlainText);
  L_SongName->setText(UnlistedSongName);
  L_SongNumber->SetFontColor(SIPFontColor | kOpaque);
  L_SongName->SetFontColor(SIPFontColor | kOpaque);
}

// Entries count from 1 and element 0 is unused, so size 500 needs 501 elements. Shrinking drops
// the entries past the new end; the grid keeps its old rows until ShowSongListRows.
void TMainForm::SetSongListSize(int size) {
  SongData.resize(static_cast<size_t>(size) + 1);
  MaxEntries = size;
  WriteIntToUserRegistry(QStringLiteral("MaxEntries"), MaxEntries);
}

// Sets only the flags and menu marks; the caller must rebuild the rows in number order.
void TMainForm::ResetSongListSortOrder() { SetSortViewMarks(TSortView::Number); }

// Marker 3 becomes position 300, named "F 3". A load calls this before it applies the file's own
// markers, so those missing there keep these values.
void TMainForm::SetDefaultMarkers() {
  for (int k = 1; k <= 24; ++k) {
    SongListF[k] = 100 * k;
    SongNameF[k] = QStringLiteral("F %1").arg(k);
  }
}

// Twelve buttons serve 24 markers: with the shift Tag at 1, button 1 shows marker 13 and button 12
// marker 24.
void TMainForm::ShowMarkerBank() {
  const int first = TS_Shift->Tag == 1 ? 13 : 1;
  for (int n = 1; n <= 12; ++n) FormatForBtnCaption(SongNameF[first + n - 1], TS_F[n]);
}

// SongNameStr also decides the green prefix in ShowRowInfo, so names shown after this are plain.
void TMainForm::ClearTypeAhead() {
  GenreStr.clear();
  InterpretStr.clear();
  SongNameStr.clear();
  SongNumberStr.clear();
  ShowKeyEntry(QString());
}
