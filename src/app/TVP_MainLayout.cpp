// The main window's controls as designed and their geometry: the side panels,
// the control panel's rows, the song grid with its info panel, the lyrics viewer.
#include <QFont>
#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTime>
#include <limits>

#include "app/TVP_Main.h"
#include "platform/ui/WindowPlace.h"

namespace {

constexpr int kDesignWidth = 1024;
constexpr int kDesignHeight = 723;
constexpr int kPanelHeightFourRows = 220;
constexpr int kPanelHeightThreeRows = 178;
constexpr int kButtonW = 60;
constexpr int kButtonH = 40;
constexpr int kMinClient = 460;
constexpr int kInfoTrackBarH = 9;  // the info panel's thin position bar
// A name shrinks to two thirds of its designed 25 px, still a third larger
// than the song grid's rows it is chosen from; a longer one ends in "…".
constexpr int kLeastNamePx = 16;

const QColor kPanelColor(0x2D, 0x2D, 0x2D);
// The lyrics viewer stands this far left of the middle panel, so that the
// margin left of its text lies outside the visible area.
constexpr int kLyricsHiddenMargin = 50;

constexpr std::array<int, 13> kFKeyX = {0, 15, 83, 147, 215, 279, 343, 407, 475, 539, 603, 671, 735};

QSlider* MakeSlider(QWidget* parent, const char* name) {
  auto* s = new QSlider(Qt::Horizontal, parent);
  s->setObjectName(QString::fromLatin1(name));
  s->setFocusPolicy(Qt::NoFocus);
  return s;
}

// The time of day as the clock shows it, in the clock's locale (the system's).
QString ClockText(const QLabel* clock, QTime time) { return clock->locale().toString(time, QLocale::ShortFormat); }

// The clock's widest text over the day: a two-digit hour, and in a
// twelve-hour locale the wider of the day-half marks.
QString WidestClockText(const QLabel* clock) {
  const QFontMetrics fm(clock->font());
  QString widest;
  for (int hour = 0; hour < 24; ++hour) {
    const QString text = ClockText(clock, QTime(hour, 58, 58));
    if (fm.horizontalAdvance(text) > fm.horizontalAdvance(widest)) widest = text;
  }
  return widest;
}

void FillPanel(QWidget* panel, const QColor& color) {
  panel->setAutoFillBackground(true);
  QPalette pal = panel->palette();
  pal.setColor(QPalette::Window, color);
  panel->setPalette(pal);
}

TLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QString& family,
                  int size, TAlphaColor color, Qt::Alignment align, QRect geometry) {
  auto* l = new TLabel(parent, QString::fromLatin1(name), text);
  QFont f(family);
  f.setPixelSize(size);
  l->setFont(f);
  l->SetFontColor(color);
  l->setAlignment(align | Qt::AlignVCenter);
  l->setGeometry(geometry);
  return l;
}

}  // namespace

void TMainForm::CreateControls() {
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("Central"));
  setCentralWidget(central);

  Panel_Top = new TPanel(central, QStringLiteral("Panel_Top"));
  Panel_Left = new TPanel(central, QStringLiteral("Panel_Left"));
  Panel_Right = new TPanel(central, QStringLiteral("Panel_Right"));
  Panel_Bottom = new TPanel(central, QStringLiteral("Panel_Bottom"));
  Panel_Middle = new TPanel(central, QStringLiteral("Panel_Middle"));
  Panel_Right->resize(15, 100);
  Panel_Bottom->resize(kDesignWidth, kPanelHeightFourRows);
  for (TPanel* p : {Panel_Top, Panel_Left, Panel_Right, Panel_Bottom}) FillPanel(p, kPanelColor);

  // Top panel: the manager's buttons and the beat lights.
  Btn_SourceFunc = new TButton(Panel_Top, QStringLiteral("Btn_SourceFunc"), QStringLiteral("Funktionen"));
  Btn_Do = new TButton(Panel_Top, QStringLiteral("Btn_Do"), QStringLiteral(">>"));
  Btn_DestFunc = new TButton(Panel_Top, QStringLiteral("Btn_DestFunc"), QStringLiteral("Funktionen"));
  // They show in the manager's 50-pixel top panel, below the beat lights and
  // as large as their captions need.
  for (TButton* b : {Btn_SourceFunc, Btn_Do, Btn_DestFunc}) {
    const QSize need = b->sizeHint();
    b->setGeometry(0, 0, std::max(80, need.width()), std::max(15, need.height()));
    b->move(0, std::max(13, (50 - b->height()) / 2));
    b->hide();
  }
  for (int i = 1; i <= 6; ++i) {
    auto* led = new TPanel(Panel_Top, QStringLiteral("BeatLED%1").arg(i));
    led->resize(18, 7);
    led->setAutoFillBackground(true);
    QPalette pal = led->palette();
    pal.setColor(QPalette::Window, i == 1 ? QColor::fromRgba(0xFF822828) : QColor(Qt::green));
    led->setPalette(pal);
    led->setVisible(i <= 4);
    BeatLED[i] = led;
  }

  // Right panel: the hidden measuring label of the button captions.
  CheckTextWidth = new TLabel(Panel_Right, QStringLiteral("CheckTextWidth"));
  CheckTextWidth->setWordWrap(false);
  CheckTextWidth->hide();

  // Control panel.
  const auto button = [&](const QString& name, const QString& caption) {
    auto* b = new TButton(Panel_Bottom, name, caption);
    b->resize(kButtonW, kButtonH);
    b->setFocusPolicy(Qt::NoFocus);
    b->SetBaseStyle(QStringLiteral(
        "background-color: #3C3C3C; border: 1px solid #6A6A6A; border-radius: 4px;"));
    b->SetDownStyle(QStringLiteral("background-color: #1E1E1E; border-color: #A0A0A0;"));
    b->SetFontColor(tvp::ui::claWhite);
    return b;
  };
  for (int n = 1; n <= 12; ++n) {
    TS_F[n] = button(QStringLiteral("TS_F%1").arg(n), QStringLiteral("F %1").arg(n));
    TS_F[n]->Tag = n;
    TS_F[n]->move(kFKeyX[n], 35);
  }
  for (int n = 0; n <= 9; ++n) {
    TS_Num[n] = button(QStringLiteral("TS_Num%1").arg(n), QString::number(n));
    TS_Num[n]->Tag = 48 + n;
  }
  TS_Shift = button(QStringLiteral("TS_Shift"), QStringLiteral("Shift"));
  TS_Functions = button(QStringLiteral("TS_Functions"), QStringLiteral("Func"));
  TS_Sort = button(QStringLiteral("TS_Sort"), QStringLiteral("Sort"));
  TS_HideControls = button(QStringLiteral("TS_HideControls"), QStringLiteral("Vollbild"));
  TS_Up = button(QStringLiteral("TS_Up"), QStringLiteral("^"));
  TS_Down = button(QStringLiteral("TS_Down"), QStringLiteral("v"));
  TS_PageUp = button(QStringLiteral("TS_PageUp"), QStringLiteral("Bild ^"));
  TS_PageDown = button(QStringLiteral("TS_PageDown"), QStringLiteral("Bild v"));
  TS_Enter = button(QStringLiteral("TS_Enter"), QStringLiteral("Load"));
  TS_Delete = button(QStringLiteral("TS_Delete"), QStringLiteral("Del"));
  TS_Esc = button(QStringLiteral("TS_Esc"), QStringLiteral("Esc"));
  TS_Keyboard = button(QStringLiteral("TS_Keyboard"), QStringLiteral("Keys"));
  TS_Play = button(QStringLiteral("TS_Play"), QStringLiteral("Play"));
  TS_Stop = button(QStringLiteral("TS_Stop"), QStringLiteral("Stop"));
  TS_Fade = button(QStringLiteral("TS_Fade"), QStringLiteral("Fade"));
  TS_Reset = button(QStringLiteral("TS_Reset"), QStringLiteral("MIDI Reset"));
  TS_TempoPlus = button(QStringLiteral("TS_TempoPlus"), QStringLiteral("Tmp+"));
  TS_TempoNull = button(QStringLiteral("TS_TempoNull"), QStringLiteral("120"));
  TS_TempoMinus = button(QStringLiteral("TS_TempoMinus"), QStringLiteral("Tmp-"));
  TS_TransposePlus = button(QStringLiteral("TS_TransposePlus"), QStringLiteral("Tr +"));
  TS_TransposeNull = button(QStringLiteral("TS_TransposeNull"), QStringLiteral("0"));
  TS_TransposeMinus = button(QStringLiteral("TS_TransposeMinus"), QStringLiteral("Tr -"));
  TS_BassNDrums = button(QStringLiteral("TS_BassNDrums"), QStringLiteral("Bass Drums"));
  TS_Mixer = button(QStringLiteral("TS_Mixer"), QStringLiteral("Mixer"));
  TS_Functions->move(15, 82);
  TS_TransposeNull->move(147, 124);
  TS_Shift->move(735, 82);
  TrackBar_Big = MakeSlider(Panel_Bottom, "TrackBar_Big");

  // Middle: lyrics, picture, songs panel.
  LyricsViewer = new TMemo(Panel_Middle, QStringLiteral("LyricsViewer"));
  LyricsViewer->setFrameShape(QFrame::NoFrame);
  LyricsViewer->SetLeftMargin(kLyricsHiddenMargin);
  ImageViewer = new TLabel(Panel_Middle, QStringLiteral("ImageViewer"));
  ImageViewer->setAlignment(Qt::AlignCenter);
  ImageViewer->hide();
  TrackBar_Alt = MakeSlider(Panel_Middle, "TrackBar_Alt");
  TrackBar_Alt->hide();
  SourceSongList = new TGrid(Panel_Middle, QStringLiteral("SourceSongList"), 4);
  SourceSongList->hide();
  Splitter = new TPanel(Panel_Middle, QStringLiteral("Splitter"));
  Splitter->setCursor(Qt::SplitHCursor);
  FillPanel(Splitter, kPanelColor);  // it covers the lyrics viewer's scroll bar
  SongsPanel = new TPanel(Panel_Middle, QStringLiteral("SongsPanel"));
  Splitter->resize(8, 100);
  SongsPanel->resize(320, 100);
  SongInfoPanel = new TPanel(SongsPanel, QStringLiteral("SongInfoPanel"));
  FillPanel(SongInfoPanel, kPanelColor);
  SongList = new TGrid(SongsPanel, QStringLiteral("SongList"), 4);

  const QString tnr = QStringLiteral("Times New Roman");
  const QString verdana = QStringLiteral("Verdana");
  constexpr TAlphaColor red = 0xFFFF0000;
  constexpr TAlphaColor silver = 0xFFC0C0C0;
  L_SongNumber = MakeLabel(SongInfoPanel, "L_SongNumber", QStringLiteral("0000"), tnr, 25, red,
                           Qt::AlignRight, QRect(11, 2, 64, 32));
  L_SongName = MakeLabel(SongInfoPanel, "L_SongName", QStringLiteral("... noch kein Song geladen"),
                         tnr, 25, red, Qt::AlignLeft, QRect(83, 2, 230, 32));
  L_SongName->setToolTip(QStringLiteral("... noch kein Song geladen ..."));
  L_SongName->SetShrinkToFit(kLeastNamePx);
  L_SongName->SetElideToFit(true);
  LL_SongPosition = MakeLabel(SongInfoPanel, "LL_SongPosition", QStringLiteral("TAKT"), verdana, 11,
                              silver, Qt::AlignRight, QRect(5, 36, 70, 12));
  LL_BPM = MakeLabel(SongInfoPanel, "LL_BPM", QStringLiteral("BPM"), verdana, 11, silver,
                     Qt::AlignHCenter, QRect(80, 36, 50, 12));
  LL_Transpose = MakeLabel(SongInfoPanel, "LL_Transpose", QStringLiteral("TRANSP"), verdana, 11,
                           silver, Qt::AlignHCenter, QRect(135, 36, 50, 12));
  LL_Remain = MakeLabel(SongInfoPanel, "LL_Remain", QStringLiteral("REST"), verdana, 11, silver,
                        Qt::AlignRight, QRect(190, 36, 60, 12));
  LL_Clock = MakeLabel(SongInfoPanel, "LL_Clock", QStringLiteral("UHRZEIT"), verdana, 11, silver,
                       Qt::AlignRight, QRect(255, 36, 60, 12));
  L_SongPosition = MakeLabel(SongInfoPanel, "L_SongPosition", QStringLiteral("1:01"), tnr, 21,
                             silver, Qt::AlignRight, QRect(5, 48, 70, 22));
  L_Tempo = MakeLabel(SongInfoPanel, "L_Tempo", QStringLiteral("120"), tnr, 21, silver,
                      Qt::AlignHCenter, QRect(80, 48, 50, 22));
  L_Transpose = MakeLabel(SongInfoPanel, "L_Transpose", QStringLiteral("0"), tnr, 21, silver,
                          Qt::AlignHCenter, QRect(135, 48, 50, 22));
  L_RemainingTime = MakeLabel(SongInfoPanel, "L_RemainingTime", QStringLiteral("0:00"), tnr, 21,
                              silver, Qt::AlignRight, QRect(190, 48, 60, 22));
  L_Clock = MakeLabel(SongInfoPanel, "L_Clock", QString(), tnr, 21, silver, Qt::AlignRight,
                      QRect(255, 48, 60, 22));
  TrackBar = MakeSlider(SongInfoPanel, "TrackBar");

  OpenDialogTitle = QStringLiteral(" Songliste laden ...");
  SaveDialogTitle = QStringLiteral(" Songliste speichern ...");

  UpdateControls();  // the designed four-row layout
}

void TMainForm::SetDesignedClientSize() {
  // The designed size is the client area; the menu bar comes on top of it.
  // A window dragged smaller than the smallest client area snaps back to it.
  const int menuH = menuBar()->sizeHint().height();
  setMinimumSize(kMinClient, kMinClient + menuH);
  resize(kDesignWidth, kDesignHeight + menuH);
}

void TMainForm::UpdateControls() {
  struct Place { TButton* b; int x3, y3, x4, y4; };
  const Place places[] = {
      {TS_Keyboard, 279, 82, 15, 124},     {TS_Mixer, 15, 124, 15, 166},
      {TS_TempoPlus, 211, 82, 83, 82},     {TS_TempoNull, 147, 82, 83, 124},
      {TS_TempoMinus, 83, 82, 83, 166},    {TS_TransposePlus, 211, 124, 147, 82},
      {TS_TransposeMinus, 83, 124, 147, 166}, {TS_Esc, 671, 124, 215, 82},
      {TS_Sort, 279, 124, 215, 166},       {TS_Num[0], 735, 124, 215, 124},
      {TS_Num[1], 803, 35, 279, 82},       {TS_Num[2], 867, 35, 343, 82},
      {TS_Num[3], 931, 35, 407, 82},       {TS_Num[4], 803, 82, 279, 124},
      {TS_Num[5], 867, 82, 343, 124},      {TS_Num[6], 931, 82, 407, 124},
      {TS_Num[7], 803, 124, 279, 166},     {TS_Num[8], 867, 124, 343, 166},
      {TS_Num[9], 931, 124, 407, 166},     {TS_PageUp, 343, 82, 475, 82},
      {TS_Delete, 475, 324, 475, 124},     {TS_PageDown, 343, 124, 475, 166},
      {TS_Up, 407, 82, 539, 82},           {TS_Enter, 475, 82, 539, 124},
      {TS_Down, 407, 124, 539, 166},       {TS_Play, 539, 82, 603, 82},
      {TS_Stop, 539, 124, 603, 124},       {TS_Fade, 475, 124, 603, 166},
      {TS_BassNDrums, 603, 82, 671, 82},   {TS_HideControls, 603, 124, 671, 124},
      {TS_Reset, 671, 82, 671, 166},
  };
  const bool three = ShowControlsOn3Rows;
  for (const Place& p : places) p.b->move(three ? p.x3 : p.x4, three ? p.y3 : p.y4);
  TS_F[4]->move(three ? 211 : 215, TS_F[4]->y());
  if (Panel_Bottom->height() > 14)
    Panel_Bottom->resize(Panel_Bottom->width(), three ? kPanelHeightThreeRows : kPanelHeightFourRows);
  FormResize();
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FormResize();
}

void TMainForm::FormResize() {
  QWidget* central = centralWidget();
  if (!central) return;
  const int w = central->width();
  const int h = central->height();
  const int bottomH = Panel_Bottom->height() > 0 ? Panel_Bottom->height() : kPanelHeightFourRows;
  const int topH = PanelTopHeight;
  Panel_Top->setGeometry(0, 0, w, topH);
  Panel_Bottom->setGeometry(0, h - bottomH, w, bottomH);
  const int midH = std::max(0, h - topH - bottomH);
  Panel_Left->setGeometry(0, topH, 15, midH);
  const int rightW = Panel_Right->width();
  Panel_Right->setGeometry(w - rightW, topH, rightW, midH);
  const QSize middleBefore = Panel_Middle->size();
  Panel_Middle->setGeometry(15, topH, std::max(0, w - 15 - rightW), midH);
  TrackBar_Big->setGeometry(15, bottomH > 14 ? 8 : 20, std::max(0, w - 30), 20);

  if (SongListManagerOpen() && UseControls) {
    const int topW = Panel_Top->width();
    Btn_DestFunc->move(topW - Btn_DestFunc->width() - 80, Btn_DestFunc->y());
    Btn_Do->move((topW - Btn_Do->width()) / 2, Btn_Do->y());
  }
  for (int i = 1; i <= 6; ++i) BeatLED[i]->move(Panel_Top->width() - 220 + 20 * i, 4);

  if (Panel_Middle->size() != middleBefore)
    Panel_MiddleResize();
  else
    LayOutMiddlePanel();

  NumberOfDisplayedLines = std::clamp(LyricsViewer->LinesPerPage(), 0, 255);
  const int rowH = SongList->DefaultRowHeight();
  NumberOfDisplayedRows =
      rowH > 0 ? std::clamp(static_cast<int>(std::lround(double(SongList->height()) / rowH)) - 1, 0, 255) : 0;
}

void TMainForm::LayOutMiddlePanel() {
  const int mw = Panel_Middle->width();
  const int mh = Panel_Middle->height();
  const int songsW = SongsPanel->width();
  const int splitW = Splitter->width();
  SongsPanel->setGeometry(mw - songsW, 0, songsW, mh);
  // The info panel is as high as its rows need in the fonts it got, at least
  // as designed; the song grid starts below it.
  SongInfoPanel->resize(songsW, SongInfoPanel->height());
  LayOutSongInfo();
  const int infoH = SongInfoPanelHeight > 0 ? std::max(SongInfoPanelHeight, songInfoNeededHeight_) : 0;
  SongInfoPanel->setGeometry(0, 0, songsW, infoH);
  TrackBar->setGeometry(0, std::max(0, infoH - kInfoTrackBarH), songsW, infoH > 0 ? kInfoTrackBarH : 0);
  SongList->setGeometry(0, infoH, songsW, std::max(0, mh - infoH));
  Splitter->setGeometry(mw - songsW - splitW, 0, splitW, mh);
  const int viewW = std::max(0, mw - splitW - songsW);
  const int scrollW = LyricsViewer->verticalScrollBar()->sizeHint().width();
  ImageViewer->setGeometry(0, 0, viewW, mh + 3);
  // The hidden margin on the left, the scroll bar under the splitter and the list.
  LyricsViewer->setGeometry(-kLyricsHiddenMargin, 0, viewW + scrollW + kLyricsHiddenMargin + 3, mh + 3);
  TrackBar_Alt->setGeometry(0, mh - 12, viewW, 12);
  SourceSongList->setGeometry(0, 0, viewW, mh);
}

namespace {

// The info panel's five columns of a caption over a value, with the widest
// value each shows at the designed size: a measure or minutes up to four
// digits (a 173-minute song is over 5000 measures at 120 BPM), a three-digit
// remaining time (16 hours). A wider value shrinks in its column instead.
struct TInfoColumn {
  TLabel* caption;
  TLabel* value;
  QString widest;
};

std::array<TInfoColumn, 5> InfoColumns(TMainForm& f) {
  return {{{f.LL_SongPosition, f.L_SongPosition, QStringLiteral("0000:00")},
           {f.LL_BPM, f.L_Tempo, QStringLiteral("000")},
           {f.LL_Transpose, f.L_Transpose, QStringLiteral("-12")},
           {f.LL_Remain, f.L_RemainingTime, QStringLiteral("000:00")},
           {f.LL_Clock, f.L_Clock, WidestClockText(f.L_Clock)}}};
}

constexpr int kInfoLeft = 5, kInfoGap = 5, kInfoRight = 3;
constexpr int kValuePx = 21, kSmallestValuePx = 12;
// A value wider than its column shrinks until it fits: the widest a song can
// give (65535:255 measures, 35791:23 minutes) still fits at 6 px.
constexpr int kLeastValuePx = 6;

// The room each column needs for its caption and its widest value in `valueFont`.
std::array<int, 5> ColumnNeeds(const std::array<TInfoColumn, 5>& columns, const QFont& valueFont) {
  const QFontMetrics captionFm(columns[0].caption->font());
  const QFontMetrics fm(valueFont);
  std::array<int, 5> need{};
  for (size_t i = 0; i < need.size(); ++i)
    need[i] = std::max(captionFm.horizontalAdvance(columns[i].caption->text()), fm.horizontalAdvance(columns[i].widest)) + 2;
  return need;
}

int ColumnsWidth(const std::array<int, 5>& need) {
  int total = kInfoLeft + kInfoRight + 4 * kInfoGap;
  for (int n : need) total += n;
  return total;
}

}  // namespace

int TMainForm::SongInfoLeastWidth() {
  QFont valueFont = L_SongPosition->font();
  valueFont.setPixelSize(kSmallestValuePx);
  return ColumnsWidth(ColumnNeeds(InfoColumns(*this), valueFont));
}

void TMainForm::LayOutSongInfo() {
  const int w = SongInfoPanel->width();
  if (w < 100 || w == songInfoLaidOutWidth_) return;  // the list is away, or nothing to move
  songInfoLaidOutWidth_ = w;

  // The entry's number and name, as designed where the fonts let them.
  const QFontMetrics numberFm(L_SongNumber->font());
  const int numberW =
      std::max(64, numberFm.horizontalAdvance(QString(std::max(4, EntryNumberWidth(MaxEntries)), QLatin1Char('0'))) + 2);
  const int nameH = std::max(32, numberFm.height());
  L_SongNumber->setGeometry(11, 2, numberW, nameH);
  const int nameX = 11 + numberW + 8;
  L_SongName->setGeometry(nameX, 2, std::max(0, w - nameX - 3), nameH);

  // Each column gets the room its caption and widest value need and an even
  // share of what is left. When the panel is too narrow for the designed
  // value size, the values get a smaller one.
  const std::array<TInfoColumn, 5> columns = InfoColumns(*this);
  QFont valueFont = L_SongPosition->font();
  std::array<int, 5> need{};
  for (int px = kValuePx; px >= kSmallestValuePx; --px) {
    valueFont.setPixelSize(px);
    need = ColumnNeeds(columns, valueFont);
    if (ColumnsWidth(need) <= w) break;
  }
  const int spare = std::max(0, w - ColumnsWidth(need));
  const QFontMetrics captionFm(LL_SongPosition->font());
  const QFontMetrics valueFm(valueFont);
  const int captionY = 2 + nameH + 2;
  const int valueY = captionY + captionFm.height();
  // The position bar runs along the bottom, one pixel below the values.
  songInfoNeededHeight_ = valueY + valueFm.height() + 1 + kInfoTrackBarH;
  int x = kInfoLeft;
  for (size_t i = 0; i < need.size(); ++i) {
    const int colW = need[i] + spare / 5 + (i == 0 ? spare % 5 : 0);
    columns[i].caption->setGeometry(x, captionY, colW, captionFm.height());
    columns[i].value->setFont(valueFont);
    columns[i].value->SetShrinkToFit(kLeastValuePx);
    columns[i].value->setGeometry(x, valueY, colW, valueFm.height());
    x += colW + kInfoGap;
  }
}

void TMainForm::FitTouchCaptions() {
  for (TButton* b : Panel_Bottom->findChildren<TButton*>()) {
    const QString text = b->text();
    if (text.contains(QLatin1Char('\n')) || !text.contains(QLatin1Char(' '))) continue;
    const QFontMetrics fm(b->font());
    if (fm.horizontalAdvance(text) <= tvp::ui::CaptionRect(b).width()) continue;
    // Break at the space that leaves the wider of the two lines narrowest.
    int best = -1;
    int bestWidth = std::numeric_limits<int>::max();
    for (int i = text.indexOf(QLatin1Char(' ')); i >= 0; i = text.indexOf(QLatin1Char(' '), i + 1)) {
      const int wider = std::max(fm.horizontalAdvance(text.left(i)), fm.horizontalAdvance(text.mid(i + 1)));
      if (wider < bestWidth) {
        bestWidth = wider;
        best = i;
      }
    }
    b->setText(text.left(best) + QLatin1Char('\n') + text.mid(best + 1));
  }
}

void TMainForm::Panel_MiddleResize() {
  if (SongListManagerOpen()) {
    // The two lists share the middle; their three text columns share the
    // width left of the number column.
    SongsPanel->resize(std::max(0, (Panel_Middle->width() - Splitter->width()) / 2), SongsPanel->height());
    LayOutMiddlePanel();
    const double w = SongList->width() - SongList->ColumnWidth(0) - 22;
    const double third = w / 3;
    const double last = third + static_cast<double>(std::lround(w) % 3) - 2;
    for (TGrid* grid : {SongList, SourceSongList}) {
      grid->SetColumnWidth(1, third);
      grid->SetColumnWidth(2, third);
      grid->SetColumnWidth(3, last);
    }
    return;
  }
  SongListResize();
  LayOutMiddlePanel();
}

void TMainForm::CheckFormLayout(int& FrmHeight, int& FrmLeft, int& FrmTop, int& FrmWidth) {
  if (FrmHeight <= -9999 || FrmLeft <= -9999 || FrmTop <= -9999 || FrmWidth <= -9999) return;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // The stored sizes are the client area's; the menu bar and the window's
  // frame come around it, as they are once the window shows (before, the
  // menu bar as high as it asks to be).
  const QSize client = centralWidget()->size();
  const QSize around = isVisible() ? frameGeometry().size() - client : QSize(0, menuBar()->sizeHint().height());
  FrmHeight = std::min(FrmHeight, area.height() - around.height());
  FrmWidth = std::min(FrmWidth, area.width() - around.width());
  FrmLeft = std::clamp(FrmLeft, area.left(), std::max(area.left(), area.left() + area.width() - 50));
  FrmTop = std::clamp(FrmTop, area.top(), std::max(area.top(), area.top() + area.height() - 20));
}

void TMainForm::CheckFormPosition(int& FrmLeft, int& FrmTop) {
  if (FrmLeft <= -9999 || FrmTop <= -9999) return;
  // A place no screen shows any more (a screen unplugged, a smaller desktop)
  // counts as none; the window then opens beside the main window.
  if (tvp::ui::WorkAreaOfPlace(QPoint(FrmLeft, FrmTop), tvp::ui::WorkAreas()).isEmpty()) FrmLeft = FrmTop = -9999;
}

void TMainForm::PlaceToolWindow(QWidget& window, int StoredLeft, int StoredTop) {
  const QSize size = window.frameGeometry().size();
  if (const auto stored = tvp::ui::StoredPlace(StoredLeft, StoredTop, size, tvp::ui::WorkAreas())) {
    window.move(*stored);
    return;
  }
  const QRect owner = frameGeometry();
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  window.move(tvp::ui::BesideOwner(owner, size, screen->availableGeometry()));
}

void TMainForm::ClockTimerTimer() {
  L_Clock->setText(ClockText(L_Clock, QTime::currentTime()));
}

void TMainForm::FocusTimerTimer() {
  if (SourceSongList->isVisible()) return;
  QWidget* focused = QApplication::focusWidget();
  if (focused && focused != SongList && isActiveWindow()) SongList->setFocus();
}
