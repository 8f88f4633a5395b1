// The sorted views of the song list: by number (every position), by alphabet,
// interpret, genre and file date (only positions that hold a song). A view
// rebuilds the grid only; every row names its entry in the number cell.
#include <QCollator>
#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <cstdint>
#include <numeric>

#include "app/TVP_Main.h"
#include "app/TVP_SmartCursor.h"
#include "songlist/TVP_Keyboard.h"
#include "songlist/TVP_SongListFile.h"

namespace {

struct TViewItems {
  const char* main;   // MMV_...
  const char* popup;  // PM_...
  const char* sort;   // PMSort_...
};

const TViewItems kViewItems[] = {
    {"MMV_SortByNumber", "PM_SortByNumber", "PMSort_Numeric"},
    {"MMV_SortByAlphabet", "PM_SortByAlphabet", "PMSort_Alphabet"},
    {"MMV_SortByInterpret", "PM_SortByInterpret", "PMSort_Interpret"},
    {"MMV_SortByGenre", "PM_SortByGenre", "PMSort_Genre"},
    {"MMV_SortByDate", "PM_SortByDate", "PMSort_Date"},
};

// The name part of an entry's key: the song name as stored, else the file
// name without its folder in lower case.
QString NamePart(const TSongData& e) {
  if (!e.SongName.isEmpty()) return e.SongName;
  if (e.FileName.isEmpty()) return QString();
  return tvp::songlist::FileNamePart(e.FileName).toLower();
}

// A text part padded to the common width; an empty text becomes a run of "z"
// so that it sorts after the filled ones.
QString Padded(const QString& text, int width, bool zForEmpty) {
  if (text.isEmpty() && zForEmpty) return QString(width, QLatin1Char('z'));
  return text.leftJustified(width, QLatin1Char(' '));
}

// The file's modification time in the MS-DOS date-time form; 0 when it cannot
// be read or lies outside 1980..2107.
int64_t DosFileTime(const QString& fileName) {
  const QFileInfo info(fileName);
  if (!info.exists()) return 0;
  const QDateTime t = info.lastModified();
  if (!t.isValid()) return 0;
  const QDate d = t.date();
  const QTime h = t.time();
  if (d.year() < 1980 || d.year() > 2107) return 0;
  const int64_t date = (d.year() - 1980) * 512 + d.month() * 32 + d.day();
  const int64_t time = h.hour() * 2048 + h.minute() * 32 + h.second() / 2;
  return (date << 16) | time;
}

}  // namespace

void TMainForm::SetSortViewMarks(TSortView View) {
  SortByNumber = View == TSortView::Number;
  SortByAlphabet = View == TSortView::Alphabet;
  SortByInterpret = View == TSortView::Interpret;
  SortByGenre = View == TSortView::Genre;
  SortByDate = View == TSortView::Date;
  for (int v = 0; v < 5; ++v) {
    const bool on = v == static_cast<int>(View);
    for (const char* name : {kViewItems[v].main, kViewItems[v].popup, kViewItems[v].sort})
      if (TMenuItem* item = MenuItem(QString::fromLatin1(name))) item->setChecked(on);
  }
}

std::vector<int> TMainForm::SortedViewEntries(TSortView View) {
  return SortedListEntries(SongData, MaxEntries, View, SortRemoveDoubles && View != TSortView::Date);
}

std::vector<int> TMainForm::SortedListEntries(const std::vector<TSongData>& List, int Count, TSortView View,
                                              bool RemoveDoubles) {
  const int count = std::min(Count, static_cast<int>(List.size()) - 1);
  const auto shown = [](const TSongData& e) { return !e.FileName.isEmpty() && e.FileName != QLatin1String("-"); };

  // Keys in entry order: a stable sort then keeps equal texts in number order.
  std::vector<int> entries;
  std::vector<QString> texts;
  if (View == TSortView::Date) {
    for (int n = 1; n <= count; ++n) {
      const TSongData& e = List[static_cast<size_t>(n)];
      if (!shown(e)) continue;
      const int64_t dos = DosFileTime(e.FileName);
      if (dos == 0 || dos > INT32_MAX) continue;
      entries.push_back(n);
      texts.push_back(QString::number(4000000000LL - dos));
    }
  } else {
    int nameWidth = 0, interpretWidth = 0, genreWidth = 0;
    for (int n = 1; n <= count; ++n) {
      const TSongData& e = List[static_cast<size_t>(n)];
      nameWidth = std::max(nameWidth, static_cast<int>(NamePart(e).size()));
      interpretWidth = std::max(interpretWidth, static_cast<int>(e.Interpret.size()));
      genreWidth = std::max(genreWidth, static_cast<int>(e.Genre.size()));
    }
    if (nameWidth == 0) nameWidth = 3;
    if (interpretWidth == 0) interpretWidth = 3;
    if (genreWidth == 0) genreWidth = 3;
    const QChar blank(QLatin1Char(' '));
    for (int n = 1; n <= count; ++n) {
      const TSongData& e = List[static_cast<size_t>(n)];
      if (!shown(e)) continue;
      const QString name = Padded(NamePart(e), nameWidth, false);
      const QString interpret = Padded(e.Interpret, interpretWidth, true);
      const QString genre = Padded(e.Genre, genreWidth, true);
      entries.push_back(n);
      switch (View) {
        case TSortView::Interpret: texts.push_back(interpret + blank + name + blank + genre); break;
        case TSortView::Genre: texts.push_back(genre + blank + name + blank + interpret); break;
        default: texts.push_back(name + blank + interpret + blank + genre); break;
      }
    }
  }

  // The user's locale-aware order without regard to case, compared through
  // sort keys that are built once per entry.
  // The C locale collates by code points and ignores the case setting, so
  // there the texts are case-folded first.
  const QLocale locale = QLocale::system();
  QCollator collator(locale);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  const bool foldCase = locale.language() == QLocale::C;
  std::vector<QCollatorSortKey> keys;
  keys.reserve(texts.size());
  for (const QString& t : texts) keys.push_back(collator.sortKey(foldCase ? t.toCaseFolded() : t));
  std::vector<size_t> order(entries.size());
  std::iota(order.begin(), order.end(), size_t(0));
  std::stable_sort(order.begin(), order.end(), [&keys](size_t a, size_t b) { return keys[a].compare(keys[b]) < 0; });

  // Repeated entries (same text exactly, case included): the last of a run stays.
  const bool removeDoubles = RemoveDoubles;
  std::vector<int> result;
  result.reserve(order.size());
  for (size_t k = 0; k < order.size(); ++k) {
    if (removeDoubles && k + 1 < order.size() && texts[order[k]] == texts[order[k + 1]]) continue;
    result.push_back(entries[order[k]]);
  }
  return result;
}

int TMainForm::FillSortedRows(const std::vector<int>& Entries, int Remembered) {
  tvp::ui::TGridModel* m = SongList->Model();
  // The loaded entry, when its number text is one of this list's.
  bool ok = false;
  int loaded = LoadedSongNumberStr.toInt(&ok);
  if (!ok || LoadedSongNumberStr.size() != EntryNumberWidth(MaxEntries)) loaded = -1;
  int target = 1;
  m->BeginUpdate();
  SongList->SetRowCount(static_cast<int>(Entries.size()) + 1);
  for (size_t k = 0; k < Entries.size(); ++k) {
    const int row = static_cast<int>(k) + 1;
    const int entry = Entries[k];
    ShowSongListRow(row, entry);
    if (entry == Remembered) target = row;
    if (entry == loaded) {
      m->SetCell(0, row, LoadedSongNumberStr + QLatin1Char('*'));
      LoadedSongListRow = row;
    }
  }
  m->EndUpdate();
  // A model reset forgets the row heights; row 0 is the thin header row.
  SongList->SetRowHeight(0, 2);
  return target;
}

void TMainForm::FinishSortView(int TargetRow) {
  GenreStr.clear();
  InterpretStr.clear();
  SongNameStr.clear();
  SongNumberStr.clear();
  if (JumpAfterSort)
    SongList->SelectRow(1);
  else
    BringSongListRowIntoView(TargetRow);
  WideModeStep();
  SongList->setFocus();
}

void TMainForm::ShowSortedView(TSortView View) {
  if (!SourceSongList->isHidden()) return;
  const bool current = (View == TSortView::Alphabet && SortByAlphabet) ||
                       (View == TSortView::Interpret && SortByInterpret) ||
                       (View == TSortView::Genre && SortByGenre) || (View == TSortView::Date && SortByDate);
  if (current) {
    SongList->setFocus();
    return;
  }
  const auto busy = TSmartCursor::HourGlass();
  if (FKeysDown) ResetFKeysDown();
  // The selected entry, from its number cell (without the loaded mark).
  const int remembered = SongListRowEntry(SongList->Row());
  const int target = FillSortedRows(SortedViewEntries(View), remembered);
  SetSortViewMarks(View);
  if (KeyboardForm && KeyboardForm->isVisible()) {
    if (View == TSortView::Date)
      KeyboardForm->hide();
    else
      KeyboardForm->ShowSortedBy(View);
  }
  FinishSortView(target);
}

void TMainForm::PMSort_NumericClick() {
  if (SortByNumber) {
    SongList->setFocus();
    return;
  }
  const auto busy = TSmartCursor::HourGlass();
  if (KeyboardForm) KeyboardForm->hide();
  const int remembered = SongListRowEntry(SongList->Row());
  std::vector<int> all(static_cast<size_t>(std::max(MaxEntries, 0)));
  std::iota(all.begin(), all.end(), 1);
  FillSortedRows(all, remembered);
  SetSortViewMarks(TSortView::Number);
  FinishSortView(remembered >= 1 && remembered <= MaxEntries ? remembered : 1);
}

void TMainForm::ConnectSortCommands() {
  using THandler = void (TMainForm::*)();
  const THandler handlers[] = {&TMainForm::PMSort_NumericClick, &TMainForm::PMSort_AlphabetClick,
                               &TMainForm::PMSort_InterpretClick, &TMainForm::PMSort_GenreClick,
                               &TMainForm::PMSort_DateClick};
  for (int v = 0; v < 5; ++v) {
    for (const char* name : {kViewItems[v].main, kViewItems[v].popup, kViewItems[v].sort}) {
      TMenuItem* item = MenuItem(QString::fromLatin1(name));
      if (!item) continue;
      // A checkable item toggles its own mark on a click; the handler sets the
      // marks of the view that really shows.
      QObject::connect(item, &QAction::triggered, this, [this, h = handlers[v]] {
        (this->*h)();
        SetSortViewMarks(SortByNumber ? TSortView::Number
                         : SortByAlphabet ? TSortView::Alphabet
                         : SortByInterpret ? TSortView::Interpret
                         : SortByGenre ? TSortView::Genre
                                       : TSortView::Date);
      });
    }
  }
  QObject::connect(TS_Keyboard, &QPushButton::clicked, this, [this] { TS_KeyboardClick(); });
}
