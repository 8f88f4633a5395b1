// The patch-file import dialog (see TVP_LyrImportPatch.h).
#include "editor/TVP_LyrImportPatch.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>

#include "app/TVP_Main.h"
#include "editor/TVP_LyrImportParts.h"
#include "editor/TVP_PatchImport.h"
#include "model/TVP_ID3v1.h"
#include "model/TVP_ID3v2.h"
#include "platform/ui/Messages.h"

// Drives the import of a patch file from a dialog into the form's extra list. The constructor
// builds the widgets and FormCreate fills them from the stored settings. Btn_OkClick reads the
// file, runs one pass for the highest position and a second that fills the entries, with the
// fields and callbacks handed over in a TPatchImportEnv. The global pointer lets the menu command
// reuse one dialog, and ProcessingImport keeps a second OK from starting an import inside a
// running one.
TLyrImportPatch* LyrImportPatch = nullptr;

// Clears the global only when it points to this object, so destroying another instance leaves the
// reused dialog reachable.
TLyrImportPatch::~TLyrImportPatch() {
  if (LyrImportPatch == this) LyrImportPatch = nullptr;
}
std::function<int(TLyrImportPatch& dialog)> TLyrImportPatch::RunModal;

namespace {
// The order is the drive index used throughout the dialog. The names also end the setting keys, so
// index 0 reads and writes ImpPch_DirectoryHD; renaming one loses the folder stored under the old
// key.
const char* const kDriveNames[3] = {"HD", "CD", "SM"};
QString DriveSetting(int drive) { return QStringLiteral("ImpPch_Directory") + QLatin1String(kDriveNames[drive]); }

// Title, artist and genre of an MP3 file: the ID3v2 tag, else the ID3v1 tag.
bool ReadMp3Tags(const QString& path, QString& title, QString& artist, QString& genre) {
  TID3v2 v2;
  // An existing ID3v2 tag ends the search even when its fields are empty. Without either tag the
  // three outputs stay untouched.
  if (v2.ReadFromFile(path) && v2.Exists()) {
    title = v2.Title();
    artist = v2.Artist();
    genre = v2.Genre();
    return true;
  }
  TID3v1 v1;
  if (v1.ReadFromFile(path) && v1.Exists()) {
    title = v1.Title();
    artist = v1.Artist();
    genre = v1.Genre();
    return true;
  }
  return false;
}
}  // namespace

TLyrImportPatch::TLyrImportPatch(QWidget* owner, TMainForm& form)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), form_(form) {
  setObjectName(QStringLiteral("LyrImportPatch"));
  setWindowTitle(QStringLiteral(" Patch-Datei importieren"));
  auto* grid = new QGridLayout(this);
  L_PatchFileName = new tvp::ui::TLabel(this, QStringLiteral("L_PatchFileName"), QStringLiteral("Patch-Datei:"));
  E_PatchFileName = new QLineEdit(this);
  E_PatchFileName->setObjectName(QStringLiteral("E_PatchFileName"));
  E_PatchFileNameButton = new QPushButton(QStringLiteral("..."), this);
  E_PatchFileNameButton->setObjectName(QStringLiteral("E_PatchFileNameButton"));
  tvp::ui::FitWidthToCaption(E_PatchFileNameButton);
  grid->addWidget(L_PatchFileName, 0, 0);
  grid->addWidget(E_PatchFileName, 0, 1);
  grid->addWidget(E_PatchFileNameButton, 0, 2);
  L_DriveAssigns = new tvp::ui::TLabel(this, QStringLiteral("L_DriveAssigns"), QStringLiteral("Laufwerkszuordnungen:"));
  grid->addWidget(L_DriveAssigns, 1, 0, 1, 3);
  const char* const boxes[3] = {"CB_HD", "CB_CD", "CB_SmartMedia"};
  const char* const texts[3] = {"hdd", "CD", "Smartmedia"};
  for (int d = 0; d < 3; ++d) {
    tvp::AddImportDriveRow(this, grid, 2 + d, QString::fromLatin1(texts[d]), QString::fromLatin1(boxes[d]),
                           QLatin1String(kDriveNames[d]), CB_Drive[d], E_Directory[d], E_DirectoryButton[d],
                           [this, d] { CB_DriveClick(d); }, [this, d] { E_DirectoryButtonClick(d); });
  }
  tvp::AddImportDialogFooter(this, grid, 5, CB_CheckForFile, Btn_Ok, Btn_Cancel, ProgressBar);
  connect(E_PatchFileNameButton, &QPushButton::clicked, this, [this] { E_PatchFileNameButtonClick(); });
  connect(Btn_Ok, &QPushButton::clicked, this, [this] { Btn_OkClick(); });
  connect(Btn_Cancel, &QPushButton::clicked, this, [this] { Btn_CancelClick(); });
  // Comes after all widgets exist, since it sets their texts, and before the size is fixed, since
  // the captions differ in length between the languages.
  FormCreate();
  tvp::ui::FixSizeToContents(this, QSize(505, 180));
}

void TLyrImportPatch::FormCreate() {
  ProcessingImport = false;
  if (!form_.GermanLanguage) {
    setWindowTitle(QStringLiteral(" Import patch file"));
    L_PatchFileName->setText(QStringLiteral("Patch file name"));
    L_DriveAssigns->setText(QStringLiteral("Drive assignements"));
    CB_CheckForFile->setText(QStringLiteral("Check if media files exists"));
    Btn_Cancel->setText(QStringLiteral("Cancel"));
  }
  // A setting that was never stored gives an empty text. Only "-" marks a drive as unassigned, so
  // an empty folder still leaves its box ticked when the menu command opens the dialog.
  E_PatchFileName->setText(form_.ReadStrFromUserRegistry(QStringLiteral("ImpPch_PatchFileName"), QString()));
  for (int d = 0; d < 3; ++d) E_Directory[d]->setText(form_.ReadStrFromUserRegistry(DriveSetting(d), QString()));
}

void TLyrImportPatch::E_PatchFileNameButtonClick() {
  tvp::ChooseImportFile(this, form_, QStringLiteral("All files (*)"), E_PatchFileName,
                        QStringLiteral("ImpPch_PatchFileName"));
}

void TLyrImportPatch::E_DirectoryButtonClick(int drive) {
  static const char* const de[3] = {"HDD", "CD", "SmartCard"};
  tvp::ChooseImportDriveFolder(this, form_, QLatin1String(de[drive]), E_Directory[drive], DriveSetting(drive));
}

void TLyrImportPatch::CB_DriveClick(int drive) {
  tvp::ToggleImportDrive(CB_Drive[drive], E_Directory[drive], E_DirectoryButton[drive]);
}

void TLyrImportPatch::Btn_CancelClick() {
  form_.SongList->setFocus();
  reject();
}

int TLyrImportPatch::ShowModal() {
  if (RunModal) return RunModal(*this);
  return tvp::ExecImportDialog(this);
}

// An empty name, a missing file or a failed read imports nothing, yet the dialog still closes
// through accept; only the guard at the top leaves it open.
void TLyrImportPatch::Btn_OkClick() {
  if (ProcessingImport) return;
  const QString fileName = E_PatchFileName->text();
  // The extra list is shown in number order before it is filled.
  if (TMenuItem* sort = form_.MenuItem(QStringLiteral("PMSF_SortByNumber")); sort && sort->isEnabled())
    form_.PMSF_SortByNumberClick();
  bool finish = true;
  QString text;
  if (!fileName.isEmpty() && QFileInfo(fileName).isFile()) {
    if (tvp::ReadImportFile(fileName, form_.GermanLanguage, text)) {
      // The maximum is at least 1 because a QProgressBar with the range 0 to 0 shows a busy
      // indicator.
      ProgressBar->setRange(0, std::max<int>(1, static_cast<int>(text.size())));
      ProgressBar->setValue(0);
      const int highest = tvp::PatchHighestPosition(text);
      ProcessingImport = true;

      tvp::TPatchImportEnv env;
      env.FolderHD = E_Directory[0]->text();
      env.FolderCD = E_Directory[1]->text();
      env.FolderSM = E_Directory[2]->text();
      env.CheckForFile = CB_CheckForFile->isChecked();
      env.German = form_.GermanLanguage;
      env.FileExists = [](const QString& path) { return QFileInfo(path).isFile(); };
      env.Ask = [](const QString& q) {
        return static_cast<int>(tvp::ui::MessageDlg(q, tvp::ui::TMsgDlgType::mtConfirmation,
                                                    tvp::ui::mbYes | tvp::ui::mbNo, tvp::ui::mbYes));
      };
      env.ReadTags = ReadMp3Tags;
      env.OpenMidi = tvp::ReadMidiFileHeader;
      // Repaints are handled between patches while clicks and keys wait, so the user cannot change
      // the dialog in mid-import.
      env.Progress = [this](int consumed) {
        ProgressBar->setValue(std::min(consumed, ProgressBar->maximum()));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      };
      // A stop for an unassigned drive keeps the extra list as it was.
      tvp::TPatchImportResult result;
      // Done and Cancelled both return true, so closing the not-found question keeps the songs
      // read up to then.
      if (form_.ImportReplaceSourceData(highest, [&](std::vector<TSongData>& entries) {
            result = tvp::RunPatchImport(text, env, entries);
            return result.End != tvp::TPatchImportEnd::UnassignedDrive;
          })) {
        form_.SourceMidiRouteElm = 0;
        form_.ImportShowSourceRows(true);
      } else {
        tvp::ui::ShowMessage(result.Message);
        finish = false;
      }
    }
  }
  if (finish) form_.ImportSetAlphabetView();
  ProcessingImport = false;
  form_.SongList->setFocus();
  accept();
}
