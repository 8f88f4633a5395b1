// Busy cursor held by an interface reference.
#include "app/TVP_SmartCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace {

// The application-wide override cursor: no override means the normal arrow.
class TQtCursorService : public TCursorService {
 public:
  Qt::CursorShape Cursor() const override {
    // overrideCursor() gives the top of Qt's override stack, or null when the stack is empty.
    const QCursor* c = QGuiApplication::overrideCursor();
    return c ? c->shape() : Qt::ArrowCursor;
  }
  void SetCursor(Qt::CursorShape shape) override {
    // The arrow is kept as an empty stack. One restoreOverrideCursor() takes off only the top
    // entry, so the loop runs until none is left.
    if (shape == Qt::ArrowCursor) {
      while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
    } else if (QGuiApplication::overrideCursor()) {
      // Changing the top entry keeps the stack at its depth; pushing again would leave the old
      // shape underneath.
      QGuiApplication::changeOverrideCursor(QCursor(shape));
    } else {
      QGuiApplication::setOverrideCursor(QCursor(shape));
    }
  }
};

TQtCursorService qtCursor;
TCursorService* overridden = nullptr;
// A flag of its own is needed because nullptr is a valid replacement and can't also mean "not
// replaced".
bool isOverridden = false;

}  // namespace

TCursorService* TCursorService::Current() {
  if (isOverridden) return overridden;
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? &qtCursor : nullptr;
}

void TCursorService::Override(TCursorService* service) {
  overridden = service;
  isOverridden = true;
}

void TCursorService::Restore() {
  overridden = nullptr;
  isOverridden = false;
}

std::shared_ptr<ISmartCursor> TSmartCursor::HourGlass() { return std::make_shared<TSmartCursor>(); }

TSmartCursor::TSmartCursor() : cs(TCursorService::Current()) {
  // The destructor uses this same pointer, so a service set in between does not receive the
  // restored shape.
  if (cs) {
    currCursor = cs->Cursor();
    cs->SetCursor(Qt::WaitCursor);
  }
}

TSmartCursor::~TSmartCursor() {
  if (cs) cs->SetCursor(currCursor);
}
