// The start-up status window.
#include "app/TVP_Status.h"

// Points to the one status window in use. The destructor resets it, so it does not dangle when the
// owner deletes the form as its child.
TStatusForm* StatusForm = nullptr;

TStatusForm::~TStatusForm() {
  // Another form may have taken the pointer meanwhile; only the form it names may clear it.
  if (StatusForm == this) StatusForm = nullptr;
}

TStatusForm::TStatusForm(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("StatusForm"));
  setWindowTitle(QStringLiteral(" Status ..."));
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->setGeometry(5, 5, 490, 23);
  ProgressBar->setTextVisible(false);
  L_Status = new tvp::ui::TLabel(this, QStringLiteral("L_Status"), QStringLiteral("Status:"));
  L_Status->setGeometry(10, 30, 482, 17);
  resize(500, 50);
  FormCreate();
}

void TStatusForm::FormCreate() { resize(width(), 50); }

void TStatusForm::CentreOn(QWidget* window) {
  if (!window) return;
  const QRect g = window->frameGeometry();
  // With a window at x 100, 1100 wide, the 500 wide form goes to 100 + 300 = 400.
  move(g.x() + (g.width() - width()) / 2, g.y() + (g.height() - height()) / 2);
}
