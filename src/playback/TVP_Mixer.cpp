// The mixer window.
#include "playback/TVP_Mixer.h"

TMixerForm* MixerForm = nullptr;

TMixerForm::TMixerForm(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName(QStringLiteral("MixerForm"));
  Panel_Left = new tvp::ui::TPanel(this, QStringLiteral("Panel_Left"));
  Panel_Middle = new tvp::ui::TPanel(this, QStringLiteral("Panel_Middle"));
  SetupTimer = new tvp::ui::TTimer(this, QStringLiteral("SetupTimer"), 100);
  SetupTimer->OnTimer = [this] { SetupTimerTimer(); };
}

void TMixerForm::SetupTimerTimer() {
  SetupTimer->SetEnabled(false);
  hide();
  resize(width(), 490);
}
