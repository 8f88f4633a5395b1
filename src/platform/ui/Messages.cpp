// The message service: Qt message boxes, or a recording service in tests.
#include "platform/ui/Messages.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace tvp::ui {
namespace {

// Passes message boxes to one replaceable service and turns the button pressed into a
// TModalResult. The helpers fill a TMessage for ShowMessageBox, which calls the installed service
// or, when there is none, the Qt one. THeldMessages installs itself when constructed and queues
// OK-only boxes until Release shows them. They share the plain pointer `current`, which owns
// nothing, so a service has to be replaced before it is destroyed.
class TQtMessages : public TMessageService {
 public:
  TModalResult Show(const TMessage& m) override {
    QMessageBox box;
    switch (m.Type) {
      case TMsgDlgType::mtWarning: box.setIcon(QMessageBox::Warning); break;
      case TMsgDlgType::mtError: box.setIcon(QMessageBox::Critical); break;
      case TMsgDlgType::mtConfirmation: box.setIcon(QMessageBox::Question); break;
      case TMsgDlgType::mtInformation: box.setIcon(QMessageBox::Information); break;
      case TMsgDlgType::mtCustom: break;
    }
    box.setWindowTitle(m.Caption.isEmpty() ? QApplication::applicationName() : m.Caption);
    QString text = m.Text;
    // The pair goes first; replacing lone CRs first would turn each CR LF into two line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    box.setText(text);
    struct Map { TMsgDlgBtn btn; QMessageBox::StandardButton qt; };
    const Map maps[] = {{mbYes, QMessageBox::Yes},         {mbNo, QMessageBox::No},
                        {mbOK, QMessageBox::Ok},           {mbCancel, QMessageBox::Cancel},
                        {mbNoToAll, QMessageBox::NoToAll}, {mbYesToAll, QMessageBox::YesToAll}};
    for (const Map& mp : maps) {
      if (!(m.Buttons & mp.btn)) continue;
      QAbstractButton* b = box.addButton(mp.qt);
      if (mp.btn == m.DefaultButton) box.setDefaultButton(static_cast<QPushButton*>(b));
    }
    box.exec();
    const auto clicked = box.standardButton(box.clickedButton());
    for (const Map& mp : maps)
      if (mp.qt == clicked) return ResultOf(mp.btn);
    // No mapped button was reported as clicked: the answer is Cancel where that was offered, else
    // the default button's result.
    return (m.Buttons & mbCancel) ? mrCancel : ResultOf(m.DefaultButton);
  }
};

TQtMessages qtMessages;
TMessageService* current = nullptr;

}  // namespace

TMessageService* SetMessageService(TMessageService* service) {
  TMessageService* previous = current;
  current = service;
  return previous;
}

TModalResult ResultOf(TMsgDlgBtn button) {
  switch (button) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbNoToAll: return mrNoToAll;
    case mbYesToAll: return mrYesToAll;
  }
  // Reached by a value that is no single button, such as a combined mask.
  return mrNone;
}

TModalResult ShowMessageBox(const TMessage& message) {
  return (current ? current : &qtMessages)->Show(message);
}

void ShowMessage(const QString& text) {
  TMessage m;
  m.Text = text;
  ShowMessageBox(m);
}

TModalResult MessageDlg(const QString& text, TMsgDlgType type, int buttons,
                        TMsgDlgBtn defaultButton) {
  TMessage m;
  m.Text = text;
  m.Type = type;
  m.Buttons = buttons;
  m.DefaultButton = defaultButton;
  return ShowMessageBox(m);
}

bool AskYesNo(const QString& text, bool defaultYes) {
  return MessageDlg(text, TMsgDlgType::mtConfirmation, mbYes | mbNo, defaultYes ? mbYes : mbNo) ==
         mrYes;
}

TModalResult TRecordingMessages::Show(const TMessage& message) {
  Shown.push_back(message);
  // Queued answers are returned as they are, without checking that the box offers such a button.
  if (!Answers.empty()) {
    const TModalResult r = Answers.front();
    Answers.pop_front();
    return r;
  }
  return ResultOf(message.DefaultButton);
}

THeldMessages::THeldMessages() : previous_(SetMessageService(this)) {}

THeldMessages::~THeldMessages() {
  try {
    Release();
  } catch (...) {
    // A box that could not be shown is lost, never the task's end.
  }
}

TModalResult THeldMessages::Show(const TMessage& message) {
  // The comparison is exact: OK with Cancel is 4 + 8 = 12 and goes through at once, because its
  // caller needs a real answer.
  if (released_ || message.Buttons != mbOK) return (previous_ ? previous_ : &qtMessages)->Show(message);
  held_.push_back(message);
  // The caller gets OK before the user has seen the box.
  return mrOk;
}

void THeldMessages::Release() {
  if (released_) return;
  // Set before any box is shown, so a second Release meanwhile does nothing.
  released_ = true;
  // A service installed over this one stays in place, and the held boxes then go through it.
  if (current == this) current = previous_;
  std::vector<TMessage> held;
  // Emptied before showing; if one box throws, those after it are dropped.
  held.swap(held_);
  for (const TMessage& m : held) ShowMessageBox(m);
}

}  // namespace tvp::ui
