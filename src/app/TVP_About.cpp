// The about box.
#include "app/TVP_About.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>

// Builds a fixed-size white dialog whose picture is painted in code, and runs it modally. The
// constructor lays out picture and labels; the version label gets no text there and stays blank
// until other code fills it. ShowModal positions the box, then hands it to ShowModalOverride if
// one is set, or else blocks in exec() until it closes. Key presses are reduced to the codes 13
// and 27 before FormKeyDown sees them.
std::function<void(TAboutForm&)> TAboutForm::ShowModalOverride;

namespace {

// The program's picture, drawn here: two beamed notes on a dark tile in the
// colour of the first beat light, with the beat lights below them.
QPixmap ProgramPicture(int size) {
  QPixmap picture(size, size);
  // A new pixmap's pixels are undefined; without this the corners outside the rounded tile would
  // show garbage.
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  // All coordinates below are on a 64-unit grid, so size 128 draws at scale 2.
  p.scale(size / 64.0, size / 64.0);
  QLinearGradient tile(0, 0, 0, 64);
  tile.setColorAt(0, QColor(0x82, 0x28, 0x28));
  tile.setColorAt(1, QColor(0x2D, 0x2D, 0x2D));
  p.setPen(Qt::NoPen);
  p.setBrush(tile);
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

  p.setBrush(Qt::white);
  for (const QPointF head : {QPointF(21, 40), QPointF(42, 36)}) {
    // Translation and rotation accumulate, so without save and restore the second head would be
    // placed relative to the first.
    p.save();
    p.translate(head);
    p.rotate(-20);
    p.drawEllipse(QRectF(-7, -5, 14, 10));
    p.restore();
  }
  p.drawRect(QRectF(25.5, 13, 3, 26));
  p.drawRect(QRectF(46.5, 9, 3, 26));
  p.drawPolygon(QPolygonF({QPointF(25.5, 13), QPointF(49.5, 9), QPointF(49.5, 16), QPointF(25.5, 20)}));

  p.setBrush(QColor(0x82, 0x28, 0x28).lighter(160));
  p.drawRect(QRectF(14, 51, 8, 4));
  p.setBrush(QColor(0, 200, 0));
  // The lights start at x = 24, 34 and 44, leaving gaps of 2 units.
  for (int i = 1; i < 4; ++i) p.drawRect(QRectF(14 + 10 * i, 51, 8, 4));
  return picture;
}

}  // namespace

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
  // Centred across the box: (400 - 64) / 2 = 168.
  Image->setGeometry(168, 20, 64, 64);
  Image->setPixmap(ProgramPicture(64));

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
    // Other keys keep QDialog's handling; Enter and Escape never reach it and close through
    // FormKeyDown.
    default: QDialog::keyPressEvent(event); return;
  }
  FormKeyDown(key);
}

void TAboutForm::ShowModal() {
  if (QWidget* owner = parentWidget()) {
    const QRect frame = owner->frameGeometry();
    // For an owner centred at (800, 500), the 400 x 240 box moves to (600, 380). Without an owner
    // no position is set here.
    move(frame.center() - QPoint(width() / 2, height() / 2));
  }
  if (ShowModalOverride) {
    ShowModalOverride(*this);
    return;
  }
  exec();
}
