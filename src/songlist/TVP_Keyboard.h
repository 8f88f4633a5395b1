// The on-screen keyboard: a small window with which a performer at a touch
// screen types the beginning of a title, genre or interpret, and the main list
// jumps to the first match.
#pragma once

#include <QLineEdit>
#include <QWidget>
#include <vector>

#include "app/TVP_Main.h"

class TKeyboardForm : public QWidget {
 public:
  // A tool window of the main window; it searches that window's list.
  explicit TKeyboardForm(TMainForm* owner);
  ~TKeyboardForm() override;

  void FormCreate();
  // The character keys; the key's tag is its character code.
  void TS_1Click(TButton* Sender);
  void TS_ShiftClick();
  void TS_DelClick();
  void TS_CloseClick();
  // L_SortedBy names the order that the keys search.
  void ShowSortedBy(TMainForm::TSortView View);

  bool DoSortByNumber = false;
  bool PositionToBeSet = true;

  QLineEdit* E_KeyEntry;
  TLabel* L_Sorted;
  TLabel* L_SortedBy;
  TButton* TS_Shift;
  TButton* TS_Del;
  TButton* TS_Close;
  // The character keys in their rows (digits, QWERTZ letters, . - +, space).
  std::vector<TButton*> CharKeys;

 private:
  TMainForm* main_;
};

extern TKeyboardForm* KeyboardForm;
