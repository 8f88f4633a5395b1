// The move dialog of the song list.
#include "songlist/TVP_MoveRange.h"

// The dialog asks for a number and moves nothing itself: ShowModal returns how it was ended, and
// the number stays in DestPosition for the caller to read. RunModal starts out empty, which makes
// ShowModal run the real window.
std::function<int(TMoveToRange& dialog)> TMoveToRange::RunModal;

TMoveToRange::TMoveToRange(QWidget* owner, bool german)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("MoveToRange"));
  setWindowTitle(german ? QStringLiteral(" Bereich verschieben") : QStringLiteral("Move range"));
  setFixedSize(420, 170);
  L_Position = new QLabel(german ? QStringLiteral("An welcher Position soll der Bereich verschoben werden")
                                 : QStringLiteral("At what position should the range be moved?"),
                          this);
  L_Position->setObjectName(QStringLiteral("L_Position"));
  L_Position->setGeometry(16, 12, 390, 24);
  L_Belegte = new QLabel(german ? QStringLiteral("(eventuell belegte Positionen werden überschrieben)")
                                : QStringLiteral("(allready ocupied positions will be overwritten)"),
                         this);
  L_Belegte->setObjectName(QStringLiteral("L_Belegte"));
  L_Belegte->setGeometry(16, 36, 390, 24);
  DestPosition = new QSpinBox(this);
  DestPosition->setObjectName(QStringLiteral("DestPosition"));
  // The range has to be set before larger values can be entered, since a spin box stops at 99 by
  // default. Negative numbers are allowed and nothing is checked against the list here, so the
  // caller has to judge the position.
  DestPosition->setRange(-99999, 999999);
  DestPosition->setValue(0);
  DestPosition->setAlignment(Qt::AlignCenter);
  DestPosition->setGeometry(160, 70, 100, 28);
  Btn_Ok = new tvp::ui::TButton(this, QStringLiteral("Btn_Ok"), QStringLiteral("Ok"));
  Btn_Ok->setGeometry(100, 120, 100, 32);
  Btn_Ok->setDefault(true);
  Btn_Cancel = new tvp::ui::TButton(this, QStringLiteral("Btn_Cancel"),
                                    german ? QStringLiteral("Abbrechen") : QStringLiteral("Cancel"));
  Btn_Cancel->setGeometry(220, 120, 100, 32);
  QObject::connect(Btn_Ok, &QPushButton::clicked, this, &QDialog::accept);
  QObject::connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

int TMoveToRange::ShowModal() {
  // Comes before the placing and focusing, so a replacement gets the dialog as it was constructed.
  if (RunModal) return RunModal(*this);
  if (parentWidget()) move(parentWidget()->geometry().center() - rect().center());
  DestPosition->setFocus();
  // With the 0 selected, the first digit typed replaces it.
  DestPosition->selectAll();
  return exec();
}
