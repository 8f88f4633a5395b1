// The audio engine window.
#include "playback/TVP_AudioPlayer.h"

#include "app/TVP_Main.h"
#include "app/TVP_Status.h"

TAudioPlayer* AudioPlayer = nullptr;

TAudioPlayer::TAudioPlayer(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName(QStringLiteral("AudioPlayer"));
  SetupTimer = new tvp::ui::TTimer(this, QStringLiteral("SetupTimer"), 100);
  SetupTimer->OnTimer = [this] { SetupTimerTimer(); };
}

void TAudioPlayer::SetupTimerTimer() {
  SetupTimer->SetEnabled(false);
  if (StatusForm) {
    StatusForm->ProgressBar->setValue(0);
    StatusForm->hide();
  }
  MainForm->AudioSetupFinished = true;
}

void TAudioPlayer::CloseFile() {}
