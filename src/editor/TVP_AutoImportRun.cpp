// The folder auto-import's run: the folder scan, the order and duplicate filter
// of the files found, the growth of the extra list and the import loop.
#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <dirent.h>
#include <sys/stat.h>

#include "app/TVP_Main.h"
#include "editor/TVP_AutoImport.h"
#include "editor/TVP_Edit.h"
#include "platform/ui/Messages.h"

namespace tvp {

namespace {

// Turns a folder into stored entries of the extra list. Btn_OkClick drives the work:
// ScanSongFolder collects paths, FilterImportScan sorts them and drops audio files that another
// file stands for, GrowSourceList makes room, and Hooks.StoreFile stores one file per position.
// The list has to be enlarged before the loop, which stops at SourceDataElements. Files a list
// cannot hold travel along as left-out entries and are named in the closing message. Processing_,
// CancelOperation_ and CurrentNo_ are members the dialog's handlers can reach while
// ProcessMessages runs between steps.
bool IsSongFile(const QByteArray& name) {
  const QByteArray lower = name.toLower();
  return lower.endsWith(".mid") || lower.endsWith(".mp3") || lower.endsWith(".wav");
}

// A folder that already ends in a slash gets no second one: "/" and "a.mid" give "/a.mid".
QByteArray JoinPath(const QByteArray& folder, const QByteArray& name) {
  return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// The path with every link resolved; empty when it cannot be resolved.
QByteArray RealPath(const QByteArray& path) {
  // With a null buffer realpath allocates the result itself, so it is copied and then released
  // with free.
  char* real = ::realpath(path.constData(), nullptr);
  if (!real) return {};
  const QByteArray out(real);
  std::free(real);
  return out;
}

// The files that remain of files (indices into it) once sorted by path
// without regard to case and with the audio files removed that a MIDI file or
// a multi-track set stands for.
std::vector<qsizetype> ImportOrder(const QStringList& files) {
  // The work is done on indices so that a caller can trace each survivor back to its own data, as
  // FilterImportScan does.
  std::vector<qsizetype> order(static_cast<size_t>(files.size()));
  for (qsizetype i = 0; i < files.size(); ++i) order[static_cast<size_t>(i)] = i;
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // For files that differ only in the extension, ".mid" sorts before ".mp3" and ".wav". The j > i
  // test below relies on the MIDI file coming first.
  std::stable_sort(order.begin(), order.end(),
                   [&](qsizetype a, qsizetype b) { return collator.compare(files[a], files[b]) < 0; });

  struct TItem {
    QString Lower;  // the path, lower-cased
    QString Ext;    // from the last dot
    bool Removed = false;
  };
  // Runs parallel to order, not to files: items[i] describes files[order[i]].
  std::vector<TItem> items(order.size());
  QHash<QString, std::vector<size_t>> byBase;  // path without its last four characters
  for (size_t i = 0; i < order.size(); ++i) {
    TItem& item = items[i];
    item.Lower = files[order[i]].toLower();
    const qsizetype dot = item.Lower.lastIndexOf(QLatin1Char('.'));
    item.Ext = dot < 0 ? QString() : item.Lower.mid(dot);
    // "/a/Song.mid" and "/a/song.mp3" both land under "/a/song", so a MIDI file finds its audio
    // files without a walk through the whole list.
    byBase[item.Lower.left(item.Lower.size() - 4)].push_back(i);
  }

  // Removed files are only flagged, so the walk takes every remaining file once
  // in list order, however many files a set removes before or behind it.
  for (size_t i = 0; i < items.size(); ++i) {
    const TItem& f = items[i];
    // A file that has been removed does not remove others in turn.
    if (f.Removed) continue;
    const QString base = f.Lower.left(f.Lower.size() - 4);
    const QString fileName = f.Lower.mid(f.Lower.lastIndexOf(QLatin1Char('/')) + 1);
    const QString name = fileName.left(fileName.size() - 4);
    // Only the file name is tested, so a folder with "_multi" in its name does not turn its files
    // into sets.
    const bool multi = name.contains(QLatin1String("_multi"));
    // Six characters is the length of "_multi": "/a/song_multi" becomes "/a/song".
    const QString stem = base.left(base.size() - 6);
    if (f.Ext == QLatin1String(".mid") && !multi) {
      for (size_t j : byBase.value(base))
        if (j > i) items[j].Removed = true;
    } else if (f.Ext == QLatin1String(".mid") && multi) {
      // "/a/song_multi.mid" takes out "/a/song.mp3" and "/a/song_multi.wav". The walk covers the
      // whole list because such files may also sort ahead of it; other MIDI files stay.
      for (TItem& other : items)
        if (other.Ext != QLatin1String(".mid") && other.Lower.startsWith(stem)) other.Removed = true;
    } else if ((f.Ext == QLatin1String(".mp3") || f.Ext == QLatin1String(".wav")) && multi) {
      for (TItem& other : items) {
        // A set in audio form replaces only plain files of its own type: "/a/song_multi.mp3" takes
        // out "/a/song.mp3" but neither "/a/song.wav" nor further "_multi" files.
        if (&other == &f || other.Ext != f.Ext || !other.Lower.startsWith(stem)) continue;
        const QString otherName = other.Lower.mid(other.Lower.lastIndexOf(QLatin1Char('/')) + 1);
        if (!otherName.contains(QLatin1String("_multi"))) other.Removed = true;
      }
    }
  }
  std::vector<qsizetype> kept;
  for (size_t i = 0; i < items.size(); ++i)
    if (!items[i].Removed) kept.push_back(order[i]);
  return kept;
}

}  // namespace

TFolderScan ScanSongFolder(const QString& mainFolder, bool withSubDirs, const TScanProgress& progress) {
  using songlist::TLeftOutReason;
  struct TFolder {
    QByteArray Path;  // as the file system names it: Qt's listings leave out names that are not UTF-8
    int Depth;
  };
  std::vector<TFolder> folders{{QFile::encodeName(mainFolder), 0}};
  QSet<QByteArray> seen;  // real paths of the folders queued, against link loops
  // The main folder is entered too, so that a link pointing back to it is not queued again.
  seen.insert(RealPath(folders.front().Path));
  TFolderScan scan;
  // The vector serves as the queue: sub-folders are appended while the loop walks it, which gives
  // the breadth-first order and requires size() to be read anew each time.
  for (size_t i = 0; i < folders.size(); ++i) {
    // A copy, because the push_back below can reallocate the vector and would leave a reference
    // dangling.
    const TFolder folder = folders[i];
    // An unreadable folder lists nothing and is passed over.
    if (DIR* dir = ::opendir(folder.Path.constData())) {
      while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        // Following ".." would lead the scan out of the chosen folder.
        if (name == "." || name == "..") continue;
        const QByteArray path = JoinPath(folder.Path, name);
        struct stat st;
        // stat follows links, so a linked folder counts as a folder. Testing this before the name
        // keeps a folder called "x.mid" from being listed as a song.
        if (::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
          // Files in a folder at level kMaxScanDepth are still read; only its sub-folders are not
          // queued.
          if (!withSubDirs || folder.Depth >= kMaxScanDepth) continue;
          const QByteArray real = RealPath(path);
          if (real.isEmpty() || seen.contains(real)) continue;
          seen.insert(real);
          folders.push_back({path, folder.Depth + 1});
          if (progress) progress(static_cast<int>(folders.size()), static_cast<int>(i));
        } else if (IsSongFile(name)) {
          // Tested on the raw bytes before decodeName, since a name that is not valid text would
          // not survive the conversion to QString.
          if (!songlist::NativePathHasText(path)) {
            scan.LeftOut.push_back({songlist::ShownNativePath(path), TLeftOutReason::ForeignName});
            continue;
          }
          const QString text = QFile::decodeName(path);
          if (const std::optional<TLeftOutReason> fault = songlist::ListPathFault(text))
            scan.LeftOut.push_back({songlist::ShownPath(text), *fault});
          else
            scan.Files << text;
        }
      }
      ::closedir(dir);
    }
    if (progress) progress(static_cast<int>(folders.size()), static_cast<int>(i + 1));
  }
  return scan;
}

QStringList FilterImportFiles(QStringList files) {
  QStringList out;
  for (qsizetype i : ImportOrder(files)) out << files[i];
  return out;
}

void FilterImportScan(TFolderScan& scan) {
  // Left-out files are appended behind the importable ones and take part in the filter under their
  // shown names.
  QStringList all = scan.Files;
  for (const songlist::TLeftOutFile& file : scan.LeftOut) all << file.Shown;
  TFolderScan kept;
  for (qsizetype i : ImportOrder(all)) {
    // The index tells the two groups apart: with 3 files and 2 left out, index 4 is LeftOut[1].
    // The scan must stay unchanged until the loop is done.
    if (i < scan.Files.size())
      kept.Files << scan.Files[i];
    else
      kept.LeftOut.push_back(scan.LeftOut[static_cast<size_t>(i - scan.Files.size())]);
  }
  scan = std::move(kept);
}

int GrownSourceListSize(int count, int start, int current) {
  // The sum is the number after the last file. With 60 files from number 50 it is 110, so a list
  // of 100 grows to 200. The wider type keeps the addition from overflowing.
  const long long need = static_cast<long long>(count) + start;
  if (need <= current) return current;
  for (int size : {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1500, 2000, 3000, 5000})
    if (size >= need) return size;
  // Also the answer when even 9999 is too small; the import loop then stops at the end of the list
  // with a message.
  return 9999;
}

}  // namespace tvp

namespace {
QString Lang(const TMainForm& f, const char* german, const char* english) {
  return f.GermanLanguage ? QString::fromUtf8(german) : QString::fromUtf8(english);
}
}  // namespace

// The lambdas ask Main() on each call rather than keep a reference, because PMSF_AutoImportClick
// may give the dialog another parent later.
void TAutoImportForm::UseEditorHooks() {
  Hooks.StoreFile = [this](int position, const QString& file) {
    TMainForm& f = Main();
    // Without the extra list shown there is nothing to fill.
    if (!f.SourceSongList->isVisibleTo(&f)) return false;
    TEditForm& e = f.PrepareEditorForFileEntry(f.SourceSongList->Cells(0, position), position, file);
    // setValue clamps to the range, so the range is first widened to include 120.
    e.E_Tempo->setRange(std::min(e.E_Tempo->minimum(), 120), std::max(e.E_Tempo->maximum(), 120));
    e.E_Tempo->setValue(120);
    e.LoadFile(file, true);
    ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!f.StoreBatchEntryInExtraList(e)) return false;
    f.SourceData[static_cast<size_t>(position)].Played = false;
    return true;
  };
  Hooks.ResizeSourceData = [this](int size) {
    TMainForm& f = Main();
    if (f.SourceData.empty()) {
      f.InitializeExtraList();
      f.InitializeSourceData = false;
    }
    // Positions count from 1 and index 0 is extra, so a size of 200 needs 201 entries.
    f.SourceData.resize(static_cast<size_t>(size) + 1);
  };
  Hooks.SortSourceByNumber = [this] { Main().PMSF_SortByNumberClick(); };
  // The four flags are set together so that number order is the only one on, matching the menu
  // checks EndRun has just set.
  Hooks.RunFinished = [this](int outputs) {
    TMainForm& f = Main();
    f.SourceSortByNumber = true;
    f.SourceSortByAlphabet = false;
    f.SourceSortByInterpret = false;
    f.SourceSortByGenre = false;
    f.SourceMidiRouteElm = outputs;
  };
}

void TAutoImportForm::GrowSourceList(int size) {
  TMainForm& f = Main();
  // Read before SourceDataElements is overwritten; rows up to this number keep their texts and
  // only the ones behind it are emptied.
  const int former = f.SourceDataElements;
  if (Hooks.ResizeSourceData) Hooks.ResizeSourceData(size);
  TGrid* grid = f.SourceSongList;
  grid->SetRowCount(size + 1);
  E_StartNo->setMaximum(size + 1);
  grid->Model()->BeginUpdate();
  for (int row = 1; row <= size; ++row) {
    // Padded to four digits: row 7 shows "0007".
    grid->SetCells(0, row, QStringLiteral("%1").arg(row, 4, 10, QLatin1Char('0')));
    if (row > former)
      for (int col = 1; col <= 3 && col < grid->ColumnCount(); ++col) grid->SetCells(col, row, QString());
  }
  grid->Model()->EndUpdate();
  f.SourceDataElements = size;
  f.WriteIntToUserRegistry(QStringLiteral("SourceDataElements"), size);
  for (int s : {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1500, 2000, 3000, 5000, 9999})
    if (TMenuItem* item = f.MenuItem(QStringLiteral("PMSF_SDE%1").arg(s, 4, 10, QLatin1Char('0'))))
      item->setChecked(s == size);
}

void TAutoImportForm::Btn_OkClick() {
  // A second call can arrive through ProcessMessages while a run is still on the stack.
  if (Processing_) return;
  TMainForm& f = Main();
  const QString folder = E_MainFolder->text();
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    tvp::ui::ShowMessage(Lang(f, "Verzeichniss nicht vorhanden:", "Directory not found:") + QLatin1Char('\r') +
                         folder);
    return;
  }
  int added = 0;
  std::vector<tvp::songlist::TLeftOutFile> leftOut;
  try {
    // StoreFile uses one number both as grid row and as index into SourceData, so the rows have to
    // stand in number order first.
    if (TMenuItem* sort = f.MenuItem(QStringLiteral("PMSF_SortByNumber")); sort && sort->isEnabled())
      if (Hooks.SortSourceByNumber) Hooks.SortSourceByNumber();

    const int outputs = CB_MidiOutputs->currentIndex() + 1;
    if (outputs <= f.MidiRouteElements) {
      f.VirtualMIDIEnabled = false;
    } else {
      L_MidiOutputs->SetFontColor(0xFF000000);
      f.VirtualMIDIEnabled = true;
      f.VirtualMIDIDevices = outputs;
    }

    bool ok = false;
    const int start = E_StartNo->text().trimmed().toInt(&ok);
    // The upper limit is what the 16-bit CurrentNo_ can hold. Text that is no number, or is out of
    // range, starts the run at 1.
    if (!ok || start < 1 || start > 65535) {
      CurrentNo_ = 1;
      E_StartNo->setValue(1);
    } else {
      CurrentNo_ = static_cast<uint16_t>(start);
    }

    Btn_Cancel->setText(Lang(f, "Abbrechen", "Cancel"));
    Btn_Ok->setEnabled(false);
    // Cleared before the scan, whose progress calls already process messages: a cancel from an
    // earlier run must not count, while one made during the scan must.
    CancelOperation_ = false;
    Processing_ = true;
    L_Status->setText(Lang(f, " Daten aus Grundverzeichniss werden erstellt!", " Reading data from main directory!"));
    FileProgressBar->setMaximum(200);
    FileProgressBar->setValue(0);

    tvp::TFolderScan scan = tvp::ScanSongFolder(folder, CB_WithSubDirs->isChecked(), [this](int queued, int done) {
      // The maximum only grows, and only once more folders are queued than the bar can show, so
      // small scans keep the scale of 200.
      if (queued > FileProgressBar->maximum()) {
        L_Status->setText(QStringLiteral("Dateien werden eingelesen ..."));
        FileProgressBar->setMaximum(queued);
      }
      FileProgressBar->setValue(std::min(done, FileProgressBar->maximum()));
      ProcessMessages();
    });

    // Ends before the list is enlarged or any entry is stored. It bypasses EndRun, so the buttons
    // and flags are reset here.
    if (CancelOperation_) {
      if (EditForm) EditForm->RemoteControl = false;
      Processing_ = false;
      Btn_Cancel->setText(Lang(f, "Schliessen", "Close"));
      Btn_Ok->setEnabled(true);
      FileProgressBar->setValue(0);
      L_Status->setText(QStringLiteral(" Status:"));
      tvp::ui::ShowMessage(Lang(f, "Keine Songs hinzugefügt!", "No songs added!"));
      return;
    }

    tvp::FilterImportScan(scan);
    const QStringList& files = scan.Files;
    // Copied because scan is gone once the try block ends, while EndRun still needs the entries.
    leftOut = scan.LeftOut;
    const int grown = tvp::GrownSourceListSize(static_cast<int>(files.size()), CurrentNo_, f.SourceDataElements);
    if (grown != f.SourceDataElements) GrowSourceList(grown);

    L_Status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (!EditForm) EditForm = new TEditForm(&f);
    EditForm->MetaRoutingAskFor = true;
    EditForm->RemoteControl = true;
    // At least 1, since a QProgressBar with minimum and maximum both 0 switches to its busy
    // display.
    FileProgressBar->setMaximum(std::max<int>(1, static_cast<int>(files.size())));
    for (qsizetype i = 0; i < files.size(); ++i) {
      FileProgressBar->setValue(static_cast<int>(i + 1));
      // Starting at 9990 with 20 files, the list holds 9999 entries at most: ten files take 9990
      // to 9999, and the eleventh meets this stop.
      if (f.SourceDataElements < CurrentNo_) {
        tvp::ui::ShowMessage(
            Lang(f, "Laufende Nummer größer als ", "Current number greater than ") +
            QString::number(f.SourceDataElements) + QStringLiteral("!\r\r") +
            Lang(f, "Import wird abgebrochen.", "Aborting import."));
        break;
      }
      if (CancelOperation_) break;
      const QString& file = files[i];
      if (file.isEmpty()) continue;
      L_Status->setText(file);
      ProcessMessages();
      // A file the editor cannot load or store still takes its position, but
      // only what was stored counts as added.
      bool stored = false;
      try {
        stored = Hooks.StoreFile && Hooks.StoreFile(CurrentNo_, file);
        if (stored && CurrentNo_ < f.SourceSongList->RowCount())
          f.SourceSongList->Model()->SetBackground(0, CurrentNo_, f.SLBackgroundColor);
      } catch (...) {
        stored = false;
      }
      ++CurrentNo_;
      if (stored)
        ++added;
      else
        leftOut.push_back({tvp::songlist::ShownPath(file), tvp::songlist::TLeftOutReason::NotStored});
      // The position counter is 16-bit; nothing lies beyond it.
      if (CurrentNo_ == 0) break;
    }
  } catch (...) {
    added = 0;
  }
  // Reached after a full run, a cancelled loop and an exception alike; without it Processing_
  // would stay set and the start button disabled.
  EndRun(added, leftOut);
}

void TAutoImportForm::EndRun(int added, const std::vector<tvp::songlist::TLeftOutFile>& leftOut) {
  TMainForm& f = Main();
  if (EditForm) EditForm->RemoteControl = false;
  Btn_Cancel->setText(Lang(f, "Schliessen", "Close"));
  Btn_Ok->setEnabled(true);
  Processing_ = false;
  FileProgressBar->setValue(0);
  L_Status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  L_Status->setText(QStringLiteral(" Status:"));
  // What was left out follows the count, with the reasons and the names.
  QString text = QString::number(added) + Lang(f, " Songs hinzugefügt!", " songs added!");
  if (!leftOut.empty()) text += QStringLiteral("\r\r") + tvp::songlist::LeftOutText(leftOut, f.GermanLanguage);
  tvp::ui::ShowMessage(text);

  TGrid* grid = f.SourceSongList;
  const int start = E_StartNo->value();
  if (grid->RowCount() > 0) {
    // The second call decides the final selection, the start row. Both are capped at the last row:
    // with 101 rows and start 80, row 100 is selected first, then row 80.
    grid->SelectRow(std::min(start + 36, grid->RowCount() - 1));
    grid->SelectRow(std::min(start, grid->RowCount() - 1));
  }
  // Set only after the start number has been read above. A next run continues behind this one: 12
  // files from number 1 leave 13 here.
  E_StartNo->setValue(CurrentNo_);
  for (const char* name : {"PMSF_SortByAlphabet", "PMSF_SortByInterpret", "PMSF_SortByGenre"})
    if (TMenuItem* item = f.MenuItem(QString::fromLatin1(name))) {
      item->setChecked(false);
      item->setEnabled(true);
    }
  if (TMenuItem* item = f.MenuItem(QStringLiteral("PMSF_SortByNumber"))) {
    item->setCheckable(true);
    item->setChecked(true);
    item->setEnabled(true);
  }
  if (TMenuItem* item = f.MenuItem(QStringLiteral("PMSF_SourceListElements"))) item->setEnabled(true);
  if (Hooks.RunFinished) Hooks.RunFinished(CB_MidiOutputs->currentIndex() + 1);
}
