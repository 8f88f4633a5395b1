// The folder auto-import dialog: its controls, opening from the extra list's
// menu, the folder choice, the outputs check and the close button.
#include "editor/TVP_AutoImport.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QToolButton>

#include "app/TVP_Main.h"
#include "editor/TVP_Edit.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Messages.h"

// Builds one non-modal dialog, kept in this global pointer and reused each time the menu command
// is called. PMSF_AutoImportClick creates it on first use and brings the start-number limit, the
// folder and the output count up to date before showing it. The constructor creates the controls
// with German texts, and FormCreate, called after that, replaces them for English. A run pumps
// window messages, so the handlers here can fire in the middle of it; Btn_CancelClick therefore
// looks at Processing_ to decide between stopping the run and closing the window.
TAutoImportForm* AutoImportForm = nullptr;

// The main window is the Qt parent and deletes the dialog with itself. Clearing the pointer makes
// PMSF_AutoImportClick build a new dialog rather than use a destroyed one; the comparison spares a
// pointer that refers to another instance.
TAutoImportForm::~TAutoImportForm() {
  if (AutoImportForm == this) AutoImportForm = nullptr;
}

namespace {
// Hands the widget back with its own type, so the constructor can create, name and assign a
// control in one expression.
template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}
}  // namespace

TAutoImportForm::TAutoImportForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("AutoImportForm"));
  setWindowTitle(QStringLiteral("Auto Import"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setModal(false);

  // The folder and its options in the group, the buttons below it; every row
  // takes the height its font needs.
  auto* root = new QVBoxLayout(this);
  GB_Auto = Named(new QGroupBox(QStringLiteral("  Grundverzeichniss"), this), "GB_Auto");
  root->addWidget(GB_Auto);
  auto* group = new QGridLayout(GB_Auto);
  group->setVerticalSpacing(4);
  E_MainFolder = Named(new QLineEdit(GB_Auto), "E_MainFolder");
  E_MainFolder->setMinimumWidth(300);
  E_MainFolderButton = Named(new QToolButton(GB_Auto), "E_MainFolderButton");
  E_MainFolderButton->setText(QStringLiteral("..."));
  group->addWidget(E_MainFolder, 0, 0);
  group->addWidget(E_MainFolderButton, 0, 1);
  CB_WithSubDirs = Named(new QCheckBox(QStringLiteral("mit Unterordner"), GB_Auto), "CB_WithSubDirs");
  L_MidiOutputs = new tvp::ui::TLabel(GB_Auto, QStringLiteral("L_MidiOutputs"), QStringLiteral("Midi-Ausgänge"));
  CB_MidiOutputs = Named(new QComboBox(GB_Auto), "CB_MidiOutputs");
  // Number n sits at index n - 1, so code that reads currentIndex() has to add 1.
  for (int i = 1; i <= 9; ++i) CB_MidiOutputs->addItem(QString::number(i));
  CB_MidiOutputs->setCurrentIndex(0);
  L_Start = new tvp::ui::TLabel(GB_Auto, QStringLiteral("L_Start"), QStringLiteral("Start-Nummer"));
  E_StartNo = Named(new QSpinBox(GB_Auto), "E_StartNo");
  E_StartNo->setRange(1, 9999);
  E_StartNo->setValue(1);
  E_StartNo->setAlignment(Qt::AlignCenter);
  auto* options = new QHBoxLayout;
  options->addWidget(CB_WithSubDirs);
  options->addStretch(1);
  options->addWidget(L_MidiOutputs);
  options->addWidget(CB_MidiOutputs);
  options->addSpacing(12);
  options->addWidget(L_Start);
  options->addWidget(E_StartNo);
  group->addLayout(options, 1, 0, 1, 2);
  L_Status = new tvp::ui::TLabel(GB_Auto, QStringLiteral("L_Status"), QStringLiteral("  Status"));
  group->addWidget(L_Status, 2, 0, 1, 2);
  FileProgressBar = Named(new QProgressBar(GB_Auto), "FileProgressBar");
  FileProgressBar->setTextVisible(false);
  FileProgressBar->setFixedHeight(8);
  FileProgressBar->setRange(0, 200);
  FileProgressBar->setValue(0);
  group->addWidget(FileProgressBar, 3, 0, 1, 2);
  Btn_Ok = new tvp::ui::TButton(this, QStringLiteral("Btn_Ok"), QStringLiteral("Start"));
  Btn_Cancel = new tvp::ui::TButton(this, QStringLiteral("Btn_Cancel"), QStringLiteral("Schliessen"));
  root->addLayout(tvp::ui::ButtonRow({Btn_Ok, Btn_Cancel}, QSize(84, 25)));

  // Connected after the box has been filled, so that filling it does not run CB_MidiOutputsChange.
  QObject::connect(E_MainFolderButton, &QToolButton::clicked, this, [this] { E_MainFolderButtonClick(); });
  QObject::connect(CB_MidiOutputs, &QComboBox::currentIndexChanged, this, [this] { CB_MidiOutputsChange(); });
  QObject::connect(Btn_Ok, &QPushButton::clicked, this, [this] { Btn_OkClick(); });
  QObject::connect(Btn_Cancel, &QPushButton::clicked, this, [this] { Btn_CancelClick(); });
  UseEditorHooks();
  FormCreate();
  tvp::ui::FixSizeToContents(this, QSize(500, 145));
}

// Falls back to the global main window when the parent is of another type; MainForm must then be
// set, as it is dereferenced unchecked.
TMainForm& TAutoImportForm::Main() const {
  if (auto* main = dynamic_cast<TMainForm*>(parentWidget())) return *main;
  return *MainForm;
}

// A run works on the GUI thread. Without these calls a click on Btn_Cancel would not be delivered
// until the run is over.
void TAutoImportForm::ProcessMessages() {
  if (Hooks.ProcessMessages)
    Hooks.ProcessMessages();
  else
    QCoreApplication::processEvents();
}

void TAutoImportForm::FormCreate() {
  const auto* main = dynamic_cast<TMainForm*>(parentWidget());
  const bool german = main ? main->GermanLanguage : (MainForm && MainForm->GermanLanguage);
  if (german) return;
  setWindowTitle(QStringLiteral(" Automatic Import"));
  CB_WithSubDirs->setText(QStringLiteral("include subdirectories"));
  L_MidiOutputs->setText(QStringLiteral("MIDI outputs"));
  L_Start->setText(QStringLiteral("Start number"));
  Btn_Cancel->setText(QStringLiteral("Cancel"));
}

void TAutoImportForm::E_MainFolderButtonClick() {
  TMainForm& f = Main();
  tvp::ui::TFileDialogRequest request;
  request.Folder = true;
  request.Title = f.GermanLanguage ? QStringLiteral("Wählen Sie den Ordner wo sich die Songs befinden")
                                   : QStringLiteral("Select the folder where the songs are");
  const QString folder = tvp::ui::ExecuteFileDialog(request, this);
  // An empty result leaves the field and the stored path as they were.
  if (folder.isEmpty()) return;
  E_MainFolder->setText(folder);
  f.WriteStrToUserRegistry(QStringLiteral("AutoImportPath"), folder);
}

// Marks a choice that needs virtual outputs: with MidiRouteElements at 2, choosing 3 changes the
// label's colour. Btn_OkClick makes the same comparison when the run starts.
void TAutoImportForm::CB_MidiOutputsChange() {
  const int outputs = CB_MidiOutputs->currentIndex() + 1;
  L_MidiOutputs->SetFontColor(outputs <= Main().MidiRouteElements ? 0xFF000000 : 0xFFFF0000);
}

void TAutoImportForm::Btn_CancelClick() {
  // During a run this only raises the flag; Btn_OkClick reads it after the folder scan and before
  // each file.
  if (Processing_)
    CancelOperation_ = true;
  else
    close();
}

void TMainForm::PMSF_AutoImportClick() {
  HideControlsBlocker = true;
  // Resets the flag on every way out, including the early return for a dialog that is already
  // visible.
  struct TRelease {
    bool& flag;
    ~TRelease() { flag = false; }
  } release{HideControlsBlocker};

  if (!AutoImportForm) AutoImportForm = new TAutoImportForm(this);
  TAutoImportForm& dlg = *AutoImportForm;
  if (dlg.isVisible()) {
    dlg.raise();
    dlg.activateWindow();
    return;
  }
  if (!SortByNumber) {
    tvp::ui::ShowMessage(GermanLanguage ? QStringLiteral("Diese Funktion ist nur bei numerischer Sortierung erlaubt!")
                                        : QStringLiteral("This function is only allowed for numerical sorted list!"));
    uint16_t key = 'N';
    QChar keyChar = QLatin1Char('0');
    SongListKeyUp(key, keyChar, Qt::NoModifier);
  }
  // An open editor is closed without storing.
  if (EditForm && EditForm->isVisible()) EditForm->Btn_CancelClick();
  // One past the last entry is allowed, so that an import can append: a list of 100 accepts 101,
  // and the run then enlarges the list.
  dlg.E_StartNo->setMaximum(SourceDataElements + 1);
  if (dlg.E_MainFolder->text().isEmpty() && !LoadedSongListFileName.isEmpty())
    dlg.E_MainFolder->setText(QFileInfo(LoadedSongListFileName).absolutePath());
  const int outputs = VirtualMIDIEnabled ? VirtualMIDIDevices : MidiRouteElements;
  dlg.CB_MidiOutputs->setCurrentIndex(dlg.CB_MidiOutputs->findText(QString::number(outputs)));
  // The flags are passed along because setParent without them would turn the dialog into an
  // embedded child. Changing the parent also hides the widget, so show() has to come afterwards.
  if (dlg.parentWidget() != this) dlg.setParent(this, dlg.windowFlags());
  dlg.show();
}
