// Message boxes and Yes/No questions. All of the program's boxes go through one
// service, so tests can answer the questions and see what was shown.
#pragma once

#include <QString>
#include <deque>
#include <vector>

namespace tvp::ui {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons of a box, combinable.
enum TMsgDlgBtn : int { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8, mbNoToAll = 16, mbYesToAll = 32 };

// What the user answered.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7, mrNoToAll = 9, mrYesToAll = 10 };

struct TMessage {
  QString Caption;  // empty: the application title
  QString Text;     // line breaks may be CR, LF or CR LF
  TMsgDlgType Type = TMsgDlgType::mtInformation;
  int Buttons = mbOK;
  TMsgDlgBtn DefaultButton = mbOK;
};

class TMessageService {
 public:
  virtual ~TMessageService() = default;
  virtual TModalResult Show(const TMessage& message) = 0;
};

// Installs a service (nullptr: the Qt message boxes). Returns the previous one.
TMessageService* SetMessageService(TMessageService* service);

// Shows a box through the current service and returns the answer.
TModalResult ShowMessageBox(const TMessage& message);

// A plain information box with OK.
void ShowMessage(const QString& text);

// A box of the given type and buttons; returns the answer.
TModalResult MessageDlg(const QString& text, TMsgDlgType type, int buttons,
                        TMsgDlgBtn defaultButton);

// A Yes/No question; true for Yes.
bool AskYesNo(const QString& text, bool defaultYes);

// The result that pressing the given button gives.
TModalResult ResultOf(TMsgDlgBtn button);

// Records every box and answers from a queue (then with the default button).
class TRecordingMessages : public TMessageService {
 public:
  TModalResult Show(const TMessage& message) override;
  std::vector<TMessage> Shown;
  std::deque<TModalResult> Answers;
};

// Holds the plain boxes (OK only) shown while it is installed, to show them
// through the service before it when it is released (at the latest when it
// goes): a report that comes in the middle of a task then shows over what the
// task left on screen. Questions go through at once.
class THeldMessages : public TMessageService {
 public:
  THeldMessages();
  ~THeldMessages() override;
  THeldMessages(const THeldMessages&) = delete;
  THeldMessages& operator=(const THeldMessages&) = delete;
  TModalResult Show(const TMessage& message) override;
  // Puts the service before it back and shows the held boxes, in order.
  void Release();

 private:
  TMessageService* previous_;
  std::vector<TMessage> held_;
  bool released_ = false;
};

// Installs a service for the lifetime of a scope and restores the previous one.
class TScopedMessageService {
 public:
  explicit TScopedMessageService(TMessageService* service) : previous_(SetMessageService(service)) {}
  ~TScopedMessageService() { SetMessageService(previous_); }
  TScopedMessageService(const TScopedMessageService&) = delete;
  TScopedMessageService& operator=(const TScopedMessageService&) = delete;

 private:
  TMessageService* previous_;
};

}  // namespace tvp::ui
