// Live transposition: the transposition buttons of the control panel, the
// change at the next measure while a MIDI song plays on output ports, and the
// note rewrite of the MIDI player (TMidiPlayer::Transpose).
#include "playback/TVP_LiveTranspose.h"

#include <array>

#include "app/TVP_Main.h"
#include "editor/TVP_Edit.h"
#include "model/TVP_SideFiles.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_MidiPlayer.h"
#include "songlist/TVP_SongData.h"

namespace tvp::playback {

namespace {

// Fold limits of intelligent transposition, one table per mode: entry i
// belongs to track i.
using TPatternTable = std::array<int8_t, 32>;
constexpr TPatternTable PatternOf(int8_t a, int8_t b, int8_t c, int8_t d) {
  TPatternTable t{};
  const int8_t cycle[4] = {a, b, c, d};
  for (size_t i = 0; i < t.size(); ++i) t[i] = cycle[i % 4];
  return t;
}
constexpr std::array<TPatternTable, 4> TransposePatternTables = {
    PatternOf(6, 5, 4, 3), PatternOf(3, 6, 5, 4), PatternOf(4, 3, 6, 5), PatternOf(5, 4, 3, 6)};

// Octaves up or down until the note is one that can be sent.
int IntoNoteRange(int n) {
  while (n < 0) n += 12;
  while (n > 127) n -= 12;
  return n;
}

// A note that stays within its octave: one octave back when it left it.
int WithinOctave(int n, int x, int t) {
  if (x < 0) return n + t + 12;
  if (x > 11) return n + t - 12;
  return n + t;
}

}  // namespace

TTransposeClass ClassifyTransposeTrack(int msb, int lsb, int p) {
  if (p >= 32 && p <= 39) {
    // Split voices of bank 63 although their programs lie in the bass range.
    if (msb == 63 && lsb == 0 && (p == 32 || p == 35 || p == 36)) return TTransposeClass::Split;
    return TTransposeClass::Bass;
  }
  if (msb == 104 && ((lsb == 3 && p == 80) || (lsb == 17 && p == 81))) return TTransposeClass::Bass;
  if (msb == 8) {
    const bool bass = (lsb == 0 && p >= 16 && p <= 19) || (lsb == 1 && (p == 17 || p == 18)) ||
                      (lsb == 2 && p == 17) || (lsb == 32 && p >= 16 && p <= 19) ||
                      (lsb == 33 && (p == 16 || p == 17));
    if (bass) return TTransposeClass::Bass;
  }
  if (msb == 15 && lsb == 0 && (p == 25 || p == 26)) return TTransposeClass::Split;
  if (msb == 63 && lsb == 0 && (p == 40 || p == 41)) return TTransposeClass::Split;
  if (msb == 8 && lsb == 0 && p == 7) return TTransposeClass::OctaveBound;
  return TTransposeClass::Normal;
}

bool IsMegaNameException(int msb, int lsb, int p) {
  return msb == 8 && ((lsb == 1 && (p == 58 || p == 64)) || (lsb == 2 && p == 58));
}

int TransposeLimit(int mode, int trackIndex) {
  const size_t table = mode >= 1 && mode <= 4 ? static_cast<size_t>(mode - 1) : 0;
  const TPatternTable& limits = TransposePatternTables[table];
  return limits[static_cast<size_t>(trackIndex < 0 ? 0 : trackIndex) % limits.size()];
}

int FoldTransposeInterval(int t, int limit) {
  int folded = t > limit ? t - 12 : t;
  if (folded < -limit) folded += 12;
  return folded;
}

uint8_t TransposedNote(TTransposeClass cls, bool megaVoice, bool intelligent, int n, int t, uint8_t current) {
  switch (cls) {
    case TTransposeClass::Bass: {
      if (megaVoice && current >= 96) return current;
      const int v = n + t;
      if (intelligent && v < 28) return static_cast<uint8_t>(v >= 16 ? v + 12 : v + 24);
      return static_cast<uint8_t>(IntoNoteRange(v));
    }
    case TTransposeClass::Split: {
      // Notes 12..47 keep to the octave from E to D#.
      const int x = (n < 12 || n >= 48) ? (n % 12) + t : ((n - 4) % 12) + t;
      return static_cast<uint8_t>(IntoNoteRange(WithinOctave(n, x, t)));
    }
    case TTransposeClass::OctaveBound:
      if (n >= 96) return current;
      return static_cast<uint8_t>(IntoNoteRange(WithinOctave(n, (n % 12) + t, t)));
    case TTransposeClass::Normal:
      break;
  }
  if (megaVoice && current >= 96) return current;
  const int v = n + t;
  if (v >= 0 && v <= 127) return static_cast<uint8_t>(v);
  if (v >= -12 && v <= -1) return static_cast<uint8_t>(v + 12);
  if (v >= -24 && v <= -13) return static_cast<uint8_t>(v + 24);
  if (v >= 128 && v <= 139) return static_cast<uint8_t>(v - 12);
  if (v >= 140 && v <= 151) return static_cast<uint8_t>(v - 24);
  return current;
}

}  // namespace tvp::playback

using namespace tvp::playback;
using tvp::ui::claRed;
using tvp::ui::claWhite;

// ---- The note rewrite ----

void TMidiPlayer::Transpose() {
  if (!form_) return;
  TMainForm& f = *form_;
  const int t = TransposeNew;
  const int last = std::min<int>(f.NumberOfSourceTracks, static_cast<int>(f.MidiTrack.size()));
  for (int i = 0; i < last; ++i) {
    const TMyTrack& track = f.MidiTrack[i];
    // Drums and light-control tracks keep their notes.
    if (track.TrkDrums || track.TrkMidiChannel == 9) continue;
    if (track.TrkTrackName.toLower().startsWith(QLatin1String("licht"))) continue;
    const int msb = track.TrkCtrl00, lsb = track.TrkCtrl32, program = track.TrkPatchNumber;
    const TTransposeClass cls = ClassifyTransposeTrack(msb, lsb, program);
    const bool mega = f.ExtendedPatches && !IsMegaNameException(msb, lsb, program) &&
                      f.PatchName(i).contains(QLatin1String("Mega"));
    int interval = t;
    if (cls == TTransposeClass::Normal && f.IntelligentTranspose)
      interval = FoldTransposeInterval(t, TransposeLimit(f.IntelligentTransp_M, i));
    // The end-of-track event closes the chain and is no note.
    for (PtrMidiEvent ev = track.TrkFirstEvent; ev && ev != track.TrkLastEvent; ev = ev->NextEvent) {
      const uint8_t command = ev->Command;
      if (command < 0x80 || command > 0x9F || command == 0x89 || command == 0x99) continue;
      ev->Value[0] = TransposedNote(cls, mega, f.IntelligentTranspose, ev->ValueOrg[0], interval, ev->Value[0]);
    }
  }
}

// ---- The buttons ----

void TMainForm::ShowTransposeNullCaption() {
  QString caption = QString::number(Transpose_Tag);
  if (LyricsViewer->isVisibleTo(this)) {
    if (LyricsFlatSharpFlag == 1)
      caption += QStringLiteral(" / b");
    else if (LyricsFlatSharpFlag == 2)
      caption += QStringLiteral(" / #");
  }
  TS_TransposeNull->setText(caption);
  TS_TransposeNull->SetFontColor(Transpose_Tag == Transpose_Org ? claWhite : claRed);
}

void TMainForm::StoreTranspositionInEntry() {
  if (!TransposeSaveChanges) return;
  const int n = LoadedEntryNumber();
  if (n == 0) return;
  SongData[static_cast<size_t>(n)].Transpose = QString::number(Transpose_Tag);
  // The editor open on the entry shows it too, so that its OK keeps it.
  if (TEditForm* e = EditorShowingEntry(n)) e->E_Transpose->setValue(Transpose_Tag);
}

void TMainForm::TransposeStep(int Direction) {
  const int tag = Transpose_Tag;
  // One kind of song is loaded at a time; should two flags ever stand
  // together, the press still moves by one semitone only.
  if (MidiFileLoaded) {
    if (Direction > 0 ? tag >= 9 : tag <= -9) return;
    Transpose_Tag = tag + Direction;
    StoreTranspositionInEntry();
    L_Transpose->setText(QString::number(Transpose_Tag));
    ShowTransposeNullCaption();
    if (MidiPlayer && MidiPlayer->SoundCanvasInUse) {
      // The synthesizer transposes the song at once; tracks that also go to
      // output ports follow.
      MidiPlayer->SoundCanvasTranspose(Transpose_Tag);
      LyricsTransposeChange();
      if (TXTLoaded) TextTransposeChange();
      if (MidiPlayer->State == stPlaying) {
        // While it plays the player rewrites the notes at its next tick and
        // cuts what sounds on the ports, so that no note-off misses its note.
        TransposeTime = 0;
        TransposeDelayed = true;
      } else {
        MidiPlayer->TransposeNew = static_cast<int8_t>(Transpose_Tag & 0xFF);
        MidiPlayer->Transpose();
      }
    } else {
      TransposeChange();
    }
  } else if (MP3FileLoaded) {
    if (Direction > 0 ? tag >= 4 : tag <= -4) return;
    Transpose_Tag = tag + Direction;
    StoreTranspositionInEntry();
    L_Transpose->setText(QString::number(Transpose_Tag));
    ShowTransposeNullCaption();
    LyricsTransposeChange();
    if (TXTLoaded) TextTransposeChange();
    if (AudioPlayer) AudioPlayer->SetPitch(static_cast<float>(Transpose_Tag));
  } else if (TextFileLoaded) {
    if (Direction > 0 ? tag >= 9 : tag <= -9) return;
    Transpose_Tag = tag + Direction;
    StoreTranspositionInEntry();
    ShowTransposeNullCaption();
    TextTransposeChange();
  }
}

void TMainForm::TS_TransposePlusClick() { TransposeStep(1); }

void TMainForm::TS_TransposeMinusClick() { TransposeStep(-1); }

void TMainForm::TransposeChange() {
  if (MidiPlayer && MidiPlayer->State == stPlaying) {
    // Beat 1 of the next measure, a little early so that its first notes
    // already sound in the new key.
    const int measure = MeasureAtTime(TrackBar_Big->value());
    TransposeTime = MTC2Time(QString::number(measure + 1) + QStringLiteral(":1")) - MidiTimeBase / 4;
    TransposeDelayed = true;
    return;
  }
  LyricsTransposeChange();
  if (TXTLoaded) TextTransposeChange();
  if (!MidiPlayer) return;
  MidiPlayer->TransposeNew = static_cast<int8_t>(Transpose_Tag & 0xFF);
  MidiPlayer->Transpose();
}

namespace {
int SwitchedSpelling(int flag) { return flag == 1 ? 2 : flag == 2 ? 1 : flag; }
}  // namespace

void TMainForm::TS_TransposeNullClick() {
  if (MidiFileLoaded || MP3FileLoaded) {
    if (!MidiFileLoaded && L_Tempo->text() == QLatin1String("-")) return;
    LyricsFlatSharpFlag = SwitchedSpelling(LyricsFlatSharpFlag);
    TXTFlatSharpFlag = SwitchedSpelling(TXTFlatSharpFlag);
    L_Transpose->setText(QString::number(Transpose_Tag));
    ShowTransposeNullCaption();
    // The notes keep their numbers; the synthesizer is told the transposition again.
    if (MidiFileLoaded && MidiPlayer && MidiPlayer->SoundCanvasInUse) MidiPlayer->SoundCanvasTranspose(Transpose_Tag);
    LyricsTransposeChange();
    if (TXTLoaded) TextTransposeChange();
  } else if (TextFileLoaded) {
    LyricsFlatSharpFlag = SwitchedSpelling(LyricsFlatSharpFlag);
    TXTFlatSharpFlag = SwitchedSpelling(TXTFlatSharpFlag);
    ShowTransposeNullCaption();
    TextTransposeChange();
  }
}
