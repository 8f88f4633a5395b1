// Dropping files from the file manager onto the main window: one file becomes
// the entry at the song list's selected position, several go into the extra
// list from its selected row on. Dropped paths are only names of files to
// enter; nothing dropped is ever opened or run here.
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <exception>

#include "app/TVP_Main.h"
#include "editor/TVP_Edit.h"
#include "platform/ui/Messages.h"
#include "songlist/TVP_ListFileNames.h"

namespace {

// The local files a drag carries, in the order given; empty for drags without
// files (text, links to remote places). A file whose name on disk is not
// UTF-8 goes to foreignNames, readable: no path text would open it.
QStringList LocalFiles(const QMimeData* data, QStringList* foreignNames = nullptr) {
  QStringList paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    // The address keeps the name's bytes, percent-encoded, where its text cannot.
    const QByteArray native = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    // A caller that passes no foreignNames gets such a file among the paths. The drag handlers
    // rely on this: a drag that holds nothing but foreign names is still accepted and reaches the
    // drop.
    if (foreignNames && !tvp::songlist::NativePathHasText(native))
      *foreignNames << tvp::songlist::ShownNativePath(native);
    else
      paths << url.toLocalFile();
  }
  return paths;
}

// The extension with its dot, lower-cased; empty without a dot in the name.
QString LowerExtension(const QString& path) {
  // Only the file name is searched, so a dot in a folder name does not count. "Live.Mix.MID" gives
  // ".mid", and "Mix" in a folder "a.b" gives an empty text.
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot).toLower();
}

bool AcceptedExtension(const QString& ext) {
  // The comparison is exact, so the text must come from LowerExtension, with its dot and in lower
  // case.
  return ext == QLatin1String(".mid") || ext == QLatin1String(".mp3") || ext == QLatin1String(".wav");
}

QString Quoted(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

}  // namespace

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (LocalFiles(event->mimeData()).isEmpty()) {
    QMainWindow::dragEnterEvent(event);
    return;
  }
  // The link action tells the drag source that its files stay where they are. After a move action
  // the source may delete them.
  event->setDropAction(Qt::LinkAction);
  event->accept();
}

void TMainForm::dragMoveEvent(QDragMoveEvent* event) {
  if (LocalFiles(event->mimeData()).isEmpty()) {
    QMainWindow::dragMoveEvent(event);
    return;
  }
  event->setDropAction(Qt::LinkAction);
  event->accept();
}

void TMainForm::dropEvent(QDropEvent* event) {
  QStringList foreignNames;
  const QStringList paths = LocalFiles(event->mimeData(), &foreignNames);
  // Foreign names alone also count as a drop of files, so that DropFiles can tell the user about
  // them.
  if (paths.isEmpty() && foreignNames.isEmpty()) {
    QMainWindow::dropEvent(event);
    return;
  }
  event->setDropAction(Qt::LinkAction);
  event->accept();
  DropFiles(paths, foreignNames);
}

// A single dropped item is offered for the selected position of the song list. Several are
// filtered and sorted first; if just one is left it still goes to the song list, otherwise all go
// to the extra list. HideControlsBlocker stays set while messages and questions wait for the user,
// and each return clears it by hand, so a new return must do the same.
void TMainForm::DropFiles(const QStringList& Paths, const QStringList& ForeignNames) {
  HideControlsBlocker = true;
  const bool de = GermanLanguage;
  if (!SortByNumber) {
    tvp::ui::ShowMessage(de ? QStringLiteral("Diese Funktion ist nur bei Sortierung nach Nummern erlaubt !")
                            : QStringLiteral("This function is only allowed for numerical sorted list!"));
    HideControlsBlocker = false;
    return;
  }
  // Song files that a list cannot name are left out with one message.
  std::vector<tvp::songlist::TLeftOutFile> leftOut;
  for (const QString& name : ForeignNames)
    if (AcceptedExtension(LowerExtension(name))) leftOut.push_back({name, tvp::songlist::TLeftOutReason::ForeignName});
  const auto showLeftOut = [&] {
    if (!leftOut.empty()) tvp::ui::ShowMessage(tvp::songlist::LeftOutText(leftOut, de));
  };

  // Foreign names count too: one readable file dropped with one foreign name makes two and takes
  // the path for several files, where the readable one can still end in DropSingleFile.
  if (Paths.size() + ForeignNames.size() == 1) {
    const bool foreign = Paths.isEmpty();
    const QString& path = foreign ? ForeignNames.front() : Paths.front();
    const QFileInfo info(path);
    // A foreign name cannot be looked up on disk by its text, so the check for a file is left out
    // for it.
    if (!foreign && !info.isFile()) {
      if (info.isDir())
        tvp::ui::ShowMessage(Quoted(path) + (de ? QStringLiteral(" ist ein Verzeichniss!\rBitte nur Dateien ...")
                                                : QStringLiteral(" is a directory!\rPlease drag'n'drop only files.")));
      else
        tvp::ui::ShowMessage(Quoted(path) + (de ? QStringLiteral(" nicht gefunden!\rBitte erneut versuchen ...")
                                                : QStringLiteral(" not found!\rPlease try again.")));
      HideControlsBlocker = false;
      return;
    }
    const QString ext = LowerExtension(path);
    QStringList listable{path};
    // Only leftOut is read afterwards; the list of one exists because the check works on a list.
    if (!foreign) tvp::songlist::TakeOutUnlistablePaths(listable, leftOut);
    // The extension is judged first, so a file of an unsupported type gets that message even when
    // its name could not be listed either.
    if (!AcceptedExtension(ext)) {
      tvp::ui::ShowMessage(de ? QStringLiteral("Dateierweiterung ") + Quoted(ext) + QStringLiteral(" wird nicht unterstützt!")
                              : QStringLiteral("File extension ") + Quoted(ext) + QStringLiteral(" not supported!"));
    } else if (!leftOut.empty()) {
      showLeftOut();
    } else {
      DropSingleFile(path, true);
    }
    HideControlsBlocker = false;
    SongList->setFocus();
    return;
  }

  QStringList kept;
  for (const QString& path : Paths) {
    const QFileInfo info(path);
    if (info.isFile()) {
      // A file of another type is passed over without a message of its own.
      if (AcceptedExtension(LowerExtension(path))) kept << path;
    } else if (info.isDir()) {
      tvp::ui::ShowMessage(Quoted(path) + (de ? QStringLiteral(" ist ein Verzeichniss und wird ignoriert ...")
                                              : QStringLiteral(" is a directory and will be ignored ...")));
    } else {
      tvp::ui::ShowMessage(Quoted(path) + (de ? QStringLiteral(" nicht gefunden und wird ignoriert ...")
                                              : QStringLiteral(" not found and will be ignored ...")));
    }
  }
  // Runs after the extension filter, so that only song files are reported as left out.
  tvp::songlist::TakeOutUnlistablePaths(kept, leftOut);
  showLeftOut();
  if (kept.isEmpty()) {
    // When files were left out, the user has just been told why and needs no second message.
    if (leftOut.empty())
      tvp::ui::ShowMessage(de ? QStringLiteral("... keine brauchbare Dateien gefunden!")
                              : QStringLiteral("... no supported file found!"));
    HideControlsBlocker = false;
    return;
  }
  // Whole paths are compared without regard to case, so files are grouped by folder: "/a/z.mid"
  // comes before "/B/c.mid". Paths that differ only in case keep the order in which they were
  // dropped.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  if (kept.size() == 1)
    DropSingleFile(kept.front(), false);
  else
    DropBatchFiles(kept);
  HideControlsBlocker = false;
  SongList->setFocus();
}

// Returns with the editor open and does not wait for its OK. ShowAsDialog centres the editor on
// the main window and reports a failed load; without it a failure shows only as an emptied file
// name field.
void TMainForm::DropSingleFile(const QString& Path, bool ShowAsDialog) {
  const bool de = GermanLanguage;
  const int row = SongList->Row();
  const QString numberCell = SongList->Cells(0, row);
  const QString question =
      de ? QStringLiteral("Soll der Song ") + Quoted(Path) + QStringLiteral(" an Position ") + Quoted(numberCell) +
               QStringLiteral(" eingefügt werden?")
         : QStringLiteral("Should the song ") + Quoted(Path) + QStringLiteral(" be inserted at the position ") +
               Quoted(numberCell) + QStringLiteral("?");
  if (!tvp::ui::AskYesNo(question, true)) return;
  // Recorded after the question, so that a No leaves no undo step behind.
  RecordUndo(de ? QStringLiteral("Song bearbeiten") : QStringLiteral("Edit song"));

  // The editor is filled from the file and shown; its OK stores the entry.
  TEditForm& e = PrepareEditorForFileEntry(numberCell, row, Path);
  HoldEditorEntry(e, row);
  e.RemoteControl = false;
  if (ShowAsDialog) {
    // setParent without flags would turn the editor into a child widget inside the main window, so
    // its window flags are passed on. The call also hides the editor, so show() has to come later.
    if (e.parentWidget() != this) e.setParent(this, e.windowFlags());
    // Puts one centre on the other: with the main window's centre at 800, 500 and the editor's own
    // at 300, 200 the editor moves to 500, 300.
    e.move(geometry().center() - e.rect().center());
  }
  e.show();
  if (ShowAsDialog) e.TI_SongDataClick();
  bool loaded = false;
  try {
    loaded = e.LoadFile(Path, true);
  } catch (const std::exception&) {
    loaded = false;
  }
  if (!loaded) {
    if (ShowAsDialog)
      tvp::ui::ShowMessage(Quoted(e.E_FileName->text()) +
                           (de ? QStringLiteral(" konnte nicht geladen werden!") : QStringLiteral(" could not be loaded!")));
    // Emptied only now, because the message above quotes the field.
    e.E_FileName->clear();
  }
}

// Runs the files one by one through the editor form into successive rows of the extra list. The
// next row is startRow + added, and added grows only when an entry was stored, so a failed file
// leaves no gap: from row 5, with the second of three files failing, rows 5 and 6 are filled.
void TMainForm::DropBatchFiles(const QStringList& Paths) {
  const bool de = GermanLanguage;
  TMenuItem* managers = MenuItem(QStringLiteral("PM_Managers"));
  // Remembers whether the manager was opened here, so that a No closes it again but leaves one
  // that was already open. After a Yes it stays open.
  const bool openedManager = managers->Tag == 0;
  if (openedManager) PMM_SonglistManagerClick();
  const int startRow = SourceSongList->Row();
  const QString numberCell = SourceSongList->Cells(0, startRow);
  QString question = (de ? QStringLiteral("Sollen folgende %1 Songs: \r\r") : QStringLiteral("Should the following %1 songs: \r\r"))
                         .arg(Paths.size());
  // The names are appended after arg() has run, so a "%1" in a file name stays plain text. Twelve
  // files show ten names and a line of dots, while the count still says 12.
  for (qsizetype i = 0; i < std::min<qsizetype>(10, Paths.size()); ++i) question += Quoted(Paths.at(i)) + QLatin1Char('\r');
  if (Paths.size() > 10) question += QStringLiteral(" .... \r");
  question += de ? QStringLiteral("\rab der Position ") + Quoted(numberCell) + QStringLiteral(" eingefügt werden?")
                 : QStringLiteral("\rbe inserted starting with position ") + Quoted(numberCell) + QStringLiteral("?");
  if (!tvp::ui::AskYesNo(question, true)) {
    if (openedManager && managers->Tag != 0) PMM_SonglistManagerClick();
    return;
  }

  if (!EditForm) EditForm = new TEditForm(this);
  TEditForm& e = *EditForm;
  e.MetaRoutingAskFor = true;
  // Holds for the whole loop and is taken back after it. Standard exceptions from a single file
  // are caught inside the loop, so they do not skip the reset.
  e.RemoteControl = true;
  int added = 0;
  for (qsizetype i = 0; i < Paths.size(); ++i) {
    // With 20 elements and a start at row 19, two files fit; the third would need row 21 and ends
    // the loop.
    if (SourceDataElements < startRow + added) {
      tvp::ui::ShowMessage(de ? QStringLiteral("Ende der Songliste erreicht!\rBitte fügen Sie die Songs an eine andere "
                                               "Stelle ein\roder erweitern die Songliste.")
                              : QStringLiteral("Reached end of song list!\rPlease insert songs at another position\ror "
                                               "extend your song list."));
      break;
    }
    // Without the extra list shown there is nothing more to fill.
    const int position = startRow + added;
    if (!SourceSongList->isVisibleTo(this) || position < 1) break;
    try {
      if (!LoadBatchEntry(SourceSongList->Cells(0, position), position, Paths.at(i))) continue;
      if (StoreBatchEntryInExtraList(e)) ++added;
    } catch (const std::exception&) {
      // A file the editor cannot analyse or store is skipped.
    }
  }
  e.RemoteControl = false;
  tvp::ui::ShowMessage(QString::number(added) + (de ? QStringLiteral(" Songs hinzugefügt!") : QStringLiteral(" songs added!")));
}

void TMainForm::ConnectDropTarget() { setAcceptDrops(true); }
