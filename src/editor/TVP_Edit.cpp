// The song-entry editor dialog: its controls and small handlers.
#include "editor/TVP_Edit.h"

#include <QButtonGroup>
#include <QHeaderView>
#include <QPropertyAnimation>

#include "app/TVP_Main.h"
#include "platform/ui/Messages.h"
#include "editor/TVP_PatchTables.h"
#include "playback/TVP_PatchNames.h"

TEditForm* EditForm = nullptr;

TEditForm::~TEditForm() {
  if (EditForm == this) EditForm = nullptr;
}

namespace {
constexpr int kSongDataHeight = 205;
constexpr int kPagesHeight = 350;

QLabel* NewLabel(QWidget* parent, const char* name, const QString& text, int x, int y) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QLatin1String(name));
  l->move(x, y);
  return l;
}
QLineEdit* NewEdit(QWidget* parent, const char* name, int x, int y, int w) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QLatin1String(name));
  e->setGeometry(x, y, w, 22);
  return e;
}
}  // namespace

QString ReplaceLineBreaks(const QString& text) {
  QString s = text;
  qsizetype a = 0, b = s.size();
  while (a < b && s.at(a).unicode() <= 32) ++a;
  while (b > a && s.at(b - 1).unicode() <= 32) --b;
  s = s.mid(a, b - a);
  for (QChar& c : s)
    if (c == u'\r' || c == u'\n') c = u' ';
  return s;
}

TEditForm::TEditForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("EditForm"));
  setWindowTitle(QStringLiteral("Songdaten"));
  resize(470, kSongDataHeight);

  TabControl = new QTabBar(this);
  TabControl->setObjectName(QStringLiteral("TabControl"));
  TabControl->addTab(QStringLiteral("Songdaten"));
  TabControl->addTab(QStringLiteral("Midi Routing"));
  TabControl->addTab(QStringLiteral(" Anzeige "));
  TabControl->setGeometry(0, 0, 470, 24);

  L_FileName = NewLabel(this, "L_FileName", QStringLiteral("Datei"), 8, 32);
  E_FileName = NewEdit(this, "E_FileName", 110, 30, 310);
  Btn_GetFile = new QPushButton(QStringLiteral("....."), this);
  Btn_GetFile->setObjectName(QStringLiteral("Btn_GetFile"));
  Btn_GetFile->setGeometry(424, 30, 38, 22);
  L_DispName = NewLabel(this, "L_DispName", QStringLiteral("Angezeigter Name"), 8, 58);
  E_SongName = NewEdit(this, "E_SongName", 110, 56, 350);
  L_Interpret = NewLabel(this, "L_Interpret", QStringLiteral("Interpret"), 8, 84);
  E_Interpret = NewEdit(this, "E_Interpret", 110, 82, 350);
  L_Genre = NewLabel(this, "L_Genre", QStringLiteral("Rythmus (Genre):"), 8, 110);
  E_Genre = NewEdit(this, "E_Genre", 110, 108, 350);

  L_Tempo = NewLabel(this, "L_Tempo", QStringLiteral("Tempo"), 8, 138);
  E_Tempo = new QSpinBox(this);
  E_Tempo->setObjectName(QStringLiteral("E_Tempo"));
  E_Tempo->setGeometry(110, 136, 70, 22);
  E_Tempo->setRange(0, 500);
  L_Transpose = NewLabel(this, "L_Transpose", QStringLiteral("Transpose"), 190, 138);
  E_Transpose = new QSpinBox(this);
  E_Transpose->setObjectName(QStringLiteral("E_Transpose"));
  E_Transpose->setGeometry(260, 136, 50, 22);
  E_Transpose->setRange(-9, 9);
  L_IT = NewLabel(this, "L_IT", QStringLiteral("IT-Mode"), 320, 138);
  // The four IT buttons exclude each other; with none checked the store writes "1".
  auto* itGroup = new QButtonGroup(this);
  for (int k = 1; k <= 4; ++k) {
    RB_IT[k] = new QRadioButton(QString::number(k), this);
    RB_IT[k]->setObjectName(QStringLiteral("RB_IT%1").arg(k));
    RB_IT[k]->setGeometry(370 + (k - 1) * 24, 136, 24, 22);
    itGroup->addButton(RB_IT[k]);
  }

  RoutingPage = new QWidget(this);
  RoutingPage->setObjectName(QStringLiteral("RoutingPage"));
  RoutingPage->setGeometry(0, 26, 470, 290);
  L_MIDIRoute = NewLabel(RoutingPage, "L_MIDIRoute", QStringLiteral("Zu MIDI-Ausgänge routen:"), 8, 4);
  for (int n = 1; n <= 9; ++n) {
    L_MIDI[n] = NewLabel(RoutingPage, "", QString::number(n), 190 + (n - 1) * 24 + 6, 4);
    L_MIDI[n]->setObjectName(QStringLiteral("L_MIDI%1").arg(n));
    CB_MIDI[n] = new QCheckBox(RoutingPage);
    CB_MIDI[n]->setObjectName(QStringLiteral("CB_MIDI%1").arg(n));
    CB_MIDI[n]->setProperty("tag", n);
    CB_MIDI[n]->move(190 + (n - 1) * 24 + 4, 20);
    // A click sets the whole column to the box's new state.
    connect(CB_MIDI[n], &QCheckBox::clicked, this, [this, n] { CB_MIDI1MouseDown(n); });
  }
  L_MIDITracks = NewLabel(RoutingPage, "L_MIDITracks", QStringLiteral("Spuren"), 8, 24);
  MIDIRoutingGrid = new QTableWidget(0, 10, RoutingPage);
  MIDIRoutingGrid->setObjectName(QStringLiteral("MIDIRoutingGrid"));
  MIDIRoutingGrid->setGeometry(4, 44, 462, 240);
  MIDIRoutingGrid->horizontalHeader()->hide();
  MIDIRoutingGrid->verticalHeader()->hide();
  MIDIRoutingGrid->setColumnWidth(0, 183);
  for (int c = 1; c <= 9; ++c) MIDIRoutingGrid->setColumnWidth(c, 24);

  DisplayPage = new QWidget(this);
  DisplayPage->setObjectName(QStringLiteral("DisplayPage"));
  DisplayPage->setGeometry(0, 26, 470, 290);
  Label1 = NewLabel(DisplayPage, "Label1", QStringLiteral("Positionen zum Umblättern"), 8, 4);
  SG_ScrollTimes = new QTableWidget(20, 2, DisplayPage);
  SG_ScrollTimes->setObjectName(QStringLiteral("SG_ScrollTimes"));
  SG_ScrollTimes->setGeometry(4, 24, 300, 260);
  SG_ScrollTimes->horizontalHeader()->hide();
  SG_ScrollTimes->verticalHeader()->hide();
  for (int r = 0; r < 20; ++r) {
    for (int c = 0; c < 2; ++c) {
      auto* item = new QTableWidgetItem;
      // Column 0 (page numbers) and the header row are read-only.
      if (c == 0 || r == 0) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      SG_ScrollTimes->setItem(r, c, item);
    }
  }

  Btn_OK = new QPushButton(QStringLiteral("OK"), this);
  Btn_OK->setObjectName(QStringLiteral("Btn_OK"));
  Btn_Cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
  Btn_Cancel->setObjectName(QStringLiteral("Btn_Cancel"));
  Btn_OK->setGeometry(300, 172, 76, 26);
  Btn_Cancel->setGeometry(384, 172, 76, 26);
  // A failure (a page-time file that cannot be written) is reported; the dialog stays open.
  connect(Btn_OK, &QPushButton::clicked, this, [this] {
    try {
      Btn_OKClick();
    } catch (const std::exception& err) {
      tvp::ui::ShowMessage(QString::fromStdString(err.what()));
    }
  });
  connect(Btn_Cancel, &QPushButton::clicked, this, [this] { Btn_CancelClick(); });

  connect(TabControl, &QTabBar::tabBarClicked, this, [this](int index) {
    if (index == TI_SongData) TI_SongDataClick();
    if (index == TI_MidiRouting) TI_MidiRoutingClick();
    if (index == TI_Display) TI_DisplayClick();
  });
  connect(TabControl, &QTabBar::currentChanged, this, [this](int index) {
    const bool data = index == TI_SongData;
    for (QWidget* w : std::initializer_list<QWidget*>{L_FileName, E_FileName, Btn_GetFile, L_DispName, E_SongName,
                                                      L_Interpret, E_Interpret, L_Genre, E_Genre})
      w->setVisible(data);
    RoutingPage->setVisible(index == TI_MidiRouting);
    DisplayPage->setVisible(index == TI_Display);
  });
  RoutingPage->hide();
  DisplayPage->hide();
  WirePageTimeGrid();
  WireFileButton();
  FormCreate();
}

TMainForm& TEditForm::Main() const { return *MainForm; }

QString TEditForm::Msg(const char* german, const char* english) const {
  return MainForm && MainForm->GermanLanguage ? QString::fromUtf8(german) : QString::fromUtf8(english);
}

void TEditForm::FormCreate() {
  const bool german = MainForm && MainForm->GermanLanguage;
  if (!german) {
    setWindowTitle(QStringLiteral("Song data"));
    TabControl->setTabText(TI_SongData, QStringLiteral("Song data"));
    Btn_Cancel->setText(QStringLiteral("Cancel"));
    L_FileName->setText(QStringLiteral("File"));
    L_DispName->setText(QStringLiteral("Displayed name"));
    L_Genre->setText(QStringLiteral("Rhythm (Genre)"));
    L_Interpret->setText(QStringLiteral("Artist"));
    L_MIDIRoute->setText(QStringLiteral("Route to MIDI outputs"));
    L_MIDITracks->setText(QStringLiteral("Tracks"));
    L_Tempo->setToolTip(QStringLiteral("Reset"));
    L_Transpose->setToolTip(QStringLiteral("Reset"));
  }
  SG_ScrollTimes->item(0, 0)->setText(german ? QStringLiteral("S") : QStringLiteral("P"));
  SG_ScrollTimes->item(0, 1)->setText(german ? QStringLiteral("Positionen") : QStringLiteral("Positions"));
  for (int r = 1; r < 20; ++r) SG_ScrollTimes->item(r, 0)->setText(QString::number(r + 1));
}

void TEditForm::ShowTab(int tab, bool shown) {
  // A hidden tab bar lays its tabs out when it is shown again only if its last
  // visibility call changed something: a call that changes nothing would drop
  // that pending layout and leave a tab shown meanwhile without room.
  if (TabControl->isTabVisible(tab) != shown) TabControl->setTabVisible(tab, shown);
}

int TEditForm::UsableOutputs() const {
  const TMainForm& m = Main();
  return m.VirtualMIDIEnabled ? m.VirtualMIDIDevices : m.MidiRouteElements;
}

QString TEditForm::PatchName(int OutputIndex, int TrackIndex) const {
  // The track's first program named by the patch tables of the output's instrument.
  const TMainForm& m = Main();
  tvp::TPatchTrack track;
  if (TrackIndex >= 0 && TrackIndex < static_cast<int>(MidiTrack.size())) {
    const TMyTrack& t = MidiTrack[static_cast<size_t>(TrackIndex)];
    track.Patch = t.TrkPatchNumber;
    track.Ctrl00 = t.TrkCtrl00;
    track.Ctrl32 = t.TrkCtrl32;
    track.Channel = t.TrkMidiChannel;
  }
  const QString instrument =
      OutputIndex >= 1 && OutputIndex <= 9 ? m.MidiRouting[static_cast<size_t>(OutputIndex - 1)].Instrument : QString();
  return tvp::EditorTrackPatchName(tvp::CurrentPatchTables(), track, OutputIndex, instrument, m.ExtendedPatches,
                                   m.GermanLanguage);
}

QTableWidgetItem* TEditForm::RoutingCell(int row, int col) const {
  if (row < 0 || row >= MIDIRoutingGrid->rowCount() || col < 1 || col > 9) return nullptr;
  QTableWidgetItem* item = MIDIRoutingGrid->item(row, col);
  return item && (item->flags() & Qt::ItemIsUserCheckable) ? item : nullptr;
}

bool TEditForm::RoutingChecked(int row, int col) const {
  const QTableWidgetItem* item = RoutingCell(row, col);
  return item && item->checkState() == Qt::Checked;
}

void TEditForm::SetRoutingChecked(int row, int col, bool on) {
  if (QTableWidgetItem* item = RoutingCell(row, col)) item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void TEditForm::ClearRoutingGrid() {
  MIDIRoutingGrid->clearContents();
  MIDIRoutingGrid->setRowCount(0);
}

void TEditForm::ClearPagePositions() {
  for (int r = 1; r < 20; ++r) SG_ScrollTimes->item(r, 1)->setText(QString());
}

void TEditForm::CB_MIDI1MouseDown(int Column) {
  // The click has already toggled the box: its state now is the new state.
  const bool on = CB_MIDI[Column]->isChecked();
  for (int r = 0; r < NumberOfSourceTracks && r < MIDIRoutingGrid->rowCount(); ++r) SetRoutingChecked(r, Column, on);
}

void TEditForm::AnimateClientHeight(int height) {
  if (!isVisible()) {
    resize(width(), height);
    return;
  }
  auto* anim = new QPropertyAnimation(this, "size", this);
  anim->setDuration(500);
  anim->setEasingCurve(QEasingCurve::Linear);
  anim->setEndValue(QSize(width(), height));
  anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void TEditForm::TI_SongDataClick() {
  if (frameGeometry().height() > kSongDataHeight) AnimateClientHeight(kSongDataHeight);
}
void TEditForm::TI_MidiRoutingClick() {
  if (frameGeometry().height() < kPagesHeight) AnimateClientHeight(kPagesHeight);
}
void TEditForm::TI_DisplayClick() { TI_MidiRoutingClick(); }

void TEditForm::Btn_CancelClick() {
  if (MidiFileLoaded) FreeMidiData();
  close();
  if (MainForm) MainForm->SongList->setFocus();
}

void TEditForm::reject() {
  // No MIDI data of an entry left behind may decide the next entry's page times.
  if (MidiFileLoaded) FreeMidiData();
  QDialog::reject();
  if (MainForm) MainForm->SongList->setFocus();
}
