// The function-key marker dialog.
#include "songlist/TVP_Marker.h"

#include <QEvent>

#include "app/TVP_Main.h"
#include "model/TVP_SideFiles.h"

TMarkerForm* MarkerForm = nullptr;

TMarkerForm::~TMarkerForm() {
  if (MarkerForm == this) MarkerForm = nullptr;
}

namespace {

// Runs an action on double clicks of a label.
class TDoubleClickFilter : public QObject {
 public:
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

TMarkerForm::TMarkerForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("MarkerForm"));
  setWindowTitle(QStringLiteral("Marker"));
  setFixedSize(742, 230);
  GB_Markers = new QGroupBox(QStringLiteral("Markers"), this);
  GB_Markers->setObjectName(QStringLiteral("GB_Markers"));
  GB_Markers->setGeometry(8, 4, 726, 180);
  // Four columns of six markers: F1..F6, F7..F12, F13..F18, F19..F24.
  for (int col = 1; col <= 4; ++col) {
    const int x = 8 + (col - 1) * 180;
    L_SLMNumber[col] = new tvp::ui::TLabel(GB_Markers, QStringLiteral("L_SLMNumber%1").arg(col), QStringLiteral("Position"));
    L_SLMNumber[col]->setGeometry(x + 30, 18, 50, 18);
    L_SLMName[col] = new tvp::ui::TLabel(GB_Markers, QStringLiteral("L_SLMName%1").arg(col), QStringLiteral("Name"));
    L_SLMName[col]->setGeometry(x + 86, 18, 80, 18);
    for (int row = 0; row < 6; ++row) {
      const int k = (col - 1) * 6 + row + 1;
      const int y = 38 + row * 23;
      L_SongListF[k] = new tvp::ui::TLabel(GB_Markers, QStringLiteral("L_SongListF%1").arg(k), QStringLiteral("F%1").arg(k));
      L_SongListF[k]->setGeometry(x, y, 28, 21);
      E_SongListF[k] = new QLineEdit(GB_Markers);
      E_SongListF[k]->setObjectName(QStringLiteral("E_SongListF%1").arg(k));
      E_SongListF[k]->setAlignment(Qt::AlignCenter);
      E_SongListF[k]->setGeometry(x + 30, y, 50, 21);
      E_SongNameF[k] = new QLineEdit(GB_Markers);
      E_SongNameF[k]->setObjectName(QStringLiteral("E_SongNameF%1").arg(k));
      E_SongNameF[k]->setGeometry(x + 86, y, 86, 21);
    }
  }
  // Only the first column's headings react.
  L_SLMNumber[1]->installEventFilter(new TDoubleClickFilter(this, [this] { L_SLMNumber1DblClick(); }));
  L_SLMName[1]->installEventFilter(new TDoubleClickFilter(this, [this] { L_SLMName1DblClick(); }));
  Btn_OK = new tvp::ui::TButton(this, QStringLiteral("Btn_OK"), QStringLiteral("Ok"));
  Btn_OK->setGeometry(520, 192, 100, 30);
  Btn_Cancel = new tvp::ui::TButton(this, QStringLiteral("Btn_Cancel"), QStringLiteral("Abbrechen"));
  Btn_Cancel->setGeometry(630, 192, 100, 30);
  QObject::connect(Btn_OK, &QPushButton::clicked, this, [this] { Btn_OKClick(); });
  QObject::connect(Btn_Cancel, &QPushButton::clicked, this, [this] { Btn_CancelClick(); });
  FormCreate();
}

void TMarkerForm::FormCreate() {
  if (MainForm && !MainForm->GermanLanguage) Btn_Cancel->setText(QStringLiteral("Cancel"));
}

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
    if (field->text() == QString::number(f.SongListF[k])) continue;
    // An empty field or one that holds no whole number gives the default.
    if (field->text().isEmpty()) field->setText(QString::number(k * 100));
    int value = 0;
    f.SongListF[k] = tvp::TryStrToInt(field->text(), value) ? value : k * 100;
    changed = true;
  }
  const int firstShown = f.TS_Shift->Tag == 1 ? 13 : 1;
  for (int k = 1; k <= 24; ++k) {
    const QString name = E_SongNameF[k]->text();
    if (name == f.SongNameF[k]) continue;
    f.SongNameF[k] = name;
    if (k >= firstShown && k < firstShown + 12) f.FormatForBtnCaption(name, f.TS_F[(k - 1) % 12 + 1]);
    changed = true;
  }
  // Markers the file could not take live only in memory until the list is saved.
  if (changed && !f.WriteMarkersToSongListFile()) f.SongListNotSaved = true;
  close();
}
