// The function-key marker dialog.
#include "songlist/TVP_Marker.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <algorithm>

#include "app/TVP_Main.h"
#include "model/TVP_SideFiles.h"

// The dialog edits copies of the main window's markers. FillFromMarkers puts the 24 positions and
// names into the line edits, and the default actions of the headings change nothing but these
// fields. Btn_OKClick compares the fields with the markers, takes over those that differ and has
// the main window rewrite the list file; Btn_CancelClick just closes. The fields keep their text
// while the dialog is hidden, so FillFromMarkers has to run before it is shown again. MarkerForm
// points to the instance in use.
TMarkerForm* MarkerForm = nullptr;

TMarkerForm::~TMarkerForm() {
  // A null pointer tells EnsureMarkerForm to create a new dialog; left set, it would point to a
  // destroyed one. The test keeps another instance from clearing it.
  if (MarkerForm == this) MarkerForm = nullptr;
}

namespace {

// Runs an action on double clicks of a label.
class TDoubleClickFilter : public QObject {
 public:
  // The parent owns the filter, so it goes with the dialog that the action captures.
  TDoubleClickFilter(QObject* parent, std::function<void()> action) : QObject(parent), action_(std::move(action)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonDblClick) {
      action_();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> action_;
};

}  // namespace

// The window hints leave a title bar without a close button. FormCreate has to run after
// Btn_Cancel exists, because it may change that button's caption.
TMarkerForm::TMarkerForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("MarkerForm"));
  setWindowTitle(QStringLiteral("Marker"));
  auto* root = new QVBoxLayout(this);
  GB_Markers = new QGroupBox(QStringLiteral("Markers"), this);
  GB_Markers->setObjectName(QStringLiteral("GB_Markers"));
  root->addWidget(GB_Markers);
  auto* grid = new QGridLayout(GB_Markers);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(2);
  // Four columns of six markers: F1..F6, F7..F12, F13..F18, F19..F24; each
  // takes a key label, the position and the name, and a gap to the next.
  const QFontMetrics fm(font());
  const int numberWidth = std::max(50, fm.horizontalAdvance(QStringLiteral("99999")) + 2 * fm.averageCharWidth());
  for (int col = 1; col <= 4; ++col) {
    // First grid column of the block: for col 3 it is 8, so key labels go to 8, positions to 9,
    // names to 10 and the gap to 11.
    const int c = (col - 1) * 4;
    L_SLMNumber[col] = new tvp::ui::TLabel(GB_Markers, QStringLiteral("L_SLMNumber%1").arg(col), QStringLiteral("Position"));
    L_SLMName[col] = new tvp::ui::TLabel(GB_Markers, QStringLiteral("L_SLMName%1").arg(col), QStringLiteral("Name"));
    grid->addWidget(L_SLMNumber[col], 0, c + 1, Qt::AlignHCenter);
    grid->addWidget(L_SLMName[col], 0, c + 2);
    for (int row = 0; row < 6; ++row) {
      // Markers count down the blocks: col 3 and row 2 give 2 * 6 + 2 + 1 = 15, the key F15.
      const int k = (col - 1) * 6 + row + 1;
      L_SongListF[k] = new tvp::ui::TLabel(GB_Markers, QStringLiteral("L_SongListF%1").arg(k), QStringLiteral("F%1").arg(k));
      E_SongListF[k] = new QLineEdit(GB_Markers);
      E_SongListF[k]->setObjectName(QStringLiteral("E_SongListF%1").arg(k));
      E_SongListF[k]->setAlignment(Qt::AlignCenter);
      E_SongListF[k]->setFixedWidth(numberWidth);
      E_SongNameF[k] = new QLineEdit(GB_Markers);
      E_SongNameF[k]->setObjectName(QStringLiteral("E_SongNameF%1").arg(k));
      E_SongNameF[k]->setMinimumWidth(86);
      grid->addWidget(L_SongListF[k], row + 1, c);
      grid->addWidget(E_SongListF[k], row + 1, c + 1);
      grid->addWidget(E_SongNameF[k], row + 1, c + 2);
    }
    grid->setColumnStretch(c + 2, 1);
    if (col < 4) grid->setColumnMinimumWidth(c + 3, 8);
  }
  // Only the first column's headings react.
  L_SLMNumber[1]->installEventFilter(new TDoubleClickFilter(this, [this] { L_SLMNumber1DblClick(); }));
  L_SLMName[1]->installEventFilter(new TDoubleClickFilter(this, [this] { L_SLMName1DblClick(); }));
  Btn_OK = new tvp::ui::TButton(this, QStringLiteral("Btn_OK"), QStringLiteral("Ok"));
  Btn_Cancel = new tvp::ui::TButton(this, QStringLiteral("Btn_Cancel"), QStringLiteral("Abbrechen"));
  root->addLayout(tvp::ui::ButtonRow({Btn_OK, Btn_Cancel}, QSize(100, 30)));
  QObject::connect(Btn_OK, &QPushButton::clicked, this, [this] { Btn_OKClick(); });
  QObject::connect(Btn_Cancel, &QPushButton::clicked, this, [this] { Btn_CancelClick(); });
  FormCreate();
  tvp::ui::FixSizeToContents(this, QSize(742, 230));
}

void TMarkerForm::FormCreate() {
  if (MainForm && !MainForm->GermanLanguage) Btn_Cancel->setText(QStringLiteral("Cancel"));
}

// Overwrites whatever was typed, so the right click on a marker button skips it while the dialog
// is open.
void TMarkerForm::FillFromMarkers() {
  if (!MainForm) return;
  for (int k = 1; k <= 24; ++k) {
    E_SongListF[k]->setText(QString::number(MainForm->SongListF[k]));
    E_SongNameF[k]->setText(MainForm->SongNameF[k]);
  }
}

void TMarkerForm::L_SLMNumber1DblClick() {
  for (int k = 1; k <= 24; ++k) E_SongListF[k]->setText(QString::number(k * 100));
}

void TMarkerForm::L_SLMName1DblClick() {
  for (int k = 1; k <= 24; ++k) E_SongNameF[k]->setText(QStringLiteral("F %1").arg(k));
}

void TMarkerForm::Btn_CancelClick() { close(); }

void TMarkerForm::Btn_OKClick() {
  if (!MainForm) {
    close();
    return;
  }
  TMainForm& f = *MainForm;
  bool changed = false;
  for (int k = 1; k <= 24; ++k) {
    QLineEdit* field = E_SongListF[k];
    // The texts are compared, not the numbers: a leading zero is enough to count as a change.
    if (field->text() == QString::number(f.SongListF[k])) continue;
    // An empty field or one that holds no whole number gives the default.
    if (field->text().isEmpty()) field->setText(QString::number(k * 100));
    int value = 0;
    // Text such as "abc" in field 7 gives 700. The range is not checked here; SelectMarkerRow
    // deals with positions outside the list when a marker is used.
    f.SongListF[k] = tvp::TryStrToInt(field->text(), value) ? value : k * 100;
    changed = true;
  }
  // Twelve buttons show 24 markers in two banks; with the second bank on, they show 13 to 24.
  const int firstShown = f.TS_Shift->Tag == 1 ? 13 : 1;
  for (int k = 1; k <= 24; ++k) {
    const QString name = E_SongNameF[k]->text();
    if (name == f.SongNameF[k]) continue;
    f.SongNameF[k] = name;
    // Marker 15 belongs to button (15 - 1) % 12 + 1 = 3. A name of the hidden bank is stored
    // without touching a button, which now shows another marker.
    if (k >= firstShown && k < firstShown + 12) f.FormatForBtnCaption(name, f.TS_F[(k - 1) % 12 + 1]);
    changed = true;
  }
  // Markers the file could not take live only in memory until the list is saved.
  if (changed && !f.WriteMarkersToSongListFile()) f.SongListNotSaved = true;
  close();
}
