// Opening the song-entry editor: from a list entry (TMainForm::EditSong), from
// a file (LoadFile), and reading a MIDI file into the routing grid (OpenFile).
#include <QFile>
#include <QFileInfo>

#include "app/TVP_Main.h"
#include "editor/TVP_AutoImport.h"
#include "editor/TVP_Edit.h"
#include "editor/TVP_EntryStrings.h"
#include "platform/text/TextFile.h"
#include "platform/ui/Messages.h"
#include "model/TVP_ID3v1.h"
#include "model/TVP_ID3v2.h"
#include "playback/TVP_MultiMidi.h"

using tvp::ui::mrNo;
using tvp::ui::mrYes;

namespace {
constexpr int kGridTracks = 64;  // grid rows 0..62 for tracks 1..63

// Returns the extension with its dot and in lower case, so "SONG.MID" matches ".mid". A name
// without a dot gives an empty string, which matches none of the known types.
QString Extension(const QString& fileName) {
  const qsizetype dot = fileName.lastIndexOf(u'.');
  return dot < 0 ? QString() : fileName.mid(dot).toLower();
}
QString TwoDigits(int n) { return n < 10 ? QStringLiteral("0%1").arg(n) : QString::number(n); }
// A folder of that name does not count as existing.
bool Exists(const QString& path) { return QFileInfo(path).isFile(); }
bool ShownForm(QWidget* w) { return w && w->isVisible(); }

}  // namespace

// ---- TMainForm ----

void TMainForm::PM_EditSongClick() {
  // The editor is not opened while either of these two forms is visible. Forms that were not
  // created yet count as not shown.
  if (ShownForm(AutoImportForm) || ShownForm(MultiMidiForm)) return;
  if (!EditForm) EditForm = new TEditForm(this);
  // Stays set while EditSong fills the controls and must be cleared on both ways out, the failed
  // one included.
  HideControlsBlocker = true;
  // With both flags off, EditSong may show its messages and the form itself, which it leaves out
  // under RemoteControl.
  EditForm->MetaRoutingAskFor = false;
  EditForm->RemoteControl = false;
  // An entry whose tempo or routing does not convert is reported and not opened.
  try {
    EditSong(SongList->Row());
  } catch (const std::exception& err) {
    HideControlsBlocker = false;
    tvp::ui::ShowMessage(QString::fromStdString(err.what()));
    return;
  }
  EditForm->Btn_Cancel->setFocus();
  EditForm->TabControl->setCurrentIndex(TEditForm::TI_SongData);
  HideControlsBlocker = false;
}

// Fills the editor from the list row PositionToEdit. The entry number and a MIDI entry's tempo are
// checked before the editor's fields change. The stored routing can be read only once the file is
// loaded, so a routing that does not convert throws with the fields already filled but before this
// call shows the form.
void TMainForm::EditSong(int PositionToEdit) {
  if (!EditForm) EditForm = new TEditForm(this);
  TEditForm& e = *EditForm;
  // 1. The number cell, cut to the list's number width.
  const QString text = SongList->Cells(0, PositionToEdit).left(EntryNumberWidth(MaxEntries));
  e.setWindowTitle((GermanLanguage ? QStringLiteral(" Songdaten für Position ") : QStringLiteral(" Song data for position ")) +
                   text);
  // 2. The entry number.
  bool ok = false;
  // The entry number is taken from the text of the row and not from the row index. PositionInArray
  // and PositionInGrid keep the two apart. Entry 0 is refused even though SongData has that index.
  const int entry = text.toInt(&ok);
  if (!ok || entry < 1 || static_cast<size_t>(entry) >= SongData.size()) {
    tvp::ui::ShowMessage(GermanLanguage
                             ? QStringLiteral("Ungültige Angabe der Position \"%1\"!\rProzedur abgebrochen.").arg(text)
                             : QStringLiteral("Invalid position \"%1\"!\rProcedure aborted.").arg(text));
    return;
  }
  // 3. The entry's texts.
  const TSongData& song = SongData[static_cast<size_t>(entry)];
  const QString fileName = QString(song.FileName).trimmed();
  const QString ext = Extension(song.FileName);
  const QString tempoText = song.Tempo;
  // An entry without a transpose text counts as not transposed.
  const QString transposeText = QString(song.Transpose).isEmpty() ? QStringLiteral("0") : QString(song.Transpose);
  const QString routing = song.RoutingMIDI;
  const QString transpIT = song.Transp_IT;
  // A MIDI entry's tempo must be a whole number before anything is changed.
  int midiTempo = 0;
  if (ext == QLatin1String(".mid") && !tvp::ReadMidiTempo(tempoText, midiTempo))
    throw tvp::EConvertError(QStringLiteral("\"%1\" is not a valid integer value").arg(tempoText));

  // A detection and the MIDI data of the entry opened before no longer apply.
  e.DropTempoDetection();
  // The events of the previous song go before the new entry is noted, so an entry that loads no
  // MIDI file cannot be taken for one with tracks.
  if (e.MidiFileLoaded) e.FreeMidiData();
  e.PositionInArray = entry;
  e.PositionInGrid = PositionToEdit;
  e.PositionString = text;
  HoldEditorEntry(e, entry);
  e.NumberOfSourceTracks = 0;
  e.E_SongName->setText(song.SongName);
  e.E_Interpret->setText(song.Interpret);
  e.E_Genre->setText(song.Genre);
  e.MixLevels = song.MixLevels;
  e.E_FileName->setText(fileName);
  // LookUpPageFiles writes only as many rows as its times file has lines. Without this, positions
  // of the entry edited before would remain in the other rows.
  e.ClearPagePositions();
  e.TabControl->setTabToolTip(TEditForm::TI_MidiRouting, QString());

  // The range is set before the value, because a spin box clamps a new value to the range it has
  // at that moment. When the control is hidden, the stored text is not converted at all.
  auto showTranspose = [&e](bool shown, int range, const QString& value) {
    e.E_Transpose->setVisible(shown);
    e.L_Transpose->setVisible(shown);
    if (!shown) return;
    e.E_Transpose->setRange(-range, range);
    e.E_Transpose->setValue(tvp::ReadTranspose(value));
  };
  auto showIT = [&e](bool shown) {
    e.L_IT->setVisible(shown);
    for (int k = 1; k <= 4; ++k) e.RB_IT[static_cast<size_t>(k)]->setVisible(shown);
  };

  // 4. Entries that are no MIDI song.
  if (ext != QLatin1String(".mid")) {
    showIT(false);
    e.ShowTab(TEditForm::TI_MidiRouting, false);
    if (ext == QLatin1String(".mp3") || ext == QLatin1String(".wav")) {
      showTranspose(true, 4, transposeText);
      e.E_Tempo->setVisible(true);
      e.L_Tempo->setVisible(true);
      // A Bpm of 0 or less means that the entry has no usable tempo. TempoValue then becomes 0,
      // which starts the detection further down.
      const tvp::TAudioTempo tempo = tvp::ReadAudioTempo(tempoText);
      if (tempo.Bpm <= 0) {
        e.TempoOffset = 0;
        e.TempoValue = 0;
        e.E_Tempo->setRange(0, 500);
        e.E_Tempo->setValue(0);
      } else {
        // The measured tempo and the user's offset are kept apart and only their rounded sum is
        // shown: Bpm 120 with offset 3 shows 123.
        e.TempoOffset = tempo.Offset;
        e.TempoValue = static_cast<float>(tempo.Bpm);
        e.ShowAudioTempo(tvp::RoundHalfEven(tempo.Bpm + tempo.Offset));
      }
      if (e.TempoValue == 0) e.StartTempoDetection(fileName, false);
      e.LookUpPageFiles(fileName, false);
      e.LoadedFileIsAudio = true;
    } else {
      // The remaining types have neither tempo nor pages; only a .txt entry keeps a transpose
      // field.
      e.E_Tempo->setVisible(false);
      e.L_Tempo->setVisible(false);
      e.ShowTab(TEditForm::TI_Display, false);
      e.TI_DisplayTag = 0;
      e.ClearPagePositions();
      showTranspose(ext == QLatin1String(".txt"), 9, transposeText);
    }
  } else {
    // 5. A MIDI song: its file into the routing grid.
    e.SearchForMetaRouting = false;
    // A file that cannot be parsed is treated like a missing one. The outcome is therefore read
    // from MidiFileLoaded further down and not from the return value.
    try {
      e.OpenFile(fileName);
    } catch (const std::exception&) {
      // OpenFile sets MidiFileLoaded before it fills the grid, so an exception from its later
      // steps leaves a loaded state that has to be undone here.
      if (e.MidiFileLoaded) e.FreeMidiData();
    }
    if (e.MidiFileLoaded) {
      // Needs the track count, the format and the grid rows that OpenFile has just set up.
      e.ReadEntryRouting(routing);
      e.ShowTab(TEditForm::TI_MidiRouting, true);
    } else {
      if (!e.RemoteControl)
        tvp::ui::ShowMessage(
            GermanLanguage
                ? QStringLiteral("Die Datei \"%1\" wurde nicht gefunden!\rDaher können Sie keine Änderungen in der "
                                 "Ausgangszuordnung machen.")
                      .arg(fileName)
                : QStringLiteral("File \"%1\" not found!\rTherefor no changes to routing is possible.").arg(fileName));
      e.ShowTab(TEditForm::TI_MidiRouting, false);
      // The stored routing cannot be shown as boxes without the tracks, so its text is kept as the
      // tool tip.
      e.TabControl->setTabToolTip(TEditForm::TI_MidiRouting, routing);
    }
    if (e.MidiFileLoaded) {
      const int first = e.SourceTempo.empty() ? 120 : static_cast<int>(e.SourceTempo[0].Tempo);
      e.E_Tempo->setVisible(true);
      e.L_Tempo->setVisible(true);
      // A MIDI entry stores its tempo as an offset to the file's tempo. The wide range comes first
      // so that the range left by the previous song cannot clamp the value. With a file tempo of
      // 120 and an offset of -5, the box shows 115 within 88 to 152. An offset beyond 32 is pulled
      // to the edge by the last call.
      e.E_Tempo->setRange(-10, 500);
      e.E_Tempo->setValue(first + midiTempo);
      e.E_Tempo->setRange(first - 32, first + 32);
    } else {
      // The spin box keeps the entry's offset, which the store writes back unchanged.
      e.E_Tempo->setRange(-1000, 1000);
      e.E_Tempo->setValue(midiTempo);
      e.E_Tempo->setVisible(false);
      e.L_Tempo->setVisible(false);
    }
    showTranspose(true, 9, transposeText);
    showIT(true);
    // An empty text selects button 1. A first character that is no digit gives -1, and it falls
    // back to button 1 as well, as does any digit outside 1 to 4.
    const int mode = transpIT.isEmpty() ? 1 : transpIT.at(0).digitValue();
    e.RB_IT[static_cast<size_t>(mode >= 1 && mode <= 4 ? mode : 1)]->setChecked(true);
    e.LookUpPageFiles(fileName, false);
  }

  // 6. Shown beside the main window.
  if (!e.RemoteControl) {
    e.move(geometry().center() - e.rect().center());
    e.show();
    e.TI_SongDataClick();
  }
}

// ---- TEditForm ----

void TEditForm::ReadEntryRouting(const QString& routing) {
  // Without a stored routing the boxes stay as OpenFile left them, all unchecked.
  if (routing.isEmpty()) return;
  L_MIDIRoute->setToolTip(routing);
  TMainForm& m = Main();
  // Row 0 of the routing table belongs to the head boxes and rows 1 to lastRow to the tracks.
  // Track 0 has no grid row, so 5 source tracks give 4 rows, and the limit is 63.
  const int lastRow = std::min(NumberOfSourceTracks - 1, kGridTracks - 1);
  QString bad;
  // The parsed routing is written into the main form's StdTrackRouting, which serves as the
  // working table for the loops below. On failure the offending text becomes the message of the
  // exception.
  if (!tvp::ReadRoutingString(routing, UsableOutputs(), std::max(lastRow, 0), m.StdTrackRouting, &bad))
    throw tvp::EConvertError(bad);
  // Outputs are numbered 1 to 9 in the controls but 0 to 8 in the table, hence the n - 1; the loop
  // over the tracks shifts the same way.
  for (int n = 1; n <= 9; ++n) CB_MIDI[static_cast<size_t>(n)]->setChecked(m.StdTrackRouting[0][static_cast<size_t>(n - 1)]);
  for (int t = 1; t <= lastRow; ++t) {
    int firstOutput = 0;
    for (int o = 1; o <= 9; ++o) {
      const bool on = m.StdTrackRouting[static_cast<size_t>(t)][static_cast<size_t>(o - 1)];
      SetRoutingChecked(t - 1, o, on);
      // Only the lowest checked output matters for the label.
      if (on && !firstOutput) firstOutput = o;
    }
    // FillRoutingGrid labelled the format 0 rows with the patch name for output 0. Once an output
    // is chosen, the name is looked up again for that output, so the label can change with the
    // routing.
    if (MidifileFormat == 0 && firstOutput && t - 1 < MIDIRoutingGrid->rowCount()) {
      if (QTableWidgetItem* label = MIDIRoutingGrid->item(t - 1, 0))
        label->setText(TwoDigits(t) + QStringLiteral(" - ") + PatchName(firstOutput, t));
    }
  }
}

// Returns true once the file is read and the grid filled, and false for audio or missing files. A
// file that cannot be read or parsed throws instead. On each of these ways the MIDI data loaded
// before is released first, so no old events survive a failed opening.
bool TEditForm::OpenFile(const QString& MidiFileName) {
  const QString ext = Extension(MidiFileName);
  // 1. Audio files and missing files hold no MIDI data.
  if (ext == QLatin1String(".mp3") || ext == QLatin1String(".wav")) {
    if (MidiFileLoaded) FreeMidiData();
    return false;
  }
  if (!Exists(MidiFileName)) {
    LoadedFileName.clear();
    if (MidiFileLoaded) FreeMidiData();
    return false;
  }
  // 2. Read and analyse.
  if (MidiFileLoaded) FreeMidiData();
  MidiTrack.clear();
  QFile file(MidiFileName);
  if (!file.open(QIODevice::ReadOnly))
    Fail(QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden!").arg(MidiFileName),
         QStringLiteral("File \"%1\" cannot be read!").arg(MidiFileName));
  const QByteArray bytes = file.readAll();
  SourceData.assign(bytes.begin(), bytes.end());
  // The header takes 14 bytes and the head of a single track chunk another 8, so a file below this
  // size has no room for a usable track.
  if (SourceData.size() < 24) {
    SourceData.clear();
    Fail(QStringLiteral("Fehler in der Mididatei: Datei zu kurz!"), QStringLiteral("Error in midifile: file too short!"));
  }
  try {
    ParseMidiFile();
  } catch (...) {
    // The raw bytes are needed only during parsing. Clearing alone would keep the memory reserved,
    // so shrink_to_fit asks for its release. The track count is reset too, because the header may
    // already have set it.
    SourceData.clear();
    SourceData.shrink_to_fit();
    NumberOfSourceTracks = 0;
    throw;
  }
  SourceData.clear();
  SourceData.shrink_to_fit();
  // The unset slots must be filled before the zones are built, since BuildTimeZones compares the
  // positions of both lists and a leftover -1 would sort in front of tick 0.
  CompleteTempoAndMeter();
  BuildTimeZones();
  LoadedFileName = MidiFileName;
  MidiFileLoaded = true;

  // 3., 4. The grid's rows.
  FillRoutingGrid();
  // 5. The head boxes.
  TMainForm& m = Main();
  const int outputs = UsableOutputs();
  // All head boxes start unchecked; ReadEntryRouting or ApplyMetaRouting checks them afterwards.
  // Outputs beyond the usable ones are disabled as well.
  for (int n = 1; n <= 9; ++n) {
    CB_MIDI[static_cast<size_t>(n)]->setChecked(false);
    CB_MIDI[static_cast<size_t>(n)]->setEnabled(n <= outputs);
    L_MIDI[static_cast<size_t>(n)]->setEnabled(n <= outputs);
    // Red marks the virtual outputs that follow the real routes: with 2 routes and 4 virtual
    // devices, outputs 3 and 4 are red.
    const bool red = m.VirtualMIDIEnabled && n > m.MidiRouteElements && n <= m.VirtualMIDIDevices;
    L_MIDI[static_cast<size_t>(n)]->setStyleSheet(red ? QStringLiteral("color: rgba(255,0,0,255);")
                                                      : QStringLiteral("color: black;"));
  }
  // 6. Routing texts of the file.
  if (SearchForMetaRouting) ApplyMetaRouting(MidiFileName);
  return true;
}

// Grid row r stands for track r + 1, as track 0 gets no row. Cells in columns 1 to 9 exist only
// where a track has something to route; the missing cells are how other methods recognise a row or
// output without a box.
void TEditForm::FillRoutingGrid() {
  ClearRoutingGrid();
  const int outputs = std::min(UsableOutputs(), 9);
  const bool format0 = MidifileFormat == 0;
  const int rows = format0 ? 16 : std::max(0, std::min(NumberOfSourceTracks - 1, kGridTracks - 1));
  MIDIRoutingGrid->setRowCount(rows);
  // Each row gets a label item first, so the text can be set below without a check for null. The
  // table owns the items from setItem on.
  for (int r = 0; r < rows; ++r) {
    auto* label = new QTableWidgetItem;
    label->setFlags(label->flags() & ~Qt::ItemIsEditable);
    MIDIRoutingGrid->setItem(r, 0, label);
  }
  for (int k = 1; k < NumberOfSourceTracks && k - 1 < rows && k < static_cast<int>(MidiTrack.size()); ++k) {
    const TMyTrack& t = MidiTrack[static_cast<size_t>(k)];
    QString text;
    bool withBoxes;
    if (format0) {
      text = t.TrkPatchName.isEmpty() ? TwoDigits(k) : TwoDigits(k) + QStringLiteral(" - ") + t.TrkPatchName;
      withBoxes = !t.TrkPatchName.isEmpty();
    } else {
      // The label prefers the track name, then the patch name and last the first text event.
      QString name = t.TrkTrackName;
      if (name.isEmpty()) name = t.TrkPatchName;
      if (name.isEmpty()) name = t.TrkTrackText;
      const int c = t.TrkMidiChannel;
      // TrkMidiChannel counts from 0, so 8 shows as "09" and 9 as "10". A track without channel
      // events has -1 and shows "00", which ApplyDefaultRouting later reads back and skips.
      const QString number = c <= 8 ? TwoDigits(c + 1) : c <= 15 ? QString::number(c + 1) : QStringLiteral("multi");
      text = number + (name.isEmpty() ? Msg(" - keinen Namen", " - no name") : QStringLiteral(" - ") + name);
      withBoxes = t.Active;
    }
    MIDIRoutingGrid->item(k - 1, 0)->setText(text);
    if (!withBoxes) continue;
    for (int o = 1; o <= outputs; ++o) {
      auto* box = new QTableWidgetItem;
      box->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
      box->setCheckState(Qt::Unchecked);
      MIDIRoutingGrid->setItem(k - 1, o, box);
    }
  }
}

// Applies routing texts found in the file in three steps: it checks whether a text names a
// configured route, gets the consent, and then sets the boxes. MetaRoutingInUse tells LoadFile
// afterwards whether any existing box was matched.
void TEditForm::ApplyMetaRouting(const QString& fileName) {
  TMainForm& m = Main();
  MetaRoutingInUse = false;
  // Only the real routes have an instrument name to compare with; virtual outputs are left out.
  const int routes = std::min(m.MidiRouteElements, 9);
  bool found = false;
  for (const QString& text : MetaRoutingArray)
    for (int o = 0; o < routes && !found; ++o)
      if (!text.isEmpty() && text == m.MidiRouting[static_cast<size_t>(o)].Instrument) found = true;
  if (!found) return;
  bool apply = false;
  const QString question =
      m.GermanLanguage ? QStringLiteral("Im Midifile \"%1\"\rwurde MIDI-Routing vom Trackvane gefunden!\rSoll dieses "
                                        "MIDI-Routing übernommen werden?")
                             .arg(fileName)
                       : QStringLiteral("Found MIDI Routing from Trackvane. Set the song MIDI Routing accordingly?");
  // A single opening asks each time. Under RemoteControl the question has two further answers that
  // hold for all files: they are kept in MetaRoutingResponse and switch MetaRoutingAskFor off, so
  // later files take the last branch without a dialog.
  if (!RemoteControl) {
    apply = tvp::ui::AskYesNo(question, true);
  } else if (MetaRoutingAskFor) {
    using namespace tvp::ui;
    const TModalResult r = MessageDlg(question, TMsgDlgType::mtConfirmation, mbYes | mbNo | mbNoToAll | mbYesToAll,
                                      mbYesToAll);
    const bool yesToAll = r == mrYesToAll;
    const bool noToAll = r == mrNoToAll;
    apply = r == mrYes || yesToAll;
    if (yesToAll || noToAll) {
      MetaRoutingAskFor = false;
      MetaRoutingResponse = yesToAll;
    }
  } else {
    apply = MetaRoutingResponse;
  }
  if (!apply) return;
  // Defaults are only added here. OpenFile has unchecked all head boxes before, so no earlier
  // state mixes in.
  for (int n = 1; n <= 9; ++n)
    if (m.DefaultMIDIRoute[static_cast<size_t>(n)]) CB_MIDI[static_cast<size_t>(n)]->setChecked(true);
  // Matches a channel's text (without a "_Drums" suffix) against the routes' names.
  auto applyRow = [&](int row, int channel) {
    // A track without channel events has -1 and keeps its boxes unchecked.
    if (channel < 0 || channel > 15) return;
    QString text = MetaRoutingArray[static_cast<size_t>(channel)];
    if (text.isEmpty()) return;
    const qsizetype drums = text.indexOf(QLatin1String("_Drums"));
    // "Strings_Drums" is compared as "Strings".
    if (drums >= 0) text = text.left(drums);
    for (int o = 0; o < routes; ++o) {
      const bool match = text == m.MidiRouting[static_cast<size_t>(o)].Instrument;
      // Every route of the row is written, so outputs that do not match are unchecked. A match
      // counts as in use only if the row really has a cell for that output.
      SetRoutingChecked(row, o + 1, match);
      if (match && RoutingCell(row, o + 1)) MetaRoutingInUse = true;
    }
  };
  if (MidifileFormat == 0) {
    // In format 0, row and channel are the same number. Otherwise the channel comes from the
    // track, and one that mixes channels is looked up as channel 9, the drum channel in General
    // MIDI.
    for (int r = 0; r < 16; ++r) applyRow(r, r);
  } else {
    for (int t = 1; t < NumberOfSourceTracks && t < static_cast<int>(MidiTrack.size()); ++t)
      applyRow(t - 1, MidiTrack[static_cast<size_t>(t)].TrkMidiChannel);
  }
}

// Sets each row from the default table of its channel. The channel is read back from the label, so
// "05 - Piano" gives 5; this works only as long as each label begins with its number.
void TEditForm::ApplyDefaultRouting() {
  TMainForm& m = Main();
  const bool format0 = MidifileFormat == 0;
  for (int r = 0; r < MIDIRoutingGrid->rowCount(); ++r) {
    QTableWidgetItem* label = MIDIRoutingGrid->item(r, 0);
    const QString text = label ? label->text() : QString();
    const qsizetype blank = text.indexOf(u' ');
    bool ok = false;
    int channel = (blank < 0 ? text : text.left(blank)).toInt(&ok);
    if (!ok) channel = 0;
    // Rows whose label gives no channel in range, such as "00", keep their boxes as they are.
    if (channel < 1 || channel > (format0 ? 17 : 16)) continue;
    int firstOn = 0;
    for (int o = 1; o <= 9; ++o) {
      const bool on = m.DefaultMIDIRouteArray[static_cast<size_t>(o - 1)][static_cast<size_t>(channel - 1)];
      SetRoutingChecked(r, o, on);
      // The table covers nine outputs, but only one that is usable may decide the patch name in
      // the label.
      if (on && !firstOn && o <= UsableOutputs()) firstOn = o;
    }
    if (format0 && label) {
      // "-" stands for no name. The label is then only the number, which still reads back as the
      // channel on a later call.
      const QString name = firstOn ? PatchName(firstOn, r + 1) : QStringLiteral("-");
      label->setText(name == QLatin1String("-") ? TwoDigits(channel) : TwoDigits(channel) + QStringLiteral(" - ") + name);
    }
  }
}

void TEditForm::LookUpPageFiles(const QString& fileName, bool writePageNumbers) {
  // Cuts the dot and three letters of the extension, so a name must end in a type such as .mid,
  // .mp3 or .wav: "Song.mid" gives "Song".
  const QString base = fileName.left(fileName.size() - 4);
  auto stemFor = [&base](const char* ext) {
    const QString e = QLatin1String(ext);
    // A numbered series counts only if its first two pages both exist. With "Song_1.png" alone,
    // the search goes on to the plain "Song.png".
    if (Exists(base + QStringLiteral("_1") + e) && Exists(base + QStringLiteral("_2") + e)) return base + QStringLiteral("_1");
    if (Exists(base + QStringLiteral("_01") + e) && Exists(base + QStringLiteral("_02") + e))
      return base + QStringLiteral("_01");
    return base;
  };
  auto fill = [&](const QString& timesFile) {
    QStringList lines;
    // A missing or unreadable times file leaves the grid untouched, which is why the callers clear
    // the page positions beforehand.
    if (!Exists(timesFile) || !tvp::text::ReadTextLines(timesFile, lines)) return;
    // The grid has rows for pages 2..20; further lines have no row.
    for (int i = 1; i <= 19 && i <= lines.size(); ++i) {
      // Page 1 needs no time, so the first line belongs to page 2: line i goes into row i, which
      // stands for page i + 1.
      SG_ScrollTimes->item(i, 1)->setText(lines[i - 1]);
      if (writePageNumbers) SG_ScrollTimes->item(i, 0)->setText(QString::number(i + 1));
    }
  };
  // Pictures win over text pages, and .png wins over .jpg. If neither is found, stem is the plain
  // base name again, so the text test below looks for "Song.txt".
  QString stem = stemFor(".png");
  bool pictures = Exists(stem + QStringLiteral(".png"));
  if (!pictures) {
    stem = stemFor(".jpg");
    pictures = Exists(stem + QStringLiteral(".jpg"));
  }
  if (pictures) {
    ShowTab(TI_Display, true);
    TI_DisplayTag = 2;
    // Both kinds of picture share this one times file, so .png pages also read their times from
    // the name with _jpg.
    fill(base + QStringLiteral("_jpg.txt"));
  } else if (Exists(stem + QStringLiteral(".txt"))) {
    ShowTab(TI_Display, true);
    TI_DisplayTag = 1;
    fill(base + QStringLiteral("_txt.txt"));
  } else {
    ShowTab(TI_Display, false);
    TI_DisplayTag = 0;
  }
}

// Fills the editor from a file instead of a list entry. OverwriteData lets tags or song
// information complete the name fields, but only those still empty. It returns false for a missing
// file or an unsupported type. Exceptions from OpenFile are not caught here, unlike in EditSong,
// so the caller must handle them.
bool TEditForm::LoadFile(const QString& FileNameToLoad, bool OverwriteData) {
  // 1.
  LoadedFileIsAudio = false;
  if (!Exists(FileNameToLoad)) return false;
  // The MIDI data of the file analysed before belongs to another entry.
  DropTempoDetection();
  if (MidiFileLoaded) FreeMidiData();
  const QString ext = Extension(FileNameToLoad);
  // 2. Name fields from the file's name: "song - interpret - genre".
  const QString name = QFileInfo(FileNameToLoad).fileName().chopped(4);
  const QString sep = QStringLiteral(" - ");
  // Cuts a "_multi" suffix and all behind it: "Band_multi2" becomes "Band". A match before index 2
  // is left alone, so the name does not shrink to nothing or a single letter.
  auto cutMulti = [](QString rest) {
    const qsizetype multi = rest.indexOf(QLatin1String("_multi"), 0, Qt::CaseInsensitive);
    if (multi >= 2) rest = rest.left(multi);
    return rest;
  };
  const qsizetype first = name.indexOf(sep);
  // A file name without the separator leaves all three name fields as they were.
  if (first >= 0) {
    QString song = name.left(first);
    QString rest = name.mid(first + sep.size());
    const qsizetype second = rest.indexOf(sep);
    if (second < 0) {
      E_Genre->clear();
      rest = cutMulti(rest);
      bool number = false;
      // A first part such as "qz1234" is a number and no title, so "qz1234 - Title" gives the song
      // "Title" and an empty interpret. All three conditions must hold: six characters, the
      // prefix, and four characters that read as a number.
      if (song.size() == 6 && song.startsWith(QLatin1String("qz"), Qt::CaseInsensitive)) song.mid(2, 4).toInt(&number);
      if (number) {
        song = rest;
        rest.clear();
      }
      E_Interpret->setText(rest);
      E_SongName->setText(song);
    } else {
      // With three parts, only the last can carry the suffix, so the song and the interpret are
      // taken as they stand.
      E_Genre->setText(cutMulti(rest.mid(second + sep.size())));
      E_Interpret->setText(rest.left(second));
      E_SongName->setText(song);
    }
  }
  // Never replaces a text. The order of the calls thus decides: the file name comes first, then
  // the v2 tag, then the v1 tag.
  auto fillEmpty = [](QLineEdit* edit, const QString& value) {
    if (edit->text().isEmpty() && !value.isEmpty()) edit->setText(value);
  };
  auto showIT = [this](bool shown) {
    L_IT->setVisible(shown);
    for (int k = 1; k <= 4; ++k) RB_IT[static_cast<size_t>(k)]->setVisible(shown);
  };
  auto showTranspose = [this](int range) {
    E_Transpose->setRange(-range, range);
    E_Transpose->setValue(0);
    E_Transpose->setVisible(true);
    L_Transpose->setVisible(true);
  };

  // 3. Entries that are no MIDI song.
  if (ext != QLatin1String(".mid")) {
    showIT(false);
    ShowTab(TI_MidiRouting, false);
    if (ext != QLatin1String(".mp3") && ext != QLatin1String(".wav")) {
      E_Tempo->setVisible(false);
      L_Tempo->setVisible(false);
      ShowTab(TI_Display, false);
      TI_DisplayTag = 0;
      if (ext == QLatin1String(".txt")) {
        showTranspose(9);
        return true;
      }
      // Single pictures are accepted as entries, but have nothing to transpose.
      if (ext == QLatin1String(".bmp") || ext == QLatin1String(".jpg")) {
        E_Transpose->setVisible(false);
        L_Transpose->setVisible(false);
        return true;
      }
      // An unsupported type is refused only here, after the name fields were already filled from
      // the file name.
      return false;
    }
    E_Tempo->setRange(0, 300);
    E_Tempo->setValue(0);
    E_Tempo->setVisible(true);
    L_Tempo->setVisible(true);
    showTranspose(4);
    if (OverwriteData && ext == QLatin1String(".mp3")) {
      TID3v2 v2;
      const bool hasV2 = v2.ReadFromFile(FileNameToLoad) && v2.Exists();
      if (hasV2) {
        fillEmpty(E_Interpret, v2.Artist());
        fillEmpty(E_Genre, v2.Genre());
        fillEmpty(E_SongName, v2.Title());
      }
      // What a v2 tag lacks of title, artist and genre comes from the v1 tag.
      if (!hasV2 || v2.Title().isEmpty() || v2.Artist().isEmpty() || v2.Genre().isEmpty()) {
        TID3v1 v1;
        // A v1 tag without a title is ignored completely, even if it has an artist or a genre.
        if (v1.ReadFromFile(FileNameToLoad) && v1.Exists() && !v1.Title().isEmpty()) {
          fillEmpty(E_Interpret, v1.Artist());
          fillEmpty(E_Genre, v1.Genre());
          fillEmpty(E_SongName, v1.Title());
        }
      }
    }
    // A new audio file has neither a measured tempo nor an offset yet; both are zeroed before the
    // detection starts so that no value of the previous song remains.
    TempoOffset = 0;
    TempoValue = 0;
    StartTempoDetection(FileNameToLoad, true);
    // Must come before the lookup, which overwrites only the rows it has lines for. The audio
    // branch also has it write the page numbers.
    ClearPagePositions();
    LookUpPageFiles(FileNameToLoad, true);
    LoadedFileIsAudio = true;
    return true;
  }

  // 4. A MIDI song.
  SearchForMetaRouting = true;
  const bool read = OpenFile(FileNameToLoad);
  if (OverwriteData) {
    fillEmpty(E_Interpret, XF_Interpret);
    fillEmpty(E_SongName, XF_SongName);
  }
  if (read) {
    const int tempo = SourceTempo.empty() ? 120 : static_cast<int>(SourceTempo[0].Tempo);
    // Widened first and narrowed last, as in EditSong, so the old range cannot clamp the new
    // value. Here the box shows the file's own tempo: 120 within 88 to 152.
    E_Tempo->setRange(-10, 500);
    E_Tempo->setValue(tempo);
    E_Tempo->setRange(tempo - 32, tempo + 32);
    E_Tempo->setVisible(true);
    L_Tempo->setVisible(true);
  } else {
    E_Tempo->setValue(0);
    E_Tempo->setVisible(false);
    L_Tempo->setVisible(false);
  }
  showTranspose(9);
  showIT(true);
  RB_IT[1]->setChecked(true);
  ShowTab(TI_MidiRouting, true);
  // OpenFile has already run ApplyMetaRouting, which sets MetaRoutingInUse. The defaults step in
  // only if no text of the file was matched to a box; otherwise they would overwrite that choice.
  if (!MetaRoutingInUse && Main().UseDefaultMidiRouting) ApplyDefaultRouting();
  ClearPagePositions();
  LookUpPageFiles(FileNameToLoad, false);
  return true;
}

// Opens an empty editor for a new entry at P, which serves as both array and grid position. No
// entry is read, so each field, box and list that EditSong would set has to be cleared or hidden
// here, or it would still show the song edited before.
void TMainForm::PrepareEditorForInsert(int P) {
  if (!EditForm) EditForm = new TEditForm(this);
  TEditForm& e = *EditForm;
  e.setWindowTitle((GermanLanguage ? QStringLiteral("Songdaten für Position %1") : QStringLiteral("Song data for position %1"))
                       .arg(P));
  e.PositionInArray = P;
  e.PositionInGrid = P;
  e.PositionString = SongList->Cells(0, P).left(EntryNumberWidth(MaxEntries));
  HoldEditorEntry(e, P);
  e.RemoteControl = false;
  e.MetaRoutingAskFor = false;
  // The events are released first, and the track count and the grid follow, so no row remains that
  // refers to a track of the old song.
  if (e.MidiFileLoaded) e.FreeMidiData();
  e.NumberOfSourceTracks = 0;
  e.ClearRoutingGrid();
  e.ShowTab(TEditForm::TI_MidiRouting, false);
  e.TabControl->setTabToolTip(TEditForm::TI_MidiRouting, QString());
  for (QLineEdit* edit : {e.E_FileName, e.E_SongName, e.E_Interpret, e.E_Genre}) edit->clear();
  for (int n = 1; n <= 9; ++n) e.CB_MIDI[static_cast<size_t>(n)]->setChecked(false);
  e.E_Transpose->setVisible(false);
  e.L_Transpose->setVisible(false);
  e.L_IT->setVisible(false);
  for (int k = 1; k <= 4; ++k) e.RB_IT[static_cast<size_t>(k)]->setVisible(false);
  // Has no control in this method that would show it, so levels left from the previous entry would
  // go unnoticed into the new one.
  e.MixLevels.clear();
  e.Btn_Cancel->setFocus();
  e.TabControl->setCurrentIndex(TEditForm::TI_SongData);
  e.move(geometry().center() - e.rect().center());
  e.show();
  e.TI_SongDataClick();
}
