// The assign-file import dialog (see TVP_LyrImportAssign.h).
#include "editor/TVP_LyrImportAssign.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>

#include "app/TVP_Main.h"
#include "editor/TVP_AssignImport.h"
#include "platform/text/TextFile.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Messages.h"

TLyrImportAssign* LyrImportAssign = nullptr;
std::function<int(TLyrImportAssign& dialog)> TLyrImportAssign::RunModal;

namespace {
QChar DriveLetter(int drive) { return QChar(u'B' + drive); }
QString DriveSetting(int drive) { return QStringLiteral("ImpAss_Directory") + DriveLetter(drive); }
}  // namespace

TLyrImportAssign::TLyrImportAssign(QWidget* owner, TMainForm& form)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), form_(form) {
  setObjectName(QStringLiteral("LyrImportAssign"));
  setWindowTitle(QStringLiteral(" Assign-Datei importieren"));
  setFixedSize(460, 300);
  auto* grid = new QGridLayout(this);
  L_AssignFileName = new tvp::ui::TLabel(this, QStringLiteral("L_AssignFileName"), QStringLiteral("Assign-Datei:"));
  E_AssignFileName = new QLineEdit(this);
  E_AssignFileName->setObjectName(QStringLiteral("E_AssignFileName"));
  E_AssignFileNameButton = new QPushButton(QStringLiteral("..."), this);
  E_AssignFileNameButton->setObjectName(QStringLiteral("E_AssignFileNameButton"));
  grid->addWidget(L_AssignFileName, 0, 0);
  grid->addWidget(E_AssignFileName, 0, 1);
  grid->addWidget(E_AssignFileNameButton, 0, 2);
  L_DriveAssigns = new tvp::ui::TLabel(this, QStringLiteral("L_DriveAssigns"), QStringLiteral("Laufwerkszuordnungen:"));
  grid->addWidget(L_DriveAssigns, 1, 0, 1, 3);
  for (int d = 0; d < 8; ++d) {
    CB_Drive[d] = new QCheckBox(QString(DriveLetter(d)), this);
    CB_Drive[d]->setObjectName(QStringLiteral("CB_") + DriveLetter(d));
    E_Directory[d] = new QLineEdit(this);
    E_Directory[d]->setObjectName(QStringLiteral("E_Directory") + DriveLetter(d));
    E_DirectoryButton[d] = new QPushButton(QStringLiteral("..."), this);
    E_DirectoryButton[d]->setObjectName(QStringLiteral("E_Directory%1Button").arg(DriveLetter(d)));
    grid->addWidget(CB_Drive[d], 2 + d, 0);
    grid->addWidget(E_Directory[d], 2 + d, 1);
    grid->addWidget(E_DirectoryButton[d], 2 + d, 2);
    connect(CB_Drive[d], &QCheckBox::clicked, this, [this, d] { CB_DriveClick(d); });
    connect(E_DirectoryButton[d], &QPushButton::clicked, this, [this, d] { E_DirectoryButtonClick(d); });
  }
  CB_CheckForFile = new QCheckBox(QStringLiteral("Vorhandensein der Dateien überprüfen"), this);
  CB_CheckForFile->setObjectName(QStringLiteral("CB_CheckForFile"));
  CB_CheckForFile->setChecked(true);
  grid->addWidget(CB_CheckForFile, 10, 0, 1, 2);
  Btn_Ok = new QPushButton(QStringLiteral("Import"), this);
  Btn_Ok->setObjectName(QStringLiteral("Btn_Ok"));
  Btn_Cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
  Btn_Cancel->setObjectName(QStringLiteral("Btn_Cancel"));
  grid->addWidget(Btn_Ok, 11, 1);
  grid->addWidget(Btn_Cancel, 11, 2);
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  grid->addWidget(ProgressBar, 12, 0, 1, 3);
  connect(E_AssignFileNameButton, &QPushButton::clicked, this, [this] { E_AssignFileNameButtonClick(); });
  connect(Btn_Ok, &QPushButton::clicked, this, [this] { Btn_OkClick(); });
  connect(Btn_Cancel, &QPushButton::clicked, this, [this] { Btn_CancelClick(); });
  FormCreate();
}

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
  tvp::ui::TFileDialogRequest request;
  request.Title = form_.GermanLanguage ? QStringLiteral("Assigndatei importieren ...") : QStringLiteral("Import assign file ...");
  request.FileName = E_AssignFileName->text();
  request.Filter = QStringLiteral("Assign files ('*.asg') (*.asg *.ASG)");
  const QString chosen = tvp::ui::ExecuteFileDialog(request, this);
  if (chosen.isEmpty()) return;
  E_AssignFileName->setText(chosen);
  form_.WriteStrToUserRegistry(QStringLiteral("ImpAss_AssignFileName"), chosen);
}

void TLyrImportAssign::E_DirectoryButtonClick(int drive) {
  tvp::ui::TFileDialogRequest request;
  request.Folder = true;
  request.Title = form_.GermanLanguage ? QStringLiteral("Verzeichniss für Laufwerk %1 wählen").arg(DriveLetter(drive))
                                       : QStringLiteral("Select directory for drive %1").arg(DriveLetter(drive));
  request.FileName = E_Directory[drive]->text() == QStringLiteral("-") ? QString() : E_Directory[drive]->text();
  const QString chosen = tvp::ui::ExecuteFileDialog(request, this);
  if (chosen.isEmpty()) return;
  E_Directory[drive]->setText(chosen);
  form_.WriteStrToUserRegistry(DriveSetting(drive), chosen);
}

void TLyrImportAssign::CB_DriveClick(int drive) {
  const bool on = CB_Drive[drive]->isChecked();
  E_Directory[drive]->setEnabled(on);
  E_DirectoryButton[drive]->setEnabled(on);
  if (!on) E_Directory[drive]->setText(QStringLiteral("-"));
}

void TLyrImportAssign::Btn_CancelClick() {
  form_.SongList->setFocus();
  reject();
}

int TLyrImportAssign::ShowModal() {
  if (RunModal) return RunModal(*this);
  if (parentWidget()) move(parentWidget()->geometry().center() - rect().center());
  return exec();
}

void TLyrImportAssign::Btn_OkClick() {
  if (busy_) return;
  busy_ = true;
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
  if (!tvp::text::ReadTextFile(fileName, text)) {
    tvp::ui::ShowMessage((german ? QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden.")
                                 : QStringLiteral("The file \"%1\" cannot be read."))
                             .arg(fileName));
    return;
  }
  const QStringList lines = tvp::CleanAssignLines(text);
  int routes = 0;
  QString error;
  if (!tvp::AssignHighestOutput(lines, routes, &error)) {
    tvp::ui::ShowMessage(error);
    return;
  }
  int highest = 0;
  QString refusal;
  if (!tvp::AssignCheckPass(lines, german, highest, refusal)) {
    tvp::ui::ShowMessage(refusal);
    return;
  }
  form_.SourceMidiRouteElm = routes;
  form_.ImportGrowSourceList(highest);
  form_.ImportEmptySourceData();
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
    ProgressBar->setValue(line);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  const tvp::TAssignImportResult result = tvp::RunAssignImport(lines, env, form_.SourceData);
  if (result.End == tvp::TAssignImportEnd::UnassignedDrive) {
    tvp::ui::ShowMessage(result.Message);
    return;
  }
  if (result.End == tvp::TAssignImportEnd::UnknownCommand) {
    tvp::ui::ShowMessage(result.Message);
    form_.ImportEmptySourceData();
    form_.ImportClearSourceRows();
    return;
  }
  form_.ImportShowSourceRows(false);
  if (result.Imported > 0) form_.ImportSetAlphabetView();
  tvp::ui::ShowMessage(tvp::ImportedSongsMessage(result.Imported, german));
  form_.SongList->setFocus();
}
