// The mixer window: one strip per track of the loaded song (level slider, mute
// button, level meter, patch or track name, small label) and the master strip.
#pragma once

#include <QColor>
#include <QMenu>
#include <QScrollArea>
#include <QSlider>
#include <QWidget>
#include <array>

class QWheelEvent;

#include "platform/ui/Controls.h"
#include "platform/ui/TTimer.h"

// A slider with a tag (the strip number).
class TTrackBar : public QSlider {
 public:
  TTrackBar(QWidget* parent, const QString& name, int tag);
  int Tag = 0;
};

// A vertical LED level meter of `Steps` segments showing `Value` (0..Steps-1).
// Segments from `PeakValue` up light in `ActiveStopColor`.
class TLEDMeter : public QWidget {
 public:
  TLEDMeter(QWidget* parent, const QString& name);
  int Value() const { return value_; }
  void SetValue(int value);
  int Steps = 64;
  int PeakValue = 60;
  QColor StartColor = QColor(0, 128, 0);
  QColor StopColor = QColor(0, 100, 0);
  QColor ActiveStopColor = QColor(173, 255, 47);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int value_ = 0;
};

// A label whose text runs bottom to top.
class TRotatedLabel : public tvp::ui::TLabel {
 public:
  TRotatedLabel(QWidget* parent, const QString& name, const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class TMixerForm : public QWidget {
 public:
  explicit TMixerForm(QWidget* owner);
  ~TMixerForm() override;

  void FormCreate();
  // One-shot set-up after the first (transparent) showing: wires the sliders
  // and hides the window again.
  void SetupTimerTimer();

  static constexpr int kStrips = 32;
  // The light grey of the strips' small labels, on their dark plate.
  static constexpr tvp::ui::TAlphaColor kStripLabelColor = 0xFFC5C5C5;

  tvp::ui::TPanel* Panel_Left;
  // The strips' panel, as wide as the strips of the song; it scrolls in
  // StripsView where the window has less room than the strips need.
  tvp::ui::TPanel* Panel_Middle;
  QScrollArea* StripsView;
  tvp::ui::TButton* Btn_Close;
  tvp::ui::TButton* Btn_Levels;
  tvp::ui::TLabel* L_MP3Volume;
  tvp::ui::TLabel* L_Master;
  TTrackBar* DIBMaster;
  // Strip n's controls at index n (1..32); index 0 is empty.
  std::array<TTrackBar*, kStrips + 1> DIBSlider{};
  std::array<tvp::ui::TButton*, kStrips + 1> Mute{};
  std::array<TLEDMeter*, kStrips + 1> LevelBar{};
  std::array<tvp::ui::TLabel*, kStrips + 1> L_Patch{};
  std::array<tvp::ui::TLabel*, kStrips + 1> L_Track{};
  tvp::ui::TPanel* LevelBack;
  tvp::ui::TLabel* L_TrackVolume;
  tvp::ui::TTimer* ReturnTimer;
  tvp::ui::TTimer* SetupTimer;
  QMenu* PMLevels;
  tvp::ui::TMenuItem* PMLevels_Reset;
  tvp::ui::TMenuItem* PMLevels_Load;
  tvp::ui::TMenuItem* PMLevels_Save;
  tvp::ui::TMenuItem* PMLevels_Close;

  bool CtrlKeyDown = false;
  bool DelayReturnTimer = false;
  int MidiMasterTrackIndex = 0;
  int PositionInSongData = 0;
  bool PositionToBeSet = true;
  bool SliderDepressed = false;

  // The window's client width: the master strip and the song's strips (at
  // most 32). The strips' panel takes that width less the master strip's; a
  // window already placed keeps its place, and where its room is narrower
  // than the strips the window takes the room's width and the strips scroll
  // (see KeepPlace).
  void SetClientWidth(int width);
  // Whether the strips scroll, the window being narrower than they need.
  bool StripsScroll() const;

  // ---- Place ----
  // The first showing: at the stored place (wholly on its screen) when a
  // screen shows it, else beside the main window, else over its song list.
  void PlaceFirst(int StoredLeft, int StoredTop);
  // The place the performer gave the window (its frame's top-left corner),
  // which the exit stores; the program's own moves after a size change leave
  // it as it was.
  QPoint ChosenPlace();
  // Repaints the 32 patch labels after the loaders wrote them.
  void RefreshLabels();
  // Applies a stored level string (the entry's mixer levels) to the loaded song.
  void SetNewLevels(const QString& LevelString);

  // ---- Level strings: the level menu and the copies to other lists ----
  // Opens the level menu beside its button; the return timer waits meanwhile.
  void Btn_LevelsClick();
  // "Save levels": the mixer's state as a level string into the loaded entry,
  // the loaded list saved, and on request the copies to other lists.
  void PMLevels_SaveClick();
  // "Read levels": the string the entry had when the song was loaded.
  void PMLevels_LoadClick();
  // "Reset levels": the strips back to their start values, the entry's string cleared.
  void PMLevels_ResetClick();
  // The loaded entry's string into every entry of the same song file, and into
  // the three preset list files.
  void UpdateAllSonglists();
  // Puts the loaded entry's string into the lines of that song in one list
  // file, rewriting the file only when a line changed.
  void UpdateAllSonglists_UpdateListFile(const QString& ListFileName);

  // ---- Strips, master strip, mute and solo ----
  // Connects the sliders, the mute buttons and the close button; the presses
  // and releases of sliders and mute buttons come through eventFilter, and so
  // do the wheel events over the strips (StripsWheel).
  void ConnectStrips();
  // A wheel event over the strips that their parts left: true when taken.
  bool StripsWheel(QWheelEvent& event);
  bool eventFilter(QObject* watched, QEvent* event) override;
  void Btn_CloseClick();
  // The master slider: a left press starts a move (MIDI: every strip in
  // proportion; audio: the song's master volume), the release ends it and
  // puts the slider back to 0.
  void DIBMasterMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  void DIBMasterChange();
  void DIBMasterMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  // The 32 strip sliders; the strip is the sender's tag. A change applies the
  // strip's level to its MIDI track (controllers rewritten, volume sent) or
  // its audio track (gain).
  void DIBSlider01MouseDown(TTrackBar* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  void DIBSlider01ThumbMouseDown(TTrackBar* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X,
                                 int Y);
  void DIBSlider01Change(TTrackBar* Sender);
  void DIBSlider01MouseUp(TTrackBar* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  // Gives the focus back to the song list once a slider was let go.
  void ReturnTimerTimer();
  // The mute buttons: a press notes whether Ctrl is held, the click mutes,
  // unmutes or solos the strip's track, the release forgets Ctrl.
  void Mute01MouseDown(tvp::ui::TButton* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  void Mute01Click(tvp::ui::TButton* Sender);
  void Mute01MouseUp(tvp::ui::TButton* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  // Every strip's mute button shows the mute state of its track in the loaded
  // song (red and pressed when muted, white and released otherwise; a track
  // fading shows what it fades to); strips without a track show audible.
  void ShowMuteStates();

 private:
  void MidiStripChange(int n, int b);
  void MidiMuteClick(int n);
  void AudioMuteClick(int n);

 private:
  void ConnectLevelMenu();
  // Stores LevelsToBeSaved in the loaded entry, saves the list and asks about
  // the copies (the German question differs for MIDI and audio songs).
  void StoreSavedLevels(bool audioSong);
  void MuteStrip(int n);

  // Gives the window the client size the strips need, in one step with its
  // place once it was placed: the edge that faces the main window where the
  // chosen place has it, wholly on the screen; where that would cover more of
  // the song's information and lyrics than the chosen place does, beside the
  // main window, or over its song list where there is no room; where neither
  // room holds it whole, as wide as the widest room, the strips scrolling.
  void KeepPlace(QSize clientSize);
  // The frame `frame` for the window (its frame's margins `margins`), the
  // strips' view as wide as its client area leaves.
  void PutFrame(const QRect& frame, QSize margins);
  // The strips' view `width` wide, with a scroll bar beneath the strips
  // where they need more.
  void ShowStripsIn(int width);
  // The narrowest frame the window takes: the master strip and one strip.
  int NarrowestFrame(QSize margins) const;
  // A place the program did not give the window is the performer's choice.
  void TakePerformersPlace();

  int formHeight_ = 490;  // the strips' height: as designed, plus what its font needs
  QRect chosen_;          // the frame where the performer (or the first showing) put the window
  QPoint placedAt_;       // where the program last put the window's frame
};

extern TMixerForm* MixerForm;

struct TTrackRecord;

// Quick fades of an audio track while the song plays (solo, mute): the start
// values first, the flag that starts the fade in the track callback last.
void StartFastFadeOut(TTrackRecord& t);
void StartFastFadeIn(TTrackRecord& t);
// An audio track that opened (its tempo stream exists).
bool TrackOpen(const TTrackRecord& t);
