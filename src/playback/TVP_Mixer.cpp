// The mixer window: its controls as designed, the window's creation and its
// one-shot wiring.
#include "playback/TVP_Mixer.h"

#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>

#include "app/TVP_Main.h"

TMixerForm* MixerForm = nullptr;

// The master slider is built with tag 1, the same as strip 1's slider, so a handler that receives
// both must tell them apart by pointer, not by Tag.
TTrackBar::TTrackBar(QWidget* parent, const QString& name, int tag) : QSlider(Qt::Vertical, parent), Tag(tag) {
  setObjectName(name);
}

TLEDMeter::TLEDMeter(QWidget* parent, const QString& name) : QWidget(parent) { setObjectName(name); }

// The value is stored unclamped; painting limits it, so a value above Steps lights the whole bar
// and zero or less lights nothing. An unchanged value returns early and costs no repaint.
void TLEDMeter::SetValue(int value) {
  if (value == value_) return;
  value_ = value;
  update();
}

// Lights the first value_ segments from the bottom up. At height 300 with 64 steps, h is 4.6875:
// segment 0 starts at y 296, segment 63 at y 0, and each is 3 pixels high.
void TLEDMeter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(20, 20, 20));
  // Keeps the division below from meeting zero; such a meter shows just its dark ground.
  if (Steps <= 0) return;
  const double h = static_cast<double>(height()) / Steps;
  for (int i = 0; i < std::min(value_, Steps); ++i) {
    // Segment indexes start at 0, so with 64 steps and a PeakValue of 60 the segments 60 to 63
    // take the peak colour.
    QColor c = i >= PeakValue ? ActiveStopColor : StartColor;
    if (i < PeakValue && Steps > 1) {
      // The blend is spread over all Steps, not just those below the peak: with 64 steps and a
      // peak at 60, the last blended segment has t = 59/63, just short of StopColor.
      const double t = static_cast<double>(i) / (Steps - 1);
      c = QColor::fromRgbF(StartColor.redF() + (StopColor.redF() - StartColor.redF()) * t,
                           StartColor.greenF() + (StopColor.greenF() - StartColor.greenF()) * t,
                           StartColor.blueF() + (StopColor.blueF() - StartColor.blueF()) * t);
    }
    const int y0 = height() - static_cast<int>((i + 1) * h);
    // One pixel less than the step leaves a dark gap between segments; the minimum of 1 keeps them
    // visible when the meter is very low.
    p.fillRect(QRect(0, y0, width(), std::max(1, static_cast<int>(h) - 1)), c);
  }
}

TRotatedLabel::TRotatedLabel(QWidget* parent, const QString& name, const QString& text)
    : tvp::ui::TLabel(parent, name, text) {}

// Moves the origin to the bottom left corner and turns it, so that the text's x axis runs up the
// widget. The rectangle therefore swaps width and height, and AlignLeft means the bottom end.
void TRotatedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(foregroundRole()));
  p.translate(0, height());
  p.rotate(-90);
  p.drawText(QRect(0, 0, height(), width()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

namespace {

// An opaque dark ground for light captions.
void SetDarkPlate(QWidget* w) {
  // A plain child widget does not paint its palette's Window colour by itself; without this flag
  // the colour set below would not show.
  w->setAutoFillBackground(true);
  QPalette plate = w->palette();
  plate.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
  w->setPalette(plate);
}

}  // namespace

TMixerForm::TMixerForm(QWidget* owner) : QWidget(owner, Qt::Tool) {
  using tvp::ui::TButton;
  using tvp::ui::TLabel;
  using tvp::ui::TPanel;
  setObjectName(QStringLiteral("MixerForm"));
  setWindowTitle(QStringLiteral("Mixer"));
  // The designed strips, with the small labels at the top as high as the
  // window's font needs (all below moves down by what they grow) and the patch
  // labels at the bottom long enough for the program's own "no program change".
  const QFontMetrics fm(font());
  // With a font 20 high, labelH is 20 and down is 4, so the mute buttons move from y 20 to 24 and
  // the sliders from 46 to 50.
  const int labelH = std::max(16, fm.height());
  const int down = labelH - 16;
  // Both languages' texts are measured, so the layout does not depend on the language: a widest
  // text of 150 gives 152, one of 120 keeps the designed 140.
  const int patchLen = std::max(140, std::max(fm.horizontalAdvance(QStringLiteral("kein Programmwechsel")),
                                               fm.horizontalAdvance(QStringLiteral("no program change"))) + 2);
  // Patch labels begin at 348 + down, so this height leaves 2 pixels beneath them whatever the
  // font.
  formHeight_ = 490 + down + patchLen - 140;
  Panel_Left = new TPanel(this, QStringLiteral("Panel_Left"));
  Panel_Left->setGeometry(0, 0, 40, formHeight_);
  StripsView = new QScrollArea(this);
  StripsView->setObjectName(QStringLiteral("StripsView"));
  StripsView->setFrameShape(QFrame::NoFrame);
  StripsView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  StripsView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  StripsView->setGeometry(40, 0, 40 * kStrips, formHeight_);
  Panel_Middle = new TPanel(StripsView->viewport(), QStringLiteral("Panel_Middle"));
  Panel_Middle->setGeometry(0, 0, 40 * kStrips, formHeight_);
  // The scroll area takes ownership of the panel here and, not being widget-resizable, leaves its
  // size to SetClientWidth.
  StripsView->setWidget(Panel_Middle);

  // The master strip.
  Btn_Close = new TButton(Panel_Left, QStringLiteral("Btn_Close"), QStringLiteral("X"));
  Btn_Close->setGeometry(5, 2, 30, 22);
  L_MP3Volume = new TLabel(Panel_Left, QStringLiteral("L_MP3Volume"), QStringLiteral("0"));
  L_MP3Volume->setGeometry(2, 26, 36, labelH);
  L_MP3Volume->setAlignment(Qt::AlignCenter);
  L_Master = new TLabel(Panel_Left, QStringLiteral("L_Master"), QStringLiteral("M"));
  L_Master->setGeometry(5, 44 + down, 30, 22);
  L_Master->setAlignment(Qt::AlignCenter);
  DIBMaster = new TTrackBar(Panel_Left, QStringLiteral("DIBMaster"), 1);
  DIBMaster->setGeometry(8, 70 + down, 24, 360);
  // A provisional range: FormCreate replaces it with the main window's setting at the end of
  // construction.
  DIBMaster->setRange(-50, 50);
  DIBMaster->setValue(0);
  Btn_Levels = new TButton(Panel_Left, QStringLiteral("Btn_Levels"), QStringLiteral("V"));
  Btn_Levels->setGeometry(5, 440 + down, 30, 22);

  // The 32 strips, 40 apart.
  for (int n = 1; n <= kStrips; ++n) {
    const QString nn = QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
    const int x = 40 * (n - 1);
    L_Track[n] = new TLabel(Panel_Middle, QStringLiteral("L_Track") + nn, QString::number(n));
    L_Track[n]->setGeometry(x + 2, 2, 36, labelH);
    L_Track[n]->setAlignment(Qt::AlignCenter);
    // A dark plate, so that the light grey (channel, number, pan), green
    // (bass) and red (drums) captions read.
    SetDarkPlate(L_Track[n]);
    L_Track[n]->SetFontColor(kStripLabelColor);
    Mute[n] = new TButton(Panel_Middle, QStringLiteral("Mute") + nn, QStringLiteral("M"));
    Mute[n]->setGeometry(x + 5, 20 + down, 30, 22);
    Mute[n]->SetStaysPressed(true);
    Mute[n]->Tag = n;
    // A dark face, so that the white (audible) and red (muted) captions read.
    Mute[n]->SetBaseStyle(QStringLiteral("background-color: #3C3C3C; border: 1px solid #6A6A6A; border-radius: 3px;"));
    Mute[n]->SetDownStyle(QStringLiteral("background-color: #1E1E1E; border-color: #A0A0A0;"));
    Mute[n]->SetFontColor(tvp::ui::claWhite);
    DIBSlider[n] = new TTrackBar(Panel_Middle, QStringLiteral("DIBSlider") + nn, n);
    DIBSlider[n]->setGeometry(x + 2, 46 + down, 24, 300);
    // QSlider clamps to this range, so a stored level of 0 or 1 arrives as 2. The minimum also
    // lets PMLevels_SaveClick mark a muted strip by a minus sign, which would be lost on a 0.
    DIBSlider[n]->setRange(2, 127);
    DIBSlider[n]->setValue(100);
    LevelBar[n] = new TLEDMeter(Panel_Middle, QStringLiteral("LevelBar") + nn);
    LevelBar[n]->setGeometry(x + 28, 46 + down, 8, 300);
    LevelBar[n]->Steps = 64;
    LevelBar[n]->StartColor = QColor(0, 128, 0);       // green
    LevelBar[n]->StopColor = QColor(0, 100, 0);        // dark green
    LevelBar[n]->PeakValue = n == 1 ? 64 : 60;
    LevelBar[n]->ActiveStopColor = n == 1 ? QColor(0, 255, 0) : QColor(173, 255, 47);  // lime, green-yellow
    L_Patch[n] = new TRotatedLabel(Panel_Middle, QStringLiteral("L_Patch") + nn, QStringLiteral("Piano"));
    L_Patch[n]->setGeometry(x + 5, 348 + down, 30, patchLen);
  }
  // Created after the strips because Qt stacks later siblings on top; made earlier, it would lie
  // beneath the small labels it has to cover.
  LevelBack = new TPanel(Panel_Middle, QStringLiteral("LevelBack"));
  LevelBack->setGeometry(5, 2, 30, labelH);
  // On the plate of the strip's small label, which must not show through.
  SetDarkPlate(LevelBack);
  L_TrackVolume = new TLabel(LevelBack, QStringLiteral("L_TrackVolume"), QStringLiteral("100"));
  L_TrackVolume->setGeometry(0, 0, 30, labelH);
  L_TrackVolume->setAlignment(Qt::AlignCenter);
  L_TrackVolume->SetFontColor(tvp::ui::claWhite);
  LevelBack->hide();

  ReturnTimer = new tvp::ui::TTimer(this, QStringLiteral("ReturnTimer"), 100);
  SetupTimer = new tvp::ui::TTimer(this, QStringLiteral("SetupTimer"), 400);
  SetupTimer->OnTimer = [this] { SetupTimerTimer(); };

  PMLevels = new QMenu(this);
  PMLevels->setObjectName(QStringLiteral("PMLevels"));
  PMLevels_Reset = new tvp::ui::TMenuItem(PMLevels, QStringLiteral("PMLevels_Reset"),
                                          QStringLiteral("Pegelwerte zurücksetzen"));
  PMLevels_Load = new tvp::ui::TMenuItem(PMLevels, QStringLiteral("PMLevels_Load"), QStringLiteral("Pegelwerte laden"));
  PMLevels_Save = new tvp::ui::TMenuItem(PMLevels, QStringLiteral("PMLevels_Save"),
                                         QStringLiteral("Pegelwerte speichern"));
  PMLevels_Close = new tvp::ui::TMenuItem(PMLevels, QStringLiteral("PMLevels_Close"), QStringLiteral("Schliessen"));
  // Having the menu as parent does not list an action in it; these calls do, and their order is
  // the order shown.
  PMLevels->addAction(PMLevels_Reset);
  PMLevels->addAction(PMLevels_Load);
  PMLevels->addAction(PMLevels_Save);
  PMLevels->addSeparator();
  PMLevels->addAction(PMLevels_Close);

  // 40 is just the master strip's width, so the strips' panel starts 0 wide. The call needs both
  // panels and StripsView to exist already.
  SetClientWidth(40);
  resize(width(), formHeight_);
  ConnectLevelMenu();
  // Connected after the sliders got their start values, so that setting those does not run the
  // handlers.
  ConnectStrips();
  FormCreate();
}

TMixerForm::~TMixerForm() {
  // The comparison keeps the global intact if it already points to another mixer window.
  if (MixerForm == this) MixerForm = nullptr;
}

void TMixerForm::FormCreate() {
  PositionToBeSet = true;
  const int range = MainForm ? MainForm->MixerFormMasterRange : 50;
  DIBMaster->setRange(-range, range);
  // The constructor's captions are German, so they stay for German and also when there is no main
  // window.
  if (MainForm && !MainForm->GermanLanguage) {
    Btn_Close->setToolTip(QStringLiteral("close Mixer"));
    PMLevels_Close->setText(QStringLiteral("close"));
    PMLevels_Load->setText(QStringLiteral("Read levels"));
    PMLevels_Reset->setText(QStringLiteral("Reset levels"));
    PMLevels_Save->setText(QStringLiteral("Save levels"));
  }
}

// Clamps to 40..1320, the master strip alone up to all 32 strips. A song with 5 strips asks for
// 240 and gets a strips' panel of 200.
void TMixerForm::SetClientWidth(int width) {
  const int w = std::clamp(width, Panel_Left->width(), Panel_Left->width() + 40 * kStrips);
  // Has to come before KeepPlace moves the window, while its position can still be the performer's
  // own.
  TakePerformersPlace();
  // ShowStripsIn decides about the scroll bar by comparing with this width, so it must be current
  // before the window is placed.
  Panel_Middle->resize(w - Panel_Left->width(), Panel_Middle->height());
  StripsView->horizontalScrollBar()->setValue(0);
  KeepPlace(QSize(w, formHeight_));
}

// The policy itself is the stored state: ShowStripsIn sets it to either on or off, and a policy of
// "as needed" would make this answer wrong.
bool TMixerForm::StripsScroll() const {
  return StripsView->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
}

// For 10 strips (400 wide), a width of 300 leaves a view of 260 and turns the bar on, while 440
// leaves exactly 400 and needs none. A width below the master strip's gives an empty view.
void TMixerForm::ShowStripsIn(int width) {
  const int view = std::max(0, width - Panel_Left->width());
  const bool scroll = view < Panel_Middle->width();
  StripsView->setHorizontalScrollBarPolicy(scroll ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  // The view grows by the bar's height, so that the bar sits below the strips instead of covering
  // their lower ends.
  const int bar = scroll ? StripsView->horizontalScrollBar()->sizeHint().height() : 0;
  StripsView->setGeometry(Panel_Left->width(), 0, view, formHeight_ + bar);
}

void TMixerForm::RefreshLabels() {
  for (int n = 1; n <= kStrips; ++n) L_Patch[n]->update();
}

void TMixerForm::SetupTimerTimer() {
  // Switched off first, so that one tick does the work and no later one hides a window the
  // performer has opened.
  SetupTimer->SetEnabled(false);
  hide();
  resize(width(), formHeight_);
}

