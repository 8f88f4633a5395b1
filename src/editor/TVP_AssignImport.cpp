// The assign-file import's reading and filling (see TVP_AssignImport.h).
#include "editor/TVP_AssignImport.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <cstring>

#include "app/TVP_Main.h"
#include "editor/TVP_Edit.h"
#include "editor/TVP_AutoImport.h"
#include "editor/TVP_LyrImportAssign.h"

#include "editor/TVP_EntryStrings.h"

namespace tvp {

namespace {

const QChar kCR(u'\r');

bool StartsWithCI(const QString& line, const QString& key) { return line.startsWith(key, Qt::CaseInsensitive); }

// One letter decides, so any line beginning with "s" or "S" opens a new song block.
bool IsSongLine(const QString& line) { return StartsWithCI(line, QStringLiteral("s")); }

// A whole decimal number as the reader converts it (blanks around allowed).
bool ToInt(const QString& text, int& value) {
  bool ok = false;
  // Text that is no number leaves value at 0; several callers ignore the return value and rely on
  // that 0.
  value = text.trimmed().toInt(&ok);
  if (!ok) value = 0;
  return ok;
}

// Blocks of lines [first, end): each starts at a line and runs up to the next
// song line.
std::vector<std::pair<int, int>> Blocks(const QStringList& lines, int first) {
  std::vector<std::pair<int, int>> blocks;
  int start = first;
  // The line at first opens a block whatever it holds, and running to lines.size() closes the last
  // one. With five lines, songs at 1 and 3 and first = 0, the blocks are (0,1), (1,3) and (3,5).
  // When first is at or past the end, there are none.
  for (int i = first + 1; i <= lines.size(); ++i) {
    if (i == lines.size() || IsSongLine(lines[i])) {
      if (start < lines.size()) blocks.emplace_back(start, i);
      start = i;
    }
  }
  return blocks;
}

QString PositionText(const QString& songLine) {
  // The text between the leading "s" and the "=": "s12=C:\a.mid" gives "12".
  const int eq = songLine.indexOf(u'=');
  return songLine.mid(1, eq - 1).trimmed();
}

QString BankMessage(bool german) {
  if (!german) return QStringLiteral("Assign files with banks are not supported.");
  const QStringList lines = {
      QStringLiteral("Das Format der ASG mit Bänke wird nicht unterstützt!"),
      QStringLiteral("Import wurde unterbrochen."),
      QString(),
      QStringLiteral("Im Miditemp von Bank zu Numerisch wechseln:"),
      QStringLiteral("- Doppelklick auf Taste \"SEQ\""),
      QStringLiteral("- Taste 9 (Pfeil rechts)"),
      QStringLiteral("- Taste 6 (SNM)"),
      QStringLiteral("- am Datenrad drehen bis \"4-digit decimal number\" erscheint"),
      QStringLiteral("- Taste \"Enter\""),
      QString(),
      QStringLiteral("Jetzt ASG auf Diskette speichern:"),
      QStringLiteral("- Taste \"Enter\""),
      QStringLiteral("- Taste 4 (ASG)"),
      QStringLiteral("- Taste 3 (SAV)"),
      QStringLiteral("- Taste \"Drive\""),
      QStringLiteral("- Taste 1 (A:)"),
      QStringLiteral("- Taste \"Enter\""),
      QString(),
      QStringLiteral("Diese ASG als Importgrundlage benutzen."),
  };
  return lines.join(kCR);
}

// A block that holds only the player's "wva" lines (between the header and the
// first song) carries nothing to import and is passed over.
bool IsWvaBlock(const QStringList& lines, int first, int end) {
  for (int i = first; i < end; ++i)
    if (!StartsWithCI(lines[i], QStringLiteral("wva"))) return false;
  return true;
}

// Takes the property lines of block [first, end) into entry e.
void TakeProperties(const QStringList& lines, int first, int end, TSongData* e) {
  // The first line of each kind wins. The flags are set even when nothing could be stored, so a
  // later duplicate is never taken instead.
  bool haveName = false, haveRouting = false, haveCue = false, haveTrp = false;
  bool inGroup = false;
  for (int i = first + 1; i < end; ++i) {
    const QString& line = lines[i];
    // Lines inside braces are passed over whole, including whatever follows the closing brace on
    // its line. A group that opens and closes on one line skips just that line.
    if (inGroup) {
      if (line.contains(u'}')) inGroup = false;
      continue;
    }
    if (line.startsWith(u'{')) {
      inGroup = !line.contains(u'}');
      continue;
    }
    if (StartsWithCI(line, QStringLiteral("n:"))) {
      // A name is kept only for an entry that has a file; RunAssignImport sets FileName before it
      // calls this.
      if (!haveName && e && !e->FileName.isEmpty()) e->SongName = line.mid(2).trimmed();
      haveName = true;
    } else if (line.startsWith(u'#')) {
      if (!haveRouting) {
        QString routing = line;
        // Gathers the track lines in the rest of the block behind the "#" line, separated by
        // blanks. "trp:" also begins with "t" but is the transposition, so it must be kept out:
        // "#12", "t1:3", "trp:2" gives "#12 t1:3".
        for (int k = i + 1; k < end; ++k) {
          const QString& next = lines[k];
          if (StartsWithCI(next, QStringLiteral("t")) && !next.contains(QStringLiteral("trp:"), Qt::CaseInsensitive))
            routing += u' ' + next;
        }
        if (e) e->RoutingMIDI = routing;
      }
      haveRouting = true;
    } else if (StartsWithCI(line, QStringLiteral("trp:"))) {
      if (!haveTrp && e) e->Transpose = line.mid(4);
      haveTrp = true;
    } else if (StartsWithCI(line, QStringLiteral("q"))) {
      // A cue line without a readable cue gives an empty string, which clears LoopStr.
      if (!haveCue && e) e->LoopStr = AssignCueString(line);
      haveCue = true;
    }
  }
}

}  // namespace

QStringList CleanAssignLines(const QString& text) {
  QStringList raw = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
  // A UTF-8 byte order mark read as single-byte text shows up as these three characters. Left in
  // place, it would hide the "#" or "s" that the first line is recognised by.
  if (!raw.isEmpty() && raw[0].startsWith(QStringLiteral("\u00EF\u00BB\u00BF"))) raw[0].remove(0, 3);
  QStringList lines;
  for (const QString& line : raw) {
    // Trimming matters because the later tests look at the very first character of a line.
    const QString t = line.trimmed();
    if (!t.isEmpty()) lines << t;
  }
  return lines;
}

// The header is a first line beginning with "#" plus at most two "t" lines directly after it, so
// the result is 0 to 3. RunAssignImport starts its blocks behind it.
int AssignHeaderLength(const QStringList& lines) {
  if (lines.isEmpty() || !lines[0].startsWith(u'#')) return 0;
  int n = 1;
  while (n < 3 && n < lines.size() && StartsWithCI(lines[n], QStringLiteral("t"))) ++n;
  return n;
}

bool AssignHighestOutput(const QStringList& lines, int& highest, QString* error) {
  highest = 0;
  const int header = AssignHeaderLength(lines);
  if (header == 0) return true;
  const QStringList words = lines.mid(0, header).join(u' ').split(u' ', Qt::SkipEmptyParts);
  // In the first word each digit is an output of its own, so "#1234" gives 4, not 1234.
  for (QChar c : words[0])
    if (c >= u'1' && c <= u'9') highest = std::max(highest, c.digitValue());
  for (int w = 1; w < words.size(); ++w) {
    const QString& word = words[w];
    const int colon = word.indexOf(u':');
    // Only words such as "t3:5,12" name outputs; this one has track 3 and outputs 5 and 12, and
    // raises highest to 12.
    if (!StartsWithCI(word, QStringLiteral("t")) || colon < 0) continue;
    // A word with a hyphen, such as "t1-4:7", has no single track number to check, so its outputs
    // are read directly. Otherwise a track that is no number ends the reading with an error, and
    // track 0 is left out.
    if (!word.contains(u'-')) {
      const QString trackText = word.mid(1, colon - 1);
      int track = 0;
      if (!ToInt(trackText, track)) {
        if (error) *error = QStringLiteral("'%1' is not a valid integer value").arg(trackText);
        return false;
      }
      if (track <= 0) continue;
    }
    for (const QString& item : word.mid(colon + 1).split(u',')) {
      int out = 0;
      // An unreadable item becomes 0 and so cannot raise highest.
      ToInt(item, out);
      highest = std::max(highest, out);
    }
  }
  return true;
}

// Collects the cues q1 to q5 from one line, in any order and either case. "Q1:12 q3:40" fills the
// first slot with "12:1" and the third with "40:1", and the other slots stay empty. Without any
// readable cue the result is an empty string.
QString AssignCueString(const QString& line) {
  const QString lower = line.toLower();
  std::array<std::optional<TCuePoint>, 5> cues;
  bool any = false;
  for (int k = 1; k <= 5; ++k) {
    const QString key = QStringLiteral("q%1:").arg(k);
    const int at = lower.indexOf(key);
    if (at < 0) continue;
    const int from = at + key.size();
    // The number runs up to the next blank; without one, the length of -1 takes the rest of the
    // line.
    const int blank = lower.indexOf(u' ', from);
    int n = 0;
    // A cue with an unreadable number is dropped alone; the others on the line still count.
    if (!ToInt(lower.mid(from, blank < 0 ? -1 : blank - from), n)) continue;
    cues[k - 1] = TCuePoint{QStringLiteral("Q%1").arg(k), QStringLiteral("%1:1").arg(n)};
    any = true;
  }
  if (!any) return QString();
  // An "l" anywhere in the line, in either case, sets the first argument.
  return WriteLoopStr(lower.contains(u'l'), cues);
}

// Looks at the song lines only and changes no entries, so an unsupported file can be refused
// before anything is filled in. It stops at the first problem with message set; highest then
// covers just the songs before it. On success highest is the largest position, 0 if there is none.
bool AssignCheckPass(const QStringList& lines, bool german, int& highest, QString& message) {
  highest = 0;
  for (const auto& [first, end] : Blocks(lines, 0)) {
    (void)end;
    const QString& song = lines[first];
    if (!IsSongLine(song)) continue;
    if (!song.contains(u'=')) {
      message = german ? QStringLiteral("Das Format der Assign-Datei wird nicht unterstützt.")
                       : QStringLiteral("The format of this Assign file is not supported.");
      return false;
    }
    const QString pos = PositionText(song);
    if (pos == QStringLiteral("*")) {
      message = german ? QStringLiteral("* anstelle der Position wird nicht unterstützt.") + kCR +
                             QStringLiteral("Import wird abgebrochen!")
                       : QStringLiteral("* instead of position is not supported.");
      return false;
    }
    // A letter from a to h in the position, as in "a12", marks the bank format, which is no plain
    // number.
    if (pos.contains(QRegularExpression(QStringLiteral("[a-hA-H]")))) {
      message = BankMessage(german);
      return false;
    }
    int p = 0;
    ToInt(pos, p);
    highest = std::max(highest, p);
  }
  return true;
}

// Fills entries block by block. Each song goes through position, drive, folder and file check
// before its property lines are read. An unknown command or an unassigned drive ends the run at
// once, and entries filled up to then stay changed in the caller's vector, while a song with a
// missing file is merely skipped.
TAssignImportResult RunAssignImport(const QStringList& lines, const TAssignImportEnv& env,
                                    std::vector<TSongData>& entries) {
  TAssignImportResult result;
  bool askNotFound = true;
  // Positions count from 1 and entry 0 holds no song, so the last usable position is one less than
  // the vector's size.
  const int size = static_cast<int>(entries.size()) - 1;
  bool leading = true;
  for (const auto& [first, end] : Blocks(lines, AssignHeaderLength(lines))) {
    if (env.Progress) env.Progress(end);
    const QString& song = lines[first];
    if (!IsSongLine(song)) {
      // Blocks of "wva" lines are tolerated only until the first song line has been seen.
      if (leading && IsWvaBlock(lines, first, end)) continue;
      result.End = TAssignImportEnd::UnknownCommand;
      result.Message = (env.German ? QStringLiteral("Unbekannter Befehl in \"%1\"").arg(env.AssignFileName) + kCR +
                                         QStringLiteral("Import abgebrochen!")
                                   : QStringLiteral("Unknown command in \"%1\"").arg(env.AssignFileName) + kCR +
                                         QStringLiteral("Import aborted!"));
      return result;
    }
    leading = false;
    int p = 0;
    ToInt(PositionText(song), p);
    // A position outside the list gives a null entry. The song still runs through all checks and
    // is counted as imported, but nothing is stored for it.
    TSongData* e = (p >= 1 && p <= size) ? &entries[p] : nullptr;
    const int eq = song.indexOf(u'=');
    const QString ref = eq < 0 ? QString() : song.mid(eq + 1).trimmed();
    // A song line with nothing after "=" skips the file part; the entry keeps its FileName and
    // still takes the properties.
    if (!ref.isEmpty()) {
      const QChar drive = ref[0].toUpper();
      if (drive < u'B' || drive > u'I') continue;
      const QString& folder = env.Folders[drive.unicode() - u'B'];
      // "-" stands for a drive without a folder.
      if (folder == QStringLiteral("-")) {
        result.End = TAssignImportEnd::UnassignedDrive;
        result.Message = env.German ? QStringLiteral("Es gibt keine Zuornung des Miditemp-Laufwerks \"%1\"").arg(drive) +
                                          kCR + QStringLiteral("Import wurde unterbrochen!")
                                    : QStringLiteral("There is no assignement for Miditemp drive \"%1\"").arg(drive) +
                                          kCR + QStringLiteral("Import aborted!");
        return result;
      }
      // The player's path uses backslashes; files here are named with "/".
      QString path = folder;
      if (!path.isEmpty() && !path.endsWith(u'/') && !path.endsWith(u'\\')) path += u'/';
      // Three characters, the drive letter, colon and backslash, are cut off. With the folder
      // "/songs" for drive C, "C:\a\x.mid" becomes "/songs/a/x.mid".
      path += ref.mid(3).replace(u'\\', u'/');
      // If the check is on but no FileExists function was given, every file counts as missing.
      if (env.CheckForFile && !(env.FileExists && env.FileExists(path))) {
        if (askNotFound && env.Ask) {
          const QString q = env.German
                                ? QStringLiteral("Die Datei \"%1\" wurde nicht gefunden!").arg(path) + kCR +
                                      QStringLiteral("Daher wird dieser Song nicht importiert.") + kCR + kCR +
                                      QStringLiteral("Soll weiterhin eine Meldung über nicht importierte Songs gezeigt werden?")
                                : QStringLiteral("File \"%1\" not found!").arg(path) + kCR +
                                      QStringLiteral("Skipped importing this song.") + kCR + kCR +
                                      QStringLiteral("Show further messages about not imported songs?");
          // A "no" silences the question for the rest of this run; songs without a file are still
          // skipped.
          askNotFound = env.Ask(q);
        }
        continue;
      }
      if (e) e->FileName = path;
    }
    TakeProperties(lines, first, end, e);
    ++result.Imported;
  }
  return result;
}

int ImportListSize(int highest) {
  // Takes the first class, in the table's order, that is at most 5000 and can hold highest. If
  // none fits, as with 6000, the size is 9999.
  for (int c : kListSizeClasses)
    if (c <= 5000 && c >= highest) return c;
  return 9999;
}

QString ImportedSongsMessage(int n, bool german) {
  if (n == 1) return german ? QStringLiteral("Ein Song wurde importiert!") : QStringLiteral("Imported one song!");
  if (n > 1)
    return german ? QStringLiteral("%1 Songs wurden importiert!").arg(n) : QStringLiteral("Imported%1 Songs!").arg(n);
  return german ? QStringLiteral("Keine Songs wurden importiert!") : QStringLiteral("No Songs imported!");
}

}  // namespace tvp

// ---- The main window's part of the imports ----

void TMainForm::ImportGrowSourceList(int highest) {
  // The list only grows here; a size that already suffices leaves the setting, registry and menu
  // untouched.
  if (highest <= SourceDataElements) return;
  SourceDataElements = tvp::ImportListSize(highest);
  WriteIntToUserRegistry(QStringLiteral("SourceDataElements"), SourceDataElements);
  if (AutoImportForm) {
    // The field is looked up by name as a spin box and as a line edit, and only the kind that
    // exists is adjusted.
    if (auto* spin = AutoImportForm->findChild<QSpinBox*>(QStringLiteral("E_StartNo"))) spin->setMaximum(SourceDataElements + 1);
    if (auto* edit = AutoImportForm->findChild<QLineEdit*>(QStringLiteral("E_StartNo"))) edit->setMaxLength(4);
  }
  for (int size : kListSizeClasses) {
    if (size > 9999) break;
    // The menu names carry the size with at least four digits, so 500 is looked up as
    // "PMSF_SDE0500". Sizes without a menu item are passed over.
    if (TMenuItem* item = MenuItem(QStringLiteral("PMSF_SDE%1").arg(size, 4, 10, QLatin1Char('0'))))
      item->setChecked(size == SourceDataElements);
  }
}

bool TMainForm::ImportReplaceSourceData(int highest,
                                        const std::function<bool(std::vector<TSongData>& entries)>& pass) {
  // Must choose the same size as ImportGrowSourceList(), since the new vector replaces SourceData
  // right after that call.
  const int size = highest > SourceDataElements ? tvp::ImportListSize(highest) : SourceDataElements;
  std::vector<TSongData> entries(static_cast<size_t>(size) + 1);
  // The pass fills a fresh vector, so when it returns false the old songs and the list size remain
  // as they were.
  if (!pass(entries)) return false;
  ImportGrowSourceList(highest);
  SourceData = std::move(entries);
  return true;
}

namespace {
QString ImportNumberText(int n) { return QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0')); }
}  // namespace

void TMainForm::ImportShowSourceRows(bool withArtist) {
  tvp::ui::TGridModel* m = SourceSongList->Model();
  m->BeginUpdate();
  SourceSongList->SetRowCount(SourceDataElements + 1);
  int first = 0;
  // The second bound protects the read when SourceData holds fewer entries than SourceDataElements
  // promises.
  for (int r = 1; r <= SourceDataElements && r < static_cast<int>(SourceData.size()); ++r) {
    const TSongData& e = SourceData[r];
    QString name = e.SongName;
    // An entry without a song name shows its file name instead, but only while that file exists;
    // otherwise the cell stays empty.
    if (name.isEmpty() && !e.FileName.isEmpty() && QFileInfo(e.FileName).exists())
      name = QFileInfo(e.FileName).fileName();
    m->SetCell(0, r, ImportNumberText(r));
    m->SetCell(1, r, name);
    // SwapGenre exchanges columns 2 and 3. Without withArtist both are written empty, which clears
    // old text.
    m->SetCell(SwapGenre ? 3 : 2, r, withArtist ? QString(e.Interpret) : QString());
    m->SetCell(SwapGenre ? 2 : 3, r, withArtist ? QString(e.Genre) : QString());
    for (int c = 0; c < 4; ++c) m->SetBackground(c, r, SLBackgroundColor);
    if (first == 0 && !name.isEmpty()) first = r;
  }
  m->EndUpdate();
  if (first > 0) {
    // The order counts, as the second call leaves the first named row selected. Of 500 elements, a
    // first row of 3 selects 53 and then 3; a first row of 480 would pass the end, so the last row
    // is used.
    SourceSongList->SelectRow(first + 50 < SourceDataElements ? first + 50 : SourceSongList->RowCount() - 1);
    SourceSongList->SelectRow(first);
  }
}

// Menu marks and sort flags are set together so that they agree: alphabet on, the other three off.
void TMainForm::ImportSetAlphabetView() {
  const char* items[] = {"PMSF_SortByNumber", "PMSF_SortByAlphabet", "PMSF_SortByInterpret", "PMSF_SortByGenre"};
  for (const char* name : items) {
    if (TMenuItem* item = MenuItem(QString::fromLatin1(name))) {
      item->setCheckable(true);
      item->setChecked(std::strcmp(name, "PMSF_SortByAlphabet") == 0);
      item->setEnabled(true);
    }
  }
  if (TMenuItem* item = MenuItem(QStringLiteral("PMSF_SourceListElements"))) item->setEnabled(true);
  SourceSortByNumber = false;
  SourceSortByAlphabet = true;
  SourceSortByInterpret = false;
  SourceSortByGenre = false;
}

void TMainForm::PMSF_ImportAssignClick() {
  // The former value is put back at the end rather than false, so a caller that had already set
  // the blocker keeps it.
  const bool blocker = HideControlsBlocker;
  HideControlsBlocker = true;
  // An open editor is closed without storing.
  if (EditForm && EditForm->isVisible()) EditForm->Btn_CancelClick();
  // The dialog is created on first use and kept, so later calls find the directories it already
  // holds.
  if (!LyrImportAssign) LyrImportAssign = new TLyrImportAssign(this, *this);
  for (int d = 0; d < 8; ++d) {
    // Check box, path field and button follow the directory text on each opening; "-" is the same
    // mark that RunAssignImport() takes for an unassigned drive.
    const bool assigned = LyrImportAssign->E_Directory[d]->text() != QStringLiteral("-");
    LyrImportAssign->CB_Drive[d]->setChecked(assigned);
    LyrImportAssign->E_Directory[d]->setEnabled(assigned);
    LyrImportAssign->E_DirectoryButton[d]->setEnabled(assigned);
  }
  LyrImportAssign->ShowModal();
  HideControlsBlocker = blocker;
}
