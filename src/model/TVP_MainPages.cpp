// Picture and text entries and their pages: loading a picture (".png", ".jpg")
// or a text (".txt") entry into the picture view or the lyrics viewer, and
// turning picture pages (numbered files "_1".."_9" or "_01".."_99") and text
// pages (one viewer page of lines at a time).
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <algorithm>
#include <optional>

#include "app/TVP_Main.h"
#include "editor/TVP_EntryStrings.h"
#include "model/TVP_SideFiles.h"
#include "platform/text/TextFile.h"
#include "platform/ui/Messages.h"
#include "songlist/TVP_SongData.h"

namespace {

// A picture file name split into its page number: Stem + "_" + number + Ext.
struct TPageName {
  QString Stem;     // the name up to the last "_"
  int Number = 0;   // the page number, 1 for the first page
  int Digits = 0;   // 1: pages "_1".."_9", 2: pages "_01".."_99"
  QString Ext;      // ".png" or ".jpg", lower case
  int LastPage() const { return Digits == 1 ? 9 : 99; }
};

// The page number of a picture name: the text after its last "_" once the
// extension is removed, of one or two digits. None for other names.
std::optional<TPageName> PageNameOf(const QString& fileName) {
  if (fileName.size() < 4) return std::nullopt;
  TPageName page;
  page.Ext = fileName.right(4).toLower();
  if (page.Ext != QLatin1String(".png") && page.Ext != QLatin1String(".jpg")) return std::nullopt;
  const QString stem = fileName.left(fileName.size() - 4);
  const qsizetype underscore = stem.lastIndexOf(QLatin1Char('_'));
  if (underscore < 0) return std::nullopt;
  const QString number = stem.mid(underscore + 1);
  if (number.isEmpty() || number.size() > 2) return std::nullopt;
  for (const QChar c : number)
    if (c < u'0' || c > u'9') return std::nullopt;
  page.Stem = stem.left(underscore);
  page.Number = number.toInt();
  page.Digits = static_cast<int>(number.size());
  return page;
}

// The file name of page `number` (from 1) of the set that `page` belongs to.
QString PageFileName(const TPageName& page, int number) {
  return page.Stem + QLatin1Char('_') + QStringLiteral("%1").arg(number, page.Digits, 10, QLatin1Char('0')) +
         page.Ext;
}

// Pictures are read whole into memory; no page of a set is anywhere near this.
constexpr qint64 kMaxPictureBytes = 128 * 1024 * 1024;

// Keeps the picture of the view and fits it into the view whenever the view's
// size changes, keeping its aspect ratio.
class TPictureFit final : public QObject {
 public:
  explicit TPictureFit(QLabel* view) : QObject(view), view_(view) {
    setObjectName(QStringLiteral("PictureFit"));
    view->installEventFilter(this);
  }
  static TPictureFit& Of(QLabel* view) {
    auto* fit = view->findChild<QObject*>(QStringLiteral("PictureFit"), Qt::FindDirectChildrenOnly);
    return fit ? *static_cast<TPictureFit*>(fit) : *new TPictureFit(view);
  }
  void Show(const QPixmap& picture) {
    picture_ = picture;
    Apply();
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == view_ && event->type() == QEvent::Resize) Apply();
    return false;
  }

 private:
  void Apply() {
    if (picture_.isNull()) {
      view_->clear();
      return;
    }
    const QSize size = view_->size();
    view_->setPixmap(size.isEmpty() ? picture_
                                    : picture_.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  }
  QLabel* view_;
  QPixmap picture_;
};

// A picture file into a pixmap; null when it cannot be read or decoded. Read
// through a size-checked file so that a pipe or device under a picture's name
// cannot block the window.
QPixmap ReadPicture(const QString& fileName) {
  QPixmap picture;
  const QString path = tvp::FindSideFile(fileName);
  if (path.isEmpty()) return picture;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.isSequential() || file.size() > kMaxPictureBytes) return picture;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return picture;
  picture.loadFromData(bytes);
  return picture;
}

// The existing file of page `number` of a set, or empty.
QString ExistingPage(const TPageName& page, int number) { return tvp::FindSideFile(PageFileName(page, number)); }

bool ValidEntry(const TMainForm& form, int SongNumber) {
  return SongNumber >= 0 && static_cast<size_t>(SongNumber) < form.SongData.size();
}

void ReportUnreadable(const TMainForm& form, const QString& fileName) {
  const QString text = form.GermanLanguage
                           ? QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden!").arg(fileName)
                           : QStringLiteral("The file \"%1\" cannot be read!").arg(fileName);
  tvp::ui::MessageDlg(text, tvp::ui::TMsgDlgType::mtError, tvp::ui::mbOK, tvp::ui::mbOK);
}

// LoadPNG and LoadJPG.
void LoadPictureEntry(TMainForm& form, int SongNumber) {
  if (!ValidEntry(form, SongNumber)) return;
  form.ImageFileName = form.SongData[static_cast<size_t>(SongNumber)].FileName;
  form.LastEditedPosition.clear();
  form.LyricsViewer->hide();
  form.ImageViewer->show();
  if (!form.ShowPictureFile(form.ImageFileName)) {
    // Nothing is shown: no picture, no pages to turn.
    form.ImageLoaded = false;
    form.ImageScroller = false;
    form.SetPageButtonsColor(false);
    form.ShowPageEntryName(SongNumber);
    ReportUnreadable(form, form.ImageFileName);
    return;
  }
  form.ImageLoaded = true;
  form.ImageScrollElm = 0;
  form.ScrollDisplay = true;
  form.TextFileLoaded = false;
  form.TXTLoaded = false;
  form.TXTScroller = false;
  // Page 1 of a set whose page 2 exists: the pages are turned by hand.
  const std::optional<TPageName> page = PageNameOf(form.ImageFileName);
  form.ImageScroller = page && page->Number == 1 && !ExistingPage(*page, 2).isEmpty();
  form.SetPageButtonsColor(form.ImageScroller);
  form.ShowPageEntryName(SongNumber);
}

// The page name of the shown picture when its pages may be turned.
std::optional<TPageName> TurnablePage(const TMainForm& form) {
  if (!form.ImageScroller && form.ImageScrollElm <= 0) return std::nullopt;
  return PageNameOf(form.ImageFileName);
}

// Shows page `number` (from 1) of the set as page index number - 1. A page
// that cannot be decoded still becomes the current one, so the following pages
// keep their turn; the view is then empty.
void ShowPage(TMainForm& form, const QString& file, int number) {
  form.ImageFileName = file;
  form.ShowPictureFile(file);
  form.CurrentImgScrollPage = number - 1;
}

}  // namespace

bool TMainForm::ShowPictureFile(const QString& FileName) {
  const QPixmap picture = ReadPicture(FileName);
  TPictureFit::Of(ImageViewer).Show(picture);
  ImageViewer->raise();
  return !picture.isNull();
}

void TMainForm::ShowPageEntryName(int SongNumber) {
  if (!ValidEntry(*this, SongNumber)) return;
  const TSongData& entry = SongData[static_cast<size_t>(SongNumber)];
  const QString name = entry.SongName;
  L_SongName->setText(EntryNumberText(SongNumber, MaxEntries) + QLatin1Char(' ') +
                      (name.isEmpty() ? QFileInfo(QString(entry.FileName)).fileName() : name));
  L_SongName->SetFontColor(tvp::ui::claWhite);
}

void TMainForm::SetPageButtonsColor(bool TurnedByHand) {
  const tvp::ui::TAlphaColor color = TurnedByHand ? tvp::ui::claRed : tvp::ui::claWhite;
  TS_PageDown->SetFontColor(color);
  TS_PageUp->SetFontColor(color);
}

void TMainForm::LoadPNG(int SongNumber) { LoadPictureEntry(*this, SongNumber); }
void TMainForm::LoadJPG(int SongNumber) { LoadPictureEntry(*this, SongNumber); }

void TMainForm::LoadTXT(int SongNumber) {
  if (!ValidEntry(*this, SongNumber)) return;
  const TSongData& entry = SongData[static_cast<size_t>(SongNumber)];
  Transpose_Tag = tvp::ReadTranspose(entry.Transpose);
  Transpose_Org = Transpose_Tag;
  Tempo_Tag = 0;
  L_Tempo->setText(QStringLiteral("-"));
  TS_TempoNull->setText(QStringLiteral("-"));
  L_Transpose->setText(QString::number(Transpose_Tag));
  TS_BassNDrums->Tag = 0;

  ImageLoaded = false;
  ImageScroller = false;
  ImageScrollElm = 0;
  ImageViewer->hide();
  LyricsViewer->show();
  // A text entry has no timed pages and starts at its first page.
  TXTScrollElm = 0;
  CurrentTXTScrollPage = 0;

  TXTFileName = entry.FileName;
  QStringList lines;
  if (tvp::ReadSideFileLines(tvp::FindSideFile(TXTFileName), lines) != tvp::TSideFileRead::Read) {
    // Nothing of an earlier text stays on show under this entry.
    LyricsViewer->ClearLines();
    HyphenArrayElements = 0;
    BackupTextArray.clear();
    BackupTextArrayElm = 0;
    TextFileLoaded = false;
    TXTLoaded = false;
    TXTScroller = false;
    ScrollDisplay = false;
    SetPageButtonsColor(false);
    ShowPageEntryName(SongNumber);
    ReportUnreadable(*this, TXTFileName);
    return;
  }
  const QString text = tvp::TrimRightControls(lines.join(QLatin1Char('\n')));
  lines = text.isEmpty() ? QStringList() : tvp::text::SplitLines(text);
  LyricsViewer->SetLines(lines);

  const int count = static_cast<int>(lines.size());
  HyphenArrayElements = count;
  BackupTextArrayElm = count;
  BackupTextArray.assign(static_cast<size_t>(count) + 1, THyphens{});
  for (int i = 0; i < count; ++i) BackupTextArray[static_cast<size_t>(i)].Text = lines[i];

  ScrollDisplay = true;
  TextFileLoaded = true;
  TXTLoaded = false;
  CheckLyricsForFlatSharp();

  // Room of one page after the text, so that its last page can be turned to the top.
  QStringList shown = lines;
  for (int i = LyricsViewer->LinesPerPage(); i > 0; --i) shown.append(QString());
  LyricsViewer->SetLines(shown);

  QString transposeCaption = QString::number(Transpose_Tag);
  if (LyricsFlatSharpFlag == 1) transposeCaption += QStringLiteral(" / b");
  if (LyricsFlatSharpFlag == 2) transposeCaption += QStringLiteral(" / #");
  TS_TransposeNull->setText(transposeCaption);

  if (count > 4 && Transpose_Tag != 0) {
    const auto transpose = [this](QString& line) {
      if (UseGermanChords)
        HyphenTransposeDE(line, static_cast<int16_t>(Transpose_Tag));
      else
        HyphenTranspose(line, static_cast<int16_t>(Transpose_Tag));
    };
    bool changed = false;
    QStringList transposed;
    for (int i = 0; i < count; ++i) {
      QString line = BackupTextArray[static_cast<size_t>(i)].Text;
      if (IsExtChordLine(line) >= 1) {
        transpose(line);
        changed = true;
      } else if (const qsizetype space = line.indexOf(QLatin1Char(' ')); space >= 3) {
        // A label before the chords ("Intro: C G") keeps its place.
        QString rest = line.mid(space + 1);
        if (IsExtChordLine(rest) >= 1) {
          transpose(rest);
          line = line.left(space) + QLatin1Char(' ') + rest;
          changed = true;
        }
      }
      transposed.append(line);
    }
    if (changed) LyricsViewer->SetLines(transposed);
  }

  TXTScroller = LyricsViewer->LineCount() > LyricsViewer->LinesPerPage();
  SetPageButtonsColor(TXTScroller);
  ShowPageEntryName(SongNumber);
}

void TMainForm::ImageScrollTimerTimer() {
  ImageScrollTimer->SetEnabled(false);
  const std::optional<TPageName> page = TurnablePage(*this);
  if (!page || page->Number < 1 || page->Number >= page->LastPage()) return;
  const QString next = ExistingPage(*page, page->Number + 1);
  if (next.isEmpty()) return;
  ShowPage(*this, next, page->Number + 1);
}

void TMainForm::TXTScrollTimerTimer() {
  TXTScrollTimer->SetEnabled(false);
  const int count = LyricsViewer->LineCount();
  const int top = LyricsViewer->FirstVisibleLine();
  if (count <= LyricsViewer->LinesPerPage() || top + NumberOfDisplayedLines >= count) return;
  LyricsViewer->SetFirstVisibleLine(top + NumberOfDisplayedLines);
  ++CurrentTXTScrollPage;
}

void TMainForm::ShowImgScrollPage(int NewScrollPage) {
  const std::optional<TPageName> page = TurnablePage(*this);
  if (!page || page->Number < 1) return;
  const int number = NewScrollPage + 1;
  if (NewScrollPage < 0 || number > page->LastPage()) return;
  const QString target = ExistingPage(*page, number);
  if (target.isEmpty() || target.compare(ImageFileName, Qt::CaseInsensitive) == 0) return;
  ShowPage(*this, target, number);
}

void TMainForm::ShowTXTScrollPage(int NewScrollPage) {
  if (LyricsViewer->LineCount() <= LyricsViewer->LinesPerPage()) return;
  // A page index below the first page is the first page.
  const int index = std::max(0, NewScrollPage);
  const qint64 top = qint64(index) * std::max(0, NumberOfDisplayedLines);
  LyricsViewer->SetFirstVisibleLine(0);
  LyricsViewer->SetFirstVisibleLine(static_cast<int>(std::min<qint64>(top, LyricsViewer->LineCount())));
  CurrentTXTScrollPage = index;
}
