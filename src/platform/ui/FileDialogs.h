// Open and save file dialogs. All of the program's file dialogs go through one
// service, so tests can choose the file (or cancel) and see what was asked.
#pragma once

#include <QString>
#include <deque>
#include <vector>

class QWidget;

namespace tvp::ui {

struct TFileDialogRequest {
  bool Save = false;    // a save dialog (else an open dialog)
  bool Folder = false;  // picks an existing folder instead of a file
  QString Title;
  QString FileName;     // the start: a file name with its folder
  QString Filter;       // Qt form: "Song Liste ('*.lst') (*.lst)"
  QString DefaultExt;   // without the dot; added when the user types none
};

class TFileDialogService {
 public:
  virtual ~TFileDialogService() = default;
  // The chosen file's full path, or an empty text for Cancel.
  virtual QString Execute(const TFileDialogRequest& request, QWidget* parent) = 0;
};

// Installs a service (nullptr: the Qt dialogs). Returns the previous one.
TFileDialogService* SetFileDialogService(TFileDialogService* service);

// Shows a dialog through the current service; empty for Cancel.
QString ExecuteFileDialog(const TFileDialogRequest& request, QWidget* parent = nullptr);

// Records every dialog and answers from a queue (then with Cancel).
class TRecordingFileDialogs : public TFileDialogService {
 public:
  QString Execute(const TFileDialogRequest& request, QWidget* parent) override;
  std::vector<TFileDialogRequest> Shown;
  std::deque<QString> Answers;
};

}  // namespace tvp::ui
