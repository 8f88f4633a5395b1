// The options dialog's MIDI outputs: which ports serve as the nine routes and
// in which order, each route's name and default-output flag, and the default
// routing grid. Nothing here reaches the settings or the MIDI engine; OK
// applies the page.
#include <QAbstractItemView>
#include <algorithm>
#include <string_view>

#include "app/TVP_Main.h"
#include "app/TVP_Options.h"
#include "platform/ui/Messages.h"
#include "playback/TVP_MidiPlayer.h"

namespace {

// List rows, grid rows and the main window's routing table count routes from 0 to 8, while
// DefaultMIDIRoute, CB_DefaultMIDIRoute and L_MIDI count from 1 to 9, hence the steps of one
// between them below.
constexpr int kMaxRoutes = 9;
constexpr TAlphaColor kRed = 0xFFFF0000;
constexpr TAlphaColor kBlack = 0xFF000000;

bool German() { return MainForm && MainForm->GermanLanguage; }

// Both language forms begin with a space and "Virtual". Btn_DontUseMidiClick recognises a virtual
// row by exactly that start, so a changed wording must keep it.
QString VirtualRouteName(int number) {
  return (German() ? QStringLiteral(" Virtual MIDI Ausgang ") : QStringLiteral(" Virtual MIDI output ")) +
         QString::number(number);
}

// Only the start of the name counts, in the current language and in either case. A name that
// passes is treated as generated, and RenumberDefaultRouteNames may overwrite it.
bool IsDefaultRouteName(const QString& name) {
  return name.startsWith(German() ? QStringLiteral("midi-ausgang") : QStringLiteral("midi output"),
                         Qt::CaseInsensitive);
}

// The sound sets the patch-name lookup knows, and the hidden submenus of
// further instruments.
const char* const kSoundSets[] = {"Vudovo Synth", "GM Soundset", "GM2 Soundset", "Roland SC-VA (VSTi)",
                                  "Yamaha XG Soundset"};
struct TSoundSetGroup {
  const char* title;
  std::vector<const char*> items;
};
// The second "Yamaha XG Soundset" has to stay last in its group, because BuildMidiPageCommands
// hides whichever action comes last there.
const TSoundSetGroup kHiddenSoundSets[] = {
    {"Ketron",
     {"Ketron Audya, Audya4, Audya5", "Ketron MIDJAY", "Ketron MIDJAY PLUS", "Ketron MIDJPRO", "Ketron SD1",
      "Ketron SD1 plus", "Ketron SD2/SD4", "Ketron SD3", "Ketron SD5", "Ketron SD1000", "Ketron X1", "Ketron XD3",
      "Ketron XD9"}},
    {"Korg",
     {"Korg i30", "Korg MP10 Pro", "Korg Pa1Xpro", "Korg Pa1Xpro + XMS-1 V3", "Korg Pa2Xpro", "Korg Pa3X Musikant",
      "Korg Pa60/Pa80", "Korg Pa500 Musikant", "Korg Pa800", "Korg Pa900 (Musikant)"}},
    {"Limex",
     {"Limex ALPIN MASTER 16", "Limex ALPIN MASTER 32", "Limex ALPIN MASTER 128", "Limex Doppelpack 256",
      "Limex HQ200", "Limex HQ260", "Limex Tradition Exclusiv", "Limex Tradition Exclusiv 200v3"}},
    {"Miditemp", {"Miditemp DoX-1", "Miditemp MP11"}},
    {"Roland",
     {"Roland BK-9", "Roland DisCover 5", "Roland fantom XR", "Roland G-70 (SR-G01)", "Roland Integra-7",
      "Roland Juno-Stage", "Roland SC-88", "Roland SC-88Pro", "Roland SC-880", "Roland SC-8820", "Roland SC-8850",
      "Roland SC-D70", "Roland SD-50", "Roland Sonic Cell", "Roland VIMA JM-8"}},
    {"Yamaha",
     {"Yamaha Motif XF", "Yamaha Motif-Rack ES", "Yamaha Motif-Rack XS", "Yamaha MU-90", "Yamaha PSR-3000",
      "Yamaha PSR-8000", "Yamaha PSR-9000", "Yamaha PSR-S900", "Yamaha PSR-S910", "Yamaha PSR-S950",
      "Yamaha 9000Pro", "Yamaha S90", "Yamaha S90ES", "Yamaha Tyros", "Yamaha Tyros 2", "Yamaha Tyros 3",
      "Yamaha Tyros 4", "Yamaha Tyros 5", "Yamaha XG Soundset"}},
};

}  // namespace

// Meant to run once per dialog: a second call would connect every handler again, and one click on
// Btn_UpMIDI could then move a line two places.
void TOptionsForm::BuildMidiPageCommands() {
  PM_InstrumentNames = new QMenu(this);
  PM_InstrumentNames->setObjectName(QStringLiteral("PM_InstrumentNames"));
  // Each action passes itself to PM_GMSoundsClick, which uses the action's text as the new route
  // name. An entry therefore needs no code of its own.
  const auto addItem = [this](QMenu* menu, const char* text) {
    QAction* item = menu->addAction(QString::fromUtf8(text));
    QObject::connect(item, &QAction::triggered, this, [this, item] { PM_GMSoundsClick(item); });
    return item;
  };
  for (const char* text : kSoundSets) addItem(PM_InstrumentNames, text);
  for (const TSoundSetGroup& group : kHiddenSoundSets) {
    QMenu* sub = PM_InstrumentNames->addMenu(QString::fromUtf8(group.title));
    for (const char* text : group.items) addItem(sub, text);
    // The second XG entry is hidden inside its hidden submenu as well.
    if (group.title == std::string_view("Yamaha")) sub->actions().back()->setVisible(false);
    // A submenu's entry in its parent is its menuAction, so hiding that action removes the whole
    // group from view while its items still exist.
    sub->menuAction()->setVisible(false);
  }
  UsedMidiPortNamesListBox->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(UsedMidiPortNamesListBox, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // For a list widget the requested point is in viewport coordinates, so the viewport, not the
    // list itself, has to map it to the screen.
    PM_InstrumentNames->popup(UsedMidiPortNamesListBox->viewport()->mapToGlobal(at));
  });

  // The lists report clicks, not changes of the current row. Setting a row from code runs no
  // handler, which is why the button handlers below call the click handlers themselves.
  QObject::connect(MidiPortListBox, &QAbstractItemView::clicked, this, [this] { MidiPortListBoxClick(); });
  QObject::connect(UsedMidiPortsListBox, &QAbstractItemView::clicked, this, [this] { UsedMidiPortsListBoxClick(); });
  QObject::connect(UsedMidiPortNamesListBox, &QAbstractItemView::clicked, this,
                   [this] { UsedMidiPortNamesListBoxClick(); });
  QObject::connect(Btn_UseMIDI, &QPushButton::clicked, this, [this] { Btn_UseMIDIClick(); });
  QObject::connect(Btn_DontUseMidi, &QPushButton::clicked, this, [this] { Btn_DontUseMidiClick(); });
  QObject::connect(Btn_UpMIDI, &QPushButton::clicked, this, [this] { Btn_UpMIDIClick(); });
  QObject::connect(Btn_DownMIDI, &QPushButton::clicked, this, [this] { Btn_DownMIDIClick(); });
  for (int k = 1; k <= kMaxRoutes; ++k) {
    QCheckBox* box = CB_DefaultMIDIRoute[static_cast<size_t>(k)];
    // The tag is the route counted from 0, and the click handler adds the one back: box 3 carries
    // tag 2 and sets DefaultMIDIRoute[3].
    box->setProperty("Tag", k - 1);
    QObject::connect(box, &QCheckBox::clicked, this, [this, box] { CB_DefaultMIDIRoute1Click(box); });
  }
  // The signal gives row then column, but the handler takes column then row, so the two are
  // swapped here.
  QObject::connect(RoutingGrid, &QTableWidget::cellClicked, this,
                   [this](int row, int column) { RoutingGridCellClick(column, row); });
}

// The routes in use, the free ports, the default-output flags and the grid as
// the main window holds them.
void TOptionsForm::FillMidiOutputsPage(TMainForm& f) {
  const bool haveOutputs = MidiPlayer && MidiPlayer->MidiOutputDevListElm > 0;
  L_MCSx->hide();
  // Without an output the page is emptied and locked. The disabled group box also makes
  // RebuildMidiRoutes return early, so OK leaves the routes as they are.
  if (!haveOutputs) {
    CB_UseDefaultMidiRouting->setEnabled(false);
    GB_MidiOutputs->setEnabled(false);
    RoutingGrid->setEnabled(false);
    MidiPortListBox->clear();
    UsedMidiPortsListBox->clear();
    UsedMidiPortNamesListBox->clear();
    return;
  }
  CB_UseDefaultMidiRouting->setChecked(f.UseDefaultMidiRouting);
  CB_UseDefaultMidiRouting->setEnabled(true);
  GB_MidiOutputs->setEnabled(true);
  RoutingGrid->setEnabled(f.UseDefaultMidiRouting);

  const int columns = f.F0SysexOnExtraTrack ? 17 : 16;
  // With virtual MIDI on, the count includes the real routes. With 2 real routes and a count of 5,
  // rows 1 and 2 show their own names, rows 3 to 5 become virtual outputs 1 to 3, and rows 6 to 9
  // stay blank.
  const int routes = f.VirtualMIDIEnabled ? f.VirtualMIDIDevices : f.MidiRouteElements;
  // The loop does two jobs: c is a grid column throughout, and up to 9 it also serves as the route
  // number whose name goes into row c - 1.
  for (int c = 1; c <= columns; ++c) {
    if (c <= kMaxRoutes) {
      QTableWidgetItem* name = RoutingGrid->item(c - 1, 0);
      if (c > routes) {
        name->setText(QString());
      } else if (f.VirtualMIDIEnabled && c > f.MidiRouteElements) {
        name->setText(VirtualRouteName(c - f.MidiRouteElements));
        name->setForeground(QColor::fromRgba(kRed));
      } else {
        name->setText(QLatin1Char(' ') + f.MidiRouting[static_cast<size_t>(c - 1)].Instrument);
        name->setForeground(QColor::fromRgba(kBlack));
      }
    }
    // Rows past the last route get no box, and the test in front of the array keeps their stored
    // ticks from being read.
    for (int r = 0; r < kMaxRoutes; ++r)
      SetRoutingCellBox(c, r, r < routes, r < routes && f.DefaultMIDIRouteArray[static_cast<size_t>(r)][c - 1]);
  }

  // With the name empty and the index at -1, the add, remove and move handlers return at once
  // until a line is picked.
  SelectedMidiPortName.clear();
  SelectedUsedMidiPortName.clear();
  SelectedUsedMidiPortIndex = -1;
  for (QWidget* b : {Btn_UseMIDI, Btn_DontUseMidi, Btn_UpMIDI, Btn_DownMIDI}) b->setEnabled(false);
  UsedMidiPortsListBox->clear();
  UsedMidiPortNamesListBox->clear();
  // Row i of both lists describes route i. Every later change has to touch both lists alike, since
  // RebuildMidiRoutes pairs port and name by row.
  for (int i = 0; i < f.MidiRouteElements && i < kMaxRoutes; ++i) {
    UsedMidiPortsListBox->addItem(f.MidiRouting[static_cast<size_t>(i)].OutputName);
    UsedMidiPortNamesListBox->addItem(f.MidiRouting[static_cast<size_t>(i)].Instrument);
  }
  // The free ports are whatever the used list lacks, so that list must be filled first.
  RebuildAvailableMidiPorts();
  const int used = UsedMidiPortsListBox->count();
  for (int k = 1; k <= kMaxRoutes; ++k) {
    // The dialog works on its own copy of the flags, and RebuildMidiRoutes later compares it with
    // the main window's. A flag beyond the routes in use is dropped: with 2 routes, flag 3 is
    // false even if it was stored as true.
    DefaultMIDIRoute[k] = f.DefaultMIDIRoute[k] && used >= k;
    CB_DefaultMIDIRoute[k]->setChecked(DefaultMIDIRoute[k]);
    CB_DefaultMIDIRoute[k]->setVisible(used >= k);
  }
}

// ---- Helpers ----

// Every port of the MIDI engine that no route uses, in the engine's order.
void TOptionsForm::RebuildAvailableMidiPorts() {
  // Clearing also loses the current row, so callers that want a selection afterwards restore it
  // from SelectedMidiPortIndex.
  MidiPortListBox->clear();
  if (!MidiPlayer) return;
  const int count = std::min<int>(MidiPlayer->MidiOutputDevListElm, static_cast<int>(MidiPlayer->MidiOutputDevList.size()));
  for (int i = 0; i < count; ++i) {
    const QString& name = MidiPlayer->MidiOutputDevList[static_cast<size_t>(i)].DeviceName;
    // Ports are told apart by name alone. If two devices share a name, using one takes both out of
    // the free list.
    if (UsedMidiPortsListBox->findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty())
      MidiPortListBox->addItem(name);
  }
}

// Call this after both port lists are up to date, as it reads their counts. It also overrides the
// button states that the click handlers have just set.
void TOptionsForm::UpdateMidiRouteVisibility() {
  const int n = UsedMidiPortsListBox->count();
  for (int k = 1; k <= kMaxRoutes; ++k) {
    CB_DefaultMIDIRoute[k]->setVisible(k <= n);
    L_MIDI[k]->setVisible(k <= n);
  }
  Btn_DontUseMidi->setEnabled(n > 0);
  Btn_UseMIDI->setEnabled(MidiPortListBox->count() > 0);
}

// Generated names follow the line number, while names chosen by the user stay. If the first of
// three lines goes and "Piano" was second, "Piano" is kept and a generated third name is made anew
// for number 2.
void TOptionsForm::RenumberDefaultRouteNames(int from) {
  for (int p = std::max(from, 0); p < UsedMidiPortNamesListBox->count(); ++p) {
    QListWidgetItem* item = UsedMidiPortNamesListBox->item(p);
    if (IsDefaultRouteName(item->text())) item->setText(tvp::playback::DefaultRouteName(p + 1, German()));
  }
}

// Both used lists on line `index`, the move buttons following its place.
void TOptionsForm::SelectUsedMidiLine(int index) {
  UsedMidiPortsListBox->setCurrentRow(index);
  UsedMidiPortNamesListBox->setCurrentRow(index);
  const int n = UsedMidiPortsListBox->count();
  Btn_UpMIDI->setEnabled(index > 0 && index < n);
  Btn_DownMIDI->setEnabled(index >= 0 && index < n - 1);
}

void TOptionsForm::SetGridRouteNames(bool leadingSpace) {
  // Rows below the used routes are left alone, so virtual names there survive a reorder or a
  // rename.
  const int n = std::min(UsedMidiPortNamesListBox->count(), kMaxRoutes);
  for (int r = 0; r < n; ++r) {
    QTableWidgetItem* cell = RoutingGrid->item(r, 0);
    cell->setText((leadingSpace ? QStringLiteral(" ") : QString()) + UsedMidiPortNamesListBox->item(r)->text());
    cell->setForeground(QColor::fromRgba(kBlack));
  }
}

// Rows from `from` up to the list's virtual routes, named from 1 in red.
void TOptionsForm::SetGridVirtualRows(int from) {
  // Here `from` must equal the number of real routes, because numbering starts there: from 2 with
  // 5 devices, rows 2, 3 and 4 become virtual outputs 1, 2 and 3. Only name and colour change, not
  // the boxes.
  const int last = MainForm ? std::min(MainForm->VirtualMIDIDevices, kMaxRoutes) : 0;
  for (int r = from; r < last; ++r) {
    QTableWidgetItem* cell = RoutingGrid->item(r, 0);
    cell->setText(VirtualRouteName(r - from + 1));
    cell->setForeground(QColor::fromRgba(kRed));
  }
}

// ---- Handlers ----

void TOptionsForm::MidiPortListBoxClick() {
  // When no row is selected, the remembered port and index keep their old values and only the
  // button is turned off.
  const int row = SelectedListRow(MidiPortListBox);
  const bool selected = row >= 0;
  if (selected) {
    SelectedMidiPortIndex = row;
    SelectedMidiPortName = MidiPortListBox->item(row)->text();
  }
  Btn_UseMIDI->setEnabled(selected);
}

void TOptionsForm::UsedMidiPortsListBoxClick() {
  const int row = SelectedListRow(UsedMidiPortsListBox);
  const bool selected = row >= 0;
  if (selected) {
    SelectedUsedMidiPortIndex = row;
    SelectedUsedMidiPortName = UsedMidiPortsListBox->item(row)->text();
    SelectUsedMidiLine(row);
  }
  Btn_DontUseMidi->setEnabled(selected);
}

// A click on a name selects the port on the same line too. The shared index is what the move and
// remove buttons work from.
void TOptionsForm::UsedMidiPortNamesListBoxClick() {
  const int row = SelectedListRow(UsedMidiPortNamesListBox);
  const bool selected = row >= 0;
  if (selected) {
    SelectedUsedMidiPortIndex = row;
    SelectUsedMidiLine(row);
  }
  Btn_DontUseMidi->setEnabled(selected);
}

void TOptionsForm::Btn_UseMIDIClick() {
  if (UsedMidiPortsListBox->count() >= kMaxRoutes) {
    tvp::ui::ShowMessage(German() ? QStringLiteral("Es werden nur max. 9 Midi-Ports unterstützt!")
                                  : QStringLiteral("You can use only up to 9 midi-ports!"));
    return;
  }
  if (SelectedMidiPortName.isEmpty()) return;
  UsedMidiPortsListBox->addItem(SelectedMidiPortName);
  const int n = UsedMidiPortsListBox->count();
  UsedMidiPortNamesListBox->addItem(tvp::playback::DefaultRouteName(n, German()));
  // The click handler is called by hand once both lists have the new line, because it selects that
  // row in each of them and stores its index.
  UsedMidiPortsListBox->setCurrentRow(n - 1);
  UsedMidiPortsListBoxClick();

  // The next free port is offered: the one at the same place, or the last.
  RebuildAvailableMidiPorts();
  if (MidiPortListBox->count() > 0) {
    // The used port has left the list, so the same index now points at the port after it. If the
    // last of five was used, index 4 is past the end of the remaining four and becomes 3.
    if (SelectedMidiPortIndex >= MidiPortListBox->count()) --SelectedMidiPortIndex;
    SelectedMidiPortIndex = std::clamp(SelectedMidiPortIndex, 0, MidiPortListBox->count() - 1);
    MidiPortListBox->setCurrentRow(SelectedMidiPortIndex);
    MidiPortListBoxClick();
  }
  // With no free port left, the block above is skipped and the stored name is still the port just
  // added. This call then disables Btn_UseMIDI, so a further click cannot add it twice.
  UpdateMidiRouteVisibility();

  if (CB_UseDefaultMidiRouting->isChecked() && MainForm) {
    // The new route may take over a row that showed a virtual one. With 2 real routes and 5
    // devices, adding a third turns row 2 black, and rows 3 and 4 are renamed virtual outputs 1
    // and 2.
    QTableWidgetItem* cell = RoutingGrid->item(n - 1, 0);
    cell->setText(QLatin1Char(' ') + UsedMidiPortNamesListBox->item(n - 1)->text());
    cell->setForeground(QColor::fromRgba(kBlack));
    for (int c = 1; c <= 17; ++c)
      SetRoutingCellBox(c, n - 1, true, MainForm->DefaultMIDIRouteArray[static_cast<size_t>(n - 1)][c - 1]);
    if (n < MainForm->VirtualMIDIDevices) SetGridVirtualRows(n);
  }
  // RebuildMidiRoutes does nothing unless this flag is set, so every handler that edits the routes
  // has to raise it.
  MidiConfigChanged = true;
}

void TOptionsForm::Btn_DontUseMidiClick() {
  int index = SelectedUsedMidiPortIndex;
  if (index < 0 || index >= UsedMidiPortsListBox->count()) return;
  // takeItem hands the item over to the caller, so it must be deleted here. Both lists lose the
  // same row before anything is renumbered.
  delete UsedMidiPortsListBox->takeItem(index);
  delete UsedMidiPortNamesListBox->takeItem(index);
  RenumberDefaultRouteNames(index);
  const int n = UsedMidiPortsListBox->count();
  // The selection stays on the same line, or moves up if the last one went. Removing the only line
  // gives -1, which selects nothing and makes the next click return early.
  if (index >= n) --index;
  SelectedUsedMidiPortIndex = index;
  SelectUsedMidiLine(index);

  // The freed port returns to its place in the engine's order, so the kept index can land on
  // another port. With A and C free and C at index 1, freeing B puts B there; MidiPortListBoxClick
  // then stores the new name.
  RebuildAvailableMidiPorts();
  if (MidiPortListBox->count() > 0) {
    if (SelectedMidiPortIndex >= MidiPortListBox->count()) --SelectedMidiPortIndex;
    SelectedMidiPortIndex = std::clamp(SelectedMidiPortIndex, 0, MidiPortListBox->count() - 1);
    MidiPortListBox->setCurrentRow(SelectedMidiPortIndex);
    MidiPortListBoxClick();
  }
  UpdateMidiRouteVisibility();

  if (CB_UseDefaultMidiRouting->isChecked()) {
    SetGridRouteNames(true);
    // The freed row becomes a virtual route when virtual routes follow it,
    // else it is no route any more.
    if (n < 8 && RoutingGrid->item(n + 1, 0)->text().startsWith(QStringLiteral(" Virtual"))) {
      // For example, 3 real routes of 5 devices lose one: n is 2, row 3 is virtual, and rows 2 to
      // 4 are numbered afresh as virtual outputs 1 to 3.
      SetGridVirtualRows(n);
    } else if (n < kMaxRoutes) {
      // The empty name matters beyond display: RoutingGridCellClick ignores a row without one.
      RoutingGrid->item(n, 0)->setText(QString());
      for (int c = 1; c <= 16; ++c) SetRoutingCellBox(c, n, false);
    }
  }
  MidiConfigChanged = true;
}

namespace {

// Only the texts change places, not the items, so the current row stays put and the caller has to
// move the selection.
void SwapItemTexts(QListWidget* list, int a, int b) {
  const QString text = list->item(a)->text();
  list->item(a)->setText(list->item(b)->text());
  list->item(b)->setText(text);
}

}  // namespace

// Port and name travel together, but the default-output flags and the grid's boxes belong to the
// row number and stay where they are.
void TOptionsForm::Btn_UpMIDIClick() {
  const int index = SelectedUsedMidiPortIndex;
  if (index < 1 || index >= UsedMidiPortsListBox->count()) return;
  SwapItemTexts(UsedMidiPortsListBox, index, index - 1);
  SwapItemTexts(UsedMidiPortNamesListBox, index, index - 1);
  SelectedUsedMidiPortIndex = index - 1;
  SelectUsedMidiLine(SelectedUsedMidiPortIndex);
  RenumberDefaultRouteNames(0);
  if (CB_UseDefaultMidiRouting->isChecked()) SetGridRouteNames(false);
  MidiConfigChanged = true;
}

void TOptionsForm::Btn_DownMIDIClick() {
  const int index = SelectedUsedMidiPortIndex;
  // The last line has nothing below it: with 3 lines, index 2 is refused.
  if (index < 0 || index >= UsedMidiPortsListBox->count() - 1) return;
  SwapItemTexts(UsedMidiPortsListBox, index, index + 1);
  SwapItemTexts(UsedMidiPortNamesListBox, index, index + 1);
  SelectedUsedMidiPortIndex = index + 1;
  SelectUsedMidiLine(SelectedUsedMidiPortIndex);
  RenumberDefaultRouteNames(0);
  if (CB_UseDefaultMidiRouting->isChecked()) SetGridRouteNames(false);
  MidiConfigChanged = true;
}

void TOptionsForm::PM_GMSoundsClick(QAction* Sender) {
  // The row comes from the ports list although the menu opens over the names; SelectUsedMidiLine
  // keeps the two on the same line. None of the menu's texts starts like a generated name, so
  // later renumbering leaves the choice intact.
  const int row = SelectedListRow(UsedMidiPortsListBox);
  if (!Sender || row < 0 || row >= UsedMidiPortNamesListBox->count())
    return;
  UsedMidiPortNamesListBox->item(row)->setText(Sender->text());
  if (CB_UseDefaultMidiRouting->isChecked()) SetGridRouteNames(false);
  MidiConfigChanged = true;
}

void TOptionsForm::CB_DefaultMIDIRoute1Click(QCheckBox* Sender) {
  // A missing sender gives tag -1, which changes no flag.
  const int tag = Sender ? Sender->property("Tag").toInt() : -1;
  if (tag >= 0 && tag < kMaxRoutes) DefaultMIDIRoute[static_cast<size_t>(tag + 1)] = Sender->isChecked();
  MidiConfigChanged = true;
}

void TOptionsForm::RoutingGridCellClick(int ACol, int ARow) {
  if (ACol != 0 || ARow < 0 || ARow >= kMaxRoutes || RoutingGrid->item(ARow, 0)->text().isEmpty()) return;
  // A click on a route's name switches its whole row. If even one box is empty, all are ticked: 15
  // of 16 become 16, and the next click clears them all. Cells without a box neither count nor
  // change.
  bool anyUnticked = false;
  for (int c = 1; c <= 17; ++c)
    if (RoutingCellHasBox(c, ARow) && !RoutingCellChecked(c, ARow)) anyUnticked = true;
  for (int c = 1; c <= 17; ++c)
    if (RoutingCellHasBox(c, ARow)) SetRoutingCellBox(c, ARow, true, anyUnticked);
}
