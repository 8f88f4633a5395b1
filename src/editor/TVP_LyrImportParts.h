// Controls and handlers that the assign-file and patch-file import dialogs share.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <functional>

class TMainForm;

namespace tvp {

// One drive line on grid row `row`: check box `checkName` with `text`, folder
// edit "E_Directory<suffix>" and its "..." button "E_Directory<suffix>Button".
void AddImportDriveRow(QDialog* dialog, QGridLayout* grid, int row, const QString& text, const QString& checkName,
                       const QString& suffix, QCheckBox*& check, QLineEdit*& folder, QPushButton*& button,
                       std::function<void()> onCheck, std::function<void()> onButton);

// "Check if files exist" box on `row`, Import and Cancel on the next row and the
// progress bar below them.
void AddImportDialogFooter(QDialog* dialog, QGridLayout* grid, int row, QCheckBox*& checkForFile, QPushButton*& ok,
                           QPushButton*& cancel, QProgressBar*& progress);

// Lets the user pick the file to import; the choice goes into `edit` and the setting.
void ChooseImportFile(QWidget* parent, TMainForm& form, const QString& filter, QLineEdit* edit,
                      const QString& setting);

// Lets the user pick the folder of drive `drive`; the choice goes into `edit` and the setting.
void ChooseImportDriveFolder(QWidget* parent, TMainForm& form, const QString& drive, QLineEdit* edit,
                             const QString& setting);

// A drive's check box enables its folder line; unchecked, the folder is "-".
void ToggleImportDrive(QCheckBox* check, QLineEdit* folder, QPushButton* button);

// Reads the file to import; says so and returns false where it cannot be read.
bool ReadImportFile(const QString& fileName, bool german, QString& text);

// Shows the dialog modally, centred on its owner.
int ExecImportDialog(QDialog* dialog);

}  // namespace tvp
