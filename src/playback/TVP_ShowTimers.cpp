// The timers of the loaded song and the connections of the transport, the
// position slider and the song list's loading commands.
#include <QAbstractSlider>

#include "app/TVP_Main.h"
#include "platform/ui/Messages.h"

void TMainForm::CreateShowTimers() {
  MidiDisplayTimer = new TTimer(this, QStringLiteral("MidiDisplayTimer"), 30);
  MidiDisplayTimer->OnTimer = [this] { MidiDisplayTimerTimer(); };
  AudioDisplayTimer = new TTimer(this, QStringLiteral("AudioDisplayTimer"), 30);
  AudioDisplayTimer->OnTimer = [this] { AudioDisplayTimerTimer(); };
  MidiFadeTimer = new TTimer(this, QStringLiteral("MidiFadeTimer"), 100);
  MidiFadeTimer->OnTimer = [this] { MidiFadeTimerTimer(); };
  AudioFadeTimer = new TTimer(this, QStringLiteral("AudioFadeTimer"), 50);
  AudioFadeTimer->OnTimer = [this] { AudioFadeTimerTimer(); };
  ImageScrollTimer = new TTimer(this, QStringLiteral("ImageScrollTimer"), 50);
  ImageScrollTimer->OnTimer = [this] { ImageScrollTimerTimer(); };
  TXTScrollTimer = new TTimer(this, QStringLiteral("TXTScrollTimer"), 50);
  TXTScrollTimer->OnTimer = [this] { TXTScrollTimerTimer(); };
}

void TMainForm::ConnectShowCommands() {
  QObject::connect(TS_Play, &QPushButton::clicked, this, [this] { TS_PlayClick(); });
  QObject::connect(TS_Stop, &QPushButton::clicked, this, [this] { TS_StopClick(); });
  QObject::connect(TS_Reset, &QPushButton::clicked, this, [this] {
    // A port that refuses the reset is reported; every other port was reset.
    try {
      TS_ResetClick();
    } catch (const std::exception& e) {
      tvp::ui::ShowMessage(QString::fromUtf8(e.what()));
    }
  });
  QObject::connect(TS_Fade, &QPushButton::clicked, this, [this] { TS_FadeClick(); });
  QObject::connect(TS_BassNDrums, &QPushButton::clicked, this, [this] { TS_BassNDrumsClick(); });
  QObject::connect(TS_Enter, &QPushButton::clicked, this, [this] { LoadSelectedSong(); });

  QObject::connect(TrackBar_Big, &QAbstractSlider::valueChanged, this, [this] {
    if (TrackBarBigChangeAttached) TrackBar_BigChange();
  });
  QObject::connect(TrackBar_Big, &QAbstractSlider::sliderPressed, this,
                   [this] { TrackBar_BigMouseDown(Qt::LeftButton, Qt::NoModifier, 10, 10); });
  QObject::connect(TrackBar_Big, &QAbstractSlider::sliderReleased, this,
                   [this] { TrackBar_BigMouseUp(Qt::LeftButton, Qt::NoModifier, 10, 10); });

  SongList->OnCellDblClick = [this](int, int) { SongListDblClick(); };
  QObject::connect(MenuItem(QStringLiteral("PMFunc_SongChain")), &QAction::triggered, this,
                   [this] { PMFunc_SongChainClick(); });
}
