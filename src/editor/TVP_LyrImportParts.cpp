// Controls and handlers the import dialogs share (see TVP_LyrImportParts.h).
#include "editor/TVP_LyrImportParts.h"

#include "app/TVP_Main.h"
#include "platform/text/TextFile.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Messages.h"

namespace tvp {

// Hands the three new controls back through the reference parameters. The dialog is their parent
// and deletes them, so the caller must not.
void AddImportDriveRow(QDialog* dialog, QGridLayout* grid, int row, const QString& text, const QString& checkName,
                       const QString& suffix, QCheckBox*& check, QLineEdit*& folder, QPushButton*& button,
                       std::function<void()> onCheck, std::function<void()> onButton) {
  check = new QCheckBox(text, dialog);
  check->setObjectName(checkName);
  folder = new QLineEdit(dialog);
  folder->setObjectName(QStringLiteral("E_Directory") + suffix);
  button = new QPushButton(QStringLiteral("..."), dialog);
  button->setObjectName(QStringLiteral("E_Directory%1Button").arg(suffix));
  tvp::ui::FitWidthToCaption(button);
  grid->addWidget(check, row, 0);
  grid->addWidget(folder, row, 1);
  grid->addWidget(button, row, 2);
  // clicked() is not emitted by setChecked(), so ticking the box from code does not run onCheck.
  // Naming the dialog as context ends both connections when it is destroyed.
  QObject::connect(check, &QCheckBox::clicked, dialog, std::move(onCheck));
  QObject::connect(button, &QPushButton::clicked, dialog, std::move(onButton));
}

// Takes three grid rows: for row 10 the box is on 10, the buttons on 11 and the bar on 12. It
// connects nothing, so the caller wires the buttons itself. The captions are German, and a caller
// has to replace them for another language.
void AddImportDialogFooter(QDialog* dialog, QGridLayout* grid, int row, QCheckBox*& checkForFile, QPushButton*& ok,
                           QPushButton*& cancel, QProgressBar*& progress) {
  checkForFile = new QCheckBox(QStringLiteral("Vorhandensein der Dateien überprüfen"), dialog);
  checkForFile->setObjectName(QStringLiteral("CB_CheckForFile"));
  checkForFile->setChecked(true);
  grid->addWidget(checkForFile, row, 0, 1, 2);
  ok = new QPushButton(QStringLiteral("Import"), dialog);
  ok->setObjectName(QStringLiteral("Btn_Ok"));
  cancel = new QPushButton(QStringLiteral("Abbrechen"), dialog);
  cancel->setObjectName(QStringLiteral("Btn_Cancel"));
  grid->addLayout(tvp::ui::ButtonRow({ok, cancel}), row + 1, 0, 1, 3);
  progress = new QProgressBar(dialog);
  progress->setObjectName(QStringLiteral("ProgressBar"));
  grid->addWidget(progress, row + 2, 0, 1, 3);
}

void ChooseImportFile(QWidget* parent, TMainForm& form, const QString& filter, QLineEdit* edit,
                      const QString& setting) {
  tvp::ui::TFileDialogRequest request;
  request.Title = form.GermanLanguage ? QStringLiteral("Assigndatei importieren ...") : QStringLiteral("Import assign file ...");
  request.FileName = edit->text();
  request.Filter = filter;
  const QString chosen = tvp::ui::ExecuteFileDialog(request, parent);
  // An empty result changes neither the edit nor the setting, so the previous path stays in use.
  if (chosen.isEmpty()) return;
  edit->setText(chosen);
  form.WriteStrToUserRegistry(setting, chosen);
}

// Works like ChooseImportFile but asks for a folder. The caller supplies a setting for each drive,
// which keeps the stored folders apart.
void ChooseImportDriveFolder(QWidget* parent, TMainForm& form, const QString& drive, QLineEdit* edit,
                             const QString& setting) {
  tvp::ui::TFileDialogRequest request;
  request.Folder = true;
  request.Title = form.GermanLanguage ? QStringLiteral("Verzeichniss für Laufwerk %1 wählen").arg(drive)
                                      : QStringLiteral("Select directory for drive %1").arg(drive);
  // "-" is the mark ToggleImportDrive leaves for an unticked drive and no path, so the file dialog
  // gets an empty name instead.
  request.FileName = edit->text() == QStringLiteral("-") ? QString() : edit->text();
  const QString chosen = tvp::ui::ExecuteFileDialog(request, parent);
  if (chosen.isEmpty()) return;
  edit->setText(chosen);
  form.WriteStrToUserRegistry(setting, chosen);
}

// Unticking overwrites the folder text, and ticking again does not bring it back: the line then
// still shows "-" until a folder is typed or chosen.
void ToggleImportDrive(QCheckBox* check, QLineEdit* folder, QPushButton* button) {
  const bool on = check->isChecked();
  folder->setEnabled(on);
  button->setEnabled(on);
  if (!on) folder->setText(QStringLiteral("-"));
}

// Shows the message itself, so a caller only has to stop on false.
bool ReadImportFile(const QString& fileName, bool german, QString& text) {
  if (tvp::text::ReadTextFile(fileName, text)) return true;
  tvp::ui::ShowMessage((german ? QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden.")
                               : QStringLiteral("The file \"%1\" cannot be read."))
                           .arg(fileName));
  return false;
}

int ExecImportDialog(QDialog* dialog) {
  // rect() starts at 0,0, so its centre is half the dialog's size, and subtracting it turns the
  // owner's centre into the dialog's top left corner. This relies on the dialog having its final
  // size already. Without an owner no position is set.
  if (QWidget* owner = dialog->parentWidget()) dialog->move(owner->geometry().center() - dialog->rect().center());
  return dialog->exec();
}

}  // namespace tvp
