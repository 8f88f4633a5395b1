// The main window's lyric and chord operations: each builds the chord rules
// from the window's settings, runs the model's functions and shows the result
// in the lyrics viewer.
#include "app/TVP_Main.h"
#include "app/TVP_SmartCursor.h"
#include "model/TVP_ChordLines.h"
#include "model/TVP_Chords.h"
#include "model/TVP_Lyrics.h"
#include "model/TVP_Transpose.h"
#include "model/TVP_XFChords.h"
#include "playback/TVP_MidiPlayer.h"

namespace model = tvp::model;

namespace {

// A negative count gives an empty list, and one beyond the end gives the whole list.
QStringList Counted(const QStringList& words, int count) { return words.mid(0, std::max(0, count)); }

// The rules are built anew from the form's current settings at each call, so a changed setting
// counts from the next call on. Code that goes through many lines should build them once before
// its loop, as LyricsTransposeChange does.
model::TChordRules RulesOf(const TMainForm& form, bool germanChords) {
  return model::TChordRules(germanChords, Counted(form.ChordTextArray, form.ChordTextArrayElm),
                            Counted(form.InfoTextArray, form.InfoTextArrayElm));
}

model::TChordRules RulesOf(const TMainForm& form) { return RulesOf(form, form.UseGermanChords); }

int SongLengthMs() { return MidiPlayer ? MidiPlayer->SongLength.load() : 0; }

// The empty lines after the text, so that the last lines can scroll to the top.
constexpr int kScrollRoomLines = 65;

}  // namespace

bool TMainForm::ChordExists(const QString& Chord) { return RulesOf(*this).ChordExists(Chord); }
int TMainForm::ExtChordExists(const QString& Chord) { return RulesOf(*this).ExtChordExists(Chord); }
bool TMainForm::IsBlankLine(const QString& TextString) { return model::IsBlankLine(TextString); }
bool TMainForm::IsChordLine(const QString& TextString) { return RulesOf(*this).IsChordLine(TextString); }
bool TMainForm::IsChordLineText(const QString& TextString) { return RulesOf(*this).IsChordLineText(TextString); }
int TMainForm::IsExtChordLine(const QString& TextString) { return RulesOf(*this).IsExtChordLine(TextString); }
bool TMainForm::IsInfoLine(const QString& TextString) { return RulesOf(*this).IsInfoLine(TextString); }

// LyricsHaveChords is cleared before the build, so it stays false when nothing is built; the
// backup then keeps its former content.
void TMainForm::BuildHyphenArrayFromMidi() {
  model::TLyricsSettings settings;
  settings.SlashAsNewLine = SlashAsNewLine;
  settings.ShowXFChordHelper = ShowXFChordHelper;
  LyricsHaveChords = false;
  const model::TLyricsBuild built = model::BuildHyphenArrayFromMidi(*this, settings, RulesOf(*this), SongLengthMs());
  if (!built.Built) return;
  LyricsHaveChords = built.HaveChords;
  BackupHyphenArray = HyphenArray;
  BackupHyphenArrayElm = HyphenArrayElements;
}

// Looks at the lines in the viewer, not at HyphenArray, so the text must be shown first. It has to
// run before a transposition, which uses the flag set here.
void TMainForm::CheckLyricsForFlatSharp() {
  const model::TFlatSharp result = model::CheckLyricsForFlatSharp(LyricsViewer->Lines(), RulesOf(*this));
  LyricsHaveChords = result.HaveChords;
  LyricsFlatSharpFlag = result.Flag;
}

void TMainForm::BuildXFChordsArray() { model::BuildXFChordsArray(*this, UseGermanChords); }

void TMainForm::ComputeChordsOffset() { model::ComputeChordsOffset(*this); }

// Both arrays are handed over because LyricsTransposeChange later pairs their items by index.
void TMainForm::InsertInstrumentalChordLines() {
  const auto cursor = TSmartCursor::HourGlass();
  model::InsertInstrumentalChordLines(*this, BackupHyphenArray, BackupHyphenArrayElm, RulesOf(*this), SongLengthMs());
}

// Takes the chords as non-German whatever UseGermanChords says; the caller picks between this
// method and HyphenTransposeDE.
void TMainForm::HyphenTranspose(QString& TextString, int16_t HalbTon) {
  TextString = model::HyphenTranspose(TextString, HalbTon, RulesOf(*this, false), LyricsFlatSharpFlag);
}

void TMainForm::HyphenTransposeDE(QString& TextString, int16_t HalbTon) {
  TextString = model::HyphenTranspose(TextString, HalbTon, RulesOf(*this, true), LyricsFlatSharpFlag);
}

namespace {
// The viewer after a redisplay: chord colouring, the highlight restored and
// the top line kept.
void RestoreViewer(TMainForm& form) {
  TMemo& viewer = *form.LyricsViewer;
  if (form.MainTextShowChordsColor && form.MainTextChordsColor != form.MainFontColor)
    form.HighlightMainLyricsChords();
  // LyricsLineLength holds the offset at which each line starts, not its length. A line outside
  // the array counts as offset 0.
  const auto offset = [&form](int line) {
    return line >= 0 && line < static_cast<int>(form.LyricsLineLength.size())
               ? form.LyricsLineLength[static_cast<size_t>(line)]
               : 0;
  };
  if (form.StopCol != 0)
    viewer.SetSelection(offset(form.CurrentLine), form.StopCol);
  else if (form.CurrentLine != 0)
    viewer.SetSelection(offset(form.CurrentLine - 1), form.PrevStopCol);
  else
    viewer.SetSelection(0, 0);
  // Set after the selection, so that the top line has the last word on the scroll position.
  if (form.FirstVisibleLine > 0) viewer.SetFirstVisibleLine(form.FirstVisibleLine);
  viewer.Repaint();
}
}  // namespace

// Each chord line is transposed from the backup by the full Transpose_Tag, so repeated changes do
// not add up: going from 2 to 3 moves the original text by 3, not the shown text by 1.
void TMainForm::LyricsTransposeChange() {
  const model::TChordRules rules = RulesOf(*this);
  // The smallest of both counts and both sizes, since the loop indexes the two arrays with the
  // same number.
  const int count = std::min({HyphenArrayElements, BackupHyphenArrayElm, static_cast<int>(HyphenArray.size()),
                              static_cast<int>(BackupHyphenArray.size())});
  const auto isBreak = [this](int i) {
    return i >= 0 && i < static_cast<int>(BackupHyphenArray.size()) &&
           model::IsLineBreakText(BackupHyphenArray[static_cast<size_t>(i)].Text);
  };
  bool transposed = false;
  for (int i = 0; i < count; ++i) {
    // Without whole-line lyrics only items that form a line of their own are chord lines.
    const bool ownLine = i == 0 ? isBreak(1) : (i <= count - 2 && isBreak(i - 1) && isBreak(i + 1));
    // With a count of 5, item 2 stands alone when items 1 and 3 are line breaks, item 0 when item
    // 1 is one, and the last item, 4, is not taken as a line of its own.
    if (!LyricsMode && !ownLine) continue;
    const std::optional<QString> text = model::TransposeLyricLine(
        BackupHyphenArray[static_cast<size_t>(i)].Text, Transpose_Tag, rules, LyricsFlatSharpFlag, LyricsMode);
    // No value means that the item is not transposed, so its text in HyphenArray stays.
    if (!text) continue;
    HyphenArray[static_cast<size_t>(i)].Text = *text;
    transposed = true;
  }
  // Without a transposed line the viewer is left untouched, with its selection and scroll
  // position.
  if (!transposed) return;
  QStringList lines = model::LyricLines(HyphenArray, count);
  if (MidiFileLoaded || MP3FileLoaded)
    for (int i = 0; i < kScrollRoomLines; ++i) lines.append(QString());
  LyricsViewer->SetLines(lines);
  // Transposing can change a line's length, as from "C" to "C#", which shifts the lines after it.
  // RestoreViewer needs the new offsets, so they are computed first.
  LyricsLineLength = model::LineStartOffsets(lines);
  RestoreViewer(*this);
}

// The counterpart of LyricsTransposeChange for a side text, whose untransposed lines ShowSideText
// put into BackupTextArray. Texts of up to 4 lines are left as they are.
void TMainForm::TextTransposeChange() {
  if (BackupTextArrayElm <= 4) return;
  const model::TChordRules rules = RulesOf(*this);
  const int count = std::min<int>(BackupTextArrayElm, static_cast<int>(BackupTextArray.size()));
  QStringList lines;
  bool transposed = false;
  for (int i = 0; i < count; ++i) {
    const QString& line = BackupTextArray[static_cast<size_t>(i)].Text;
    const std::optional<QString> text =
        model::TransposeLyricLine(line, Transpose_Tag, rules, LyricsFlatSharpFlag, true);
    transposed = transposed || text.has_value();
    // Lines that are not transposed are added unchanged, so every line keeps its number.
    lines.append(text.value_or(line));
  }
  if (!transposed) return;
  for (int i = 0; i < kScrollRoomLines; ++i) lines.append(QString());
  LyricsViewer->SetLines(lines);
  RestoreViewer(*this);
}

void TMainForm::HighlightMainLyricsChords() {
  // Chords are not coloured; the viewer's lines are all this hook looks at.
  static_cast<void>(LyricsViewer->LineCount());
}
