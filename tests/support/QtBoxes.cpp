// Qt message boxes in tests.
#include "support/QtBoxes.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include "platform/ui/Messages.h"

namespace tvp::test {

// Looks for a modal message box every 5 ms while `ask` runs, which works because a modal box's own
// event loop fires the timer. `last` keeps a box that stays up from being counted twice.
int WithQtBoxes(const std::function<void()>& ask, const std::function<void(QMessageBox& box)>& onBox) {
  tvp::ui::TScopedMessageService qtBoxes(nullptr);
  int boxes = 0;
  QPointer<QMessageBox> last;
  QTimer look;
  look.setInterval(5);
  QObject::connect(&look, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || box == last) return;
    last = box;
    ++boxes;
    onBox(*box);
    if (box->isVisible()) box->done(0);
  });
  look.start();
  ask();
  return boxes;
}

}  // namespace tvp::test
