// The copy dialog of the song list.
#include "songlist/TVP_CopyToPos.h"

#include "app/TVP_Main.h"

TCopyToPositionForm* CopyToPositionForm = nullptr;

TCopyToPositionForm::~TCopyToPositionForm() {
  if (CopyToPositionForm == this) CopyToPositionForm = nullptr;
}

TCopyToPositionForm::TCopyToPositionForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("CopyToPositionForm"));
  setWindowTitle(QStringLiteral(" Position kopieren"));
  setFixedSize(260, 120);
  L_DestPosition = new QLabel(QStringLiteral("Ziel-Position"), this);
  L_DestPosition->setObjectName(QStringLiteral("L_DestPosition"));
  L_DestPosition->setGeometry(16, 16, 110, 24);
  E_DestPosition = new QSpinBox(this);
  E_DestPosition->setObjectName(QStringLiteral("E_DestPosition"));
  E_DestPosition->setRange(1, 9999);
  E_DestPosition->setValue(1);
  E_DestPosition->setAlignment(Qt::AlignCenter);
  E_DestPosition->setGeometry(136, 14, 100, 28);
  Btn_OK = new tvp::ui::TButton(this, QStringLiteral("Btn_OK"), QStringLiteral("OK"));
  Btn_OK->setGeometry(16, 70, 100, 32);
  Btn_Cancel = new tvp::ui::TButton(this, QStringLiteral("Btn_Cancel"), QStringLiteral("Abbrechen"));
  Btn_Cancel->setGeometry(136, 70, 100, 32);
  // The buttons run their handlers; Enter and Escape are handled below, so
  // the dialog's own default button must not take them first.
  Btn_OK->setAutoDefault(false);
  Btn_Cancel->setAutoDefault(false);
  QObject::connect(Btn_OK, &QPushButton::clicked, this, [this] { Btn_OKClick(); });
  QObject::connect(Btn_Cancel, &QPushButton::clicked, this, [this] { Btn_CancelClick(); });
  FormCreate();
}

void TCopyToPositionForm::FormCreate() {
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
  if (MainForm && !MainForm->CopySelectedSongTo(E_DestPosition->value())) return;
  close();
}
