// The mixer's strips: the strip sliders (a MIDI track's level goes into its
// volume controllers and out to its routes, an audio track's into its gain),
// the master strip (every MIDI strip in proportion, or the audio master), the
// level meters, the return of the focus to the song list, and the Mixer
// button that shows and hides the window.
#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/TVP_Main.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_AudioPlayerRules.h"
#include "playback/TVP_LevelStrings.h"
#include "playback/TVP_MidiPlayer.h"
#include "playback/TVP_Mixer.h"

namespace {

void ResetControlsCountdown() {
  if (MainForm) MainForm->HideControlsCounter = 0;
}

}  // namespace

void TMixerForm::ConnectStrips() {
  QObject::connect(Btn_Close, &QPushButton::clicked, this, [this] { Btn_CloseClick(); });
  QObject::connect(DIBMaster, &QAbstractSlider::valueChanged, this, [this] { DIBMasterChange(); });
  DIBMaster->installEventFilter(this);
  for (int n = 1; n <= kStrips; ++n) {
    TTrackBar* slider = DIBSlider[n];
    QObject::connect(slider, &QAbstractSlider::valueChanged, this, [this, slider] { DIBSlider01Change(slider); });
    slider->installEventFilter(this);
    tvp::ui::TButton* button = Mute[n];
    QObject::connect(button, &QPushButton::clicked, this, [this, button] { Mute01Click(button); });
    button->installEventFilter(this);
  }
  // The wheel events that the strips' parts leave reach the view's viewport.
  StripsView->viewport()->installEventFilter(this);
  ReturnTimer->OnTimer = [this] { ReturnTimerTimer(); };
}

bool TMixerForm::StripsWheel(QWheelEvent& event) {
  // The strips scroll sideways only: the plain wheel turns them as the tilt
  // wheel does. A fader at its end leaves its wheel; that moves nothing.
  const QPoint delta = event.angleDelta();
  if (event.modifiers() != Qt::NoModifier || std::abs(delta.y()) <= std::abs(delta.x())) return false;
  if (dynamic_cast<TTrackBar*>(StripsView->viewport()->childAt(event.position().toPoint()))) return true;
  QCoreApplication::sendEvent(StripsView->horizontalScrollBar(), &event);
  return true;
}

bool TMixerForm::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
  const bool release = type == QEvent::MouseButtonRelease;
  if (type == QEvent::Wheel && watched == StripsView->viewport())
    return StripsWheel(*static_cast<QWheelEvent*>(event)) || QWidget::eventFilter(watched, event);
  if (!press && !release) return QWidget::eventFilter(watched, event);
  const auto* me = static_cast<QMouseEvent*>(event);
  const Qt::MouseButton button = me->button();
  const Qt::KeyboardModifiers shift = me->modifiers();
  const int x = static_cast<int>(me->position().x());
  const int y = static_cast<int>(me->position().y());

  if (watched == DIBMaster) {
    if (press)
      DIBMasterMouseDown(button, shift, x, y);
    else
      DIBMasterMouseUp(button, shift, x, y);
    return false;
  }
  for (int n = 1; n <= kStrips; ++n) {
    if (watched == DIBSlider[n]) {
      if (press)
        DIBSlider01MouseDown(DIBSlider[n], button, shift, x, y);
      else
        DIBSlider01MouseUp(DIBSlider[n], button, shift, x, y);
      return false;
    }
    if (watched == Mute[n]) {
      if (press) {
        Mute01MouseDown(Mute[n], button, shift, x, y);
        return false;
      }
      // The button handles its release first (that is where it clicks), so
      // the click still sees the Ctrl state of its own press.
      watched->event(event);
      Mute01MouseUp(Mute[n], button, shift, x, y);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TMixerForm::Btn_CloseClick() { hide(); }

// ---- Master strip ----

void TMixerForm::DIBMasterMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, int, int) {
  ResetControlsCountdown();
  if (Button == Qt::LeftButton && MainForm) {
    TMainForm& form = *MainForm;
    if (form.MidiFileLoaded) form.MidiMasterVolume = true;
    if (form.MP3FileLoaded && AudioPlayer) {
      form.MP3MasterVolume = true;
      form.MP3PreVolume = AudioPlayer->GetVolume();
    }
  }
  ReturnTimer->SetEnabled(false);
}

void TMixerForm::DIBMasterChange() {
  if (!MainForm) return;
  TMainForm& form = *MainForm;
  if (form.MidiMasterVolume) {
    std::vector<int>& s = form.SliderSnapshot;
    const int tracks = std::min({form.NumberOfSourceTracks, static_cast<int>(form.MidiTrack.size()),
                                 static_cast<int>(s.size())});
    // The reference is the track with the highest base level.
    MidiMasterTrackIndex = 0;
    int best = 0;
    for (int n = 1; n < tracks; ++n) {
      if (s[n] > best) {
        best = s[n];
        MidiMasterTrackIndex = n;
      }
    }
    const int ref = MidiMasterTrackIndex;
    // Without a reference level there is no proportion to keep.
    if (ref >= 1 && s[ref] != 0) {
      const int m = DIBMaster->value();
      const int last = std::min(tracks - 1, static_cast<int>(kStrips));
      for (int n = 1; n <= last; ++n) {
        if (form.MidiTrack[n].TrkVolume < 1) continue;
        const int level = std::clamp((m + s[0]) * s[n] / s[ref] + s[n], 1, 127);
        DIBSlider[n]->setValue(level);
      }
    }
  }
  if (form.MP3MasterVolume && AudioPlayer) {
    const int a = std::clamp(DIBMaster->value() + form.MP3PreVolume, 0, 130);
    form.MP3Volume = a;
    AudioPlayer->SetVolume(a);
    form.ShowMP3Volume(a);
  }
}

void TMixerForm::DIBMasterMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers, int, int) {
  ResetControlsCountdown();
  if (Button == Qt::LeftButton && MainForm) {
    TMainForm& form = *MainForm;
    if (form.MidiMasterVolume) {
      form.MidiMasterVolume = false;
      // The finished move joins the master offset, kept within -127..127.
      if (!form.SliderSnapshot.empty()) {
        int& offset = form.SliderSnapshot[0];
        const int moved = DIBMaster->value();
        offset = std::clamp(offset + moved, -127, 127);
      }
    }
    if (form.MP3MasterVolume) {
      form.MP3MasterVolume = false;
      if (AudioPlayer) form.MP3Volume = AudioPlayer->GetVolume();
    }
    DIBMaster->setValue(0);  // both moves are over: this moves nothing
  }
  ReturnTimer->SetEnabled(true);
}

// ---- Strip sliders ----

void TMixerForm::DIBSlider01MouseDown(TTrackBar* Sender, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
  const int n = Sender->Tag;
  L_TrackVolume->setText(QString::number(Sender->value()));
  LevelBack->move(40 * (n - 1) + 5, LevelBack->y());
  LevelBack->raise();
  LevelBack->show();
  ResetControlsCountdown();
  if (MainForm) MainForm->MidiMasterVolume = false;
  ReturnTimer->SetEnabled(false);
  SliderDepressed = true;
}

void TMixerForm::DIBSlider01ThumbMouseDown(TTrackBar* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                                           int X, int Y) {
  DIBSlider01MouseDown(Sender, Button, Shift, X, Y);
}

void TMixerForm::DIBSlider01MouseUp(TTrackBar*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
  LevelBack->hide();
  ResetControlsCountdown();
  ReturnTimer->SetEnabled(true);
  SliderDepressed = false;
}

void TMixerForm::DIBSlider01Change(TTrackBar* Sender) {
  const int n = Sender->Tag;
  const int b = Sender->value();
  L_TrackVolume->setText(QString::number(b));
  if (!MainForm || n < 1 || n > kStrips) return;
  TMainForm& form = *MainForm;
  if (form.MP3FileLoaded && AudioPlayer && n <= std::min(AudioPlayer->TracksElements, int(TAudioPlayer::kMaxTracks))) {
    TTrackRecord& track = AudioPlayer->Tracks[n];
    track.Volume_Curr = b;
    int tenths = 0;
    if (!tvp::mixer::LevelCurveTenths(b, tenths))
      track.Volume_dB = 0;  // silence at once, also during a master fade
    else if (!AudioPlayer->FadeOutInProgress && !AudioPlayer->FadeOutCancelInProgress)
      track.Volume_dB = static_cast<uint32_t>(tvp::audioengine::LevelCurveGain(b));
    return;
  }
  if (form.MidiFileLoaded) MidiStripChange(n, b);
}

void TMixerForm::MidiStripChange(int n, int b) {
  TMainForm& form = *MainForm;
  const int tracks = std::min(form.NumberOfSourceTracks, static_cast<int>(form.MidiTrack.size()));
  if (n >= tracks) return;
  std::vector<int>& s = form.SliderSnapshot;
  const bool inSnapshot = n < static_cast<int>(s.size());

  // The base level that gives b at the present master offset.
  if (!form.MidiMasterVolume && inSnapshot) {
    const int ref = MidiMasterTrackIndex;
    if (ref < 1 || ref >= static_cast<int>(s.size()))
      s[n] = b;  // no reference track: the level is its own base
    else if (s[ref] + s[0] != 0)
      s[n] = b * s[ref] / (s[ref] + s[0]);
  }
  form.MidiTrack[n].TrkVolume = static_cast<int8_t>(b);

  // The track's volume controllers take the new level; the one that was
  // played last is sent now, the others when they play.
  PtrMidiEvent toSend = nullptr;
  if (n < static_cast<int>(form.VolumesArray.size())) {
    TTrackVolumeRec& rec = form.VolumesArray[n];
    const int now = MidiPlayer ? MidiPlayer->TimePosition.load() : 0;
    if (rec.Volumes.size() == 1) {
      if (PtrMidiEvent ev = rec.Volumes[0].Event) {
        ev->Value[1] = static_cast<uint8_t>(b);
        if (ev->TimePosition <= now) toSend = ev;
      }
    } else if (rec.Volumes.size() > 1) {
      const float factor = rec.MeanValue == 0 ? 0.0f : static_cast<float>(b) / static_cast<float>(rec.MeanValue);
      for (const TVolumesRec& v : rec.Volumes) {
        PtrMidiEvent ev = v.Event;
        if (!ev) continue;
        // From the file's value each time, so repeated moves do not drift.
        const double scaled = std::nearbyint(static_cast<double>(ev->ValueOrg[1]) * static_cast<double>(factor));
        ev->Value[1] = static_cast<uint8_t>(std::min(scaled, 127.0));
        if (ev->TimePosition <= now) toSend = ev;
      }
    }
  }
  if (toSend) form.SendTrackVolume(n, toSend->Value[1]);

  // Follow mode (the MIDI fade): every other track keeps its proportion to this one.
  if (!form.MidiMasterVolume || !SliderDepressed || !inSnapshot || s[n] <= 0) return;
  for (int i = 0; i < tracks && i < static_cast<int>(s.size()); ++i) {
    if (i == n || form.MidiTrack[i].TrkVolume == -1) continue;
    const int v = std::clamp(b * s[i] / s[n], 1, 127);
    form.MidiTrack[i].TrkVolume = static_cast<int8_t>(v);
    form.SendTrackVolume(i, v);
    if (i >= 1 && i <= kStrips) {
      const QSignalBlocker block(DIBSlider[i]);
      DIBSlider[i]->setValue(v);
    }
  }
}

void TMixerForm::ReturnTimerTimer() {
  if (DelayReturnTimer) return;  // the level menu is in use
  ReturnTimer->SetEnabled(false);
  if (!MainForm) return;
  MainForm->SongList->setFocus();
  MainForm->raise();
  MainForm->activateWindow();
}

// ---- The main window's side ----

void TMainForm::TS_MixerClick() {
  if (!MixerForm) return;
  TMixerForm& mixer = *MixerForm;
  if (mixer.isVisible()) {
    mixer.hide();
    return;
  }
  if (MidiFileLoaded || MP3FileLoaded) {
    mixer.ShowMuteStates();
    mixer.show();
  }
  if (mixer.PositionToBeSet && mixer.isVisible()) {
    mixer.PositionToBeSet = false;
    mixer.PlaceFirst(MixerFormLeft, MixerFormTop);
    mixer.Panel_Left->SetOpacity(1);
    mixer.Panel_Middle->SetOpacity(1);
    mixer.setWindowOpacity(1.0);
  }
}

void TMainForm::DisplayAudioTrackLevel(uint8_t Track, uint8_t Value) {
  if (!MixerForm || Track < 1 || Track > TMixerForm::kStrips) return;
  MixerForm->LevelBar[Track]->SetValue(Value);
}

void TMainForm::DisplayMidiTrackLevel(uint8_t Track, uint8_t Value) {
  if (!MixerForm || Track < 1 || Track > TMixerForm::kStrips) return;
  MixerForm->LevelBar[Track]->SetValue(Value >> 1);
}
