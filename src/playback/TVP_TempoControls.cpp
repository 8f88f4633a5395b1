// The tempo controls of the control panel: "Tmp+" and "Tmp-" step the tempo
// offset in whole BPM (repeating while held), the middle button shows the BPM
// and returns to the entry's stored offset. A MIDI song's tempo map follows
// the offset; an audio song's tempo streams follow it as a percentage of its BPM.
#include <QLatin1String>

#include "app/TVP_Main.h"
#include "editor/TVP_Edit.h"
#include "editor/TVP_EntryStrings.h"
#include "model/TVP_SideFiles.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_MidiPlayer.h"

using tvp::ui::claRed;
using tvp::ui::claWhite;
using tvp::ui::claYellow;

namespace {
constexpr int kMidiTempoRange = 32;
constexpr int kFirstRepeatMs = 500;
constexpr int kRepeatMs = 100;
}  // namespace

void TMainForm::CreateTempoTimers() {
  TempoTimer = new TTimer(this, QStringLiteral("TempoTimer"), kFirstRepeatMs);
  TempoTimer->OnTimer = [this] { TempoTimerTimer(); };
}

void TMainForm::ColorTempoNull() {
  const int tag = Tempo_Tag;
  TS_TempoNull->SetFontColor(tag == 0 ? claWhite : tag == Tempo_Org ? claYellow : claRed);
}

void TMainForm::AudioTempoUpdate() {
  if (!AudioPlayer || AudioPlayer->orgBPM <= 0) return;
  AudioPlayer->SetTempo(Tempo_Tag * 100.0 / AudioPlayer->orgBPM);
  AudioPlayer->GetNewBPM();
}

void TMainForm::TempoStep(int Direction) {
  const int tag = Tempo_Tag;
  if (MidiFileLoaded) {
    if (Direction > 0 ? tag >= kMidiTempoRange : tag <= -kMidiTempoRange) return;
    Tempo_Tag = tag + Direction;
    ColorTempoNull();
    ApplyTempoOffset();
  } else if (MP3FileLoaded && AudioPlayer && L_Tempo->text() != QLatin1String("-")) {
    // From a quarter slower to a fifth faster than the song's own tempo.
    const int bpm = tvp::RoundHalfEven(AudioPlayer->orgBPM);
    if (Direction > 0 ? tag >= bpm / 5 : tag <= -(bpm / 4)) return;
    Tempo_Tag = tag + Direction;
    ColorTempoNull();
    AudioTempoUpdate();
  }
}

void TMainForm::TempoPlus() { TempoStep(1); }

void TMainForm::TempoMinus() { TempoStep(-1); }

void TMainForm::StoreTempoInEntry() {
  const int n = LoadedEntryNumber();
  if (n == 0) return;
  // The editor open on the entry gets the offset as its tempo field holds it,
  // so that its OK stores the same: a MIDI file's first tempo plus the offset
  // (the offset itself when the editor could not read the file), an audio
  // song's BPM plus the offset.
  if (MidiFileLoaded) {
    SongData[static_cast<size_t>(n)].Tempo = QString::number(Tempo_Tag);
    if (TEditForm* e = EditorShowingEntry(n)) {
      const int first = e->SourceTempo.empty() ? 120 : static_cast<int>(e->SourceTempo[0].Tempo);
      const int offset = Tempo_Tag;
      e->E_Tempo->setValue(e->MidiFileLoaded ? first + offset : offset);
    }
  } else if (MP3FileLoaded && AudioPlayer) {
    SongData[static_cast<size_t>(n)].Tempo = tvp::WriteAudioTempoOffset(Tempo_Tag, AudioPlayer->orgBPM);
    TEditForm* e = EditorShowingEntry(n);
    if (e && e->TempoValue > 0) e->E_Tempo->setValue(tvp::RoundHalfEven(e->TempoValue + Tempo_Tag));
  }
}

void TMainForm::TempoButtonDown(Qt::MouseButton Button, int Direction) {
  if (Button == Qt::RightButton) return;
  // The control panel stays while the button is held.
  HideControlsBlocker = true;
  HideControlsCounter = 0;
  TempoStep(Direction);
  TempoTimer->SetInterval(kFirstRepeatMs);
  TempoTimer->Tag = Direction > 0 ? 1 : 2;
  TempoTimer->SetEnabled(true);
}

void TMainForm::TempoButtonUp(Qt::MouseButton Button) {
  if (Button == Qt::RightButton) return;
  HideControlsBlocker = false;
  HideControlsCounter = 0;
  TempoTimer->Tag = 0;
  TempoTimer->SetEnabled(false);
  StoreTempoInEntry();
}

void TMainForm::TS_TempoPlusMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, int, int) {
  TempoButtonDown(Button, 1);
}

void TMainForm::TS_TempoMinusMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, int, int) {
  TempoButtonDown(Button, -1);
}

void TMainForm::TS_TempoPlusMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers, int, int) {
  TempoButtonUp(Button);
}

void TMainForm::TS_TempoMinusMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers, int, int) {
  TempoButtonUp(Button);
}

void TMainForm::TempoTimerTimer() {
  if (TempoTimer->Tag == 1)
    TempoPlus();
  else if (TempoTimer->Tag == 2)
    TempoMinus();
  TempoTimer->SetInterval(kRepeatMs);
}

void TMainForm::TS_TempoNullClick() {
  HideControlsCounter = 0;
  if (Tempo_Org == Tempo_Tag) return;
  if (MidiFileLoaded) {
    Tempo_Tag = Tempo_Org;
    ColorTempoNull();
    ApplyTempoOffset();
    StoreTempoInEntry();
  } else if (MP3FileLoaded && L_Tempo->text() != QLatin1String("-")) {
    Tempo_Tag = Tempo_Org;
    ColorTempoNull();
    AudioTempoUpdate();
    StoreTempoInEntry();
  }
}
