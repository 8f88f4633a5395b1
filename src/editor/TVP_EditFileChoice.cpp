// The song-entry editor's file button: choosing the entry's file, a placeholder,
// or several files that are inserted into the song list one after the other.
#include <QDesktopServices>
#include <QFileInfo>
#include <QMouseEvent>
#include <QUrl>

#include "app/TVP_Main.h"
#include "app/TVP_SmartCursor.h"
#include "editor/TVP_Edit.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Messages.h"
#include "songlist/TVP_ListFileNames.h"

namespace {

// Turns a press on the file button into a choice of files and acts on their number and kind. An
// event filter passes the press to Btn_GetFileMouseDown, which opens the file's folder, makes a
// placeholder, loads one file into the dialog or hands several to InsertFiles. InsertFiles runs
// each file through LoadBatchEntry, which fills the dialog EditForm points to, and then through
// this dialog's Btn_OKClick, so both must be the same object. Paths the song list cannot hold are
// sorted out before any loading.
constexpr int kListedFiles = 30;  // names the insert question lists

QString Quoted(const QString& s) { return u'"' + s + u'"'; }

// Only the part after the last dot counts, in either case: "Song.MID" passes, "a.mp3.txt" does
// not. A file chosen alone is not tested here.
bool SupportedForInsert(const QString& file) {
  const QString ext = QFileInfo(file).suffix().toLower();
  return ext == QLatin1String("mid") || ext == QLatin1String("mp3") || ext == QLatin1String("wav");
}

// The file button acts on the press of any mouse button, with the modifier
// keys held at that moment.
class TFileButtonPress : public QObject {
 public:
  explicit TFileButtonPress(TEditForm* form) : QObject(form), form_(form) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The second press of a double click opens no second dialog.
    if (event->type() == QEvent::MouseButtonDblClick) return true;
    if (event->type() != QEvent::MouseButtonPress) return QObject::eventFilter(watched, event);
    const auto* press = static_cast<QMouseEvent*>(event);
    try {
      form_->Btn_GetFileMouseDown(press->button(), press->modifiers());
    } catch (const std::exception& err) {
      tvp::ui::ShowMessage(QString::fromStdString(err.what()));
    }
    // Returning true ends the event here, so the button neither goes down nor sends clicked for
    // it.
    return true;
  }

 private:
  TEditForm* form_;
};

}  // namespace

// installEventFilter takes no ownership; the filter is freed with the dialog, its parent.
void TEditForm::WireFileButton() { Btn_GetFile->installEventFilter(new TFileButtonPress(this)); }

bool TEditForm::OpenDialogCanClose(const QStringList& files) {
  if (files.isEmpty()) return true;
  const QString& first = files.front();
  // A path ending in "/-" passes although no such file need exist, because that name asks for a
  // placeholder. Only the first file is tested.
  if (QFileInfo(first).fileName() == QLatin1String("-") || QFileInfo::exists(first)) return true;
  tvp::ui::ShowMessage(Msg("Datei nicht gefunden!", "File not found!"));
  return false;
}

void TEditForm::Btn_GetFileMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift) {
  const QString current = E_FileName->text();
  const QFileInfo currentInfo(current);
  // An empty box or a missing file gives false, so the right button then opens the file dialog
  // just as the left one does.
  const bool exists = !current.isEmpty() && currentInfo.isFile();
  // The right button shows the folder of the entry's file.
  if (Button == Qt::RightButton && exists) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(currentInfo.absolutePath()));
    return;
  }
  tvp::ui::TFileDialogRequest request;
  request.Multiple = true;
  if (exists) request.FileName = currentInfo.absoluteFilePath();
  request.CanClose = [this](const QStringList& files) { return OpenDialogCanClose(files); };
  const QStringList chosen = tvp::ui::ExecuteFilesDialog(request, this);
  if (chosen.isEmpty()) return;

  if (chosen.size() == 1) {
    const QString& file = chosen.front();
    if (file.compare(current, Qt::CaseInsensitive) == 0) {
      // The two-argument arg fills both places in one pass, so a file name that itself contains
      // "%2" is shown unchanged.
      tvp::ui::ShowMessage(Main().GermanLanguage
                               ? QStringLiteral("Die Datei %1\rist bereits mit der Position %2 verknüpft! Bitte wählen "
                                                "Sie eine andere Datei aus!.")
                                     .arg(Quoted(file), PositionString)
                               : QStringLiteral("The file %1\ris already linked with position %2\rPlease select "
                                                "another file.")
                                     .arg(Quoted(file), PositionString));
      return;
    }
    if (QFileInfo(file).fileName() == QLatin1String("-")) {
      MakePlaceholder();
      return;
    }
    // A file the list cannot name is not taken.
    QStringList listable{file};
    std::vector<tvp::songlist::TLeftOutFile> leftOut;
    tvp::songlist::TakeOutUnlistablePaths(listable, leftOut);
    if (!leftOut.empty()) {
      tvp::ui::ShowMessage(tvp::songlist::LeftOutText(leftOut, Main().GermanLanguage));
      return;
    }
    TakeChosenFile(file, !(Shift & Qt::ControlModifier), true);
    return;
  }

  QStringList kept;
  for (const QString& file : chosen)
    if (SupportedForInsert(file)) kept << file;
  // Whole paths are compared, so files are grouped by folder first; paths that differ only in case
  // keep the order in which they were chosen.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  std::vector<tvp::songlist::TLeftOutFile> leftOut;
  tvp::songlist::TakeOutUnlistablePaths(kept, leftOut);
  if (!leftOut.empty()) tvp::ui::ShowMessage(tvp::songlist::LeftOutText(leftOut, Main().GermanLanguage));
  if (kept.isEmpty()) {
    if (leftOut.empty()) tvp::ui::ShowMessage(Msg("... keine brauchbare Dateien gefunden!", "... no supported file found!"));
    return;
  }
  // With one usable file left, such as a .mid chosen together with a .txt, nothing is inserted:
  // the file goes into the open dialog, and its data overwrite the fields even with Ctrl held.
  if (kept.size() == 1) {
    TakeChosenFile(kept.front(), true, false);
    return;
  }
  InsertFiles(kept);
}

void TEditForm::MakePlaceholder() {
  if (MidiFileLoaded) FreeMidiData();
  E_FileName->setText(QStringLiteral("-"));
  for (QLineEdit* edit : {E_SongName, E_Interpret, E_Genre}) edit->clear();
  for (QWidget* w : std::initializer_list<QWidget*>{E_Tempo, L_Tempo, E_Transpose, L_Transpose, L_IT})
    w->setVisible(false);
  for (int k = 1; k <= 4; ++k) RB_IT[static_cast<size_t>(k)]->setVisible(false);
  ShowTab(TI_MidiRouting, false);
  MixLevels.clear();
}

void TEditForm::TakeChosenFile(const QString& file, bool OverwriteData, bool hideDisplayOnFailure) {
  E_FileName->setText(file);
  MixLevels.clear();
  try {
    LoadFile(file, OverwriteData);
    Btn_OK->setFocus();
  } catch (const std::exception&) {
    tvp::ui::ShowMessage(Quoted(file) + Msg(" konnte nicht geladen werden!", " could not be loaded!"));
    E_FileName->clear();
    ShowTab(TI_MidiRouting, false);
    if (hideDisplayOnFailure) ShowTab(TI_Display, false);
  }
}

void TEditForm::InsertFiles(const QStringList& files) {
  TMainForm& m = Main();
  const bool de = m.GermanLanguage;
  // Grid rows stand for entry numbers only in the list's number order.
  if (!m.SortByNumber) {
    tvp::ui::ShowMessage(de ? QStringLiteral("Diese Funktion ist nur bei Sortierung nach Nummern erlaubt !")
                            : QStringLiteral("This function is only allowed for numerical sorted list!"));
    return;
  }
  const int first = std::max(1, m.SongList->Row());
  const QString numberCell = m.SongList->Cells(0, first);
  QString question = (de ? QStringLiteral("Sollen folgende %1 Songs: \r\r") : QStringLiteral("Should the following %1 songs: \r\r"))
                         .arg(files.size());
  for (qsizetype i = 0; i < std::min<qsizetype>(kListedFiles, files.size()); ++i) question += Quoted(files.at(i)) + u'\r';
  if (files.size() > kListedFiles) question += QStringLiteral(" .... \r");
  question += de ? QStringLiteral("\rab der Position ") + Quoted(numberCell) + QStringLiteral(" eingefügt werden?")
                 : QStringLiteral("\rbe inserted starting with position ") + Quoted(numberCell) + QStringLiteral("?");
  if (!tvp::ui::AskYesNo(question, true)) return;

  // Recorded once, after the question: a refusal leaves no undo step, and one step covers the
  // whole insert.
  m.RecordUndo(de ? QStringLiteral("Song bearbeiten") : QStringLiteral("Edit song"));
  RemoteControl = true;
  int added = 0;
  bool endReached = false;
  {
    const auto busy = TSmartCursor::HourGlass();
    for (const QString& file : files) {
      // The row advances only with stored files. With first 5 and the second of three files
      // failing, the first goes to row 5, the second is tried at row 6 and the third takes row 6.
      const int row = first + added;
      // Row 0 is the heading, so RowCount() - 1 is the last entry. With 10 rows and first 8, two
      // files fit and a third sets endReached; files that just fill the list do not.
      if (row >= m.SongList->RowCount()) {
        endReached = true;
        break;
      }
      // A file that cannot be analysed or stored is skipped; the next one
      // takes its position.
      try {
        if (!m.LoadBatchEntry(m.SongList->Cells(0, row), row, file)) continue;
        // The extra list may be shown beside: the files go into the song list.
        if (Btn_OKClick(TStoreTarget::SongList)) ++added;
      } catch (const std::exception&) {
      }
    }
  }
  RemoteControl = false;
  // The fields now belong to the last file tried, no longer to the entry the dialog was opened
  // for, so it is not left open.
  hide();
  if (endReached)
    tvp::ui::ShowMessage(de ? QStringLiteral("Das Ende der Songliste wurde erreicht daher wurden nur %1 Songs hinzugefügt!").arg(added)
                            : QStringLiteral("End of song list reached, therefor only %1 songs were added!").arg(added));
  else
    tvp::ui::ShowMessage(QString::number(added) + (de ? QStringLiteral(" Songs hinzugefügt!") : QStringLiteral(" songs added!")));
}
