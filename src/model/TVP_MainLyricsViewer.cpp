// The lyrics viewer's lines, and the side text file or first picture of a song
// that has no lyric items. Both song loaders end their lyric work here.
#include <QPixmap>

#include "app/TVP_Main.h"
#include "model/TVP_Lyrics.h"
#include "model/TVP_LyricsViewer.h"
#include "model/TVP_SideFiles.h"

namespace model = tvp::model;
using tvp::ui::claRed;
using tvp::ui::claWhite;

namespace {

// The empty lines after the lyrics, so that the last lines can scroll to the top.
constexpr int kScrollRoomLines = 65;

// Pages with times turn by themselves; loaded pages without times are turned
// by hand, which the page buttons show in red.
void SetPageMode(TMainForm& form, int pageTimes, bool loaded, bool& byHand) {
  byHand = pageTimes <= 0 && loaded;
  if (byHand) form.ScrollDisplay = true;
  form.TS_PageDown->SetFontColor(byHand ? claRed : claWhite);
  form.TS_PageUp->SetFontColor(byHand ? claRed : claWhite);
}

// A side text file's chord line moved by the entry's transposition: the whole
// line, or the text after a label such as "Refrain:"; nullopt for other lines.
std::optional<QString> TransposedTextLine(TMainForm& form, const QString& line) {
  const auto transpose = [&form](QString text) {
    if (form.UseGermanChords)
      form.HyphenTransposeDE(text, static_cast<int16_t>(form.Transpose_Tag));
    else
      form.HyphenTranspose(text, static_cast<int16_t>(form.Transpose_Tag));
    return text;
  };
  if (form.IsExtChordLine(line) >= 1) return transpose(line);
  const qsizetype space = line.indexOf(QLatin1Char(' '));
  if (space < 3) return std::nullopt;
  const QString rest = line.mid(space + 1);
  if (form.IsExtChordLine(rest) < 1) return std::nullopt;
  return line.left(space) + QLatin1Char(' ') + transpose(rest);
}

// Runs one of the loader's page-time readers. A time file that cannot be read
// is logged and then counts as missing: no times, except that the picture
// times of an audio song's lyric file stay (keepOnFailure).
template <class Reader>
void ReadPageTimes(TMainForm& form, int songNumber, bool midiSong, Reader read, int& count, bool keepOnFailure) {
  try {
    read();
  } catch (const tvp::ESideFileError&) {
    form.LogLoadFailure(midiSong, songNumber);
    if (!keepOnFailure) count = 0;
  }
}

// The side text file in the viewer; false (logged) when it cannot be read.
bool ShowSideText(TMainForm& form, const QString& textFile, int songNumber, bool midiSong) {
  TMemo& viewer = *form.LyricsViewer;
  QStringList lines;
  if (tvp::ReadSideFileLines(textFile, lines) != tvp::TSideFileRead::Read) {
    form.LogLoadFailure(midiSong, songNumber);
    return false;
  }
  viewer.SetLines(model::SideTextLines(lines));
  form.BackupTextArrayElm = viewer.LineCount();
  form.BackupTextArray.assign(static_cast<size_t>(form.BackupTextArrayElm) + 1, THyphens());
  for (int n = 0; n < form.BackupTextArrayElm; ++n) form.BackupTextArray[static_cast<size_t>(n)].Text = viewer.Line(n);
  form.CheckLyricsForFlatSharp();
  form.TXTLoaded = true;
  // One page of room after the text, set in one go: lines appended one by
  // one would carry the view along to the empty last page.
  QStringList withRoom = viewer.Lines();
  for (int i = viewer.LinesPerPage(); i > 0; --i) withRoom.append(QString());
  viewer.SetLines(withRoom);

  if (viewer.LineCount() > 4 && form.Transpose_Tag != 0) {
    QStringList shown;
    bool transposed = false;
    for (int n = 0; n < form.BackupTextArrayElm; ++n) {
      const QString& line = form.BackupTextArray[static_cast<size_t>(n)].Text;
      const std::optional<QString> moved = TransposedTextLine(form, line);
      transposed = transposed || moved.has_value();
      shown.append(moved.value_or(line));
    }
    if (transposed) viewer.SetLines(shown);
  }

  form.CurrentTXTScrollPage = 0;
  viewer.SetFirstVisibleLine(0);
  ReadPageTimes(
      form, songNumber, midiSong,
      [&] { midiSong ? form.LoadTextScrollPositions(songNumber) : form.LoadTextScrollTimes(songNumber); },
      form.TXTScrollElm, false);
  SetPageMode(form, form.TXTScrollElm, form.TXTLoaded, form.TXTScroller);
  return true;
}

// The picture in the picture view, fitted into it; false when it cannot be read.
bool ShowPicture(TLabel& view, const QString& file) {
  QPixmap picture;
  if (!picture.load(file)) return false;
  if (!view.size().isEmpty())
    picture = picture.scaled(view.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  view.setPixmap(picture);
  return true;
}

void ShowFirstPicture(TMainForm& form, const QString& songFile, int songNumber, bool midiSong) {
  const QString picture = model::FirstPictureFile(songFile);
  if (!picture.isEmpty()) {
    form.ImageFileName = picture;
    form.LyricsViewer->hide();
    form.ImageViewer->show();
    // A picture that cannot be read leaves the views switched but no picture loaded.
    if (ShowPicture(*form.ImageViewer, picture)) {
      form.ImageViewer->raise();
      form.ImageLoaded = true;
    }
  } else {
    form.LyricsViewer->show();
    form.ImageViewer->hide();
  }
  if (form.ImageLoaded)
    ReadPageTimes(
        form, songNumber, midiSong,
        [&] { midiSong ? form.LoadImageScrollPositions(songNumber) : form.LoadImageScrollTimes(songNumber); },
        form.ImageScrollElm, !midiSong);
  SetPageMode(form, form.ImageScrollElm, form.ImageLoaded, form.ImageScroller);
}

}  // namespace

void TMainForm::ShowLyricItems() {
  // The MIDI loader follows these steps in its breadcrumb; the audio loader
  // marks only the transposition.
  const bool midi = MidiFileLoaded;
  const auto step = [this, midi](const QString& code) {
    if (midi) DebugMessage_LMI = code;
  };
  if (LyricsMode) {
    model::MergeLyricItemsIntoLines(HyphenArray, BackupHyphenArray, HyphenArrayElements);
    BackupHyphenArrayElm = HyphenArrayElements;
  }
  step(QStringLiteral("LMI_bB"));
  QStringList lines = model::LyricLines(HyphenArray, HyphenArrayElements);
  for (int i = 0; i < kScrollRoomLines; ++i) lines.append(QString());
  step(QStringLiteral("LMI_bC"));
  LyricsViewer->SetLines(lines);
  LyricsLineLength = model::LineStartOffsets(lines);
  // The viewer's whole text with its lines joined by CR LF.
  step(QStringLiteral("LMI_c=") + QString::number(std::max(0, LyricsLineLength.back() - 2)));
  step(QStringLiteral("LMI_j5a"));
  CheckLyricsForFlatSharp();
  step(QStringLiteral("LMI_j5b"));
  if (Transpose_Tag != 0) {
    if (midi)
      DebugMessage_LMI = QStringLiteral("LMI_d0");
    else
      DebugMessage_LMA = QStringLiteral("LMA_aF6");
    LyricsTransposeChange();
  } else {
    step(QStringLiteral("LMI_j5d"));
  }
}

void TMainForm::ShowSideTextOrFirstPicture(const QString& SongFileName, int SongNumber, bool MidiSong) {
  const QString base = SongFileName.left(std::max<qsizetype>(0, SongFileName.size() - 4));
  const QString textFile = tvp::FindSideFile(base + QStringLiteral(".txt"));
  // A text file that cannot be read is passed over as if it were not there.
  if (textFile.isEmpty() || !ShowSideText(*this, textFile, SongNumber, MidiSong))
    ShowFirstPicture(*this, SongFileName, SongNumber, MidiSong);
}
