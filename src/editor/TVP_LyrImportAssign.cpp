// The assign-file import dialog (see TVP_LyrImportAssign.h).
#include "editor/TVP_LyrImportAssign.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>

#include "app/TVP_Main.h"
#include "editor/TVP_AssignImport.h"
#include "editor/TVP_LyrImportParts.h"
#include "platform/ui/Messages.h"

// Lets the user pick an assign file and one folder per drive, then replaces the main form's extra
// list with the songs read from that file. The constructor builds the controls and FormCreate
// fills them with the captions and the stored paths; the shared import helpers handle the file and
// folder choice. Btn_OkClick checks all lines before the import touches the list, and the new
// entries are kept only when the import runs to its end. This pointer is reset by the destructor
// of the dialog it points to.
TLyrImportAssign* LyrImportAssign = nullptr;

TLyrImportAssign::~TLyrImportAssign() {
  if (LyrImportAssign == this) LyrImportAssign = nullptr;
}
// Empty unless set from outside; ShowModal then runs the real dialog. When set, its return value
// becomes the result of ShowModal.
std::function<int(TLyrImportAssign& dialog)> TLyrImportAssign::RunModal;

namespace {
// Index 0 gives B and index 7 gives I. DriveSetting appends the letter to its key, so drive 0 is
// stored under "ImpAss_DirectoryB".
QChar DriveLetter(int drive) { return QChar(u'B' + drive); }
QString DriveSetting(int drive) { return QStringLiteral("ImpAss_Directory") + DriveLetter(drive); }
}  // namespace

TLyrImportAssign::TLyrImportAssign(QWidget* owner, TMainForm& form)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), form_(form) {
  setObjectName(QStringLiteral("LyrImportAssign"));
  setWindowTitle(QStringLiteral(" Assign-Datei importieren"));
  auto* grid = new QGridLayout(this);
  L_AssignFileName = new tvp::ui::TLabel(this, QStringLiteral("L_AssignFileName"), QStringLiteral("Assign-Datei:"));
  E_AssignFileName = new QLineEdit(this);
  E_AssignFileName->setObjectName(QStringLiteral("E_AssignFileName"));
  E_AssignFileNameButton = new QPushButton(QStringLiteral("..."), this);
  E_AssignFileNameButton->setObjectName(QStringLiteral("E_AssignFileNameButton"));
  tvp::ui::FitWidthToCaption(E_AssignFileNameButton);
  grid->addWidget(L_AssignFileName, 0, 0);
  grid->addWidget(E_AssignFileName, 0, 1);
  grid->addWidget(E_AssignFileNameButton, 0, 2);
  L_DriveAssigns = new tvp::ui::TLabel(this, QStringLiteral("L_DriveAssigns"), QStringLiteral("Laufwerkszuordnungen:"));
  grid->addWidget(L_DriveAssigns, 1, 0, 1, 3);
  // The eight drives take grid rows 2 to 9, which is why the footer starts at row 10. The handlers
  // capture d by value because they run long after the loop has ended.
  for (int d = 0; d < 8; ++d) {
    const QString letter(DriveLetter(d));
    tvp::AddImportDriveRow(this, grid, 2 + d, letter, QStringLiteral("CB_") + letter, letter, CB_Drive[d],
                           E_Directory[d], E_DirectoryButton[d], [this, d] { CB_DriveClick(d); },
                           [this, d] { E_DirectoryButtonClick(d); });
  }
  tvp::AddImportDialogFooter(this, grid, 10, CB_CheckForFile, Btn_Ok, Btn_Cancel, ProgressBar);
  connect(E_AssignFileNameButton, &QPushButton::clicked, this, [this] { E_AssignFileNameButtonClick(); });
  connect(Btn_Ok, &QPushButton::clicked, this, [this] { Btn_OkClick(); });
  connect(Btn_Cancel, &QPushButton::clicked, this, [this] { Btn_CancelClick(); });
  // Has to follow the creation of all controls, since it writes to them, and to precede the fixing
  // of the size, which should fit the final captions.
  FormCreate();
  tvp::ui::FixSizeToContents(this, QSize(460, 300));
}

// The controls are created with German captions, so only the other language needs texts here.
// Paths come from the settings that the two choose buttons write; a path typed by hand is not
// stored by this dialog.
void TLyrImportAssign::FormCreate() {
  if (!form_.GermanLanguage) {
    setWindowTitle(QStringLiteral(" Import assign file"));
    L_AssignFileName->setText(QStringLiteral("Assign file name:"));
    L_DriveAssigns->setText(QStringLiteral("Drive assignements:"));
    CB_CheckForFile->setText(QStringLiteral("Check if file exists"));
    Btn_Cancel->setText(QStringLiteral("Cancel"));
  }
  E_AssignFileName->setText(form_.ReadStrFromUserRegistry(QStringLiteral("ImpAss_AssignFileName"), QString()));
  for (int d = 0; d < 8; ++d) E_Directory[d]->setText(form_.ReadStrFromUserRegistry(DriveSetting(d), QString()));
}

void TLyrImportAssign::E_AssignFileNameButtonClick() {
  tvp::ChooseImportFile(this, form_, QStringLiteral("Assign files ('*.asg') (*.asg *.ASG)"), E_AssignFileName,
                        QStringLiteral("ImpAss_AssignFileName"));
}

void TLyrImportAssign::E_DirectoryButtonClick(int drive) {
  tvp::ChooseImportDriveFolder(this, form_, QString(DriveLetter(drive)), E_Directory[drive], DriveSetting(drive));
}

void TLyrImportAssign::CB_DriveClick(int drive) {
  tvp::ToggleImportDrive(CB_Drive[drive], E_Directory[drive], E_DirectoryButton[drive]);
}

void TLyrImportAssign::Btn_CancelClick() {
  form_.SongList->setFocus();
  reject();
}

int TLyrImportAssign::ShowModal() {
  if (RunModal) return RunModal(*this);
  return tvp::ExecImportDialog(this);
}

// Runs in stages that can each end it: read the file, find the outputs, check the lines, import.
// Up to the import call, a failure leaves the entries of the extra list untouched.
void TLyrImportAssign::Btn_OkClick() {
  if (busy_) return;
  busy_ = true;
  // Its destructor runs on every return below, so the dialog closes with accept() after a refusal
  // or an empty file name too, and only once any message has been dismissed.
  struct Done {
    TLyrImportAssign* d;
    ~Done() { d->busy_ = false; d->accept(); }
  } done{this};
  const bool german = form_.GermanLanguage;
  const QString fileName = E_AssignFileName->text();
  if (fileName.isEmpty()) return;
  // The extra list is shown in number order before it is filled.
  if (TMenuItem* sort = form_.MenuItem(QStringLiteral("PMSF_SortByNumber")); sort && sort->isEnabled())
    form_.PMSF_SortByNumberClick();
  if (!QFileInfo(fileName).isFile()) return;
  QString text;
  if (!tvp::ReadImportFile(fileName, german, text)) return;
  const QStringList lines = tvp::CleanAssignLines(text);
  int routes = 0;
  QString error;
  if (!tvp::AssignHighestOutput(lines, routes, &error)) {
    tvp::ui::ShowMessage(error);
    return;
  }
  int highest = 0;
  QString refusal;
  // Must run before the import because it supplies highest, which ImportReplaceSourceData takes as
  // an argument.
  if (!tvp::AssignCheckPass(lines, german, highest, refusal)) {
    tvp::ui::ShowMessage(refusal);
    return;
  }
  ProgressBar->setRange(0, static_cast<int>(lines.size()));
  ProgressBar->setValue(0);

  tvp::TAssignImportEnv env;
  for (int d = 0; d < 8; ++d) env.Folders[d] = E_Directory[d]->text();
  env.CheckForFile = CB_CheckForFile->isChecked();
  env.German = german;
  env.AssignFileName = fileName;
  env.FileExists = [](const QString& path) { return QFileInfo(path).isFile(); };
  env.Ask = [](const QString& q) { return tvp::ui::AskYesNo(q, false); };
  env.Progress = [this](int line) {
    // The import runs in the thread of the user interface, so events are processed here to let the
    // bar repaint. User input is held back so that no click can reach the dialog in the middle of
    // the import.
    ProgressBar->setValue(line);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  // A stopped import (unassigned drive, unknown command) keeps the extra list.
  tvp::TAssignImportResult result;
  // The callback's return value tells whether the entries are to be kept. The result is declared
  // outside it because its message and song count are needed afterwards.
  if (!form_.ImportReplaceSourceData(highest, [&](std::vector<TSongData>& entries) {
        result = tvp::RunAssignImport(lines, env, entries);
        return result.End == tvp::TAssignImportEnd::Done;
      })) {
    tvp::ui::ShowMessage(result.Message);
    return;
  }
  // Set only after a completed import, so a stopped one leaves the old value in place along with
  // the old list.
  form_.SourceMidiRouteElm = routes;
  form_.ImportShowSourceRows(false);
  if (result.Imported > 0) form_.ImportSetAlphabetView();
  tvp::ui::ShowMessage(tvp::ImportedSongsMessage(result.Imported, german));
  form_.SongList->setFocus();
}
