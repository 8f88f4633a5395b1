// The patch-file import's reading and filling (see TVP_PatchImport.h).
#include "editor/TVP_PatchImport.h"

#include <QFile>
#include <QRegularExpression>
#include <array>

#include "editor/TVP_EntryStrings.h"
#include "platform/ui/Messages.h"

namespace tvp {

namespace {

// Reads patch text into extra-list entries. SplitPatches cuts the file into patches, ParsePatch
// takes each apart, and RunPatchImport writes the songs among them to the entries at their
// positions, with files, questions and tags reached through the callbacks of TPatchImportEnv.
// Structure is searched in a copy masked by MaskQuotes, which is as long as its text, so an index
// found in one cuts the other. PatchHighestPosition splits and parses the same text beforehand to
// tell how far the positions reach. The menu command at the end prepares the dialog and shows it.
const QChar kCR(u'\r');

// A position past the largest extra list an import fills (9999).
constexpr long long kPatchPositionBeyondLists = 10000;

// A copy of text with the inside of every double-quoted run blanked out, so
// that keys, brackets and commas inside names are never taken for structure.
// A quote that is not closed on its line ends at the line break.
QString MaskQuotes(const QString& text) {
  // Characters are replaced one for one, so every index stays valid in the original: NA="A,B"
  // becomes NA="___".
  QString m = text;
  bool inQuote = false;
  for (qsizetype i = 0; i < m.size(); ++i) {
    const QChar c = m[i];
    if (c == u'\r' || c == u'\n') {
      inQuote = false;
    } else if (c == u'"') {
      inQuote = !inQuote;
    } else if (inQuote) {
      m[i] = u'_';
    }
  }
  return m;
}

bool IsKeyChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Index of key in the masked text from `from` on, where it does not continue
// another word (so "IP=" is not found inside "MSK_IP=").
qsizetype FindKey(const QString& masked, const QString& key, qsizetype from = 0) {
  for (qsizetype at = masked.indexOf(key, from); at >= 0; at = masked.indexOf(key, at + 1))
    if (at == 0 || !IsKeyChar(masked[at - 1])) return at;
  return -1;
}

// The value after key up to the next "," or "]" (or the end); nullopt without key.
std::optional<QString> ValueOf(const QString& text, const QString& masked, const QString& key) {
  // Both strings must have the same length, since the end is found in masked and the value is cut
  // from text. In "TR=-2,ILOOP=1" the key TR= gives "-2".
  const qsizetype at = FindKey(masked, key);
  if (at < 0) return std::nullopt;
  const qsizetype from = at + key.size();
  qsizetype end = from;
  while (end < masked.size() && masked[end] != u',' && masked[end] != u']') ++end;
  return text.mid(from, end - from).trimmed();
}

// The index of the "]" that closes the "[" at open (or the text's end).
qsizetype MatchingBracket(const QString& masked, qsizetype open) {
  // The depth rises to 1 at open itself and a nested group is stepped over: for "[a[b]c]" it runs
  // 1, 2, 1, 0 and the result is index 6.
  int depth = 0;
  for (qsizetype i = open; i < masked.size(); ++i) {
    if (masked[i] == u'[') ++depth;
    else if (masked[i] == u']' && --depth == 0) return i;
  }
  return masked.size();
}

// The content of the group "key=[...]"; nullopt when there is none.
std::optional<QString> GroupOf(const QString& text, const QString& masked, const QString& key) {
  const qsizetype at = FindKey(masked, key);
  if (at < 0) return std::nullopt;
  qsizetype open = at + key.size();
  while (open < masked.size() && masked[open].isSpace()) ++open;
  if (open >= masked.size() || masked[open] != u'[') return std::nullopt;
  const qsizetype close = MatchingBracket(masked, open);
  return text.mid(open + 1, close - open - 1);
}

// The first double-quoted text (without its quotes); nullopt when there is none.
std::optional<QString> FirstQuoted(const QString& text) {
  const qsizetype a = text.indexOf(u'"');
  if (a < 0) return std::nullopt;
  const qsizetype b = text.indexOf(u'"', a + 1);
  // With no closing quote the length -1 makes mid return the rest. An empty pair of quotes gives
  // an empty string, not nullopt.
  return text.mid(a + 1, b < 0 ? -1 : b - a - 1);
}

// A minus sign goes too, so "-5" becomes "5" and ParsePatch never sees a negative bank or program.
// A text without digits becomes empty, which toInt then reports as a failure.
QString DropLeadingNonDigits(QString v) {
  qsizetype i = 0;
  while (i < v.size() && !v[i].isDigit()) ++i;
  return v.mid(i);
}

// Output of an "OP=" port code: 0..8 give outputs 1..9, 16 gives 9, else none.
int OutputOfPort(int code) {
  if (code >= 0 && code <= 8) return code + 1;
  if (code == 16) return 9;
  return 0;
}

bool IntValue(const QString& line, const QString& key, int& value) {
  const auto v = ValueOf(line, line, key);
  bool ok = false;
  value = v ? v->toInt(&ok) : 0;
  return ok;
}

}  // namespace

std::vector<QString> SplitPatches(const QString& fileText) {
  QString text = fileText.trimmed();
  QString masked = MaskQuotes(text);
  const qsizetype header = masked.indexOf(QStringLiteral("Patches"));
  // Removing one character more than precedes the header also drops its P. The remaining "atches"
  // no longer matches "Patch", so the header is not counted as a patch.
  if (header >= 0) {
    text.remove(0, header + 1);
    masked.remove(0, header + 1);
  }
  std::vector<QString> patches;
  const QString key = QStringLiteral("Patch");
  qsizetype at = masked.indexOf(key);
  while (at >= 0) {
    const qsizetype next = masked.indexOf(key, at + key.size());
    const qsizetype from = at + key.size();
    patches.push_back(text.mid(from, next < 0 ? -1 : next - from));
    at = next;
  }
  return patches;
}

QString PatchCueString(const QString& cueGroup) {
  const QString masked = MaskQuotes(cueGroup);
  std::array<std::optional<TCuePoint>, 5> cues;
  int slot = 0;
  for (qsizetype at = FindKey(masked, QStringLiteral("P=")); at >= 0 && slot < 4;
       at = FindKey(masked, QStringLiteral("P="), at + 2)) {
    qsizetype open = at + 2;
    while (open < masked.size() && masked[open].isSpace()) ++open;
    if (open >= masked.size() || masked[open] != u'[') continue;
    const qsizetype close = MatchingBracket(masked, open);
    const QString entry = cueGroup.mid(open + 1, close - open - 1);
    const QString em = masked.mid(open + 1, close - open - 1);
    QString name, pos;
    if (const qsizetype n = FindKey(em, QStringLiteral("NA=")); n >= 0) {
      qsizetype end = em.indexOf(u',', n);
      name = entry.mid(n + 3, end < 0 ? -1 : end - n - 3).remove(u'"').trimmed();
    }
    if (const qsizetype p = FindKey(em, QStringLiteral("PO=")); p >= 0) {
      pos = entry.mid(p + 3).trimmed();
      // Only the first two parts of the position are kept, joined by a colon: "12.3.045" is cut to
      // "12.3" and becomes "12:3". A position without a dot stays as it is.
      const qsizetype dot = pos.indexOf(u'.');
      if (dot >= 0) {
        const qsizetype second = pos.indexOf(u'.', dot + 1);
        if (second >= 0) pos.truncate(second);
        pos[dot] = u':';
      }
    }
    if (!name.isEmpty() && !pos.isEmpty()) cues[slot++] = TCuePoint{name, pos};
    at = close;
  }
  return WriteLoopStr(false, cues);
}

// The outermost brackets hold the patch and the first bracket group inside them is the head with
// layer, bank and program. Patches of other layers return early with just Song and Position set,
// and a song without a BO group returns with its name at most.
std::optional<THalvrixPatch> ParsePatch(const QString& patchText) {
  const QString masked = MaskQuotes(patchText);
  const qsizetype a = masked.indexOf(u'[');
  const qsizetype b = masked.lastIndexOf(u']');
  if (a < 0 || b <= a) return std::nullopt;
  const QString body = patchText.mid(a + 1, b - a - 1);
  const QString mb = masked.mid(a + 1, b - a - 1);

  const qsizetype g1 = mb.indexOf(u'[');
  const qsizetype g2 = g1 < 0 ? -1 : mb.indexOf(u']', g1);
  if (g2 < 0) return std::nullopt;
  QString head = body.mid(g1 + 1, g2 - g1 - 1);
  head.remove(u' ');
  THalvrixPatch patch;
  const auto layer = ValueOf(head, head, QStringLiteral("LA="));
  patch.Song = layer && DropLeadingNonDigits(*layer) == QStringLiteral("9");
  bool bankOk = false, progOk = false;
  const auto bankText = ValueOf(head, head, QStringLiteral("BA="));
  const auto progText = ValueOf(head, head, QStringLiteral("PR="));
  const int bank = bankText ? DropLeadingNonDigits(*bankText).toInt(&bankOk) : 0;
  const int prog = progText ? DropLeadingNonDigits(*progText).toInt(&progOk) : 0;
  // Every position beyond the largest extra list is alike; the bound keeps a
  // huge bank number from overflowing.
  const long long position = static_cast<long long>(bank) * 128 + prog + 1;
  // Bank 2 and program 5 give 2 x 128 + 5 + 1 = 262. A missing number gives 0, which
  // RunPatchImport passes over.
  patch.Position = bankOk && progOk ? static_cast<int>(std::min(position, kPatchPositionBeyondLists)) : 0;
  if (!patch.Song) return patch;

  const qsizetype bo = mb.indexOf(QStringLiteral("BO"));
  if (mb.contains(QStringLiteral("NA"))) {
    // The search ends before BO, so a quoted file path in the settings cannot pass for the name.
    if (auto name = FirstQuoted(bo < 0 ? body : body.left(bo))) {
      patch.HasName = true;
      // Trimming comes first, so blanks that merely pad the end are not taken for the gap between
      // title and artist.
      const QString text = name->trimmed();
      const QString run(50, u' ');
      const qsizetype gap = text.indexOf(run);
      if (gap >= 0) {
        patch.SongName = text.left(gap).trimmed();
        patch.Interpret = text.mid(gap + run.size()).trimmed();
      } else {
        patch.SongName = text;
      }
    }
  }
  if (bo < 0) return patch;
  patch.HasSettings = true;
  const qsizetype open = mb.indexOf(u'[', bo);
  if (open < 0) return patch;
  // Without a "]" after open, close equals open, the length below becomes -1 and mid takes
  // everything that follows.
  const qsizetype close = std::max(mb.lastIndexOf(u']'), open);
  const QString settings = body.mid(open + 1, close - open - 1);
  const QString ms = mb.mid(open + 1, close - open - 1);

  bool loop = false;
  QString cues = PatchCueString(QString());
  if (const auto mf = GroupOf(settings, ms, QStringLiteral("MF="))) {
    const QString mm = MaskQuotes(*mf);
    if (FindKey(mm, QStringLiteral("FN=")) >= 0) {
      patch.FilePath = FirstQuoted(*mf).value_or(QString()).trimmed();
      patch.HasFile = !patch.FilePath.isEmpty();
    }
    if (const auto tr = ValueOf(*mf, mm, QStringLiteral("TR="))) patch.Transpose = *tr;
    loop = ValueOf(*mf, mm, QStringLiteral("ILOOP=")).value_or(QString()) == QStringLiteral("1");
    if (const auto cp = GroupOf(*mf, mm, QStringLiteral("CP=")); cp && cp->contains(QStringLiteral("P=")))
      cues = PatchCueString(*cp);
  }
  patch.LoopStr = (loop ? QStringLiteral("L") : QString()) + cues;
  if (const auto mi = GroupOf(settings, ms, QStringLiteral("MI="))) {
    const qsizetype join = mi->indexOf(QStringLiteral("JOIN"));
    if (join >= 0) patch.RoutingLines = mi->mid(join).trimmed();
  }
  return patch;
}

// Collects one output mask per track or channel and hands the rows to WriteRoutingString. Lines
// for the same track add up: OP=0 and OP=2 give outputs 1 and 3, bits 0 and 2. Format 0 reads only
// the OM=NO,OR=NO lines and indexes by channel; the other formats read the OM=YES,OR=YES lines and
// index by track. Lines that do not fit are skipped.
QString PatchRoutingString(const QString& routingLines, int midiFormat, int lastTrack) {
  std::array<TOutputMask, kRoutingTracks + 1> table{};
  for (QString line : routingLines.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
    line.remove(u' ');
    line.remove(u'\t');
    int ip = 0, op = 0, ic = 0, oc = 0;
    if (midiFormat != 0) {
      if (!line.contains(QStringLiteral("OM=YES,OR=YES")) || FindKey(line, QStringLiteral("IP=")) < 0) continue;
      if (FindKey(line, QStringLiteral("MSK_IP=")) < 0) {
        if (!IntValue(line, QStringLiteral("IP="), ip) || !IntValue(line, QStringLiteral("OP="), op) ||
            !IntValue(line, QStringLiteral("IC="), ic) || !IntValue(line, QStringLiteral("OC="), oc) || ic != oc)
          continue;
        // Track 0 is input code 64, so IP=67 gives track 3.
        const int track = ip - 64;
        const int out = OutputOfPort(op);
        if (track >= 0 && track < 64 && out > 0) table[track] |= TOutputMask(1u << (out - 1));
      } else {
        if (!IntValue(line, QStringLiteral("IP="), ip) || ip != 64 || !IntValue(line, QStringLiteral("OP="), op))
          continue;
        const qsizetype at = FindKey(line, QStringLiteral("MSK_IP="));
        const QString mask = FirstQuoted(line.mid(at)).value_or(QString());
        const int out = OutputOfPort(op);
        if (mask.size() != 32 || out == 0) continue;
        // A mask starting with "010" reaches track 1, because character k belongs to table row k -
        // 1.
        for (int k = 1; k <= 32; ++k)
          if (mask[k - 1] == u'1') table[k - 1] |= TOutputMask(1u << (out - 1));
      }
    } else {
      if (!line.contains(QStringLiteral("OM=NO,OR=NO"))) continue;
      if (!IntValue(line, QStringLiteral("IP="), ip) || ip != 64 || !IntValue(line, QStringLiteral("OP="), op) ||
          !IntValue(line, QStringLiteral("IC="), ic) || !IntValue(line, QStringLiteral("OC="), oc) || ic != oc)
        continue;
      const int out = OutputOfPort(op);
      if (ic >= 0 && ic < 16 && out > 0) table[ic] |= TOutputMask(1u << (out - 1));
    }
  }
  std::vector<TOutputMask> tracks;
  // lastTrack is capped so that the loop stays inside the table. With lastTrack 0 the list stays
  // empty.
  if (midiFormat != 0) {
    // Track t of the file is the editor's track t; track 0 has no row.
    for (int t = 1; t <= std::min(lastTrack, kRoutingTracks - 1); ++t) tracks.push_back(table[t]);
  } else {
    // The editor's channel tracks 1..16 are the channels 0..15.
    for (int c = 0; c < 16; ++c) tracks.push_back(table[c]);
  }
  return WriteRoutingString(0, tracks);
}

bool ReadMidiFileHeader(const QString& path, int& format, int& lastTrack) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = file.read(14);
  if (head.size() < 14 || !head.startsWith("MThd")) return false;
  // Numbers in the header are big-endian. The bytes are cast to unsigned before they are joined,
  // as a negative char would spoil the result: 0x00 0x11 gives 17 tracks and lastTrack 16.
  const auto u16 = [&](int at) { return (uint8_t(head[at]) << 8) | uint8_t(head[at + 1]); };
  format = u16(8);
  lastTrack = u16(10) - 1;
  return format <= 2 && lastTrack >= 0;
}

int PatchHighestPosition(const QString& fileText) {
  int highest = 0;
  for (const QString& text : SplitPatches(fileText)) {
    const auto patch = ParsePatch(text);
    if (!patch) break;
    if (patch->Song) highest = std::max(highest, patch->Position);
  }
  return highest;
}

TPatchImportResult RunPatchImport(const QString& fileText, const TPatchImportEnv& env,
                                  std::vector<TSongData>& entries) {
  TPatchImportResult result;
  const int size = static_cast<int>(entries.size()) - 1;
  bool askNotFound = true;
  int consumed = 0;
  for (const QString& text : SplitPatches(fileText)) {
    if (env.Progress) env.Progress(consumed);
    // The 5 is the length of the word "Patch", which SplitPatches leaves out of the text.
    consumed += static_cast<int>(text.size()) + 5;
    const auto patch = ParsePatch(text);
    // Nothing is ever added to entries; a song beyond their end is dropped. When two patches share
    // a position, the later one writes over the same entry.
    if (!patch || !patch->Song || patch->Position < 1 || patch->Position > size) continue;
    TSongData& e = entries[patch->Position];
    if (patch->HasName) {
      e.SongName = patch->SongName;
      if (!patch->Interpret.isEmpty()) e.Interpret = patch->Interpret;
    }
    if (!patch->HasSettings) continue;
    // Tested before HasFile, which is also true for "-"; otherwise the placeholder would be looked
    // up on disk.
    if (patch->FilePath == QStringLiteral("-")) {
      e.FileName = QStringLiteral("-");
    } else if (patch->HasFile) {
      QString path = patch->FilePath;
      const QString lower = path.toLower();
      struct Drive { const char* prefix; const QString* folder; const char* de; const char* en; };
      const Drive drives[] = {
          {"/hdd/", &env.FolderHD, "Es gibt keine Zuordnung der Festplatte der Halvrix \"hdd\".",
           "There is no assignement for Halvrix \"hdd\" drive."},
          {"/cd/", &env.FolderCD, "Es gibt keine Zuordnung des CD-Laufwerks der Halvrix.",
           "There is no assignement for Halvrix \"CD\" drive."},
          {"/smartmedia/", &env.FolderSM, "Es gibt keine Zuordnung der SmartMedia der Halvrix.",
           "There is no assignement for Halvrix \"SmartMedia\"."},
      };
      // The lowered copy only finds the drive; the path itself keeps its case. With the folder
      // D:/Midi, "/hdd/Songs/a.mid" becomes "D:/Midi/Songs/a.mid". A path without one of the
      // prefixes is used as written.
      for (const Drive& d : drives) {
        const QString prefix = QString::fromLatin1(d.prefix);
        if (!lower.startsWith(prefix)) continue;
        // Ends the whole pass with the earlier patches already written, so the caller has to
        // discard entries on this result.
        if (*d.folder == QStringLiteral("-")) {
          result.End = TPatchImportEnd::UnassignedDrive;
          result.Message = (env.German ? QString::fromUtf8(d.de) : QString::fromUtf8(d.en)) + kCR +
                           (env.German ? QStringLiteral("Bitte setzen Sie es und starten den Import neu!")
                                       : QStringLiteral("Please set one and restart!"));
          return result;
        }
        QString folder = *d.folder;
        if (!folder.endsWith(u'/') && !folder.endsWith(u'\\')) folder += u'/';
        path = folder + path.mid(prefix.size());
        break;
      }
      // Looked up even when CheckForFile is off, because the tag reading below needs it.
      const bool exists = env.FileExists && env.FileExists(path);
      if (env.CheckForFile && !exists) {
        e.SongName.clear();
        if (askNotFound && env.Ask) {
          const QString q =
              env.German ? QStringLiteral("Die Datei \"%1\" wurde nicht gefunden!").arg(path) + kCR +
                               QStringLiteral("Song wird nicht importiert.") + kCR + kCR +
                               QStringLiteral("Importvorgang wird fortgeführt.") + kCR +
                               QStringLiteral("Soll diese Fehlermeldung weiterhin angezeigt werden?")
                         : QStringLiteral("File \"%1\" not found!").arg(path) + kCR +
                               QStringLiteral("Skipped importing this song.") + kCR + kCR +
                               QStringLiteral("Continuing import from patch file.") + kCR +
                               QStringLiteral("Should these error messages be further displayed?");
          const int answer = env.Ask(q);
          // No silences the question for later files, but they are still skipped; an answer other
          // than yes or no ends the pass with the entries filled so far.
          if (answer == ui::mrNo) {
            askNotFound = false;
          } else if (answer != ui::mrYes) {
            result.End = TPatchImportEnd::Cancelled;
            return result;
          }
        }
        continue;
      }
      e.FileName = path;
      if (exists && path.endsWith(QStringLiteral(".mp3"), Qt::CaseInsensitive) && env.ReadTags) {
        QString title, artist, genre;
        // A tag replaces all three fields, even with empty texts, and so overrides the name from
        // the patch.
        if (env.ReadTags(path, title, artist, genre)) {
          e.Genre = genre;
          e.Interpret = artist;
          e.SongName = title;
        }
      }
    }
    e.Transpose = patch->Transpose;
    e.LoopStr = patch->LoopStr;
    int format = 0, lastTrack = 0;
    // Routing needs the format and track count of the real file, so without a readable MIDI file
    // the entry keeps its routing as it is.
    if (QString(e.FileName).endsWith(QStringLiteral(".mid"), Qt::CaseInsensitive) && env.OpenMidi &&
        env.OpenMidi(e.FileName, format, lastTrack) && !patch->RoutingLines.isEmpty())
      e.RoutingMIDI = PatchRoutingString(patch->RoutingLines, format, lastTrack);
  }
  return result;
}

}  // namespace tvp

// ---- The main window's menu command ----

#include "app/TVP_Main.h"
#include "editor/TVP_Edit.h"
#include "editor/TVP_LyrImportPatch.h"

void TMainForm::PMSF_ImportPatchClick() {
  // The flag is put back to its earlier value, not to false, so a caller that had set it finds it
  // still set.
  const bool blocker = HideControlsBlocker;
  HideControlsBlocker = true;
  // An open editor is closed without storing.
  if (EditForm && EditForm->isVisible()) EditForm->Btn_CancelClick();
  // The dialog is made once and kept, so later openings start from the texts left in it. The boxes
  // are therefore matched to the folder texts each time.
  if (!LyrImportPatch) LyrImportPatch = new TLyrImportPatch(this, *this);
  for (int d = 0; d < 3; ++d) {
    const bool assigned = LyrImportPatch->E_Directory[d]->text() != QStringLiteral("-");
    LyrImportPatch->CB_Drive[d]->setChecked(assigned);
    LyrImportPatch->E_Directory[d]->setEnabled(assigned);
    LyrImportPatch->E_DirectoryButton[d]->setEnabled(assigned);
  }
  LyrImportPatch->ProcessingImport = false;
  LyrImportPatch->ProgressBar->setValue(0);
  LyrImportPatch->ShowModal();
  HideControlsBlocker = blocker;
}
