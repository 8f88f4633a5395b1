// The about box.
#include "app/TVP_About.h"

#include <QApplication>
#include <QKeyEvent>

std::function<void(TAboutForm&)> TAboutForm::ShowModalOverride;

TAboutForm::TAboutForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("AboutForm"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(400, 240);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);

  Image = new QLabel(this);
  Image->setObjectName(QStringLiteral("Image"));
  Image->setAlignment(Qt::AlignCenter);
  Image->setGeometry(168, 20, 64, 64);
  const QIcon icon = QApplication::windowIcon();
  if (!icon.isNull()) Image->setPixmap(icon.pixmap(64, 64));

  L_ProductName = new tvp::ui::TLabel(this, QStringLiteral("L_ProductName"), QStringLiteral("Tarvo Player"));
  QFont big(QStringLiteral("Verdana"));
  big.setPointSize(29);
  L_ProductName->setFont(big);
  L_ProductName->setAlignment(Qt::AlignCenter);
  L_ProductName->SetFontColor(0xFF000000);
  L_ProductName->setGeometry(0, 96, 400, 60);

  L_Version = new tvp::ui::TLabel(this, QStringLiteral("L_Version"));
  L_Version->setAlignment(Qt::AlignCenter);
  L_Version->SetFontColor(0xFF000000);
  L_Version->setGeometry(0, 170, 400, 24);
}

void TAboutForm::FormKeyDown(int& Key) {
  if (Key == 13 || Key == 27) close();
}

void TAboutForm::keyPressEvent(QKeyEvent* event) {
  int key = 0;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: key = 13; break;
    case Qt::Key_Escape: key = 27; break;
    default: QDialog::keyPressEvent(event); return;
  }
  FormKeyDown(key);
}

void TAboutForm::ShowModal() {
  if (QWidget* owner = parentWidget()) {
    const QRect frame = owner->frameGeometry();
    move(frame.center() - QPoint(width() / 2, height() / 2));
  }
  if (ShowModalOverride) {
    ShowModalOverride(*this);
    return;
  }
  exec();
}
