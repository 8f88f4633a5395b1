// The about box: product name, version and the program's picture; created for
// each showing and freed afterwards.
#pragma once

#include <QDialog>
#include <functional>

#include "platform/ui/Controls.h"

class TAboutForm : public QDialog {
 public:
  explicit TAboutForm(QWidget* owner);

  // Enter (13) or Escape (27) closes the box.
  void FormKeyDown(int& Key);
  // Centred on the owner and shown modally.
  void ShowModal();

  tvp::ui::TLabel* L_ProductName;
  tvp::ui::TLabel* L_Version;
  QLabel* Image;

  // Tests see the box here instead of a modal loop.
  static std::function<void(TAboutForm&)> ShowModalOverride;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};
