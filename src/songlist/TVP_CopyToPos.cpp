// The copy dialog of the song list.
#include "songlist/TVP_CopyToPos.h"

#include <QGridLayout>

#include "app/TVP_Main.h"

// Asks for a destination number and hands it to the main form, which does the copying and can
// refuse it. OK and Enter both end in Btn_OKClick, while Cancel and Escape close the window
// without copying. The texts are built in German and replaced in FormCreate when the main form is
// set to another language. The destructor clears this pointer but the constructor does not set it,
// so the code that creates the form has to.
TCopyToPositionForm* CopyToPositionForm = nullptr;

TCopyToPositionForm::~TCopyToPositionForm() {
  // Destroying an instance that the global does not point to leaves the pointer as it is.
  if (CopyToPositionForm == this) CopyToPositionForm = nullptr;
}

TCopyToPositionForm::TCopyToPositionForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("CopyToPositionForm"));
  setWindowTitle(QStringLiteral(" Position kopieren"));
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(16, 14, 16, 16);
  grid->setHorizontalSpacing(20);
  L_DestPosition = new QLabel(QStringLiteral("Ziel-Position"), this);
  L_DestPosition->setObjectName(QStringLiteral("L_DestPosition"));
  E_DestPosition = new QSpinBox(this);
  E_DestPosition->setObjectName(QStringLiteral("E_DestPosition"));
  E_DestPosition->setRange(1, 9999);
  E_DestPosition->setValue(1);
  E_DestPosition->setAlignment(Qt::AlignCenter);
  E_DestPosition->setMinimumSize(100, 28);
  Btn_OK = new tvp::ui::TButton(this, QStringLiteral("Btn_OK"), QStringLiteral("OK"));
  Btn_Cancel = new tvp::ui::TButton(this, QStringLiteral("Btn_Cancel"), QStringLiteral("Abbrechen"));
  Btn_OK->setMinimumSize(100, 32);
  Btn_Cancel->setMinimumSize(100, 32);
  grid->addWidget(L_DestPosition, 0, 0);
  grid->addWidget(E_DestPosition, 0, 1);
  grid->setRowMinimumHeight(1, 20);
  grid->setRowStretch(1, 1);
  grid->addWidget(Btn_OK, 2, 0);
  grid->addWidget(Btn_Cancel, 2, 1);
  // The buttons run their handlers; Enter and Escape are handled below, so
  // the dialog's own default button must not take them first.
  Btn_OK->setAutoDefault(false);
  Btn_Cancel->setAutoDefault(false);
  QObject::connect(Btn_OK, &QPushButton::clicked, this, [this] { Btn_OKClick(); });
  QObject::connect(Btn_Cancel, &QPushButton::clicked, this, [this] { Btn_CancelClick(); });
  // Has to run before the size is fixed, because it can still change the texts.
  FormCreate();
  tvp::ui::FixSizeToContents(this, QSize(260, 120));
}

void TCopyToPositionForm::FormCreate() {
  // Without a main form the German texts stay.
  if (MainForm && !MainForm->GermanLanguage) {
    setWindowTitle(QStringLiteral("Copy position"));
    L_DestPosition->setText(QStringLiteral("Destination"));
    Btn_Cancel->setText(QStringLiteral("Cancel"));
  }
}

void TCopyToPositionForm::Btn_CancelClick() { close(); }

void TCopyToPositionForm::E_DestPositionKeyDown(int Key) {
  if (Key == Qt::Key_Return || Key == Qt::Key_Enter)
    Btn_OKClick();
  else if (Key == Qt::Key_Escape)
    close();
}

void TCopyToPositionForm::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // Taken before QDialog sees them, since it would answer Escape with reject() and Enter by
  // clicking a default button.
  if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
    E_DestPositionKeyDown(key);
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TCopyToPositionForm::Btn_OKClick() {
  // Typed digits not yet taken by the box count as its value.
  E_DestPosition->interpretText();
  // A refused copy keeps the dialog open, so that another position can be entered.
  if (MainForm && !MainForm->CopySelectedSongTo(E_DestPosition->value())) return;
  close();
}
