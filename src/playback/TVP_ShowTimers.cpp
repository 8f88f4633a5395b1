// The timers of the loaded song and the connections of the transport, the
// position slider and the song list's loading commands.
#include <QAbstractSlider>
#include <QGuiApplication>

#include "app/TVP_Main.h"
#include "platform/ui/Guard.h"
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
  CreateTempoTimers();
  CursorTimer = new TTimer(this, QStringLiteral("CursorTimer"), 500);
  CursorTimer->OnTimer = [this] { CursorTimerTimer(); };
  CreatePanelTimers();
  CreateKeyMapTimers();
  CreateDeviceTimers();
}

void TMainForm::ConnectShowCommands() {
  QObject::connect(TS_Play, &QPushButton::clicked, this, tvp::ui::Guard([this] { TS_PlayClick(); }));
  QObject::connect(TS_Stop, &QPushButton::clicked, this, tvp::ui::Guard([this] { TS_StopClick(); }));
  // Every handler here is guarded: a failure (a port that refuses the reset,
  // after every other port was reset) is shown, and the program goes on.
  QObject::connect(TS_Reset, &QPushButton::clicked, this, tvp::ui::Guard([this] { TS_ResetClick(); }));
  QObject::connect(TS_Fade, &QPushButton::clicked, this, tvp::ui::Guard([this] { TS_FadeClick(); }));
  QObject::connect(TS_BassNDrums, &QPushButton::clicked, this, tvp::ui::Guard([this] { TS_BassNDrumsClick(); }));

  // The song list's navigation buttons: Load, Esc, Del, the keypad, and the
  // cursor and page buttons, which repeat while held.
  QObject::connect(TS_Enter, &QPushButton::clicked, this, tvp::ui::Guard([this] { TS_EnterClick(); }));
  QObject::connect(TS_Esc, &QPushButton::clicked, this, tvp::ui::Guard([this] { TS_EscClick(); }));
  QObject::connect(TS_Delete, &QPushButton::clicked, this, tvp::ui::Guard([this] { TS_DeleteClick(); }));
  for (TButton* digit : TS_Num)
    QObject::connect(digit, &QPushButton::clicked, this, tvp::ui::Guard([this, digit] { TS_Num1Click(digit); }));
  using TMouseHandler = void (TMainForm::*)(Qt::MouseButton, Qt::KeyboardModifiers, int, int);
  const struct {
    TButton* button;
    TMouseHandler down, up;
  } repeating[] = {{TS_Down, &TMainForm::TS_DownMouseDown, &TMainForm::TS_DownMouseUp},
                   {TS_Up, &TMainForm::TS_UpMouseDown, &TMainForm::TS_UpMouseUp},
                   {TS_PageDown, &TMainForm::TS_PageDownMouseDown, &TMainForm::TS_PageDownMouseUp},
                   {TS_PageUp, &TMainForm::TS_PageUpMouseDown, &TMainForm::TS_PageUpMouseUp}};
  for (const auto& r : repeating) {
    QObject::connect(r.button, &QPushButton::pressed, this, tvp::ui::Guard([this, h = r.down] {
                       (this->*h)(Qt::LeftButton, QGuiApplication::keyboardModifiers(), 0, 0);
                     }));
    QObject::connect(r.button, &QPushButton::released, this, tvp::ui::Guard([this, h = r.up] {
                       (this->*h)(Qt::LeftButton, QGuiApplication::keyboardModifiers(), 0, 0);
                     }));
  }
  InstallSourceSongListKeyFilter();

  QObject::connect(TrackBar_Big, &QAbstractSlider::valueChanged, this, tvp::ui::Guard([this] {
                     if (TrackBarBigChangeAttached) TrackBar_BigChange();
                   }));
  QObject::connect(TrackBar_Big, &QAbstractSlider::sliderPressed, this,
                   tvp::ui::Guard([this] { TrackBar_BigMouseDown(Qt::LeftButton, Qt::NoModifier, 10, 10); }));
  QObject::connect(TrackBar_Big, &QAbstractSlider::sliderReleased, this,
                   tvp::ui::Guard([this] { TrackBar_BigMouseUp(Qt::LeftButton, Qt::NoModifier, 10, 10); }));

  SongList->OnCellDblClick = [this](int, int) { SongListDblClick(); };
  QObject::connect(MenuItem(QStringLiteral("PMFunc_SongChain")), &QAction::triggered, this,
                   tvp::ui::Guard([this] { PMFunc_SongChainClick(); }));

  // Tempo and transposition. A button reports only the left button's press
  // and release (also when the finger slides off it while held).
  QObject::connect(TS_TempoPlus, &QPushButton::pressed, this,
                   tvp::ui::Guard([this] { TS_TempoPlusMouseDown(Qt::LeftButton, Qt::NoModifier, 0, 0); }));
  QObject::connect(TS_TempoPlus, &QPushButton::released, this,
                   tvp::ui::Guard([this] { TS_TempoPlusMouseUp(Qt::LeftButton, Qt::NoModifier, 0, 0); }));
  QObject::connect(TS_TempoMinus, &QPushButton::pressed, this,
                   tvp::ui::Guard([this] { TS_TempoMinusMouseDown(Qt::LeftButton, Qt::NoModifier, 0, 0); }));
  QObject::connect(TS_TempoMinus, &QPushButton::released, this,
                   tvp::ui::Guard([this] { TS_TempoMinusMouseUp(Qt::LeftButton, Qt::NoModifier, 0, 0); }));
  QObject::connect(TS_TempoNull, &QPushButton::clicked, this, tvp::ui::Guard([this] { TS_TempoNullClick(); }));
  QObject::connect(TS_TransposePlus, &QPushButton::clicked, this, tvp::ui::Guard([this] { TS_TransposePlusClick(); }));
  QObject::connect(TS_TransposeMinus, &QPushButton::clicked, this,
                   tvp::ui::Guard([this] { TS_TransposeMinusClick(); }));
  QObject::connect(TS_TransposeNull, &QPushButton::clicked, this, tvp::ui::Guard([this] { TS_TransposeNullClick(); }));
  // The voice mutes of audio entries.
  QObject::connect(MenuItem(QStringLiteral("PMFunc_MuteChoir")), &QAction::triggered, this,
                   tvp::ui::Guard([this] { PMFunc_MuteChoirClick(); }));
  QObject::connect(MenuItem(QStringLiteral("PMFunc_MuteVoices")), &QAction::triggered, this,
                   tvp::ui::Guard([this] { PMFunc_MuteVoicesClick(); }));

  // The mixer window.
  QObject::connect(TS_Mixer, &QPushButton::clicked, this, tvp::ui::Guard([this] { TS_MixerClick(); }));
  // The played-song list's commands of the File menu.
  ConnectPlayedSongsCommands();
  // The window's shell: panels, full screen, display clicks, the functions
  // menu's switches, about and exit.
  ConnectPanelCommands();
  // The song list's editing commands and the function-key markers.
  ConnectEditCommands();
  ConnectMarkerCommands();
  // The keyboard command map on the window and the song list.
  InstallKeyMap();
  // The options dialog.
  for (const char* item : {"PM_ShowSettings", "MMS_ShowSettings"})
    QObject::connect(MenuItem(QString::fromLatin1(item)), &QAction::triggered, this,
                     tvp::ui::Guard([this] { PM_ShowSettingsClick(); }));
  // The sorted views and the on-screen keyboard.
  ConnectSortCommands();
  // Printing, dropping files onto the window and the batch MIDI routing.
  ConnectPrintCommands();
  ConnectDropTarget();
  ConnectMultiMidiCommands();
  // Reloading the drivers; exporting and importing the settings file.
  ConnectDeviceCommands();
  // The help menu's update check.
  ConnectUpdateCommands();
  // The assign-file and patch-file imports of the extra list.
  QObject::connect(MenuItem(QStringLiteral("PMSF_ImportAssign")), &QAction::triggered, this,
                   tvp::ui::Guard([this] { PMSF_ImportAssignClick(); }));
  QObject::connect(MenuItem(QStringLiteral("PMSF_ImportPatch")), &QAction::triggered, this,
                   tvp::ui::Guard([this] { PMSF_ImportPatchClick(); }));
  // The song-list manager, its transfer and the extra list.
  ConnectManagerCommands();
  // The folder auto-import of the extra list.
  QObject::connect(MenuItem(QStringLiteral("PMSF_AutoImport")), &QAction::triggered, this,
                   tvp::ui::Guard([this] { PMSF_AutoImportClick(); }));
}
