// The file-dialog service: Qt's dialogs, or a recording service in tests.
#include "platform/ui/FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>

namespace tvp::ui {
namespace {

class TQtFileDialogs : public TFileDialogService {
 public:
  QString Execute(const TFileDialogRequest& r, QWidget* parent) override {
    QFileDialog dialog(parent, r.Title);
    dialog.setAcceptMode(r.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(r.Folder ? QFileDialog::Directory : r.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (r.Folder) dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setNameFilter(r.Filter);
    dialog.setDefaultSuffix(r.DefaultExt);
    if (!r.FileName.isEmpty()) {
      const QFileInfo start(r.FileName);
      dialog.setDirectory(start.absolutePath());
      dialog.selectFile(start.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().constFirst();
  }
};

TQtFileDialogs qtDialogs;
TFileDialogService* current = nullptr;

}  // namespace

TFileDialogService* SetFileDialogService(TFileDialogService* service) {
  TFileDialogService* previous = current;
  current = service;
  return previous;
}

QString ExecuteFileDialog(const TFileDialogRequest& request, QWidget* parent) {
  return (current ? current : &qtDialogs)->Execute(request, parent);
}

QString TRecordingFileDialogs::Execute(const TFileDialogRequest& request, QWidget*) {
  Shown.push_back(request);
  if (Answers.empty()) return QString();
  QString answer = Answers.front();
  Answers.pop_front();
  return answer;
}

}  // namespace tvp::ui
