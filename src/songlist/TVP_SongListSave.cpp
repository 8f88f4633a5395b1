// Writing the song list: SaveSongList and its field filter.
#include "app/TVP_Main.h"
#include "platform/FileReplace.h"
#include "platform/ui/Messages.h"
#include "songlist/TVP_SongListFile.h"

// Saving builds the whole list as bytes in memory, removes leftovers of earlier saves and then
// replaces the file's contents. The flags for unsaved changes are cleared only after that
// succeeds; a failure shows the error and returns false.
QString TMainForm::FilterCRLF(const QString& SourceStr) { return tvp::songlist::FilterCRLF(SourceStr); }

bool TMainForm::SaveSongList(const QString& SongListName) {
  if (SongListName.isEmpty()) return false;
  // With virtual MIDI on, its device count stands in for the number of configured routes.
  const int routes = VirtualMIDIEnabled ? VirtualMIDIDevices : MidiRouteElements;
  const QByteArray bytes =
      tvp::songlist::WriteSongListFile(SongData, MaxEntries, routes, SongListF, SongNameF);
  tvp::songlist::RemoveSaveLeftovers(SongListName);
  QString error;
  if (!tvp::files::ReplaceFileContents(SongListName, bytes, &error)) {
    tvp::ui::ShowMessage(
        GermanLanguage
            ? QStringLiteral("Die Songliste \"%1\" konnte nicht gespeichert werden:\r%2").arg(SongListName, error)
            : QStringLiteral("The song list \"%1\" could not be saved:\r%2").arg(SongListName, error));
    return false;
  }
  SongListNotSaved = false;
  UndoCopyAsSaved = false;
  return true;
}
