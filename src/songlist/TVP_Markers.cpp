// The function-key markers: the on-screen marker buttons and their bank switch,
// the marker dialog's opening, and the rewrite of the list file's marker line.
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMouseEvent>

#include "app/TVP_Main.h"
#include "platform/text/TextFile.h"
#include "platform/ui/Messages.h"
#include "songlist/TVP_Marker.h"
#include "songlist/TVP_SongListFile.h"

namespace {

constexpr TAlphaColor kOpaque = 0xFF000000;

// A push button reports only its left button; the right button of a marker
// button opens the marker dialog.
class TRightButtonFilter : public QObject {
 public:
  explicit TRightButtonFilter(TMainForm* form) : QObject(form), form_(form) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::RightButton) {
        const QPoint at = mouse->position().toPoint();
        form_->TS_F1MouseDown(static_cast<TButton*>(watched), Qt::RightButton, mouse->modifiers(), at.x(), at.y());
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  TMainForm* form_;
};

// The dialog is created at start-up; before that it is created on first use.
void EnsureMarkerForm(TMainForm& f) {
  if (!MarkerForm) MarkerForm = new TMarkerForm(&f);
}

}  // namespace

void TMainForm::PM_MarkerClick() {
  HideControlsBlocker = true;
  EnsureMarkerForm(*this);
  MarkerForm->FillFromMarkers();
  MarkerForm->move(geometry().center() - MarkerForm->rect().center());
  MarkerForm->show();
  MarkerForm->raise();
  HideControlsBlocker = false;
}

void TMainForm::ReleaseMarkerButtons(int except) {
  for (int n = 1; n <= 12; ++n)
    if (n != except) TS_F[n]->setChecked(false);
}

void TMainForm::TS_F1MouseDown(TButton* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers, int, int) {
  HideControlsCounter = 0;
  if (!Sender) return;
  if (!SongListLoaded) {
    tvp::ui::ShowMessage(GermanLanguage ? QStringLiteral("Bitte zuerst eine Songliste laden!")
                                        : QStringLiteral("Please load a song list first!"));
    return;
  }
  const int n = Sender->Tag;
  if (n < 1 || n > 12) return;
  const int k = TS_Shift->Tag == 1 ? n + 12 : n;

  if (Button == Qt::RightButton) {
    // An open dialog keeps what was typed in it.
    EnsureMarkerForm(*this);
    if (!MarkerForm->isVisible()) PM_MarkerClick();
    MarkerForm->raise();
    MarkerForm->activateWindow();
    MarkerForm->E_SongNameF[k]->setFocus();
    return;
  }

  if (FKeysDown) ReleaseMarkerButtons(n);
  // The jump works on entry numbers, which the rows show in number order.
  PMSort_NumericClick();
  SongNumberStr.clear();
  SelectMarkerRow(SongListF[k]);
  const QString cell = SongList->Cells(0, SongList->Row());
  const TAlphaColor color = (cell.size() == EntryNumberWidth(MaxEntries) ? SIPSelectionColor : SIPFontColor) | kOpaque;
  L_SongName->SetFontColor(color);
  L_SongNumber->SetFontColor(color);
  WideModeStep();
}

void TMainForm::SelectMarkerRow(int Position) {
  const int lastRow = SongList->RowCount() - 1;
  if (Position < 0 || Position >= MaxEntries)
    SongList->SelectRow(lastRow);
  else if (Position >= 1 && Position <= lastRow)
    BringSongListRowIntoView(Position);
  // Position 0 names no entry (row 0 is the header): nothing is selected.
}

void TMainForm::TS_F1MouseUp(TButton* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers, int, int) {
  if (Sender && Button == Qt::LeftButton && FKeysDown) Sender->setChecked(true);
}

void TMainForm::TS_ShiftClick() {
  if (!SongListLoaded) return;
  if (FKeysDown) ResetFKeysDown();
  SetMarkerBank(TS_Shift->Tag == 1 ? 0 : 1);
}

void TMainForm::SetMarkerBank(int Bank) {
  TS_Shift->Tag = Bank == 1 ? 1 : 0;
  TS_Shift->SetFontColor(Bank == 1 ? tvp::ui::claRed : tvp::ui::claWhite);
  ShowMarkerBank();
}

bool TMainForm::WriteMarkersToSongListFile() {
  if (!SongListLoaded || LoadedSongListFileName.isEmpty() || !QFileInfo::exists(LoadedSongListFileName))
    return false;
  QFile file(LoadedSongListFileName);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return false;
  file.close();

  const QString text = tvp::text::DecodeTextBytes(bytes);
  QStringList lines = tvp::text::SplitLines(text);
  if (lines.isEmpty()) return false;
  const QString tag = lines.first().toLower();
  if (!tag.startsWith(QLatin1String("yuvo_format_3.1")) && !tag.startsWith(QLatin1String("yuvo_format_4.0")))
    return false;
  qsizetype at = -1;
  for (qsizetype i = 0; i < lines.size() && at < 0; ++i)
    if (lines[i].toLower().startsWith(QLatin1String("functionkeys="))) at = i;
  if (at < 0) return false;
  lines[at] = tvp::songlist::MarkerHeaderLine(SongListF, SongNameF);

  // Written back in the encoding it came in; a name that the code page cannot
  // hold makes it UTF-8, as the list writer does. A last line without its
  // line end stays so: the next load still tells that it may be cut.
  tvp::text::TTextEncoding encoding = tvp::text::TextEncodingOf(bytes);
  if (encoding == tvp::text::TTextEncoding::Windows1252 && !tvp::text::FitsWindows1252(lines[at]))
    encoding = tvp::text::TTextEncoding::Utf8Bom;
  return tvp::text::WriteTextLines(LoadedSongListFileName, lines, encoding, nullptr,
                                   !tvp::text::EndsInsideLine(text));
}

void TMainForm::ConnectMarkerCommands() {
  for (const char* name : {"PM_Marker", "PMDF_Marker", "MME_Marker"})
    QObject::connect(MenuItem(QString::fromLatin1(name)), &QAction::triggered, this, [this] { PM_MarkerClick(); });
  auto* rightButton = new TRightButtonFilter(this);
  for (int n = 1; n <= 12; ++n) {
    TButton* b = TS_F[n];
    b->installEventFilter(rightButton);
    QObject::connect(b, &QPushButton::pressed, this,
                     [this, b] { TS_F1MouseDown(b, Qt::LeftButton, QGuiApplication::keyboardModifiers(), 0, 0); });
    // After the button's own toggle, so that a latching button ends pressed.
    QObject::connect(b, &QPushButton::clicked, this,
                     [this, b] { TS_F1MouseUp(b, Qt::LeftButton, QGuiApplication::keyboardModifiers(), 0, 0); });
  }
  QObject::connect(TS_Shift, &QPushButton::clicked, this, [this] { TS_ShiftClick(); });
}
