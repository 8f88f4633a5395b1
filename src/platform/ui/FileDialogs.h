// Open and save file dialogs. All of the program's file dialogs go through one
// service, so tests can choose the file (or cancel) and see what was asked.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

class QWidget;

namespace tvp::ui {

struct TFileDialogRequest {
  bool Save = false;    // a save dialog (else an open dialog)
  bool Folder = false;  // picks an existing folder instead of a file
  bool Multiple = false;  // several existing files may be chosen at once
  QString Title;
  QString FileName;     // the start: a file name with its folder
  QString Filter;       // Qt form: "Song Liste ('*.lst') (*.lst)"; empty: all files
  QString DefaultExt;   // without the dot; added when the user types none
  // Asked with the chosen files before the dialog closes; false keeps it open.
  std::function<bool(const QStringList&)> CanClose;
};

class TFileDialogService {
 public:
  virtual ~TFileDialogService() = default;
  // The chosen file's full path, or an empty text for Cancel.
  virtual QString Execute(const TFileDialogRequest& request, QWidget* parent) = 0;
  // The chosen files' full paths (several when the request allows it), or
  // none for Cancel.
  virtual QStringList ExecuteFiles(const TFileDialogRequest& request, QWidget* parent) = 0;
};

// Installs a service (nullptr: the Qt dialogs). Returns the previous one.
TFileDialogService* SetFileDialogService(TFileDialogService* service);

// Shows a dialog through the current service; empty for Cancel.
QString ExecuteFileDialog(const TFileDialogRequest& request, QWidget* parent = nullptr);
QStringList ExecuteFilesDialog(const TFileDialogRequest& request, QWidget* parent = nullptr);

// Records every dialog and answers from a queue (then with Cancel). An answer
// that the request's CanClose refuses is followed by the next one, as a user
// who chooses again.
class TRecordingFileDialogs : public TFileDialogService {
 public:
  QString Execute(const TFileDialogRequest& request, QWidget* parent) override;
  QStringList ExecuteFiles(const TFileDialogRequest& request, QWidget* parent) override;
  std::vector<TFileDialogRequest> Shown;
  std::deque<QString> Answers;        // single choices
  std::deque<QStringList> FileLists;  // choices of ExecuteFiles
};

}  // namespace tvp::ui
