// Storing the song-entry editor's contents into a song-list entry (OK).
#include <QFileInfo>

#include "app/TVP_Main.h"
#include "editor/TVP_Edit.h"
#include "editor/TVP_EntryStrings.h"
#include "platform/text/TextFile.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Messages.h"
#include "playback/TVP_MultiMidi.h"

namespace {
// The result is the last dot and what follows it, in lower case, so "Song.MID" gives ".mid". A
// name without a dot gives an empty text, which Btn_OKClick handles like an audio file.
QString Extension(const QString& fileName) {
  const qsizetype dot = fileName.lastIndexOf(u'.');
  return dot < 0 ? QString() : fileName.mid(dot).toLower();
}

// An entry given another file is another entry: what held the entry of the
// song before (the loaded entry) does not follow it to the new song.
void NameFile(TSongData& e, const QString& fileName) {
  // Case and outer blanks do not count as a change, so going from "A.mid" to "a.MID " keeps the
  // id. The test needs the old name and therefore comes before the assignment.
  if (QString(e.FileName).trimmed().compare(fileName.trimmed(), Qt::CaseInsensitive) != 0) e.EntryId = 0;
  e.FileName = fileName;
}
}  // namespace

// isVisibleTo asks whether the list would show inside the main window, so the answer stays the
// same while the main window itself is hidden.
bool TEditForm::StoresIntoExtraList() const {
  TMainForm& m = Main();
  return RemoteControl && m.SourceSongList->isVisibleTo(&m) && !(MultiMidiForm && MultiMidiForm->isVisible());
}

// Works in a fixed order: refusals first, then the routing, tempo and transpose texts, then the
// page-time file, and only then the undo copy and the list entry. True means that an entry was
// written. A new routing may already have reached playback when a later step fails.
bool TEditForm::Btn_OKClick(TStoreTarget target) {
  TMainForm& m = Main();
  // 1. Nothing to store without a file.
  const QString fileField = E_FileName->text();
  if (fileField.isEmpty()) return false;
  // The entry the editor was opened for may have left the list meanwhile;
  // no other entry takes its place.
  if (HeldEntryGone() && !(target == TStoreTarget::ByUse && StoresIntoExtraList())) {
    // Under remote control the refusal shows only in the return value.
    if (!RemoteControl)
      tvp::ui::ShowMessage(
          m.GermanLanguage
              ? QStringLiteral("Der Eintrag der Position %1 ist nicht mehr in der Songliste!\rEs wurde nichts gespeichert.")
                    .arg(PositionString)
              : QStringLiteral("The entry of position %1 is no longer in the song list!\rNothing was stored.")
                    .arg(PositionString));
    return false;
  }
  // 2. The undo copy, taken only once the store goes ahead, so that a refused
  // entry leaves the previous undo step in place.
  auto recordUndo = [this, &m] {
    if (!RemoteControl) m.RecordUndo(m.GermanLanguage ? QStringLiteral("Song bearbeiten") : QStringLiteral("Edit song"));
  };

  // Changes only the visible cells, not the entry behind them. Row 0 and rows past the end are
  // ignored, and SwapGenre decides which of columns 2 and 3 takes the genre.
  auto showRow = [&m](TGrid* grid, int row, const QString& name, const QString& interpret, const QString& genre) {
    if (!grid || row < 1 || row >= grid->RowCount()) return;
    grid->SetCells(1, row, name);
    grid->SetCells(m.SwapGenre ? 3 : 2, row, interpret);
    grid->SetCells(m.SwapGenre ? 2 : 3, row, genre);
  };
  const QString songName = ReplaceLineBreaks(E_SongName->text());
  const QString interpret = ReplaceLineBreaks(E_Interpret->text());
  const QString genre = ReplaceLineBreaks(E_Genre->text());
  // Index 0 is no valid target. Testing for at least 1 first also keeps a negative position from
  // turning into a huge size_t.
  const bool mainTargetValid = PositionInArray >= 1 && static_cast<size_t>(PositionInArray) < m.SongData.size();

  // 3. A placeholder entry.
  if (fileField == QLatin1String("-")) {
    if (E_SongName->text().isEmpty()) {
      if (!RemoteControl)
        tvp::ui::ShowMessage(m.GermanLanguage ? QStringLiteral("Bitte geben Sie den angezeigten Namen ein!")
                                              : QStringLiteral("Please enter the showed name!"));
      return false;
    }
    // A placeholder is never stored under remote control, whichever list is the target.
    if (RemoteControl) {
      m.SongList->setFocus();
      return false;
    }
    if (!mainTargetValid) return false;
    // The copy has to be taken before the row and the entry below are overwritten.
    recordUndo();
    showRow(m.SongList, PositionInGrid, songName, interpret, genre);
    TSongData& e = m.SongData[static_cast<size_t>(PositionInArray)];
    const uint32_t id = e.EntryId;
    e = TSongData();
    e.EntryId = id;
    NameFile(e, QStringLiteral("-"));
    e.SongName = songName;
    e.Interpret = interpret;
    e.Genre = genre;
    m.SongListNotSaved = true;
    m.FollowHeldEntries();
    close();
    m.SongList->setFocus();
    return true;
  }

  // 4. The routing text.
  const QString ext = Extension(fileField.trimmed());
  const bool midi = ext == QLatin1String(".mid");
  QString routing;
  const bool routingFromGrid = midi && TabShown(TI_MidiRouting);
  // The check boxes count only while the routing tab is shown; otherwise the text comes from
  // RoutingTabHint.
  if (midi && !routingFromGrid) routing = RoutingTabHint();
  if (routingFromGrid) {
    tvp::TRoutingRow headRow{};
    for (int n = 1; n <= 9; ++n) headRow[static_cast<size_t>(n - 1)] = CB_MIDI[static_cast<size_t>(n)]->isChecked();
    std::vector<tvp::TOutputMask> masks;
    // Track 0 gets no mask, and grid row t - 1 belongs to track t. With NumberOfSourceTracks at 3,
    // two masks are written, for tracks 1 and 2.
    for (int t = 1; t < NumberOfSourceTracks; ++t) {
      tvp::TRoutingRow row{};
      for (int o = 1; o <= 9; ++o) row[static_cast<size_t>(o - 1)] = RoutingChecked(t - 1, o);
      masks.push_back(tvp::RoutingRowMask(row));
    }
    routing = tvp::WriteRoutingString(tvp::RoutingRowMask(headRow), masks);

    // 5. A new routing of the song loaded for playback applies at once.
    if (m.MidiFileLoaded && fileField.compare(m.MidiFileName, Qt::CaseInsensitive) == 0 &&
        routing != m.CurrentMIDIRouting) {
      // Set before ReadCurrRouting, which takes no argument; the loop reads StdTrackRouting only
      // after that call.
      m.CurrentMIDIRouting = routing;
      const int routes = std::min(m.MidiRouteElements, 9);
      // The smaller of both counts keeps t inside MidiTrack when the editor and the player hold
      // different numbers of tracks.
      const int tracks = std::min<int>(NumberOfSourceTracks, static_cast<int>(m.MidiTrack.size()));
      if (!routing.isEmpty()) m.ReadCurrRouting();
      for (int t = 1; t < tracks; ++t) {
        auto& track = m.MidiTrack[static_cast<size_t>(t)];
        for (int o = 1; o <= routes; ++o) {
          if (!routing.isEmpty()) {
            // Tracks above kRoutingTracks keep the outputs they have.
            if (t <= tvp::kRoutingTracks)
              track.TrkOutput[static_cast<size_t>(o)] = m.StdTrackRouting[static_cast<size_t>(t)][static_cast<size_t>(o - 1)];
          } else if (!m.UseDefaultMidiRouting) {
            // With an empty routing the defaults apply: here one set of outputs for every track,
            // in the branch below a set chosen by the track's channel.
            track.TrkOutput[static_cast<size_t>(o)] = m.DefaultMIDIRoute[static_cast<size_t>(o)];
          } else {
            const int c = track.TrkMidiChannel;
            // A track whose channel lies outside the range keeps its outputs; format 0 allows one
            // value more.
            if (c >= 0 && c <= (MidifileFormat == 0 ? 16 : 15))
              track.TrkOutput[static_cast<size_t>(o)] =
                  m.DefaultMIDIRouteArray[static_cast<size_t>(o - 1)][static_cast<size_t>(c)];
          }
        }
      }
      // A port that refuses the reset is shown; the entry is stored all the same.
      tvp::ui::Guarded([&m] { m.TS_ResetClick(); });
    }
  }

  // 6.-9. Tempo, Transpose and Transp_IT.
  QString tempo, transpose, transpIT;
  // For a picture, tempo, transpose and Transp_IT all stay empty and are stored that way.
  const bool picture = ext == QLatin1String(".jpg") || ext == QLatin1String(".png");
  const bool text = ext == QLatin1String(".txt");
  if (!picture) {
    const int semis = E_Transpose->value();
    // Only positive values need the sign added: 3 becomes "+3", while 0 and -2 become "0" and
    // "-2".
    transpose = semis >= 1 ? QStringLiteral("+%1").arg(semis) : QString::number(semis);
  }
  if (midi) {
    const int v = E_Tempo->value();
    if (MidiFileLoaded) {
      // A file without tempo entries counts as starting at 120.
      const int first = SourceTempo.empty() ? 120 : static_cast<int>(SourceTempo[0].Tempo);
      tempo = tvp::WriteMidiTempo(v, first);
    } else {
      tempo = QString::number(v);
    }
    // Mode 1 stands when no button is checked.
    int mode = 1;
    for (int k = 1; k <= 4; ++k)
      if (RB_IT[static_cast<size_t>(k)]->isChecked()) mode = k;
    transpIT = tvp::WriteTranspIT(mode);
  } else if (!picture && !text) {
    const int b = tvp::RoundHalfEven(TempoValue);
    if (E_Tempo->value() == b) {
      tempo = tvp::WriteAudioTempoOffset(0, TempoValue);
    } else {
      // The offset is the distance from the song's own tempo in whole steps: with TempoValue 98.6
      // and 105 in the field, 6.4 is rounded to 6.
      TempoOffset = tvp::RoundHalfEven(E_Tempo->value() - static_cast<double>(TempoValue));
      tempo = tvp::WriteAudioTempoOffset(TempoOffset, TempoValue);
    }
  }

  // 10. The page-time file beside the song.
  if (!picture && !text && TI_DisplayTag != 0) {
    QStringList lines;
    // Empty rows are written as empty lines, so line n of the 19 always belongs to grid row n.
    for (int r = 1; r < 20; ++r) lines << PagePositionForFile(SG_ScrollTimes->item(r, 1)->text());
    // Takes off the dot and a three-letter extension: "Song.mp3" leads to "Song_txt.txt" or
    // "Song_jpg.txt".
    const QString base = fileField.left(fileField.size() - 4);
    const QString path = base + (TI_DisplayTag == 1 ? QStringLiteral("_txt.txt") : QStringLiteral("_jpg.txt"));
    QString error;
    // Leaves the method before the undo copy and the list are touched, with the editor still open.
    if (!tvp::text::WriteTextLines(path, lines, tvp::text::TTextEncoding::Windows1252, &error))
      throw std::runtime_error(QStringLiteral("\"%1\": %2").arg(path, error).toStdString());
  }

  // Interactive use always stores into the main list.
  if (mainTargetValid) recordUndo();
  // 11. The number follows the entry stored into the song list (below).
  m.LastEditedPosition = PositionString;
  // Stays 0 unless the entry goes into the main list.
  m.LastEditedEntryId = 0;
  if (!RemoteControl) close();

  // 12. The target list.
  const bool toExtra = target == TStoreTarget::ByUse && StoresIntoExtraList();
  // A blank title shows the file name without its folder in the grid, while the entry itself keeps
  // the blank title.
  const QString shownName = songName.trimmed().isEmpty() ? QFileInfo(fileField).fileName() : songName;
  // Shared by both lists. It leaves Modified alone, and EntryId changes only through NameFile.
  auto writeEntry = [&](TSongData& e) {
    e.CustomField = QString();
    e.DisplayMode = QString();
    NameFile(e, ReplaceLineBreaks(fileField));
    e.Genre = genre;
    e.Interpret = interpret;
    e.SongName = songName;
    e.MixLevels = MixLevels;
    e.RoutingMIDI = midi ? routing : QString();
    e.Singer = QString();
    e.Spare3 = QString();
    e.Spare4 = QString();
    e.Spare5 = QString();
    e.Tempo = tempo;
    e.Transpose = transpose;
    e.Transp_IT = transpIT;
  };
  // Stays false when the position lies outside the target list, even though the page-time file may
  // already be written.
  bool stored = false;
  if (toExtra) {
    // A position outside the extra list stores nothing.
    const bool extraTargetValid = PositionInArray >= 1 && PositionInArray <= m.SourceDataElements &&
                                  static_cast<size_t>(PositionInArray) < m.SourceData.size();
    if (extraTargetValid) {
      showRow(m.SourceSongList, PositionInGrid, shownName, interpret, genre);
      writeEntry(m.SourceData[static_cast<size_t>(PositionInArray)]);
      stored = true;
    }
  } else if (mainTargetValid) {
    showRow(m.SongList, PositionInGrid, shownName, interpret, genre);
    TSongData& e = m.SongData[static_cast<size_t>(PositionInArray)];
    writeEntry(e);
    // Has to follow writeEntry, because NameFile may have set EntryId to 0 there.
    m.LastEditedEntryId = HoldEntry(e);
    // The info panel names the selected entry as it now is.
    if (PositionInGrid == m.SongList->Row()) m.ShowRowInfo(PositionInGrid);
    e.Modified = true;
    // 13.
    if (midi && MidiFileLoaded) FreeMidiData();
    // Only a store into the main list marks it as unsaved; the extra list sets no such flag here.
    m.SongListNotSaved = true;
    m.FollowHeldEntries();
    stored = true;
  }
  // 14.
  m.SongList->setFocus();
  return stored;
}
