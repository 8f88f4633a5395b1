// Printing: the song list in four layouts and the loaded song's lyrics. Each
// command composes its text in the hidden memo MemoToPrint, writes a text copy
// of it beside the song list and prints the memo.
#include "songlist/TVP_Print.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextCursor>
#include <algorithm>

#include "app/TVP_Main.h"
#include "platform/ui/Messages.h"
#include "platform/text/TextFile.h"
#include "songlist/TVP_SongListFile.h"

namespace tvp::songlist {

// Turns song-list rows or lyrics into pages on a printer. A menu handler fills the memo,
// WritePrintCopy saves its lines, and PrintMemo wraps, places and draws them. WrapPrintLine and
// PlacePrintLines keep no state and take all measures as arguments, while PrintUsableWidth and
// PrintTextWidth carry the page's measures into PrintMemo_WrapLine. ConnectPrintCommands has to
// run before any command, because it creates the memo that the handlers fill without a check.
QStringList WrapPrintLine(const QString& line, int usableWidth, const std::function<int(const QString&)>& width) {
  if (line.isEmpty()) return {QString()};
  QStringList out;
  QString rest = line;
  while (!rest.isEmpty()) {
    // p: the length of the shortest prefix wider than the usable width (the
    // widths of longer prefixes never shrink), 0 when the whole rest fits.
    int lo = 1, hi = static_cast<int>(rest.size()), p = 0;
    // A probe that is too wide becomes p and the search goes on to its left. With a usable width
    // of 10 and one unit per character, "hello world foo" gives p = 11.
    while (lo <= hi) {
      const int mid = lo + (hi - lo) / 2;
      if (width(rest.left(mid)) > usableWidth) {
        p = mid;
        hi = mid - 1;
      } else {
        lo = mid + 1;
      }
    }
    if (p == 0) {
      out << rest;
      break;
    }
    int blank = 0;  // 1-based position of the last blank at or before p
    // Starting at p itself lets a blank just past the width end the line, so the text before it
    // stays whole. In "hello world foo" the blank found is 6: "hello" goes out and "world foo"
    // remains.
    for (int i = p; i >= 1; --i) {
      if (rest.at(i - 1) == QLatin1Char(' ')) {
        blank = i;
        break;
      }
    }
    if (blank > 0) {
      out << rest.left(blank - 1);
      rest = rest.mid(blank);
    } else {
      // p is 1 when even the first character is too wide; taking it anyway shortens rest, without
      // which the loop would not end.
      const int take = std::max(1, p - 1);
      out << rest.left(take);
      rest = rest.mid(take);
    }
  }
  return out;
}

// y is the height counted for the page-break test, top the position handed out, which begins one
// line height below the margin. With pageHeight 1000 and lineHeight 100 the first page gets tops
// 300, 400 and 500; for the fourth line y is 400, 600 <= 600 holds, and it opens page 1 at 300.
std::vector<TPrintLinePlace> PlacePrintLines(int lineCount, int lineHeight, int pageHeight) {
  std::vector<TPrintLinePlace> places;
  // A negative count would turn into a huge size_t.
  places.reserve(static_cast<size_t>(std::max(0, lineCount)));
  const int bottom = pageHeight - kPrintMargin;
  int top = kPrintMargin;
  int y = 0;
  int page = 0;
  bool pageUsed = false;
  for (int i = 0; i < lineCount; ++i) {
    y += lineHeight;
    // A page that holds no line yet takes the line anyway, so that a page too
    // small for the margins never yields empty pages.
    if (bottom - kPrintMargin <= y + 2 * lineHeight && pageUsed) {
      // The line that opens the page is not counted in y, so later pages take one line more than
      // the first: tops 300 to 600 in the example above.
      y = 0;
      top = kPrintMargin;
      ++page;
    }
    top += lineHeight;
    places.push_back({page, top});
    pageUsed = true;
  }
  return places;
}

}  // namespace tvp::songlist

namespace {

// Sorts lines as text without regard to case, in the user's locale.
void SortLinesAsText(QStringList& lines) {
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // The stable sort keeps lines that compare equal in the order of their rows.
  std::stable_sort(lines.begin(), lines.end(),
                   [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
}

const QString kTab = QStringLiteral("\t");

}  // namespace

// The result refers to a member that the next call overwrites, so the caller has to copy the lines
// first, as PrintMemo does.
const QStringList& TMainForm::PrintMemo_WrapLine(const QString& Line) {
  PrintWrapLines.clear();
  // Without a measuring function a width is a number of characters, and PrintUsableWidth is then
  // read in characters too.
  const auto width = PrintTextWidth ? PrintTextWidth : [](const QString& s) { return static_cast<int>(s.size()); };
  PrintWrapLines = tvp::songlist::WrapPrintLine(Line, PrintUsableWidth, width);
  return PrintWrapLines;
}

// A cancelled dialog or a failed start ends the printing only; the text copy was written by the
// caller before this call.
void TMainForm::PrintMemo() {
  if (!MemoToPrint) return;
  QPrinter printer(QPrinter::HighResolution);
  bool confirmed = false;
  if (ExecPrintDialog) {
    confirmed = ExecPrintDialog(printer);
  } else {
    QPrintDialog dialog(&printer, this);
    confirmed = dialog.exec() == QDialog::Accepted;
  }
  if (!confirmed) return;

  QPainter painter;
  if (!painter.begin(&printer)) {
    tvp::ui::ShowMessage(GermanLanguage ? QStringLiteral("Der Druck konnte nicht gestartet werden!")
                                        : QStringLiteral("Printing could not be started!"));
    return;
  }
  painter.setFont(QFont(QStringLiteral("Sans Serif"), 10));
  painter.setOpacity(1.0);
  // Read after begin and setFont, so that the measures belong to the printer and the font that is
  // drawn with.
  const QFontMetrics metrics = painter.fontMetrics();
  const int pageWidth = printer.width();
  const int pageHeight = printer.height();
  const int lineHeight = std::max(1, metrics.boundingRect(QStringLiteral("Test")).height());

  // Both members are put back after wrapping, because the measure set below refers to the local
  // metrics, which end with this method.
  const int savedWidth = PrintUsableWidth;
  const auto savedMeasure = PrintTextWidth;
  // The extra 100 units keep wrapped lines narrower than the drawing rectangle, so that drawText
  // does not wrap them again: a page 4800 wide gives 4300, while the rectangle runs from 200 to
  // 4600.
  PrintUsableWidth = pageWidth - 2 * tvp::songlist::kPrintMargin - 100;
  PrintTextWidth = [&metrics](const QString& s) { return metrics.horizontalAdvance(s); };
  QStringList printerLines;
  for (const QString& line : MemoToPrint->Lines()) printerLines << PrintMemo_WrapLine(line);
  PrintUsableWidth = savedWidth;
  PrintTextWidth = savedMeasure;

  const auto places = tvp::songlist::PlacePrintLines(static_cast<int>(printerLines.size()), lineHeight, pageHeight);
  int page = 0;
  const int right = pageWidth - tvp::songlist::kPrintMargin;
  const int bottom = pageHeight - tvp::songlist::kPrintMargin;
  for (size_t i = 0; i < places.size(); ++i) {
    // begin has already opened page 0. PlacePrintLines puts a line on each page it opens, so one
    // newPage per change is enough.
    if (places[i].Page != page) {
      printer.newPage();
      page = places[i].Page;
    }
    // On a page too small for the margins Top can lie below bottom; the maximum keeps the
    // rectangle from turning upside down.
    const QRect rect(QPoint(tvp::songlist::kPrintMargin, places[i].Top), QPoint(right, std::max(bottom, places[i].Top)));
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, printerLines.at(static_cast<qsizetype>(i)));
  }
  painter.end();
}

// The copy goes to the loaded list's folder, else to DataPath, else to the home folder. A failed
// write is reported but does not keep the caller from printing.
void TMainForm::WritePrintCopy(const QString& GermanName, const QString& EnglishName) {
  QString folder = LoadedSongListFileName.isEmpty() ? DataPath : QFileInfo(LoadedSongListFileName).absolutePath();
  if (folder.isEmpty()) folder = QDir::homePath();
  const QString path = QDir(folder).filePath(GermanLanguage ? GermanName : EnglishName);
  const QStringList lines = MemoToPrint->Lines();
  // One character outside Windows-1252 switches the whole file to UTF-8 with a byte order mark.
  const bool fits = std::all_of(lines.begin(), lines.end(), [](const QString& l) { return tvp::text::FitsWindows1252(l); });
  QString reason;
  if (!tvp::text::WriteTextLines(path, lines,
                                 fits ? tvp::text::TTextEncoding::Windows1252 : tvp::text::TTextEncoding::Utf8Bom,
                                 &reason))
    tvp::ui::ShowMessage((GermanLanguage ? QStringLiteral("Fehler beim Schreiben von \"%1\"!\r%2")
                                         : QStringLiteral("Error writing \"%1\"!\r%2"))
                             .arg(path, reason));
}

QStringList TMainForm::ComposePrintList(TPrintLayout Layout, bool* FromEntry) {
  *FromEntry = false;
  int first = 0, last = 0;
  SongList->Selection(first, last);
  // A selection of a single row counts as none, and the whole list is printed.
  if (first == last) {
    first = 1;
    last = SongList->RowCount() - 1;
  }
  first = std::max(first, 1);
  last = std::min(last, SongList->RowCount() - 1);

  const int width = EntryNumberWidth(MaxEntries);
  // Alpha is sorted by name even while the grid is in number order.
  const bool numericView = SortByNumber && Layout != TPrintLayout::Alpha;
  QStringList lines;
  for (int row = first; row <= last; ++row) {
    const int entry = SongListRowEntry(row);
    if (entry <= 0 || entry > MaxEntries || entry >= static_cast<int>(SongData.size())) continue;
    const TSongData& e = SongData[static_cast<size_t>(entry)];
    const QString fileName = e.FileName;
    if (fileName.isEmpty()) continue;
    // The number is taken from the grid cell, cut to the list's digits: 3 characters for 500
    // entries.
    const QString number = SongList->Cells(0, row).left(width);
    const QString songName = e.SongName;
    const QString name = songName.isEmpty() ? tvp::songlist::FileNamePart(fileName) : songName;
    const bool placeholder = fileName == QLatin1String("-");
    if (placeholder) {
      // Headings make sense only in number order; sorting would part them from the songs below
      // them.
      if (!numericView) continue;
      // A heading: an empty line, then its name.
      lines << QString() << (Layout == TPrintLayout::NumberNameInterpret ? number : QString()) + kTab + songName;
      *FromEntry = true;
      continue;
    }
    switch (Layout) {
      case TPrintLayout::Alpha:
        // The name stands first so that it becomes the sort key; the columns are swapped after the
        // sort.
        lines << name + kTab + number;
        break;
      case TPrintLayout::Number:
        lines << number + kTab + name;
        break;
      case TPrintLayout::NameInterpret:
        lines << name + kTab + QString(e.Interpret);
        break;
      case TPrintLayout::NumberNameInterpret:
        lines << number + kTab + name + kTab + QString(e.Interpret);
        break;
    }
    *FromEntry = true;
  }
  // Whole lines are compared, so layouts that begin with the number come out by number and
  // NameInterpret by name.
  if (!numericView) SortLinesAsText(lines);
  if (Layout == TPrintLayout::Alpha) {
    for (QString& line : lines) {
      // "Abba", tab, "012" becomes "012", tab, "Abba". Cutting at the last tab leaves a tab inside
      // the name alone.
      const qsizetype tab = line.lastIndexOf(kTab);
      line = line.mid(tab + 1) + kTab + line.left(tab);
    }
  }
  return lines;
}

void TMainForm::PrintSongList(TPrintLayout Layout) {
  HideControlsBlocker = true;
  bool fromEntry = false;
  const QStringList lines = ComposePrintList(Layout, &fromEntry);
  MemoToPrint->SetLines(lines);
  // Without a line from an entry neither the file is written nor the dialog shown.
  if (fromEntry) {
    MemoToPrint->moveCursor(QTextCursor::Start);
    WritePrintCopy(QStringLiteral("SongListeZumDrucken.txt"), QStringLiteral("SongListForPrinting.txt"));
    PrintMemo();
  }
  HideControlsBlocker = false;
  SongList->setFocus();
}

void TMainForm::MMF_PrintRangeAlphaClick() { PrintSongList(TPrintLayout::Alpha); }
void TMainForm::MMF_PrintRangeNumberClick() { PrintSongList(TPrintLayout::Number); }
void TMainForm::MMF_PrintRangeNumberSIClick() { PrintSongList(TPrintLayout::NameInterpret); }
void TMainForm::MMF_PrintRangeNumberNSIClick() { PrintSongList(TPrintLayout::NumberNameInterpret); }

void TMainForm::MMF_PrintLoadedLyricsClick() {
  HideControlsBlocker = true;
  const int number = LoadedEntryNumber();
  // Number 0 alone does not mean that nothing is loaded: the song may still be there after its
  // entry left the list.
  if (number == 0 && !LoadedEntryLeftList()) {
    tvp::ui::ShowMessage(GermanLanguage ? QStringLiteral("Bitte zuerst einen Song laden!")
                                        : QStringLiteral("First load a song!"));
  } else if (HyphenArrayElements <= 0) {
    tvp::ui::ShowMessage(GermanLanguage ? QStringLiteral("Keine eingebettete Lyrics gefunden!")
                                        : QStringLiteral("No embedded lyrics found!"));
  } else {
    QString title;
    if (number > 0) {
      const TSongData& e = SongData[static_cast<size_t>(number)];
      title = e.SongName;
      if (title.isEmpty()) title = tvp::songlist::FileNamePart(e.FileName);
    } else {
      // A song whose entry left the list is named by its file.
      title = tvp::songlist::FileNamePart(MidiFileLoaded ? MidiFileName : MP3FileLoaded ? MP3FileName : TXTFileName);
    }
    QStringList lines{title, QString()};
    lines << LyricsViewer->Lines();
    MemoToPrint->SetLines(lines);
    MemoToPrint->moveCursor(QTextCursor::Start);
    WritePrintCopy(QStringLiteral("TextZumDrucken.txt"), QStringLiteral("TextForPrinting.txt"));
    PrintMemo();
  }
  HideControlsBlocker = false;
  SongList->setFocus();
}

// The table ties each menu item's name to its handler.
void TMainForm::ConnectPrintCommands() {
  MemoToPrint = new TMemo(this, QStringLiteral("MemoToPrint"));
  MemoToPrint->hide();
  const struct {
    const char* name;
    void (TMainForm::*handler)();
  } items[] = {{"MMF_PrintRangeAlpha", &TMainForm::MMF_PrintRangeAlphaClick},
               {"MMF_PrintRangeNumber", &TMainForm::MMF_PrintRangeNumberClick},
               {"MMF_PrintRangeNumberSI", &TMainForm::MMF_PrintRangeNumberSIClick},
               {"MMF_PrintRangeNumberNSI", &TMainForm::MMF_PrintRangeNumberNSIClick},
               {"MMF_PrintLoadedLyrics", &TMainForm::MMF_PrintLoadedLyricsClick}};
  // The handler is copied into the lambda, since the table is gone when this method returns.
  for (const auto& item : items)
    QObject::connect(MenuItem(QString::fromLatin1(item.name)), &QAction::triggered, this,
                     [this, h = item.handler] { (this->*h)(); });
}
