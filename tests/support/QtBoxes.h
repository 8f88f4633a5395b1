// The program's message boxes as Qt shows them, for tests that look at a box
// itself (its buttons, its layout) or at what a modal box does to the window
// below it.
#pragma once

#include <QMessageBox>
#include <functional>

namespace tvp::test {

// Runs `ask` with the message boxes shown by Qt, and `onBox` on each box that
// comes up meanwhile; a box that `onBox` leaves open is then closed
// unanswered. Returns the number of boxes.
int WithQtBoxes(const std::function<void()>& ask, const std::function<void(QMessageBox& box)>& onBox);

}  // namespace tvp::test
