// The song-entry editor dialog: its controls and small handlers.
#include "editor/TVP_Edit.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QGridLayout>
#include <QHeaderView>
#include <QPropertyAnimation>
#include <QStyle>

#include "app/TVP_Main.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Messages.h"
#include "editor/TVP_PatchTables.h"
#include "playback/TVP_PatchNames.h"

// Builds the three-page dialog and handles its small interactions: tab and head-box clicks, window
// height, routing cells and leaving. The constructor creates the controls with German captions,
// connects their signals, then calls FormCreate for the language and LayOutRoutingHead, which
// measures the final captions. A tab click sets the window height, while the change of the current
// tab swaps the pages. Code that checks or sets a routing box goes through RoutingCell, which
// answers for missing rows and cells. Closing runs through reject, which releases the MIDI data
// read and returns the focus to the song list.
TEditForm* EditForm = nullptr;

TEditForm::~TEditForm() {
  // The main window creates a dialog only while EditForm is null, so the pointer must not outlive
  // the object it names, even when the Qt parent deletes it. A pointer to another instance is left
  // alone.
  if (EditForm == this) EditForm = nullptr;
}

namespace {
constexpr int kSongDataHeight = 205;
constexpr int kPagesHeight = 350;

QLabel* NewLabel(QWidget* parent, const char* name, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QLatin1String(name));
  return l;
}
QLineEdit* NewEdit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QLatin1String(name));
  return e;
}
// The size policy is handed out by value, so the changed copy has to be set back. A widget hidden
// later then keeps its room in the layout and its neighbours stay where they are.
void KeepPlaceWhenHidden(QWidget* w) {
  QSizePolicy policy = w->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  w->setSizePolicy(policy);
}
}  // namespace

QString ReplaceLineBreaks(const QString& text) {
  QString s = text;
  // Trimming comes first, so breaks at the ends vanish and only inner ones become blanks. For
  // "\r\nAb\r\nC " a stops at 2 and b at 7, which leaves "Ab\r\nC"; the result has two blanks
  // between b and C, one per character. A blank text ends with a equal to b and gives an empty
  // string.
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

  // The tabs over the three pages, of which one is shown, and the buttons
  // below; every row takes the height its font needs.
  auto* dialogLayout = new QVBoxLayout(this);
  dialogLayout->setContentsMargins(0, 0, 0, 8);
  dialogLayout->setSpacing(4);
  TabControl = new QTabBar(this);
  TabControl->setObjectName(QStringLiteral("TabControl"));
  TabControl->addTab(QStringLiteral("Songdaten"));
  TabControl->addTab(QStringLiteral("Midi Routing"));
  TabControl->addTab(QStringLiteral(" Anzeige "));
  dialogLayout->addWidget(TabControl);
  auto* pages = new QGridLayout;
  pages->setContentsMargins(8, 0, 8, 0);
  dialogLayout->addLayout(pages, 1);

  SongDataPage = new QWidget(this);
  SongDataPage->setObjectName(QStringLiteral("SongDataPage"));
  pages->addWidget(SongDataPage, 0, 0);
  auto* data = new QGridLayout(SongDataPage);
  data->setContentsMargins(0, 0, 0, 0);
  L_FileName = NewLabel(SongDataPage, "L_FileName", QStringLiteral("Datei"));
  E_FileName = NewEdit(SongDataPage, "E_FileName");
  Btn_GetFile = new QPushButton(QStringLiteral("....."), SongDataPage);
  Btn_GetFile->setObjectName(QStringLiteral("Btn_GetFile"));
  tvp::ui::FitWidthToCaption(Btn_GetFile);
  L_DispName = NewLabel(SongDataPage, "L_DispName", QStringLiteral("Angezeigter Name"));
  E_SongName = NewEdit(SongDataPage, "E_SongName");
  L_Interpret = NewLabel(SongDataPage, "L_Interpret", QStringLiteral("Interpret"));
  E_Interpret = NewEdit(SongDataPage, "E_Interpret");
  L_Genre = NewLabel(SongDataPage, "L_Genre", QStringLiteral("Rythmus (Genre):"));
  E_Genre = NewEdit(SongDataPage, "E_Genre");
  data->addWidget(L_FileName, 0, 0);
  data->addWidget(E_FileName, 0, 1);
  data->addWidget(Btn_GetFile, 0, 2);
  data->addWidget(L_DispName, 1, 0);
  data->addWidget(E_SongName, 1, 1, 1, 2);
  data->addWidget(L_Interpret, 2, 0);
  data->addWidget(E_Interpret, 2, 1, 1, 2);
  data->addWidget(L_Genre, 3, 0);
  data->addWidget(E_Genre, 3, 1, 1, 2);

  L_Tempo = NewLabel(SongDataPage, "L_Tempo", QStringLiteral("Tempo"));
  E_Tempo = new QSpinBox(SongDataPage);
  E_Tempo->setObjectName(QStringLiteral("E_Tempo"));
  E_Tempo->setRange(0, 500);
  L_Transpose = NewLabel(SongDataPage, "L_Transpose", QStringLiteral("Transpose"));
  E_Transpose = new QSpinBox(SongDataPage);
  E_Transpose->setObjectName(QStringLiteral("E_Transpose"));
  E_Transpose->setRange(-9, 9);
  L_IT = NewLabel(SongDataPage, "L_IT", QStringLiteral("IT-Mode"));
  // The four IT buttons exclude each other; with none checked the store writes "1".
  auto* itGroup = new QButtonGroup(this);
  // Index 0 of RB_IT stays null so that index and caption agree; loops over the array must begin
  // at 1.
  for (int k = 1; k <= 4; ++k) {
    RB_IT[k] = new QRadioButton(QString::number(k), SongDataPage);
    RB_IT[k]->setObjectName(QStringLiteral("RB_IT%1").arg(k));
    itGroup->addButton(RB_IT[k]);
  }
  // The controls of the row keep their places when the entry's kind hides some.
  auto* values = new QHBoxLayout;
  values->setSpacing(6);
  for (QWidget* w : std::initializer_list<QWidget*>{E_Tempo, L_Transpose, E_Transpose, L_IT, RB_IT[1], RB_IT[2],
                                                     RB_IT[3], RB_IT[4]}) {
    KeepPlaceWhenHidden(w);
    if (w == L_Transpose || w == L_IT) values->addSpacing(10);
    values->addWidget(w);
  }
  KeepPlaceWhenHidden(L_Tempo);
  values->addStretch(1);
  data->addWidget(L_Tempo, 4, 0);
  data->addLayout(values, 4, 1, 1, 2);
  data->setColumnStretch(1, 1);
  data->setRowStretch(5, 1);

  RoutingPage = new QWidget(this);
  RoutingPage->setObjectName(QStringLiteral("RoutingPage"));
  pages->addWidget(RoutingPage, 0, 0);
  auto* routing = new QVBoxLayout(RoutingPage);
  routing->setContentsMargins(0, 0, 0, 0);
  routing->setSpacing(2);
  RoutingHead = new QWidget(RoutingPage);
  RoutingHead->setObjectName(QStringLiteral("RoutingHead"));
  L_MIDIRoute = NewLabel(RoutingHead, "L_MIDIRoute", QStringLiteral("Zu MIDI-Ausgänge routen:"));
  for (int n = 1; n <= 9; ++n) {
    L_MIDI[n] = NewLabel(RoutingHead, "", QString::number(n));
    L_MIDI[n]->setObjectName(QStringLiteral("L_MIDI%1").arg(n));
    L_MIDI[n]->setAlignment(Qt::AlignCenter);
    CB_MIDI[n] = new QCheckBox(RoutingHead);
    CB_MIDI[n]->setObjectName(QStringLiteral("CB_MIDI%1").arg(n));
    CB_MIDI[n]->setProperty("tag", n);
    // A click sets the whole column to the box's new state.
    connect(CB_MIDI[n], &QCheckBox::clicked, this, [this, n] { CB_MIDI1MouseDown(n); });
  }
  L_MIDITracks = NewLabel(RoutingHead, "L_MIDITracks", QStringLiteral("Spuren"));
  MIDIRoutingGrid = new QTableWidget(0, 10, RoutingPage);
  MIDIRoutingGrid->setObjectName(QStringLiteral("MIDIRoutingGrid"));
  MIDIRoutingGrid->horizontalHeader()->hide();
  MIDIRoutingGrid->verticalHeader()->hide();
  // With a larger minimum the header could widen the narrow check-box columns, and the numbers and
  // boxes that LayOutRoutingHead places over them would no longer line up.
  MIDIRoutingGrid->horizontalHeader()->setMinimumSectionSize(1);
  MIDIRoutingGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  MIDIRoutingGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  routing->addWidget(RoutingHead);
  routing->addWidget(MIDIRoutingGrid, 1, Qt::AlignLeft);

  DisplayPage = new QWidget(this);
  DisplayPage->setObjectName(QStringLiteral("DisplayPage"));
  pages->addWidget(DisplayPage, 0, 0);
  auto* display = new QVBoxLayout(DisplayPage);
  display->setContentsMargins(0, 0, 0, 0);
  Label1 = NewLabel(DisplayPage, "Label1", QStringLiteral("Positionen zum Umblättern"));
  SG_ScrollTimes = new QTableWidget(20, 2, DisplayPage);
  SG_ScrollTimes->setObjectName(QStringLiteral("SG_ScrollTimes"));
  SG_ScrollTimes->setMinimumWidth(300);
  SG_ScrollTimes->horizontalHeader()->hide();
  SG_ScrollTimes->verticalHeader()->hide();
  SG_ScrollTimes->horizontalHeader()->setStretchLastSection(true);
  display->addWidget(Label1);
  display->addWidget(SG_ScrollTimes, 1, Qt::AlignLeft);
  // Each cell gets an item here, which the table then owns. FormCreate and ClearPagePositions
  // write through item() without a null test, so no cell may be left without one.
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
  QHBoxLayout* buttons = tvp::ui::ButtonRow({Btn_OK, Btn_Cancel});
  buttons->setContentsMargins(8, 0, 8, 0);
  dialogLayout->addLayout(buttons);
  // A failure (a page-time file that cannot be written) is reported; the dialog stays open.
  connect(Btn_OK, &QPushButton::clicked, this, [this] {
    try {
      Btn_OKClick();
    } catch (const std::exception& err) {
      tvp::ui::ShowMessage(QString::fromStdString(err.what()));
    }
  });
  connect(Btn_Cancel, &QPushButton::clicked, this, [this] { Btn_CancelClick(); });

  // This signal comes from the user's click, also on the tab already current, and carries -1 when
  // no tab was hit, which matches none of the three. A tab changed by code leaves the window
  // height as it is.
  connect(TabControl, &QTabBar::tabBarClicked, this, [this](int index) {
    if (index == TI_SongData) TI_SongDataClick();
    if (index == TI_MidiRouting) TI_MidiRoutingClick();
    if (index == TI_Display) TI_DisplayClick();
  });
  // Unlike the click, this also follows a change made by code, so page and tab stay together. The
  // first addTab made its tab current before this connection existed, so the other two pages have
  // to be hidden by hand below.
  connect(TabControl, &QTabBar::currentChanged, this, [this](int index) {
    SongDataPage->setVisible(index == TI_SongData);
    RoutingPage->setVisible(index == TI_MidiRouting);
    DisplayPage->setVisible(index == TI_Display);
  });
  RoutingPage->hide();
  DisplayPage->hide();
  WirePageTimeGrid();
  WireFileButton();
  // The order matters: the width of the grid's first column is computed from the captions, so they
  // must have their final language before the head is laid out.
  FormCreate();
  LayOutRoutingHead();
}

void TEditForm::LayOutRoutingHead() {
  // The grid's first column holds the track names and leaves room for the
  // head's two captions; each output's column holds a check box, and the
  // head's number and box stand over the middle of their column.
  const QFontMetrics fm(RoutingHead->font());
  const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, CB_MIDI[1]);
  const int column = std::max(24, indicator + 10);
  const int caption = std::max(fm.horizontalAdvance(L_MIDIRoute->text()), fm.horizontalAdvance(L_MIDITracks->text()));
  // The longer caption gets two average characters of space, with 183 as the lower limit: a
  // caption of 150 with characters of 6 gives 162 and so 183, one of 190 gives 202.
  const int first = std::max(183, caption + fm.averageCharWidth() * 2);
  const int frame = MIDIRoutingGrid->frameWidth();
  MIDIRoutingGrid->setColumnWidth(0, first);
  for (int c = 1; c <= 9; ++c) MIDIRoutingGrid->setColumnWidth(c, column);
  // The horizontal bar is switched off, so the width must hold all columns. The vertical bar is
  // permanent and counted in: with frame 1, first 183, column 24 and a bar of 17 this is 2 + 183 +
  // 216 + 17 = 418.
  MIDIRoutingGrid->setFixedWidth(2 * frame + first + 9 * column +
                                 style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, MIDIRoutingGrid));

  const int numberH = fm.height();
  const QSize box = CB_MIDI[1]->sizeHint();
  const int boxesY = numberH + 2;
  for (int n = 1; n <= 9; ++n) {
    // The frame is added because the grid's columns begin inside it. With frame 1, first 183 and
    // column 24, output 1 has its middle at 196 and output 2 at 220; the first number label then
    // starts at 184, the column's left edge.
    const int middle = frame + first + (n - 1) * column + column / 2;
    L_MIDI[n]->setGeometry(middle - column / 2, 0, column, numberH);
    CB_MIDI[n]->setGeometry(middle - box.width() / 2, boxesY, box.width(), box.height());
  }
  L_MIDIRoute->setGeometry(frame, 0, first - frame, numberH);
  L_MIDITracks->setGeometry(frame, boxesY + (box.height() - numberH) / 2, first - frame, numberH);
  RoutingHead->setFixedSize(MIDIRoutingGrid->width(), boxesY + box.height() + 2);
}

TMainForm& TEditForm::Main() const { return *MainForm; }

QString TEditForm::Msg(const char* german, const char* english) const {
  return MainForm && MainForm->GermanLanguage ? QString::fromUtf8(german) : QString::fromUtf8(english);
}

void TEditForm::FormCreate() {
  // The constructor already wrote the German captions, so only the other language replaces them.
  // Without a main window the English texts are taken, as in Msg.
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
  // Row r stands for page r + 1: row 1 shows 2 and row 19 shows 20. Page 1 has no row.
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
  // Outputs count from 1 and MidiRouting from 0, so output 3 takes its instrument from element 2.
  // A number outside 1 to 9 passes an empty instrument name.
  const QString instrument =
      OutputIndex >= 1 && OutputIndex <= 9 ? m.MidiRouting[static_cast<size_t>(OutputIndex - 1)].Instrument : QString();
  return tvp::EditorTrackPatchName(tvp::CurrentPatchTables(), track, OutputIndex, instrument, m.ExtendedPatches,
                                   m.GermanLanguage);
}

// Null stands for a row or column out of range, the name column, an empty cell or one without a
// check box. RoutingChecked then answers false and SetRoutingChecked does nothing, so callers can
// run over whole columns without testing the cells.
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

// Runs on the clicked signal, which setChecked does not send, so code can set a head box without
// changing the column under it.
void TEditForm::CB_MIDI1MouseDown(int Column) {
  // The click has already toggled the box: its state now is the new state.
  const bool on = CB_MIDI[Column]->isChecked();
  for (int r = 0; r < NumberOfSourceTracks && r < MIDIRoutingGrid->rowCount(); ++r) SetRoutingChecked(r, Column, on);
}

void TEditForm::AnimateClientHeight(int height) {
  // An animation of a hidden window would not be seen and could still be running when the window
  // is shown, so the height is set at once.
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
  // This page only shrinks the dialog and the other two only enlarge it: a window pulled to 500
  // keeps that height on the routing page but returns to 205 here. The height compared includes
  // the window frame, the height set does not.
  if (frameGeometry().height() > kSongDataHeight) AnimateClientHeight(kSongDataHeight);
}
void TEditForm::TI_MidiRoutingClick() {
  if (frameGeometry().height() < kPagesHeight) AnimateClientHeight(kPagesHeight);
}
void TEditForm::TI_DisplayClick() { TI_MidiRoutingClick(); }

void TEditForm::Btn_CancelClick() { reject(); }

void TEditForm::reject() {
  // No MIDI data of an entry left behind may decide the next entry's page times.
  if (MidiFileLoaded) FreeMidiData();
  // The base call closes the dialog; without it this override would leave it open. The focus is
  // set afterwards, so that it goes to the list and is not held by the closing dialog.
  QDialog::reject();
  if (MainForm) MainForm->SongList->setFocus();
}
