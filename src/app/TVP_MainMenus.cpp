// The main window's menus as designed: the main menu bar and the popup menus of
// the song list, the song-list manager's two lists and the control panel.
// Captions are German; SetEnglishTexts switches them for English.
#include <QMenuBar>

#include "app/TVP_Main.h"

namespace {

// Builds the window's menus from one constant table and adjusts them afterwards. CreateMenus walks
// the table once, makes an item per row, hangs it in its popup, submenu or the menu bar, and
// records it by name in menuItems_. The rest relies on that record: MenuItem looks items up in it,
// SetEnglishTexts walks the same table again to replace captions, and RegroupMenus moves entries
// of the MM_System menu into other menus. CreateMenus therefore has to run before the other two,
// which use the items they look up without a null check.
enum : unsigned { kHidden = 1, kCheckable = 2, kDisabled = 4 };

// One row describes one menu entry. Row order matters twice: entries are appended as they are
// read, so it is the order the user sees, and a submenu's own row has to come before the rows that
// name it as parent. To add an entry, put its row where it should appear, below its parent's row.
struct TMenuDef {
  // Key of the item in menuItems_ and of its submenu in the container map, so it has to be unique.
  // A second row with the same name would take over the entry in menuItems_, and the first item
  // would stay in its menu but no longer be found by name. RegroupMenus also uses some of these
  // names as literals, so renaming a row means changing them there too.
  const char* name;
  // Matched by exact spelling. "MainMenu" is a marker for the menu bar and is no item or popup
  // itself; the popup names are the keys put into the container map at the start of CreateMenus;
  // any other value has to be the name of an earlier row.
  const char* parent;  // a popup ("PopupMenu", ...), "MainMenu" or a submenu item
  // UTF-8 text, since the captions contain umlauts. The separator test compares the whole string,
  // so a caption that merely contains a dash, such as "Multi-MIDI-Routing", is still an ordinary
  // entry.
  const char* de;      // "-" makes a separator
  // Separator rows leave this null too, so the switch to English skips them and their text stays
  // empty.
  const char* en;      // nullptr: the German caption stays
  // The values are separate bits and can be combined: kHidden | kCheckable gives 3, which makes
  // PMFunc_LyricsOnlyFromFile invisible and checkable but still enabled. A row that leaves the
  // field out gets 0, a visible, enabled entry without a check mark.
  unsigned flags = 0;
};

// clang-format off
const TMenuDef kMenus[] = {
  // Main menu bar.
  {"MM_File", "MainMenu", "Datei", "File"},
  {"MMF_EditSong", "MM_File", "Neue Position / Position bearbeiten", "New/Edit position"},
  {"MMF_NewSongList", "MM_File", "Songliste neu", "New song list"},
  {"MMF_LoadSongList", "MM_File", "Songliste laden", "Load song list"},
  {"MMF_SaveSongList", "MM_File", "Songliste speichern", "Save song list"},
  {"MMF_Sep1", "MM_File", "-", nullptr},
  {"MMF_Print", "MM_File", "Drucken", "Print"},
  {"MMF_PrintRangeAlpha", "MMF_Print", "Songliste sortiert nach Alphabet", "Song list sorted by alphabet"},
  {"MMF_PrintRangeNumber", "MMF_Print", "Songliste sortiert nach Nummern", "Song list sorted by number"},
  {"MMF_PrintRangeNumberSI", "MMF_Print", "Songname und Interpret", "Song name and artist"},
  {"MMF_PrintRangeNumberNSI", "MMF_Print", "Songnummer, Songname und Interpret", "Song number, song name and artist"},
  {"MMF_PrintLoadedLyrics", "MMF_Print", "Geladene Lyrics", "Loaded lyrics"},
  {"MMF_Sep3", "MM_File", "-", nullptr},
  {"MMF_LoadPlayed", "MM_File", "gespielte Songs laden", "Load marked songs"},
  {"MMF_SavePlayed", "MM_File", "gespielte Songs speichern", "Save marked songs"},
  {"MMF_ResetPlayed", "MM_File", "gespielte Songs zurücksetzen", "Reset marked songs"},
  {"MM_Edit", "MainMenu", "Bearbeiten", "Edit"},
  {"MME_EditSong", "MM_Edit", "Position bearbeiten", "Edit position"},
  {"MME_Sep1", "MM_Edit", "-", nullptr},
  {"MME_InsertSong", "MM_Edit", "Position einfügen", "Insert position", kHidden},
  {"MME_EraseSong", "MM_Edit", "Position entfernen", "Erase position", kHidden},
  {"MME_CopySong", "MM_Edit", "Position kopieren", "Copy position", kHidden},
  {"MME_DeleteSong", "MM_Edit", "Inhalt löschen", "Clear contens", kHidden},
  {"MME_Sep2", "MM_Edit", "-", nullptr, kHidden},
  {"MME_EraseRange", "MM_Edit", "Bereich entfernen", "Erase range", kHidden},
  {"MME_DeleteRange", "MM_Edit", "Inhalt des Bereichs löschen", "Clear contens of range", kHidden},
  {"MME_SortRange", "MM_Edit", "Bereich sortieren", "Sort range", kHidden},
  {"MME_MoveRange", "MM_Edit", "Bereich verschieben", "Move range", kHidden},
  {"MME_Sep3", "MM_Edit", "-", nullptr, kHidden},
  {"MME_Marker", "MM_Edit", "Marker (F-Tasten)", "Marker (F-keys)"},
  {"MME_MultiMidiRouting", "MM_Edit", "Multi-MIDI-Routing", "Multi MIDI routing", kHidden},
  {"MME_Undo", "MM_Edit", "Rückgängig", "Undo", kDisabled},
  {"MM_View", "MainMenu", "Ansicht", "View"},
  {"MMV_SortByNumber", "MM_View", "Zeige Songliste sortiert nach Nummern", "Show song list sorted by number", kCheckable},
  {"MMV_SortByAlphabet", "MM_View", "Zeige Songliste sortiert nach Alphabet", "Show song list sorted by alphabet", kCheckable},
  {"MMV_SortByInterpret", "MM_View", "Zeige Songliste sortiert nach Interpret", "Show song list sorted by artist", kCheckable},
  {"MMV_SortByGenre", "MM_View", "Zeige Songliste sortiert nach Genre", "Show song list sorted by genre", kCheckable},
  {"MMV_SortByDate", "MM_View", "Zeige Songliste sortiert nach Datum", "Show song list sorted by date", kCheckable},
  {"MMV_Sep1", "MM_View", "-", nullptr},
  {"MMV_ShowSongList", "MM_View", "Songliste automatisch ausblenden", "Auto-hide song list"},
  {"MMV_ShowControls", "MM_View", "Bedienfeld automatisch ausblenden", "Auto-hide controls"},
  {"MM_Managers", "MainMenu", "Verwaltung", "Managers"},
  {"MMM_SonglistManager", "MM_Managers", "Songlistenverwaltung", "Manage song lists"},
  {"MM_Settings", "MainMenu", "Einstellungen", "Settings"},
  {"MM_Help", "MainMenu", "Hilfe", "Help"},
  {"MMH_Manual", "MM_Help", "Bedienungsanleitung", "Operating manual"},
  {"MMH_Updates", "MM_Help", "Nach Updates suchen", "Check for updates"},
  {"MM_System", "MainMenu", "Tarvo Player", nullptr},
  {"MMS_About", "MM_System", "Über Tarvo Player", "About Tarvo Player"},
  {"MMS_Sep1", "MM_System", "-", nullptr},
  {"MMS_Settings", "MM_System", "Einstellungen", "Settings"},
  {"MMS_ShowSettings", "MM_System", "Einstellungen anzeigen", "Show Settings"},
  {"MMS_Sep4", "MM_System", "-", nullptr},
  {"MMS_ExportSettings", "MM_System", "Einstellungen exportieren", "Export settings"},
  {"MMS_ImportSettings", "MM_System", "Einstellungen importieren", "Import settings"},
  {"MMS_Sep5", "MM_System", "-", nullptr},
  {"MMS_ReloadAudioMidiDrivers", "MM_System", "Audio/MIDI-Treiber neu laden", "Reload Audio/MIDI drivers"},
  {"MMS_Sep2", "MM_System", "-", nullptr},
  {"MMS_Hide", "MM_System", "Tarvo Player ausblenden", "Hide Tarvo Player"},
  {"MMS_HideOthers", "MM_System", "Andere ausblenden", "Hide others"},
  {"MMS_Sep3", "MM_System", "-", nullptr},
  {"MMS_Quit", "MM_System", "Tarvo Player beenden", "Quit Tarvo Player"},

  // The song list's popup menu.
  {"PM_File", "PopupMenu", "Datei", "File"},
  {"PM_NewSongList", "PM_File", "Songliste neu", "New song list", kHidden},
  {"PM_LoadSongList", "PM_File", "Songliste laden", "Load song list"},
  {"PM_SaveSongList", "PM_File", "Songliste speichern", "Save song list"},
  {"PM_SepF1", "PM_File", "-", nullptr},
  {"PM_LoadSongList1", "PM_File", "Songliste 1 laden", nullptr},
  {"PM_LoadSongList2", "PM_File", "Songliste 2 laden", nullptr},
  {"PM_LoadSongList3", "PM_File", "Songliste 3 laden", nullptr},
  {"PM_Edit", "PopupMenu", "Bearbeiten", "Edit"},
  {"PM_EditSong", "PM_Edit", "Position bearbeiten", "Edit position"},
  {"PM_SepE1", "PM_Edit", "-", nullptr},
  {"PM_InsertSong", "PM_Edit", "Position einfügen", "Insert position", kHidden},
  {"PM_EraseSong", "PM_Edit", "Position entfernen", "Erase position", kHidden},
  {"PM_CopySong", "PM_Edit", "Position kopieren", "Copy position", kHidden},
  {"PM_DeleteSong", "PM_Edit", "Inhalt löschen", "Clear contens", kHidden},
  {"PM_SepE2", "PM_Edit", "-", nullptr, kHidden},
  {"PM_EraseRange", "PM_Edit", "Bereich entfernen", "Erase range", kHidden},
  {"PM_DeleteRange", "PM_Edit", "Inhalt des Bereichs löschen", "Clear contens of range", kHidden},
  {"PM_SortRange", "PM_Edit", "Bereich sortieren", "Sort range", kHidden},
  {"PM_MoveRange", "PM_Edit", "Bereich verschieben", "Move range", kHidden},
  {"PM_SepE3", "PM_Edit", "-", nullptr, kHidden},
  {"PM_Marker", "PM_Edit", "Marker (F-Tasten)", "Marker (F-keys)"},
  {"PM_MultiMidiRouting", "PM_Edit", "Multi-MIDI-Routing", "Multi MIDI routing", kHidden},
  {"PM_Undo", "PM_Edit", "Rückgängig", "Undo", kDisabled},
  {"PM_View", "PopupMenu", "Ansicht", "View"},
  {"PM_SortByNumber", "PM_View", "Zeige Songliste sortiert nach Nummern", "Show song list sorted by number", kCheckable},
  {"PM_SortByAlphabet", "PM_View", "Zeige Songliste sortiert nach Alphabet", "Show song list sorted by alphabet", kCheckable},
  {"PM_SortByInterpret", "PM_View", "Zeige Songliste sortiert nach Interpret", "Show song list sorted by artist", kCheckable},
  {"PM_SortByGenre", "PM_View", "Zeige Songliste sortiert nach Genre", "Show song list sorted by genre", kCheckable},
  {"PM_SortByDate", "PM_View", "Zeige Songliste sortiert nach Datum", "Show song list sorted by date", kCheckable},
  {"PM_SepV1", "PM_View", "-", nullptr},
  {"PM_ShowSongList", "PM_View", "Songliste automatisch ausblenden", "Auto-hide song list"},
  {"PM_ShowControls", "PM_View", "Bedienfeld automatisch ausblenden", "Auto-hide controls"},
  {"PM_Managers", "PopupMenu", "Verwaltung", "Manage song lists"},
  {"PMM_SonglistManager", "PM_Managers", "Songlistenverwaltung", "Song list manager"},
  {"PM_Options", "PopupMenu", "Einstellungen", "Settings"},
  {"PM_ShowSettings", "PM_Options", "Einstellungen anzeigen", "Show settings"},
  {"PM_ExportSettings", "PM_Options", "Einstellungen exportieren", "Export settings"},
  {"PM_ImportSettings", "PM_Options", "Einstellungen importieren", "Import settings"},
  {"PM_ReloadAudioMidiDrivers", "PM_Options", "Audio- und MIDI-Treiber neu laden", "Reload audio and midi drivers"},
  {"PM_ResetSettings", "PM_Options", "Einstellungen zurücksetzen", "Reset settings", kHidden},
  {"PM_ResetSettingsAll", "PM_ResetSettings", "Alle Einstellungen zurücksetzen", "Reset all settings"},
  {"PM_ResetSettingsAudio", "PM_ResetSettings", "Audio-Einstellungen zurücksetzen", "Reset audio settings"},
  {"PM_ResetSettingsFontColor", "PM_ResetSettings", "Schrift- und Farbeinstellungen zurücksetzen", "Reset font/color settings"},
  {"PM_ResetSettingsGeneral", "PM_ResetSettings", "Allgemeine Einstellungen zurücksetzen", "Reset general settings"},
  {"PM_ResetSettingsLyrics", "PM_ResetSettings", "Lyrics-Einstellungen zurücksetzen", "Reset lyrics settings"},
  {"PM_ResetSettingsMidi", "PM_ResetSettings", "MIDI-Einstellungen zurücksetzen", "Reset MIDI settings"},
  {"PM_ResetSettingsPlayer", "PM_ResetSettings", "Player-Einstellungen zurücksetzen", "Reset player settings"},
  {"PM_ResetSettingsSelection", "PM_ResetSettings", "Auswahl-Einstellungen zurücksetzen", "Reset selection settings"},
  {"PM_ResetSettingsVisuals", "PM_ResetSettings", "Anzeige-Einstellungen zurücksetzen", "Reset visuals settings"},

  // The destination list's popup (song-list manager).
  {"PMDF_File", "PM_DestFunc", "Datei", "File"},
  {"PMDF_NewSongList", "PMDF_File", "Songliste neu", "New song list"},
  {"PMDF_LoadSongList", "PMDF_File", "Songliste laden", "Load song list"},
  {"PMDF_SaveSongList", "PMDF_File", "Songliste speichern", "Save song list"},
  {"PMDF_MergeSongList", "PMDF_File", "Songliste zusammenführen", "Merge song list", kHidden},
  {"PMDF_Edit", "PM_DestFunc", "Bearbeiten", "Edit"},
  {"PMDF_EditSong", "PMDF_Edit", "Position bearbeiten", "Edit position"},
  {"PMDF_InsertSong", "PMDF_Edit", "Position einfügen", "Insert position"},
  {"PMDF_EraseSong", "PMDF_Edit", "Position entfernen", "Erase position"},
  {"PMDF_CopySong", "PMDF_Edit", "Position kopieren", "Copy position"},
  {"PMDF_DeleteSong", "PMDF_Edit", "Inhalt löschen", "Clear contens"},
  {"PMDF_EraseRange", "PMDF_Edit", "Bereich entfernen", "Erase range"},
  {"PMDF_DeleteRange", "PMDF_Edit", "Inhalt des Bereichs löschen", "Clear contens of range"},
  {"PMDF_SortRange", "PMDF_Edit", "Bereich sortieren", "Sort range"},
  {"PMDF_MoveRange", "PMDF_Edit", "Bereich verschieben", "Move range"},
  {"PMDF_Marker", "PMDF_Edit", "Marker (F-Tasten)", "Marker (F-keys)"},
  {"PMDF_MultiMidiRouting", "PMDF_Edit", "Multi-MIDI-Routing", "Multi MIDI routing"},
  {"PMDF_Undo", "PM_DestFunc", "Rückgängig", "Undo", kDisabled},
  {"PMDF_Close", "PM_DestFunc", "Schliessen", "Close"},

  // The extra list's popup.
  {"PMSF_ManageSongList", "PM_SourceFunc", "Songlistenverwaltung beenden", "Close song list management"},
  {"PMSF_Sep1", "PM_SourceFunc", "-", nullptr},
  {"PMSF_LoadExtraSongList", "PM_SourceFunc", "Zusatz-Songliste laden", "Load extra song list"},
  {"PMSF_EmptyExtraSongList", "PM_SourceFunc", "Zusatz-Songliste leeren", "Empty extra song list"},
  {"PMSF_SelectAll", "PM_SourceFunc", "Alle Einträge selektieren", "Select all entries"},
  {"PMSF_Sep2", "PM_SourceFunc", "-", nullptr},
  {"PMSF_SortByNumber", "PM_SourceFunc", "Zeige Zusatz-Songliste sortiert nach Nummern", "Sort extra song list by number", kDisabled},
  {"PMSF_SortByAlphabet", "PM_SourceFunc", "Zeige Zusatz-Songliste sortiert nach Alphabet", "Sort extra song list by alphabet", kDisabled},
  {"PMSF_SortByInterpret", "PM_SourceFunc", "Zeige Zusatz-Songliste sortiert nach Interpret", "Sort extra song list by artist", kDisabled},
  {"PMSF_SortByGenre", "PM_SourceFunc", "Zeige Zusatz-Songliste sortiert nach Genre", "Sort extra song list by genre", kDisabled},
  {"PMSF_Sep3", "PM_SourceFunc", "-", nullptr},
  {"PMSF_AutoImport", "PM_SourceFunc", "Auto-Import", "Auto import"},
  {"PMSF_ImportAssign", "PM_SourceFunc", "Assign-Dateien importieren", "Import assign files", kHidden},
  {"PMSF_ImportPatch", "PM_SourceFunc", "Patch-Dateien importieren", "Import patch files", kHidden},
  {"PMSF_SourceListElements", "PM_SourceFunc", "Max. Einträge der Zusatz-Songliste", "Max entries of extra song list"},
  {"PMSF_SDE0100", "PMSF_SourceListElements", "100", nullptr, kCheckable},
  {"PMSF_SDE0200", "PMSF_SourceListElements", "200", nullptr, kCheckable},
  {"PMSF_SDE0300", "PMSF_SourceListElements", "300", nullptr, kCheckable},
  {"PMSF_SDE0400", "PMSF_SourceListElements", "400", nullptr, kCheckable},
  {"PMSF_SDE0500", "PMSF_SourceListElements", "500", nullptr, kCheckable},
  {"PMSF_SDE0600", "PMSF_SourceListElements", "600", nullptr, kCheckable},
  {"PMSF_SDE0700", "PMSF_SourceListElements", "700", nullptr, kCheckable},
  {"PMSF_SDE0800", "PMSF_SourceListElements", "800", nullptr, kCheckable},
  {"PMSF_SDE0900", "PMSF_SourceListElements", "900", nullptr, kCheckable},
  {"PMSF_SDE1000", "PMSF_SourceListElements", "1000", nullptr, kCheckable},
  {"PMSF_SDE1500", "PMSF_SourceListElements", "1500", nullptr, kCheckable},
  {"PMSF_SDE2000", "PMSF_SourceListElements", "2000", nullptr, kCheckable},
  {"PMSF_SDE3000", "PMSF_SourceListElements", "3000", nullptr, kCheckable},
  {"PMSF_SDE5000", "PMSF_SourceListElements", "5000", nullptr, kCheckable},
  {"PMSF_SDE9999", "PMSF_SourceListElements", "9999", nullptr, kCheckable},

  // The control panel's functions menu.
  {"PMFunc_Player", "PMFunctions", "Player", "Player"},
  {"PMFunc_AutoPlay", "PMFunc_Player", "AutoPlay nach Load", "AutoPlay after Load", kCheckable},
  {"PMFunc_AutoInc", "PMFunc_Player", "Nach Load nächste Position anwählen", "After LOAD goto next position", kCheckable},
  {"PMFunc_LoadAfterPlayEnds", "PMFunc_Player", "Nach Play-Ende gewählte Position laden", "Load selected song after play ends", kCheckable},
  {"PMFunc_QuickStart", "PMFunc_Player", "Quick-Start (schneller Vorlauf)", "Quick start", kCheckable},
  {"PMFunc_SongChain", "PMFunc_Player", "Songketten Modus *", "Song chain", kCheckable},
  {"PMFunc_Sep3", "PMFunc_Player", "-", nullptr},
  {"PMFunc_MuteVoices", "PMFunc_Player", "Stimmen stummschalten", "Mute voices", kCheckable},
  {"PMFunc_MuteChoir", "PMFunc_Player", "Chor stummschalten", "Mute choir", kCheckable},
  {"PMFunc_View", "PMFunctions", "Ansicht", "View"},
  {"PMFunc_ShowMenu", "PMFunc_View", "Menü ausblenden", "Hide menu", kHidden},
  {"PMFunc_ShowSongList", "PMFunc_View", "Songliste automatisch ausblenden", "Auto-hide song list"},
  {"PMFunc_ShowControls", "PMFunc_View", "Bedienfeld automatisch ausblenden", "Auto-hide controls"},
  {"PMFunc_Options", "PMFunctions", "Einstellungen", "Options"},
  {"PMFunc_SLDoubleClickDisable", "PMFunc_Options", "Doppelklick in Songliste sperren", "Disable double click in song list", kCheckable},
  {"PMFunc_Sep2", "PMFunc_Options", "-", nullptr},
  {"PMFunc_LyricsOnlyFromFile", "PMFunc_Options", "Eingebettete Lyrics ignorieren", "Ignore embedded lyrics", kHidden | kCheckable},
  {"PMFunc_IgnoreRoutingFromSonglist", "PMFunc_Options", "MIDI-Routing von Songliste ignorieren *", "Ignore MIDI routing from song list", kCheckable},
  {"PMFunc_Extras", "PMFunctions", "Extras", "Extras"},
  {"PMFunc_VirtualKeyboard", "PMFunc_Extras", "Virtuelle Tastatur", "Virtual keyboard", kHidden},
  {"PMFunc_Lock", "PMFunc_Extras", "Tarvo Player sperren", "Lock Tarvo Player"},
  // In English the restored window's name; start-up names it again from a stored place.
  {"PMFunc_Maximize", "PMFunc_Extras", "Tarvo Player Vollbild ein/aus", "Maximize Tarvo Player"},
  {"PMFunc_Minimize", "PMFunc_Extras", "Tarvo Player ausblenden", "Hide Tarvo Player"},
  {"PMFunc_Exit", "PMFunc_Extras", "Tarvo Player beenden", "Quit Tarvo Player"},
  {"PMFunc_ShutDown", "PMFunc_Extras", "Computer ausschalten", "Turn off computer", kHidden},
  {"PMFunc_SongLists", "PMFunctions", "Songlisten", "Song lists"},
  {"PMFunc_LoadSongList1", "PMFunc_SongLists", "Songliste 1", nullptr},
  {"PMFunc_LoadSongList2", "PMFunc_SongLists", "Songliste 2", nullptr},
  {"PMFunc_LoadSongList3", "PMFunc_SongLists", "Songliste 3", nullptr},
  {"PMFunc_Sep4", "PMFunc_SongLists", "-", nullptr},
  {"PMFunc_Close", "PMFunc_SongLists", "Schliessen", "Close"},

  // The control panel's sort menu.
  {"PMSort_Numeric", "PMSort", "nach Nummern", "By number", kCheckable},
  {"PMSort_Alphabet", "PMSort", "nach Alphabet", "By alphabet", kCheckable},
  {"PMSort_Interpret", "PMSort", "nach Interpret", "By artist", kCheckable},
  {"PMSort_Genre", "PMSort", "nach Genre", "By rhythm", kCheckable},
  {"PMSort_Date", "PMSort", "nach Datum", "By date", kCheckable},
  {"PMSort_Sep1", "PMSort", "-", nullptr},
  {"PMSort_Close", "PMSort", "Schliessen", "Close"},
};
// clang-format on

}  // namespace

// Runs one pass over the table, creating submenus on the way. It is meant to run once per window:
// a second call would build another set of popups, add the bar entries again and redirect
// menuItems_ to the new items.
void TMainForm::CreateMenus() {
  // The five popups are made by hand because no row describes them; rows only name them as
  // parents. They are therefore absent from menuItems_, and MenuItem returns null for their names.
  // The window is their Qt parent and deletes them with itself.
  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
  PM_DestFunc = new QMenu(this);
  PM_DestFunc->setObjectName(QStringLiteral("PM_DestFunc"));
  PM_SourceFunc = new QMenu(this);
  PM_SourceFunc->setObjectName(QStringLiteral("PM_SourceFunc"));
  PMFunctions = new QMenu(this);
  PMFunctions->setObjectName(QStringLiteral("PMFunctions"));
  PMSort = new QMenu(this);
  PMSort->setObjectName(QStringLiteral("PMSort"));

  // Maps a parent name to the menu that takes its rows. It starts with the popups and grows as
  // submenus are made. It is only needed while building: afterwards a submenu is reached through
  // its item's menu(), as RegroupMenus does.
  QHash<QString, QMenu*> containers = {{QStringLiteral("PopupMenu"), PopupMenu},
                                       {QStringLiteral("PM_DestFunc"), PM_DestFunc},
                                       {QStringLiteral("PM_SourceFunc"), PM_SourceFunc},
                                       {QStringLiteral("PMFunctions"), PMFunctions},
                                       {QStringLiteral("PMSort"), PMSort}};
  // Example: MMF_PrintRangeAlpha names MMF_Print as parent. MMF_Print was read earlier as a plain
  // entry of MM_File, so the container map has no menu for it; one is created and attached now.
  // The next row, MMF_PrintRangeNumber, finds that menu in the map and is simply appended.
  for (const TMenuDef& d : kMenus) {
    // Names are plain ASCII, so Latin-1 conversion is enough; the captions need fromUtf8 or their
    // umlauts would be garbled.
    const QString name = QString::fromLatin1(d.name);
    const QString parent = QString::fromLatin1(d.parent);
    auto* item = new TMenuItem(this, name, QString::fromUtf8(d.de));
    // The pointers cannot be compared, as equal literals need not share an address; qstrcmp
    // compares the characters and returns 0 on a match.
    if (qstrcmp(d.de, "-") == 0) {
      item->setSeparator(true);
      // The item was constructed with "-" as its caption. Qt lets a separator carry text, which
      // some styles draw as a section title, so the dash is cleared.
      item->setText(QString());
    }
    // Hiding an item also takes away the way to its submenu. The children of PM_ResetSettings
    // carry no flag of their own, yet they cannot be reached through the popup while their parent
    // is hidden. Showing the parent is enough to bring all of them back.
    item->setVisible(!(d.flags & kHidden));
    // This only makes the item able to hold a check mark; none is set here. The loop puts no items
    // into a QActionGroup either, so checking one sort order or one entry limit does not by itself
    // clear the others.
    item->setCheckable(d.flags & kCheckable);
    // The undo entries and the sort entries of PM_SourceFunc start out greyed: they are visible
    // but cannot be chosen until something enables them.
    item->setEnabled(!(d.flags & kDisabled));
    // Recorded before the item is placed, for separators and hidden entries as well. Later rows
    // depend on it when they look for the item that is to receive their submenu.
    menuItems_.insert(name, item);

    // Bar entries get their menu at once, without waiting for a first child. MM_Settings has no
    // child rows at all, and RegroupMenus still needs its menu as a target to fill.
    if (parent == QLatin1String("MainMenu")) {
      auto* sub = new QMenu(this);
      // The suffix keeps the menu's object name apart from the name of the item that opens it, so
      // MM_File opens MM_File_Menu.
      sub->setObjectName(name + QStringLiteral("_Menu"));
      item->setMenu(sub);
      // Registered under the item's name without the suffix, because that is what child rows give
      // as their parent.
      containers.insert(name, sub);
      menuBar()->addAction(item);
      // "MainMenu" is neither a key in the container map nor an item, so the lookup below would
      // find nothing for this row.
      continue;
    }
    // value() yields null for an unknown key and inserts nothing. Null here means that the parent
    // has no menu yet, which happens on the first child of a nested submenu.
    QMenu* into = containers.value(parent);
    if (!into) {
      // The parent is an item that gets its submenu now.
      TMenuItem* parentItem = menuItems_.value(parent);
      // Fires in debug builds when a parent name is misspelled or its row comes after the child.
      // Release builds normally compile the check out, and the null pointer would then be used a
      // few lines below, so try table changes in a debug build.
      Q_ASSERT(parentItem);
      into = new QMenu(this);
      into->setObjectName(parent + QStringLiteral("_Menu"));
      // setMenu turns the plain entry into one that opens a submenu, but it does not take
      // ownership; the window passed to the constructor as parent owns the menu.
      parentItem->setMenu(into);
      // Without this, each further child would make a new menu and replace the previous one,
      // leaving only the last child reachable.
      containers.insert(parent, into);
    }
    // Appends at the end, which is why table order becomes menu order. Hidden items are added too,
    // so showing one later puts it in its designed place.
    into->addAction(item);
  }
}

// Returns null for a name that no row has, and for every name before CreateMenus has run. Names
// are case-sensitive.
TMenuItem* TMainForm::MenuItem(const QString& name) const { return menuItems_.value(name); }

// Works in one direction only: it overwrites the German captions and offers no way back. The menus
// and the widgets named below have to exist already, since they are used unchecked.
void TMainForm::SetEnglishTexts() {
  // Walks the table rather than menuItems_, because the English text is kept only there. Rows with
  // a null text are passed over: separators, numbers such as "100", and captions like "Songliste 1
  // laden", which therefore stay German. Every row was recorded by CreateMenus, so each lookup
  // finds its item.
  for (const TMenuDef& d : kMenus)
    if (d.en) menuItems_.value(QString::fromLatin1(d.name))->setText(QString::fromUtf8(d.en));
  // These texts belong to widgets and dialogs outside the menu table, so each is set by hand. A
  // new caption of this kind needs its own line here.
  Btn_DestFunc->setText(QStringLiteral("Functions"));
  Btn_SourceFunc->setText(QStringLiteral("Functions"));
  L_SongName->setToolTip(QStringLiteral("... no song loaded yet ..."));
  // Replaces whatever the label shows with the placeholder, so a call made after a song name has
  // been displayed would wipe that name.
  L_SongName->setText(QStringLiteral("... no song loaded yet"));
  LL_Clock->setText(QStringLiteral("CLOCK"));
  LL_SongPosition->setText(QStringLiteral("BEAT"));
  OpenDialogTitle = QStringLiteral(" Load song list ...");
  SaveDialogTitle = QStringLiteral(" Save song list ...");
  TS_PageDown->setText(QStringLiteral("Page v"));
  TS_PageUp->setText(QStringLiteral("Page ^"));
  // The line break splits the caption over two lines.
  TS_HideControls->setText(QStringLiteral("Full\nscreen"));
}

// Dissolves the MM_System menu by spreading its entries over Help, File and Settings.
// MMS_Settings, MMS_Sep2, MMS_Hide and MMS_HideOthers are not moved; they stay behind in the
// hidden menu.
void TMainForm::RegroupMenus() {
  // All four menus are fetched through their bar items. They exist even where the table lists no
  // children, because CreateMenus gives every bar entry a menu straight away.
  QMenu* system = MenuItem(QStringLiteral("MM_System"))->menu();
  QMenu* help = MenuItem(QStringLiteral("MM_Help"))->menu();
  QMenu* file = MenuItem(QStringLiteral("MM_File"))->menu();
  QMenu* settings = MenuItem(QStringLiteral("MM_Settings"))->menu();
  // Hides only the bar entry. Visibility belongs to each item separately, so the entries moved out
  // below still show in their new menus.
  MenuItem(QStringLiteral("MM_System"))->setVisible(false);
  // Moves the item itself rather than a copy, so its caption, state and entry in menuItems_ carry
  // over. removeAction only detaches the item and does not delete it, which makes adding it
  // elsewhere possible. Without the removal it would be listed in both menus, as Qt allows one
  // action in several places.
  const auto move = [&](const char* name, QMenu* to) {
    TMenuItem* item = MenuItem(QString::fromLatin1(name));
    system->removeAction(item);
    to->addAction(item);
  };
  // Entries are appended, so each separator has to move before the entry it sets off. Help then
  // ends with MMH_Updates, separator, MMS_About, and File ends with MMF_ResetPlayed, separator,
  // MMS_Quit.
  move("MMS_Sep1", help);
  move("MMS_About", help);
  move("MMS_Sep3", file);
  move("MMS_Quit", file);
  // The order of this list becomes the order of the Settings menu, which was empty until now: show
  // settings, a separator, export and import, a separator, then the driver reload.
  for (const char* n : {"MMS_ShowSettings", "MMS_Sep4", "MMS_ExportSettings", "MMS_ImportSettings",
                        "MMS_Sep5", "MMS_ReloadAudioMidiDrivers"})
    move(n, settings);
}
