// The file-dialog service: Qt's dialogs, or a recording service in tests.
#include "platform/ui/FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>

namespace tvp::ui {
namespace {

// A file dialog that asks the request's check before it closes with a choice.
class TCheckedFileDialog : public QFileDialog {
 public:
  TCheckedFileDialog(QWidget* parent, const QString& title, std::function<bool(const QStringList&)> check)
      : QFileDialog(parent, title), check_(std::move(check)) {
    // Qt's own dialog, so that the check runs when the user accepts.
    if (check_) setOption(QFileDialog::DontUseNativeDialog);
  }
  void accept() override {
    if (!check_) {
      QFileDialog::accept();
      return;
    }
    const QStringList files = selectedFiles();
    if (!check_(files)) return;
    // A name the check lets through although there is no such file (a typed
    // placeholder name) closes the dialog without Qt's own existence test.
    if (files.size() == 1 && !QFileInfo::exists(files.front())) {
      QDialog::accept();
      return;
    }
    QFileDialog::accept();
  }

 private:
  std::function<bool(const QStringList&)> check_;
};

class TQtFileDialogs : public TFileDialogService {
 public:
  QString Execute(const TFileDialogRequest& r, QWidget* parent) override {
    TFileDialogRequest one = r;
    one.Multiple = false;
    const QStringList files = ExecuteFiles(one, parent);
    return files.isEmpty() ? QString() : files.constFirst();
  }
  QStringList ExecuteFiles(const TFileDialogRequest& r, QWidget* parent) override {
    TCheckedFileDialog dialog(parent, r.Title, r.CanClose);
    dialog.setAcceptMode(r.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(r.Folder     ? QFileDialog::Directory
                       : r.Save     ? QFileDialog::AnyFile
                       : r.Multiple ? QFileDialog::ExistingFiles
                                    : QFileDialog::ExistingFile);
    if (r.Folder) dialog.setOption(QFileDialog::ShowDirsOnly);
    if (!r.Filter.isEmpty()) dialog.setNameFilter(r.Filter);
    dialog.setDefaultSuffix(r.DefaultExt);
    if (!r.FileName.isEmpty()) {
      const QFileInfo start(r.FileName);
      dialog.setDirectory(start.absolutePath());
      dialog.selectFile(start.fileName());
    }
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
  }
};

TQtFileDialogs qtDialogs;
TFileDialogService* current = nullptr;

// The first answer that the request's check lets through.
template <typename T>
T NextAnswer(std::deque<T>& answers, const TFileDialogRequest& request, const std::function<QStringList(const T&)>& files) {
  while (!answers.empty()) {
    T answer = answers.front();
    answers.pop_front();
    if (files(answer).isEmpty() || !request.CanClose || request.CanClose(files(answer))) return answer;
  }
  return T();
}

}  // namespace

TFileDialogService* SetFileDialogService(TFileDialogService* service) {
  TFileDialogService* previous = current;
  current = service;
  return previous;
}

QString ExecuteFileDialog(const TFileDialogRequest& request, QWidget* parent) {
  return (current ? current : &qtDialogs)->Execute(request, parent);
}

QStringList ExecuteFilesDialog(const TFileDialogRequest& request, QWidget* parent) {
  return (current ? current : &qtDialogs)->ExecuteFiles(request, parent);
}

QString TRecordingFileDialogs::Execute(const TFileDialogRequest& request, QWidget*) {
  Shown.push_back(request);
  return NextAnswer<QString>(Answers, request, [](const QString& a) { return a.isEmpty() ? QStringList() : QStringList{a}; });
}

QStringList TRecordingFileDialogs::ExecuteFiles(const TFileDialogRequest& request, QWidget*) {
  Shown.push_back(request);
  return NextAnswer<QStringList>(FileLists, request, [](const QStringList& a) { return a; });
}

}  // namespace tvp::ui
