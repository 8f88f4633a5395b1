// Loading song lists: LoadSongList and the start-up reader of stage 2, which
// share their steps (tag, headers, sizing, entry lines, the view).
#include <QFileInfo>

#include "app/TVP_Main.h"
#include "app/TVP_SmartCursor.h"
#include "platform/ui/Messages.h"
#include "songlist/TVP_SongListFile.h"

using tvp::songlist::TFormatTag;
using tvp::songlist::TSongListReader;

namespace {

QString ReadErrorText(bool german, const QString& path, const QString& reason) {
  return german ? QStringLiteral("Die Songliste \"%1\" konnte nicht gelesen werden:\r%2").arg(path, reason)
                : QStringLiteral("The song list \"%1\" could not be read:\r%2").arg(path, reason);
}

QString NotASongListText(bool german, const QString& path) {
  return german ? QStringLiteral("Die Datei \"%1\" ist keine Songliste!").arg(path)
                : QStringLiteral("The file \"%1\" is not a song list!").arg(path);
}

QString UnreadableLinesText(bool german, const QString& path, int lines) {
  if (lines == 1)
    return german ? QStringLiteral("Die Songliste \"%1\" hat 1 unlesbare Zeile; sie wurde übergangen.").arg(path)
                  : QStringLiteral("The song list \"%1\" has 1 unreadable line; it was passed over.").arg(path);
  return (german ? QStringLiteral("Die Songliste \"%1\" hat %2 unlesbare Zeilen; sie wurden übergangen.")
                 : QStringLiteral("The song list \"%1\" has %2 unreadable lines; they were passed over."))
      .arg(path, QString::number(lines));
}

// Played songs mark the entries with their file: the first such entry for each
// song, or every one with GemaDoubles.
void MarkPlayedEntries(TMainForm& f) {
  if (f.PlayedSongsIndex <= 0) return;
  QSet<QString> played;
  for (int i = 1; i <= f.PlayedSongsIndex && i < static_cast<int>(f.PlayedSongs.size()); ++i)
    played.insert(f.PlayedSongs[static_cast<size_t>(i)].FileName);
  QSet<QString> marked;
  const int column = f.SongListShowNumber ? 0 : 1;
  for (int n = 1; n <= f.MaxEntries; ++n) {
    TSongData& e = f.SongData[static_cast<size_t>(n)];
    if (e.FileName.size() < 4) continue;
    const QString name = e.FileName;
    if (!played.contains(name) || (!f.GemaDoubles && marked.contains(name))) continue;
    marked.insert(name);
    e.Played = true;
    f.SongList->Model()->SetBackground(column, n, f.SLPlayedSelColor);
  }
}

// Reads an opened list file into the form. Startup: the start-up reader, which
// keeps the markers' start values, sets no played marks and leaves the undo
// copy, the sort state and the editing commands alone.
void ReadSongListIntoForm(TMainForm& f, TSongListReader& reader, const QString& path, bool clearOldData,
                          bool startup) {
  if (!startup) f.KeepLoadedSongLabel();
  if (clearOldData)
    for (TSongData& e : f.SongData) e = TSongData();
  f.SongListLoaded = false;
  int headerRoutes = 0;
  int maxRoute = 0;
  int unreadable = 0;
  bool tagged = false;
  if (reader.HasLines()) {
    const tvp::songlist::TSongListHeader h = reader.ReadHeader();
    if (h.Tag == TFormatTag::OtherVersion)
      tvp::ui::ShowMessage(f.GermanLanguage
                               ? QStringLiteral("Format der Songliste \"%1\" ist unbekannt!").arg(path)
                               : QStringLiteral("Format of song list \"%1\" is unknown!").arg(path));
    tagged = h.Tag == TFormatTag::Version40;
    if (h.Size > 0) f.SetSongListSize(ListSizeClass(h.Size));
    if (h.LineAfterSize) f.VirtualMIDIEnabled = false;
    headerRoutes = h.RouteCount;
    if (clearOldData && !startup) f.SetDefaultMarkers();
    for (int k = 1; k <= 24; ++k) {
      if (!h.Markers[k]) continue;
      f.SongListF[k] = h.Markers[k]->Position;
      f.SongNameF[k] = h.Markers[k]->Name;
    }
    f.ShowMarkerBank();
    if (!h.SizeGiven && reader.HasLines()) {
      const std::optional<int> highest = reader.HighestEntryNumber();
      if (highest && *highest > f.MaxEntries) f.SetSongListSize(ListSizeClass(*highest));
    }
    if (tagged) {
      const TSongListReader::TEntryResult r = reader.ReadEntries(f.SongData, f.MaxEntries);
      f.SongListLoaded = r.FileColumnSeen;
      maxRoute = r.MaxRoute;
      unreadable = r.Unreadable;
    }
  }

  // The view. Its rows are written without the loaded mark: the loaded song
  // is no entry of this list, whatever its number was in the last (an undo
  // of the load gives it its entry back).
  if (startup) f.SetSongListColumnWidths();
  if (f.LoadedEntryId == 0) f.ClearLoadedRowMark();
  f.ShowSongListRows();
  if (f.SongListLoaded) {
    for (QWidget* w : std::initializer_list<QWidget*>{
             f.SongInfoPanel, f.L_SongPosition, f.L_Tempo, f.L_Transpose, f.L_RemainingTime, f.L_Clock,
             f.LL_BPM, f.LL_Clock, f.LL_Remain, f.LL_SongPosition, f.LL_Transpose})
      w->setToolTip(path);
    f.LoadedSongListFileName = path;
    if (!startup) MarkPlayedEntries(f);
    const int needed = headerRoutes >= 1 && headerRoutes >= maxRoute ? headerRoutes : maxRoute;
    if (f.MidiRouteElements < needed) {
      f.VirtualMIDIEnabled = true;
      f.VirtualMIDIDevices = needed;
    }
    if (!startup) f.MarkedSongsShowing = false;
  } else if (clearOldData) {
    // The list now belongs to this file only when it is a song list at all, so
    // the in-place writers never patch a file of another list or another kind.
    f.LoadedSongListFileName = tagged ? path : QString();
  }
  f.SongList->SelectRow(1);
  // The info panel names the song that stays loaded, else the selected entry
  // of this list, not what the last list showed there; at start-up the
  // panel's first text stays.
  if (!startup) f.ShowListLoadInfo(1);
  if (!startup) {
    for (const char* name : {"PM_CopySong", "PM_DeleteRange", "PM_DeleteSong", "PM_EditSong", "PM_EraseRange",
                             "PM_EraseSong", "PM_InsertSong", "PM_MoveRange", "PM_SortRange", "MME_CopySong",
                             "MME_DeleteRange", "MME_DeleteSong", "MME_EraseRange", "MME_EraseSong",
                             "MME_InsertSong", "MME_MoveRange", "MME_SortRange"})
      f.MenuItem(QString::fromLatin1(name))->setEnabled(true);
  } else {
    f.ApplySongListColumnVisibility();
    // The last column fills the rest of the list, as at every resize, also
    // where a squeezed width of it was stored.
    f.SongListResize();
  }
  if (unreadable > 0) tvp::ui::ShowMessage(UnreadableLinesText(f.GermanLanguage, path, unreadable));
  if (reader.LastLineMayBeCut())
    tvp::ui::ShowMessage(tvp::songlist::CutLineText(f.GermanLanguage, path, reader, EntryNumberWidth(f.MaxEntries)));
}

// A file that gives no list: cut inside its tag line, or of another kind.
QString NoListText(bool german, const QString& path, const TSongListReader& reader) {
  return reader.EndsInsideTag() ? tvp::songlist::CutLineText(german, path, reader, 0)
                                : NotASongListText(german, path);
}

}  // namespace

void TMainForm::LoadSongList(const QString& NewSongListFileName, bool ClearOldData) {
  if (NewSongListFileName.isEmpty() || !QFileInfo::exists(NewSongListFileName)) return;
  const auto busy = TSmartCursor::HourGlass();
  TSongListReader reader;
  QString error;
  if (!reader.ReadFile(NewSongListFileName, &error)) {
    tvp::ui::ShowMessage(ReadErrorText(GermanLanguage, NewSongListFileName, error));
    return;
  }
  // A file without the tag line would give no entry: it is no song list, and
  // the list stays as it is.
  if (reader.Tag() == TFormatTag::None) {
    tvp::ui::ShowMessage(NoListText(GermanLanguage, NewSongListFileName, reader));
    return;
  }
  if (ClearOldData)
    RecordUndo(GermanLanguage ? QStringLiteral("Songliste laden") : QStringLiteral("Load song list"));
  else
    RecordUndo(GermanLanguage ? QStringLiteral("Songliste zusammenführen") : QStringLiteral("Merge song list"));
  ClearTypeAhead();
  ResetSongListSortOrder();
  ReadSongListIntoForm(*this, reader, NewSongListFileName, ClearOldData, false);
}

void TMainForm::SetupFirstSongList() {
  TSongListReader reader;
  const QString& path = SongList1FileName;
  if (!path.isEmpty() && QFileInfo::exists(path)) {
    QString error;
    if (!reader.ReadFile(path, &error)) {
      tvp::ui::ShowMessage(ReadErrorText(GermanLanguage, path, error));
    } else if (reader.Tag() == TFormatTag::None) {
      tvp::ui::ShowMessage(NoListText(GermanLanguage, path, reader));
      reader.SetBytes({});
    }
  }
  ReadSongListIntoForm(*this, reader, path, true, true);
}
