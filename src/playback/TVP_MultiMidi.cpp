// The batch MIDI routing dialog and the main window's command that opens it.
#include "playback/TVP_MultiMidi.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "app/TVP_Main.h"
#include "app/TVP_Options.h"
#include "editor/TVP_Edit.h"
#include "platform/ui/Messages.h"
#include "songlist/TVP_SongListFile.h"

// Replaces the routing of the MIDI entries selected in the song list with the default routing. The
// menu command first makes sure that a default routing is in use and the list is sorted by number,
// then opens the dialog; its Process button loads each entry into the editor form, sets the
// routing grid there and stores it through the editor's own OK handler. The batch runs inside the
// button's click and pumps the event loop between steps, so clicks and list changes can arrive in
// mid-run; Working and CancelOperation carry the state between those handlers.
TMultiMidiForm* MultiMidiForm = nullptr;
std::function<void(TMultiMidiForm&)> TMultiMidiForm::ShowModalForTests;

// Clears the global pointer only if it still points to this dialog, so the next menu command
// builds a new one instead of using a deleted one.
TMultiMidiForm::~TMultiMidiForm() {
  if (MultiMidiForm == this) MultiMidiForm = nullptr;
}

namespace {

QString Q(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

// True for an entry whose file name ends in ".mid" (any case).
bool IsMidiEntry(const QString& fileName) {
  // Only the part from the last dot counts: "Song.v2.MID" passes, while "song.midi" and a name
  // without a dot do not.
  const QString name = tvp::songlist::FileNamePart(fileName);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot >= 0 && name.mid(dot).toLower() == QLatin1String(".mid");
}

// The check boxes of the editor's routing grid from the default routing: each
// row by the channel number its label begins with (1..17); rows of several
// channels ("multi") or of other numbers keep theirs.
void ApplyDefaultRouting(TEditForm& e, const TMainForm& f) {
  QTableWidget* grid = e.MIDIRoutingGrid;
  for (int r = 0; r < grid->rowCount(); ++r) {
    const QTableWidgetItem* label = grid->item(r, 0);
    const QString text = label ? label->text() : QString();
    // Without a space indexOf gives -1, and left(-1) returns the whole text, so a bare "7" works
    // as well as "7 Bass". A missing or non-numeric label becomes 0 in toInt and is skipped by the
    // range check below.
    const QString number = text.left(text.indexOf(QLatin1Char(' ')));
    if (number == QLatin1String("multi")) continue;
    const int k = number.toInt();
    if (k < 1 || k > 17) continue;
    // Grid column 0 holds the label, so the routes sit in columns 1 to 9 while the array counts
    // from 0: column 3 of the row for channel 10 takes DefaultMIDIRouteArray[2][9].
    for (int c = 1; c <= 9; ++c)
      e.SetRoutingChecked(r, c, f.DefaultMIDIRouteArray[static_cast<size_t>(c - 1)][static_cast<size_t>(k - 1)]);
  }
}

}  // namespace

TMultiMidiForm::TMultiMidiForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("MultiMidiForm"));
  setWindowTitle(QStringLiteral(" Multi MIDI-Routing"));
  CB_RoutingOveride =
      new QCheckBox(QStringLiteral("MIDI-Routing mit \"Default Midi-Routing\" überschreiben"), this);
  CB_RoutingOveride->setObjectName(QStringLiteral("CB_RoutingOveride"));
  L_Status = new QLabel(QStringLiteral(" Status:"), this);
  L_Status->setObjectName(QStringLiteral("L_Status"));
  FileProgressBar = new QProgressBar(this);
  FileProgressBar->setObjectName(QStringLiteral("FileProgressBar"));
  FileProgressBar->setRange(0, 0);
  FileProgressBar->setValue(0);
  Btn_Ok = new QPushButton(QStringLiteral("Process"), this);
  Btn_Ok->setObjectName(QStringLiteral("Btn_Ok"));
  Btn_Ok->setEnabled(false);
  // With autoDefault off, the Enter key in the dialog does not press a button that lacks the
  // focus, so it cannot start the batch by accident.
  Btn_Ok->setAutoDefault(false);
  Btn_Cancel = new QPushButton(QStringLiteral("Schliessen"), this);
  Btn_Cancel->setObjectName(QStringLiteral("Btn_Cancel"));
  Btn_Cancel->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Btn_Ok);
  buttons->addWidget(Btn_Cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(CB_RoutingOveride);
  layout->addWidget(L_Status);
  layout->addWidget(FileProgressBar);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // fixed border

  QObject::connect(CB_RoutingOveride, &QCheckBox::toggled, this, [this] { CB_RoutingOverideMouseUp(); });
  // Btn_OkClick returns only when the batch is over or was declined; the dialog then closes in
  // either case.
  QObject::connect(Btn_Ok, &QPushButton::clicked, this, [this] {
    Btn_OkClick();
    done(QDialog::Accepted);
  });
  QObject::connect(Btn_Cancel, &QPushButton::clicked, this, [this] { Btn_CancelClick(); });
  // Must come after the widgets are made, since it replaces their German texts when the main
  // window is not in German.
  FormCreate();
}

void TMultiMidiForm::FormCreate() {
  if (MainForm && !MainForm->GermanLanguage) {
    CB_RoutingOveride->setText(QStringLiteral("Overwrite MIDI-Routing with \"Default MIDI-Routing\""));
    Btn_Cancel->setText(QStringLiteral("Close"));
  }
}

void TMultiMidiForm::CB_RoutingOverideMouseUp() { Btn_Ok->setEnabled(CB_RoutingOveride->isChecked()); }

// During a run the dialog stays open and only the flag is set. The loop tests it before it starts
// an entry, so the entry in hand is still finished.
void TMultiMidiForm::Btn_CancelClick() {
  if (Working)
    CancelOperation = true;
  else
    done(QDialog::Rejected);
}

// When the test hook is set it stands in for exec(), so no modal loop blocks the caller.
void TMultiMidiForm::ShowModal() {
  if (ShowModalForTests) {
    ShowModalForTests(*this);
    return;
  }
  exec();
}

void TMultiMidiForm::Btn_OkClick() {
  TMainForm* f = MainForm;
  // The check box stays live during a run and can enable Btn_Ok again, so it is Working that keeps
  // a second batch from starting inside processEvents.
  if (!f || Working) return;
  const bool de = f->GermanLanguage;
  const auto finalReset = [this] {
    CancelOperation = false;
    Working = false;
    L_Status->setText(QStringLiteral(" Status:"));
    // The minimum goes down first because QProgressBar ignores a value outside its range: after a
    // run over 5 to 8, setValue(0) alone would do nothing.
    FileProgressBar->setMinimum(0);
    FileProgressBar->setValue(0);
  };

  int a = 0, b = 0;
  f->SongList->Selection(a, b);
  // Songs count from 1, so the last usable index is the smaller of MaxEntries and the array's size
  // less one. With MaxEntries 20, an array of 16 and a selection of 0 to 30, last is 15 and the
  // range becomes 1 to 15. The inner max calls keep the upper bound from falling below the lower
  // one on an empty list, which std::clamp does not allow; last < 1 then ends the call.
  const int last = std::min<int>(f->MaxEntries, static_cast<int>(f->SongData.size()) - 1);
  a = std::clamp(a, 1, std::max(1, last));
  b = std::clamp(b, a, std::max(a, last));
  if (!CB_RoutingOveride->isChecked() || last < 1) {
    finalReset();
    return;
  }

  const QString sa = QString::number(a), sb = QString::number(b);
  const bool all = a == 1 && b == f->MaxEntries;
  QString question;
  if (all)
    question = de ? QStringLiteral("Das Midi-Routing aller Songs wird mit dem \"Default Midi-Routing\" ersetzt!")
                  : QStringLiteral("Overwrite the Midi-Routing of all songs with \"Default Midi-Routing\"!");
  else if (a == b)
    question = de ? QStringLiteral("Das Midi-Routing für Position ") + Q(sa) +
                        QStringLiteral(" wird mit dem \"Default Midi-Routing\" ersetzt!")
                  : QStringLiteral("The Midi-Routing for position ") + Q(sa) +
                        QStringLiteral(" will be overwritten with the \"Default Midi-Routing\"!");
  else
    question = de ? QStringLiteral("Das Midi-Routing für Positionen ") + Q(sa) + QStringLiteral(" bis ") + Q(sb) +
                        QStringLiteral("\rwird mit dem \"Default Midi-Routing\" ersetzt!")
                  : QStringLiteral("The Midi-Routing for positions ") + Q(sa) + QStringLiteral(" to ") + Q(sb) +
                        QStringLiteral("\rwill be overwritten with the \"Default Midi-Routing\"!");
  question += de ? QStringLiteral("\r\rSoll der Vorgang ausgeführt werden?") : QStringLiteral("\r\rContinue?");
  if (!tvp::ui::AskYesNo(question, true)) return;

  CancelOperation = false;
  // The bar counts in list positions, not in entries done, so the loop can pass n to it directly.
  FileProgressBar->setRange(a, b);
  FileProgressBar->setValue(a);
  Working = true;
  Btn_Ok->setEnabled(false);
  Btn_Cancel->setText(de ? QStringLiteral("Abbrechen") : QStringLiteral("Cancel"));

  // Recorded once and before the loop, while the entries still have their old routing.
  if (all)
    f->RecordUndo(QStringLiteral("Midi-Routing"));
  else
    f->RecordUndo(de ? QStringLiteral("Midi-Routing von %1 bis %2").arg(a).arg(b)
                     : QStringLiteral("Midi-Routing from %1 to %2").arg(a).arg(b));

  // The editor loads and stores each entry without showing itself.
  if (!EditForm) EditForm = new TEditForm(f);
  TEditForm& e = *EditForm;
  e.RemoteControl = true;
  bool reportErrors = true;
  for (int n = a; n <= b && !CancelOperation; ++n) {
    FileProgressBar->setValue(n);
    // Lets a click on Cancel and the repaint of the bar through. The handlers may also change the
    // list, which is why its size is tested again on each turn, before the entry is read.
    QCoreApplication::processEvents();
    if (n >= static_cast<int>(f->SongData.size())) break;  // the list shrank meanwhile
    const TSongData& entry = f->SongData[static_cast<size_t>(n)];
    if (!IsMidiEntry(entry.FileName)) continue;
    // A copy, because the error message needs the name after EditSong and further event handling,
    // when the reference into SongData may no longer be valid.
    const QString fileName = entry.FileName;
    L_Status->setText(f->SongList->Cells(0, n) + QLatin1Char(' ') + QString(entry.SongName));
    f->SongList->SelectRow(n);
    bool changed = false;
    try {
      // No file of an entry before may stand for this one.
      if (e.MidiFileLoaded) e.FreeMidiData();
      // Songs start at 1, so 0 matches no entry. The test after EditSong can then hold only if
      // this very entry was loaded, and a failed load cannot store the previous song's data under
      // n.
      e.PositionInArray = 0;
      f->EditSong(n);
      QCoreApplication::processEvents();
      if (e.MidiFileLoaded && e.PositionInArray == n) {
        ApplyDefaultRouting(e, *f);
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        e.Btn_OKClick();
        changed = true;
      }
    } catch (const std::exception&) {
      changed = false;
    }
    // A load that failed quietly and one that threw both end here. Answering no only silences
    // later messages; the loop goes on with the next entry.
    if (!changed && reportErrors) {
      const QString question =
          de ? QStringLiteral("Die Datei ") + Q(fileName) +
                   QStringLiteral(" konnte nicht geladen werden,\rdarum wurde das Routing nicht geändert!\r\rSollen weitere "
                                  "Fehlermeldungen angezeigt werden?")
             : QStringLiteral("Error loading file ") + Q(fileName) +
                   QStringLiteral(",\rRouting left unchanged!\r\rShow further error messages?");
      if (!tvp::ui::AskYesNo(question, false)) reportErrors = false;
    }
    f->SongListNotSaved = true;
  }
  // Reached after a cancel or a shortened list too, so the editor does not stay in remote control.
  e.RemoteControl = false;

  Btn_Ok->setEnabled(true);
  Btn_Cancel->setText(de ? QStringLiteral("Schliessen") : QStringLiteral("Close"));
  // Read before finalReset clears the flag.
  const bool cancelled = CancelOperation;
  tvp::ui::ShowMessage(cancelled ? (de ? QStringLiteral("Vorgang abgebrochen!") : QStringLiteral("Aborted!"))
                                 : (de ? QStringLiteral("Vorgang beendet!") : QStringLiteral("Succeeded!")));
  finalReset();
}

// HideControlsBlocker is held while the dialogs are open, so every way out has to release it.
void TMainForm::PM_MultiMidiRoutingClick() {
  HideControlsBlocker = true;
  const bool de = GermanLanguage;
  if (!UseDefaultMidiRouting) {
    tvp::ui::ShowMessage(
        de ? QStringLiteral("Bitte definieren Sie das \"Default Midi-Routing\" entsprechend Ihrer Wünsche,\rbestätigen "
                            "mit \"OK\" und rufen das \"Multi-Routing\" erneut auf.")
           : QStringLiteral("Please set the \"Default Midi-Routing\" according to your needs,\rconfirm with \"OK\" and "
                            "select \"Multi-Routing\" again."));
    if (OptionsForm) {
      OptionsForm->FillFromMainForm(*this);
      OptionsForm->TabControl->setCurrentWidget(OptionsForm->TI_AudioMIDI);
      // As a click on the unticked box: the routing table becomes editable.
      OptionsForm->CB_UseDefaultMidiRoutingMouseDown();
      OptionsForm->CB_UseDefaultMidiRouting->setChecked(true);
      // The flags are passed along because setParent with a parent alone resets them, and the
      // options form would become a child widget inside the main window instead of a window of its
      // own.
      if (OptionsForm->parentWidget() != this) OptionsForm->setParent(this, OptionsForm->windowFlags());
      OptionsForm->ShowModal();
    }
    HideControlsBlocker = false;
    return;
  }
  // Unlike the case above, the command goes on after the sort and opens the dialog in the same
  // call. The batch uses list rows as indexes into SongData.
  if (!SortByNumber) {
    tvp::ui::ShowMessage(de ? QStringLiteral("Diese Funktion ist nur bei numerischer Sortierung erlaubt!")
                            : QStringLiteral("This function is only allowed for numerical sorted list!"));
    PMSort_NumericClick();
  }
  // Made once and kept, so the check box is still as the user left it when the dialog opens again.
  if (!MultiMidiForm) MultiMidiForm = new TMultiMidiForm(this);
  MultiMidiForm->ShowModal();
  HideControlsBlocker = false;
}

// Three menu items lead to the same handler.
void TMainForm::ConnectMultiMidiCommands() {
  for (const char* item : {"PM_MultiMidiRouting", "PMDF_MultiMidiRouting", "MME_MultiMidiRouting"})
    QObject::connect(MenuItem(QString::fromLatin1(item)), &QAction::triggered, this,
                     [this] { PM_MultiMidiRoutingClick(); });
}
