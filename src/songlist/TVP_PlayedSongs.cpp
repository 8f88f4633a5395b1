// The played-song list: recording started entries, the played marks of the
// song list, the GEMA report and the played list (a song-list file in play
// order), loading a played list back, and the File menu's three commands.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include "app/TVP_Main.h"
#include "app/TVP_SmartCursor.h"
#include "platform/text/TextFile.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Messages.h"
#include "songlist/TVP_SongListFile.h"

namespace {

// Recorded songs stand in PlayedSongs in play order, from slot 1 up to PlayedSongsIndex.
// AddPlayedSong fills the slot that the index names, and the index has to be moved on by the
// caller. The save command and the save at exit both write a text report and a song list from
// these slots, and share the flags that tell which of the two is written. Loading and resetting
// replace the recordings and then bring the Played flags and the cell colours of the song list
// into line.
constexpr int kPlayedSongsStartElements = 50;
// Entry numbers above the largest list size are no played songs; such a line
// must not make the played list that long.
constexpr int kHighestPlayedNumber = 99999;

// Digits of the play-order numbers in both files.
int PlayedNumberWidth(int count) { return count <= 9 ? 1 : count >= 100 ? 3 : 2; }

// A link whose target is gone does not "exist" for QFileInfo, so links are tested separately and
// their names count as taken.
bool PathTaken(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

// The name itself when no file has it, else the first free variant: the name
// without its last four characters, "_1", "_2", ... and its extension. The
// numbering goes on past "_9" so that no earlier report is overwritten.
QString FreeFileName(const QString& name) {
  if (!PathTaken(name)) return name;
  const QString file = tvp::songlist::FileNamePart(name);
  // The dot is looked for in the file part alone, so that one in a folder name is not taken for
  // the start of an extension.
  const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
  const QString extension = dot < 0 ? QString() : file.mid(dot);
  // "Songs.txt" gives the stem "Songs" and then "Songs_1.txt", "Songs_2.txt" and so on.
  const QString stem = name.left(std::max<qsizetype>(0, name.size() - 4));
  QString candidate;
  for (int k = 1; k <= 100000; ++k) {
    candidate = stem + QLatin1Char('_') + QString::number(k) + extension;
    if (!PathTaken(candidate)) break;
  }
  return candidate;
}

// One field on its line and in its column: trimmed, line breaks and TABs blanks.
QString FileField(const QString& text) {
  QString s = tvp::songlist::FilterCRLF(text);
  s.replace(QLatin1Char('\t'), QLatin1Char(' '));
  return s;
}

// Writes the lines in the code page, or as UTF-8 with a byte-order mark when
// some text has no byte in it, so that no name is written wrong.
bool WriteLines(const QString& path, const QStringList& lines, QString* error) {
  // A file has one encoding, so a single character outside the code page in any line turns the
  // whole file into UTF-8.
  const bool fits = std::all_of(lines.begin(), lines.end(), [](const QString& l) { return tvp::text::FitsWindows1252(l); });
  QString reason;
  if (tvp::text::WriteTextLines(path, lines,
                                fits ? tvp::text::TTextEncoding::Windows1252 : tvp::text::TTextEncoding::Utf8Bom,
                                &reason))
    return true;
  if (error) *error = QStringLiteral("\"%1\"\r%2").arg(path, reason);
  return false;
}

QString FolderOf(const QString& path) { return QFileInfo(path).absolutePath(); }

// An empty folder gives the bare file name; adding the separator would turn it into a path at the
// root.
QString JoinPath(const QString& folder, const QString& file) {
  if (folder.isEmpty()) return file;
  if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))) return folder + file;
  return folder + QLatin1Char('/') + file;
}

QString WriteFailedText(bool german, const QString& error) {
  return (german ? QStringLiteral("Die Datei konnte nicht gespeichert werden: ")
                 : QStringLiteral("The file could not be saved: ")) +
         error;
}

const QString kListFilter = QStringLiteral("Song Liste ('*.lst') (*.lst)");

}  // namespace

void TMainForm::AddPlayedSong(int SongNumber) {
  // A number outside the list records nothing. The test against the size of SongData guards the
  // access below even when MaxEntries is larger.
  if (SongNumber < 0 || SongNumber > MaxEntries || SongNumber >= static_cast<int>(SongData.size())) return;
  AddPlayedSong(SongData[static_cast<size_t>(SongNumber)]);
}

void TMainForm::AddPlayedSong(const TSongData& Song) {
  // Writes to the slot at PlayedSongsIndex without advancing it: a second call with the same index
  // replaces the first song. The slot takes a copy, so the record keeps the song as it was when it
  // was started.
  if (PlayedSongsIndex < 0) return;
  // The counter and the vector's size are both checked, since either may be the smaller. Index 50
  // with 50 elements needs slot 50, so both become 51.
  if (PlayedSongsIndex >= PlayedSongsElements || PlayedSongsIndex >= static_cast<int>(PlayedSongs.size())) {
    PlayedSongsElements = PlayedSongsIndex + 1;
    PlayedSongs.resize(static_cast<size_t>(PlayedSongsElements));
  }
  PlayedSongs[static_cast<size_t>(PlayedSongsIndex)] = Song;
}

// Colours the first visible cell of every grid row that shows a marked entry.
static void ColourEntryRows(TMainForm& f, const std::vector<bool>& marked, TAlphaColor color) {
  // With the number column hidden, column 1 is the first one visible.
  const int column = f.SongListShowNumber ? 0 : 1;
  for (int row = 1; row < f.SongList->RowCount(); ++row) {
    // Sorting moves rows but not entries, so the entry is asked for row by row instead of taking
    // the row as its number.
    const int entry = f.SongListRowEntry(row);
    if (entry > 0 && entry < static_cast<int>(marked.size()) && marked[static_cast<size_t>(entry)])
      f.SongList->Model()->SetBackground(column, row, color);
  }
}

void TMainForm::MarkPlayedDoubles(const QString& FileName) {
  // An empty name would mark every free position.
  if (FileName.isEmpty()) return;
  // Names are compared without regard to case, so two spellings of one path count as the same
  // file.
  const QString wanted = FileName.toLower();
  const int last = std::min<int>(MaxEntries, static_cast<int>(SongData.size()) - 1);
  // Indexed by entry number. Collecting the hits first lets one pass over the rows colour them
  // all, with no search for the row of each hit. An empty SongData gives last = -1 and an empty
  // vector.
  std::vector<bool> marked(static_cast<size_t>(last + 1), false);
  for (int i = 0; i <= last; ++i) {
    TSongData& e = SongData[static_cast<size_t>(i)];
    // The entry being recorded is left out here; this method marks the other entries that use its
    // file.
    if (i == GemaSongNumber || e.FileName.isEmpty() || e.FileName.toLower() != wanted) continue;
    e.Played = true;
    marked[static_cast<size_t>(i)] = true;
  }
  SongList->Model()->BeginUpdate();
  ColourEntryRows(*this, marked, SLPlayedSelColor);
  SongList->Model()->EndUpdate();
}

bool TMainForm::SavePlayedSongsReport(const QString& FileName, QString* error) {
  // Nothing recorded counts as success, so the callers see no error, and no file is created.
  if (PlayedSongsIndex <= 0) return true;
  // PlayedSongsClock, when set, supplies the time in milliseconds since the epoch instead of the
  // system clock.
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(
      PlayedSongsClock ? PlayedSongsClock() : QDateTime::currentMSecsSinceEpoch());
  const QString date = QLocale::system().toString(now.date(), QLocale::ShortFormat);
  QStringList lines;
  lines << (GermanLanguage ? QStringLiteral("Liste der gespielten Songs am ") : QStringLiteral("List of played songs on ")) +
               date
        << QString();
  // Slot 0 is never written, so a vector of 50 slots gives 49 songs at the most, whatever the
  // index says.
  const int count = std::min<int>(PlayedSongsIndex, static_cast<int>(PlayedSongs.size()) - 1);
  // With 12 songs the numbers run from 01 to 12, with 3 from 1 to 3. The width is a minimum: song
  // 1000 still gets its four digits.
  const int width = PlayedNumberWidth(PlayedSongsIndex);
  for (int i = 1; i <= count; ++i) {
    const TSongData& s = PlayedSongs[static_cast<size_t>(i)];
    const QString interpret = tvp::songlist::FilterCRLF(s.Interpret);
    QString name = tvp::songlist::FilterCRLF(s.SongName);
    // A song without a title is listed by its file name, so that its line still tells what was
    // played.
    if (name.isEmpty()) name = tvp::songlist::FilterCRLF(tvp::songlist::FileNamePart(s.FileName));
    // Gives "07. Interpret", a TAB and the title, or "07. -----" without an interpret. The texts
    // are appended rather than passed to arg(), so a "%1" in a title stays as it is.
    lines << QStringLiteral("%1").arg(i, width, 10, QLatin1Char('0')) +
                 (interpret.isEmpty() ? QStringLiteral(". -----") : QStringLiteral(". ") + interpret) +
                 QLatin1Char('\t') + name;
  }
  return WriteLines(FreeFileName(FileName), lines, error);
}

bool TMainForm::SavePlayedSongsList(const QString& FileName, QString* error) {
  if (PlayedSongsIndex <= 0) return true;
  const int count = std::min<int>(PlayedSongsIndex, static_cast<int>(PlayedSongs.size()) - 1);
  if (count <= 0) return true;
  QStringList lines;
  // The format line comes first, because LoadPlayedSongs takes songs from a file of this format
  // alone.
  lines << QStringLiteral("YUVO_Format_4.0")
        << QStringLiteral("MidiRouteElements=%1").arg(VirtualMIDIEnabled ? VirtualMIDIDevices : MidiRouteElements);
  const int width = PlayedNumberWidth(PlayedSongsIndex);
  for (int i = 1; i <= count; ++i) {
    const TSongData& s = PlayedSongs[static_cast<size_t>(i)];
    // The number is the place in the play order, not the song's number in the list it came from.
    QStringList columns{QStringLiteral("%1").arg(i, width, 10, QLatin1Char('0'))};
    // This order is the column order of the file and has to match what the reader expects. An
    // empty field still gets its column; leaving it out would shift the ones after it.
    for (const TSongText* field : {&s.SongName, &s.Interpret, &s.Genre, &s.FileName, &s.Tempo, &s.Transpose,
                                   &s.Transp_IT, &s.LoopStr, &s.RoutingMIDI, &s.RoutingASIO, &s.MixLevels,
                                   &s.AudioOffset, &s.RemoteKBMS, &s.LayerData, &s.Singer, &s.CustomField,
                                   &s.DisplayMode})
      columns << FileField(*field);
    lines << columns.join(QLatin1Char('\t'));
  }
  // The report's name with its extension changed: "Songs.txt" gives "Songs.lst". The free name is
  // searched for separately, so report and list may end in different numbers.
  return WriteLines(FreeFileName(FileName.left(std::max<qsizetype>(0, FileName.size() - 4)) + QStringLiteral(".lst")),
                    lines, error);
}

// Works in two steps: the file's songs replace the recordings, then the song list is marked from
// the recordings. The second step also runs when the file gave nothing, and then marks from the
// songs already held. It adds marks and removes none.
void TMainForm::LoadPlayedSongs(const QString& FileName) {
  const auto busy = TSmartCursor::HourGlass();
  QByteArray bytes;
  // A missing or unreadable file leaves bytes empty and goes through the reader like an empty
  // file.
  if (!FileName.isEmpty() && QFileInfo(FileName).isFile()) {
    QFile file(FileName);
    if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
  }
  tvp::songlist::TSongListReader reader;
  reader.SetBytes(bytes);
  const tvp::songlist::TSongListHeader header = reader.ReadHeader();
  if (header.Tag == tvp::songlist::TFormatTag::OtherVersion)
    tvp::ui::ShowMessage(GermanLanguage ? QStringLiteral("Format der Songliste \"%1\" ist unbekannt!").arg(FileName)
                                        : QStringLiteral("Format of song list \"%1\" is unknown!").arg(FileName));

  // Only a file of this format gives played songs; any other file leaves the
  // played list as it is.
  if (header.Tag == tvp::songlist::TFormatTag::Version40) {
    // A first pass finds the highest number, because PlayedSongs needs its full length before the
    // entries are read. Lines numbered 1, 2 and 7 give 7, so there are eight slots, 0 to 7.
    int highest = 0;
    for (const QString& line : tvp::text::SplitLines(tvp::text::DecodeTextBytes(bytes))) {
      bool ok = false;
      // Takes the text before the first TAB. Header lines have no number there and are passed
      // over.
      const int n = line.section(QLatin1Char('\t'), 0, 0).trimmed().toInt(&ok);
      if (ok && n <= kHighestPlayedNumber) highest = std::max(highest, n);
    }
    // A file without numbered lines leaves the earlier recordings in place.
    if (highest > 0) {
      PlayedSongsElements = highest + 1;
      PlayedSongs.resize(static_cast<size_t>(PlayedSongsElements));
      reader.ReadEntries(PlayedSongs, PlayedSongsElements);
      PlayedSongsIndex = highest;
      // The flags spoke of the recordings just replaced, so neither file counts as written for the
      // new ones.
      PlayedReportWritten = PlayedListWritten = false;
    }
    if (reader.LastLineMayBeCut())
      tvp::ui::ShowMessage(tvp::songlist::CutLineText(
          GermanLanguage, FileName, reader,
          PlayedNumberWidth(std::max(highest, reader.CutEntryNumber().value_or(0)))));
  }

  // The played marks: the first entry with each played file, or every one.
  const int last = std::min<int>(MaxEntries, static_cast<int>(SongData.size()) - 1);
  std::vector<bool> marked(static_cast<size_t>(std::max(last + 1, 0)), false);
  // Entry numbers by file name, in ascending order, so each played song is looked up directly
  // instead of searching the whole list.
  QHash<QString, std::vector<int>> entriesOfFile;
  for (int r = 0; r <= last; ++r) {
    const TSongText& file = SongData[static_cast<size_t>(r)].FileName;
    // Names of up to three characters are not taken as files. This keeps free positions out, and a
    // played slot without a song finds nothing below.
    if (file.size() > 3) entriesOfFile[file].push_back(r);
  }
  const int played = std::min<int>(PlayedSongsElements, static_cast<int>(PlayedSongs.size())) - 1;
  for (int i = 1; i <= played; ++i) {
    const auto it = entriesOfFile.constFind(PlayedSongs[static_cast<size_t>(i)].FileName);
    if (it == entriesOfFile.constEnd()) continue;
    for (const int r : *it) {
      SongData[static_cast<size_t>(r)].Played = true;
      marked[static_cast<size_t>(r)] = true;
      // Without GemaDoubles the lowest entry number with this file is the one marked.
      if (!GemaDoubles) break;
    }
  }
  SongList->Model()->BeginUpdate();
  ColourEntryRows(*this, marked, SLPlayedSelColor);
  SongList->Model()->EndUpdate();
}

QString TMainForm::ProposedGemaFileName() const {
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(
      PlayedSongsClock ? PlayedSongsClock() : QDateTime::currentMSecsSinceEpoch());
  QString stamp = now.toString(QStringLiteral("yyyy-MM-dd_HH-mm"));
  // Leaves nothing but digits, "-" and "_", so the stamp brings no colon or slash into the file
  // name.
  for (QChar& c : stamp)
    if (!(c >= u'0' && c <= u'9') && c != u'-' && c != u'_') c = QLatin1Char('-');
  return JoinPath(GemaDirectory,
                  (GermanLanguage ? QStringLiteral("GEMA_") : QStringLiteral("PlayedSongs_")) + stamp +
                      QStringLiteral(".txt"));
}

// True lets the program quit: there was nothing to save, both files are written, or the user chose
// to quit anyway.
bool TMainForm::SavePlayedSongsOnExit() {
  if (!GemaList || !GemaAutoSave || PlayedSongsSaved || PlayedSongsIndex <= 0) return true;
  // The folder of the loaded song list stands in for one not set, and stays in GemaDirectory from
  // then on.
  if (GemaDirectory.isEmpty() && !LoadedSongListFileName.isEmpty()) GemaDirectory = FolderOf(LoadedSongListFileName);
  QString failure;
  if (GemaDirectory.isEmpty()) {
    failure = GermanLanguage ? QStringLiteral("Es ist kein Ordner für die gespielten Songs eingestellt.")
                             : QStringLiteral("No folder is set for the played songs.");
  } else if (!QFileInfo(GemaDirectory).isDir()) {
    failure = GermanLanguage ? QStringLiteral("Der Ordner \"%1\" existiert nicht.").arg(GemaDirectory)
                             : QStringLiteral("The folder \"%1\" does not exist.").arg(GemaDirectory);
  } else {
    // The name is kept, so a later try uses the same one instead of a new time stamp.
    if (GemaFileName.isEmpty()) GemaFileName = ProposedGemaFileName();
    // Each file is written when it can be; one that an earlier try wrote is
    // not written again under a free name.
    QString reportError, listError;
    // Each flag takes its own result. When the report succeeds and the list fails, calling off the
    // exit and trying again writes just the list.
    if (!PlayedReportWritten) PlayedReportWritten = SavePlayedSongsReport(GemaFileName, &reportError);
    if (!PlayedListWritten) PlayedListWritten = SavePlayedSongsList(GemaFileName, &listError);
    if (PlayedReportWritten && PlayedListWritten) {
      PlayedSongsSaved = true;
      return true;
    }
    // A file that was written, now or earlier, leaves its error text empty and adds no line to the
    // message.
    QStringList errors;
    for (const QString& error : {reportError, listError})
      if (!error.isEmpty()) errors << WriteFailedText(GermanLanguage, error);
    failure = errors.join(QLatin1Char('\r'));
  }
  QString what;
  // At most one flag can be set here, as both together have returned above. The message names the
  // file that exists, even if an earlier try wrote it.
  if (PlayedReportWritten)
    what = GermanLanguage
               ? QStringLiteral("Der Bericht der gespielten Songs wurde gespeichert, die Liste der gespielten Songs nicht.")
               : QStringLiteral("The report of the played songs was saved, the list of the played songs was not.");
  else if (PlayedListWritten)
    what = GermanLanguage
               ? QStringLiteral("Die Liste der gespielten Songs wurde gespeichert, der Bericht der gespielten Songs nicht.")
               : QStringLiteral("The list of the played songs was saved, the report of the played songs was not.");
  else
    what = GermanLanguage ? QStringLiteral("Die gespielten Songs wurden nicht gespeichert.")
                          : QStringLiteral("The played songs were not saved.");
  // The report is a document the performer must file: the exit may be called
  // off, to save it with the save command.
  return tvp::ui::AskYesNo(what + QLatin1Char('\r') + failure +
                               (GermanLanguage ? QStringLiteral("\r\rTrotzdem beenden?") : QStringLiteral("\r\rQuit anyway?")),
                           false);
}

// The blocker stays on while dialogs are open. Both branches meet at the end, where it is switched
// off and the song list gets the focus back.
void TMainForm::MMF_SavePlayedClick() {
  HideControlsBlocker = true;
  if (PlayedSongsIndex <= 0) {
    tvp::ui::ShowMessage(GermanLanguage ? QStringLiteral("Es gibt noch keine gespielten Songs!")
                                        : QStringLiteral("There are no played songs yet!"));
  } else {
    if (GemaDirectory.isEmpty() && !LoadedSongListFileName.isEmpty())
      GemaDirectory = FolderOf(LoadedSongListFileName);
    tvp::ui::TFileDialogRequest request;
    request.Save = true;
    request.Title = QStringLiteral(" GEMA-Liste speichern...");
    // The proposal carries the current time, even if an earlier save already chose a name.
    request.FileName = ProposedGemaFileName();
    request.Filter = QStringLiteral("Text (*.txt)");
    request.DefaultExt = QStringLiteral("txt");
    const QString file = tvp::ui::ExecuteFileDialog(request, this);
    if (!file.isEmpty()) {
      // The chosen name also serves the save at exit, which then does not make up its own.
      GemaFileName = file;
      if (GemaDirectory.isEmpty()) GemaDirectory = FolderOf(file);
      // Both files anew under the chosen name; what of them was written
      // counts for the save at exit.
      QString error;
      PlayedReportWritten = SavePlayedSongsReport(GemaFileName, &error);
      // The list is tried after a successful report only, so error keeps the text of the first
      // failure. PlayedListWritten therefore stands for both files in the test below.
      PlayedListWritten = PlayedReportWritten && SavePlayedSongsList(GemaFileName, &error);
      if (PlayedListWritten)
        PlayedSongsSaved = true;
      else
        tvp::ui::ShowMessage(WriteFailedText(GermanLanguage, error));
    }
  }
  HideControlsBlocker = false;
  SongList->setFocus();
}

void TMainForm::MMF_LoadPlayedClick() {
  HideControlsBlocker = true;
  // A loaded list replaces the recordings, which the performer may still need
  // to save.
  if (PlayedSongsIndex > 0 && !PlayedSongsSaved &&
      !tvp::ui::AskYesNo(GermanLanguage ? QStringLiteral("Die gespielten Songs wurden aufgezeichnet und nicht gespeichert.\r"
                                                         "Wollen Sie trotzdem gespielte Songs laden?")
                                        : QStringLiteral("The played songs have been recorded but not saved.\r"
                                                         "Do you still want to load played songs?"),
                         false)) {
    // This way out skips the end of the method, so it has to release the blocker and return the
    // focus itself.
    HideControlsBlocker = false;
    SongList->setFocus();
    return;
  }
  tvp::ui::TFileDialogRequest request;
  request.Title = OpenDialogTitle;
  request.FileName = GemaFileName;
  request.Filter = kListFilter;
  request.DefaultExt = QStringLiteral("lst");
  const QString file = tvp::ui::ExecuteFileDialog(request, this);
  if (!file.isEmpty()) LoadPlayedSongs(file);
  HideControlsBlocker = false;
  SongList->setFocus();
}

void TMainForm::MMF_ResetPlayedClick() {
  HideControlsBlocker = true;
  if (tvp::ui::AskYesNo(GermanLanguage ? QStringLiteral("Sind sie sicher, dass Sie die gespielten Songs zurücksetzen möchten?")
                                       : QStringLiteral("Do you realy want to reset the played song list?"),
                        true)) {
    // With the index at 0 the save command reports that there are no songs, and the save at exit
    // has nothing to do.
    PlayedSongsIndex = 0;
    PlayedReportWritten = PlayedListWritten = false;
    PlayedSongsElements = kPlayedSongsStartElements;
    // assign() replaces the old slots as well, so no earlier song stays behind an index that
    // starts again.
    PlayedSongs.assign(static_cast<size_t>(PlayedSongsElements), TSongData());
    const int column = SongListShowNumber ? 0 : 1;
    const int last = std::min<int>(MaxEntries, static_cast<int>(SongData.size()) - 1);
    SongList->Model()->BeginUpdate();
    // One counter serves as entry number and as grid row. They need not belong together in a
    // sorted view, because all marks go and every row reached gets the same background.
    for (int i = 1; i <= last; ++i) {
      SongData[static_cast<size_t>(i)].Played = false;
      if (i < SongList->RowCount()) SongList->Model()->SetBackground(column, i, SLBackgroundColor);
    }
    SongList->Model()->EndUpdate();
  }
  HideControlsBlocker = false;
  SongList->setFocus();
}

void TMainForm::ConnectPlayedSongsCommands() {
  const struct {
    const char* name;
    const char* shortcut;
    void (TMainForm::*handler)();
  } items[] = {{"MMF_LoadPlayed", "Ctrl+Alt+L", &TMainForm::MMF_LoadPlayedClick},
               {"MMF_SavePlayed", "Ctrl+Alt+S", &TMainForm::MMF_SavePlayedClick},
               {"MMF_ResetPlayed", "Ctrl+Alt+R", &TMainForm::MMF_ResetPlayedClick}};
  for (const auto& item : items) {
    TMenuItem* menuItem = MenuItem(QString::fromLatin1(item.name));
    menuItem->setShortcut(QKeySequence(QString::fromLatin1(item.shortcut)));
    // The handler is copied into the lambda: items ends with this method, while the connection
    // lives on, so a reference to the item would dangle.
    QObject::connect(menuItem, &QAction::triggered, this, [this, h = item.handler] { (this->*h)(); });
  }
}
