// Opening the options dialog (filling every control from the main window's
// settings) and the handlers of its pages.
#include <QFileInfo>

#include "app/TVP_Main.h"
#include "app/TVP_Options.h"
#include "editor/TVP_Edit.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Messages.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_MidiPlayer.h"

namespace {

// Copies the main window's settings into the option pages' widgets before the dialog runs modally,
// then handles what the user does there. Most handlers touch just the widgets: they enable
// dependents, move texts between an edit and its list, or fill an edit from a file dialog. The
// lyrics font size, the colour of played rows and the double click on the device label go further
// and change the main window and the stored settings at once. Mouse-down handlers work from the
// box's state before the press, so they negate it.
constexpr TAlphaColor kGridBackground = 0xFFDCDCDC;

// Falls back to English while there is no main window. The literals are read as UTF-8 because the
// German texts contain umlauts.
QString Lang(const char* de, const char* en) {
  return QString::fromUtf8(MainForm && MainForm->GermanLanguage ? de : en);
}

// Selects the item whose text is the number, or none.
void SelectNumber(QComboBox* box, int value) { box->setCurrentIndex(box->findText(QString::number(value))); }

// An index outside the box clears the selection, so a stored index that has no item shows as blank
// instead of as a wrong choice.
void SelectIndex(QComboBox* box, int index) { box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1); }

void SetEnabled(std::initializer_list<QWidget*> widgets, bool on) {
  for (QWidget* w : widgets) w->setEnabled(on);
}

}  // namespace

// Relies on the list being sorted already, without regard to case. The search also passes equal
// texts, so a duplicate is kept and lands behind its equals: "am" put into "Am", "C" goes to row
// 1.
void AddSortedListItem(QListWidget* list, const QString& text) {
  int at = 0;
  while (at < list->count() && QString::compare(list->item(at)->text(), text, Qt::CaseInsensitive) <= 0) ++at;
  list->insertItem(at, text);
}

// A list can have a current row that is not selected. Such a row counts as no selection, so
// callers don't delete or copy an entry the user sees unmarked.
int SelectedListRow(const QListWidget* list) {
  const int row = list->currentRow();
  return row >= 0 && list->item(row)->isSelected() ? row : -1;
}

void TMainForm::PM_ShowSettingsClick() {
  // This return comes before HideControlsBlocker is set. Every exit after that point has to reset
  // the flag itself.
  if (!AudioSetupFinished || !MidiSetupFinished || !SettingsInitialized || !OptionsForm) return;
  HideControlsBlocker = true;
  if (EditForm && EditForm->isVisible()) {
    tvp::ui::ShowMessage(GermanLanguage ? QStringLiteral("Bitte schliessen Sie erst das Songdatenfenster!")
                                        : QStringLiteral("Please close the song edit form!"));
    HideControlsBlocker = false;
    return;
  }
  ReadDevicesForOptions();
  OptionsForm->FillFromMainForm(*this);
  OptionsForm->TabControl->setCurrentWidget(OptionsForm->TI_General);
  // Passing the window flags along matters: Qt's setParent with a parent alone clears them, and
  // the dialog would become a child embedded in the main window.
  if (OptionsForm->parentWidget() != this) OptionsForm->setParent(this, OptionsForm->windowFlags());
  OptionsForm->ShowModal();
  HideControlsBlocker = false;
}

// Overwrites whatever the widgets held from an earlier opening. Each cell of the routing grid must
// already have its item, since the first loop uses the items without a check.
void TOptionsForm::FillFromMainForm(TMainForm& f) {
  // 4. The routing grid's cells.
  for (int r = 0; r < RoutingGrid->rowCount(); ++r)
    for (int c = 0; c < RoutingGrid->columnCount(); ++c)
      RoutingGrid->item(r, c)->setBackground(QColor::fromRgba(kGridBackground));

  // 5. Language and song lists.
  CB_SwitchToEnglish->setChecked(!f.GermanLanguage);
  E_Songlist1->setText(f.SongList1FileName);
  E_Songlist2->setText(f.SongList2FileName);
  E_Songlist3->setText(f.SongList3FileName);

  // 6. Boxes of numbers and of levels. The font size box applies its value
  // again when its selection changes.
  SelectNumber(CB_MaxEntries, f.MaxEntries);
  SelectNumber(CB_HideSongListTimeOut, f.HideSongListTimeOut);
  SelectNumber(CB_HideControlsTimeOut, f.HideControlsTimeOut);
  SelectNumber(CB_FadeOutTime, f.FadeOutTime);
  SelectNumber(CB_SongChainPause, f.SongChainPause);
  SelectNumber(CB_LyricsFontSize, f.LyricsFontSize);
  SelectIndex(CB_SoloDimmer, f.SoloDimmerIdx);
  SelectIndex(CB_QuickStartAudioPeakIndex, f.QuickStartAudioPeakIdx);
  SelectIndex(CB_LyricsSpotLine, f.LyricsSpotLine - 2);

  // 7. Check boxes, the played-rows colour and the edits.
  const std::pair<QCheckBox*, bool> checks[] = {
      {CB_SongListShowNumber, f.SongListShowNumber},
      {CB_SongListShowInterpret, f.SongListShowInterpret},
      {CB_SongListShowGenre, f.SongListShowGenre},
      {CB_SwapGenre, f.SwapGenre},
      {CB_JumpAfterSort, f.JumpAfterSort},
      {CB_ReturnToSortByNumber, f.ReturnToSortByNumber},
      {CB_GEMAList, f.GemaList},
      {CB_GEMADoubles, f.GemaDoubles},
      {CB_GEMAAutoSave, f.GemaAutoSave},
      {CB_UseControls, f.UseControls},
      {CB_ShowControlsOnStart, f.ShowControlsOnStart},
      {CB_ShowControlsOn3Rows, f.ShowControlsOn3Rows},
      {CB_ShowAltTrackBar, f.ShowAltTrackBar},
      {CB_FKeysDown, f.FKeysDown},
      {CB_HideControlsOnPlay, f.HideControlsOnPlay},
      {CB_SelectOnlyWhenStopped, f.SelectOnlyWhenStopped},
      {CB_CloseKeysOnLoad, f.CloseKeysOnLoad},
      {CB_QuickStart, f.QuickStart},
      {CB_SuperQuickStart, f.SuperQuickStart},
      {CB_SpaceForPlayStop, f.SpaceForPlayStop},
      {CB_BlockTrackBar, f.BlockTrackBar},
      {CB_UnloadSongAfterPlay, f.UnloadSongAfterPlay},
      {CB_SoloBassNDrums, f.SoloBassNDrums},
      {CB_AutoPlay, f.AutoPlay},
      {CB_SongListAutoIncrement, f.SongListAutoIncrement},
      {CB_LoadAfterPlayEnds, f.LoadAfterPlayEnds},
      {CB_LoadAfterPlayEndsAutoInc, f.LoadAfterPlayEndsAutoInc},
      {CB_IntelligentTranspose, f.IntelligentTranspose},
      {CB_RemoveCountIn, f.RemoveCountIn},
      {CB_RemoveCountInRadical, f.RemoveCountInRadical},
      {CB_ShowLyrics, f.ShowLyrics},
      {CB_LyricsMode, f.LyricsMode},
      {CB_SlashAsNewLine, f.SlashAsNewLine},
      {CB_UseGermanChords, f.UseGermanChords},
      {CB_ShowXFChords, f.ShowXFChords},
      {CB_ShowXFChordHelper, f.ShowXFChordHelper},
  };
  // Setting a box from code is not a mouse press, so the handlers that enable dependents don't
  // take part here; step 8 sets those states from the same settings.
  for (const auto& [box, on] : checks) box->setChecked(on);
  // The lookup uses uint32_t, the type in which CB_SLPlayedSelColorChange reads the item data
  // back. A colour that is not among the items leaves the selection as it was.
  const int color = CB_SLPlayedSelColor->findData(QVariant::fromValue<uint32_t>(f.SLPlayedSelColor));
  if (color >= 0) CB_SLPlayedSelColor->setCurrentIndex(color);
  E_GemaDirectory->setText(f.GemaDirectory);
  E_VirtualSynthDelay->setText(QString::number(f.VirtualSynthDelay));
  // The flag is down just while code sets the box, to tell the fill from a change by the user.
  // CB_VSTiEnabledChange itself doesn't test it and shows its restart message on every call.
  vstiChangeAttached_ = false;
  CB_VSTiEnabled->setChecked(f.VSTiEnabled);
  vstiChangeAttached_ = true;

  // 8. Dependent controls follow their master setting.
  SetEnabled({CB_GEMADoubles, CB_GEMAAutoSave, CB_NextFromGEMA, CB_SLPlayedSelColor, E_GemaDirectory, L_GemaDirectory,
              L_SLPlayedSelColor},
             f.GemaList);
  SetEnabled({CB_ShowControlsOn3Rows, CB_ShowControlsOnStart}, f.UseControls);
  SetEnabled({CB_QuickStartAudioPeakIndex, L_QuickStartAudioPeakIndex}, f.QuickStart);
  CB_LoadAfterPlayEndsAutoInc->setEnabled(f.LoadAfterPlayEnds);
  CB_RemoveCountInRadical->setEnabled(f.RemoveCountIn);
  for (QWidget* w : LyricControls()) w->setEnabled(f.ShowLyrics);

  // 9. The text lists.
  E_ChordText->clear();
  E_InfoText->clear();
  ChordTextList->clear();
  // The count is -1 when no texts are stored, and then the loop doesn't run. The second bound
  // covers a count larger than the list: 3 with two texts adds two. The widget shows them sorted,
  // not in array order.
  for (int i = 0; i < f.ChordTextArrayElm && i < f.ChordTextArray.size(); ++i)
    AddSortedListItem(ChordTextList, f.ChordTextArray[i]);
  InfoTextList->clear();
  for (int i = 0; i < f.InfoTextArrayElm && i < f.InfoTextArray.size(); ++i)
    AddSortedListItem(InfoTextList, f.InfoTextArray[i]);

  // 10. The audio devices; the stored one is the last of its name.
  L_AudioDevice->setToolTip(AudioPlayer ? AudioPlayer->HintString : QString());
  CB_AudioDevice->clear();
  // Stays 0 if no device bears the stored name, so the first device is then shown as selected.
  int selected = 0;
  if (AudioPlayer) {
    for (int i = 0; i < AudioPlayer->MMEDeviceNum && i < static_cast<int>(AudioPlayer->MMEDeviceList.size()); ++i) {
      CB_AudioDevice->addItem(AudioPlayer->MMEDeviceList[static_cast<size_t>(i)].Name);
      if (AudioPlayer->MMEDeviceList[static_cast<size_t>(i)].Name == f.MMEDeviceName) selected = i;
    }
  }
  CB_AudioDevice->setEnabled(CB_AudioDevice->count() > 0);
  // With no devices the box is disabled and has no selection, as index 0 would not exist.
  CB_AudioDevice->setCurrentIndex(CB_AudioDevice->count() > 0 ? selected : -1);

  // 11. The MIDI outputs and the default routing grid.
  FillMidiOutputsPage(f);

  // 12. The hidden switch's state.
  L_AudioDevice->SetFontColor(f.NeskoSpezial ? 0xFFFF0000 : 0xFF000000);
}

// The one list of what depends on ShowLyrics, used by the fill and by CB_ShowLyricsMouseDown; a
// control added here follows in both. CB_ShowLyrics must stay out of it, or it could not be ticked
// again once off.
std::vector<QWidget*> TOptionsForm::LyricControls() const {
  return {CB_LyricsMode,     CB_SlashAsNewLine, CB_UseGermanChords,  CB_ShowXFChords,     CB_ShowXFChordHelper,
          L_LyricsSpotLine,  CB_LyricsSpotLine, L_LyricsFontSize,    CB_LyricsFontSize,   E_ChordText,
          ChordTextList,     Btn_ChordTextAppend, Btn_ChordTextDelete, E_InfoText,        InfoTextList,
          Btn_InfoTextAppend, Btn_InfoTextDelete};
}

// ---- Check boxes with dependents: the state the box is about to take ----

void TOptionsForm::CB_GEMAListMouseDown() {
  // The press has not toggled the box yet: if it is ticked now, it is about to be unticked, and
  // the negation disables the dependents.
  SetEnabled({CB_GEMAAutoSave, CB_GEMADoubles, CB_NextFromGEMA, CB_SLPlayedSelColor, E_GemaDirectory, L_GemaDirectory,
              L_SLPlayedSelColor},
             !CB_GEMAList->isChecked());
}

void TOptionsForm::CB_UseControlsMouseDown() { CB_ShowControlsOnStart->setEnabled(!CB_UseControls->isChecked()); }

void TOptionsForm::CB_QuickStartMouseDown() {
  SetEnabled({CB_QuickStartAudioPeakIndex, L_QuickStartAudioPeakIndex}, !CB_QuickStart->isChecked());
}

void TOptionsForm::CB_ShowLyricsMouseDown() {
  const bool on = !CB_ShowLyrics->isChecked();
  for (QWidget* w : LyricControls()) w->setEnabled(on);
}

void TOptionsForm::CB_RemoveCountInMouseDown() {
  const bool on = !CB_RemoveCountIn->isChecked();
  CB_RemoveCountInRadical->setEnabled(on);
  // Unticking the master also clears the radical option, so it doesn't stay ticked while disabled.
  // Ticking the master again doesn't bring it back.
  if (!on) CB_RemoveCountInRadical->setChecked(false);
}

void TOptionsForm::CB_LoadAfterPlayEndsMouseDown() {
  const bool on = !CB_LoadAfterPlayEnds->isChecked();
  CB_LoadAfterPlayEndsAutoInc->setEnabled(on);
  // Loading after play and the list's auto increment exclude each other: ticking one unticks the
  // other, here and in CB_SongListAutoIncrementMouseDown. Unticking leaves the other alone, so
  // both may be off.
  if (on) CB_SongListAutoIncrement->setChecked(false);
}

void TOptionsForm::CB_SongListAutoIncrementMouseDown() {
  if (!CB_SongListAutoIncrement->isChecked()) CB_LoadAfterPlayEnds->setChecked(false);
}

void TOptionsForm::CB_UseDefaultMidiRoutingMouseDown() {
  // The grid can be edited just while default routing is about to be on.
  RoutingGrid->setEnabled(!CB_UseDefaultMidiRouting->isChecked());
}

// Unlike the mouse-down handlers, this one reads the box after it has toggled, so the state is not
// negated. Each message is in the language being left.
void TOptionsForm::CB_SwitchToEnglishClick() {
  // Unticked now: the next start speaks German.
  tvp::ui::ShowMessage(!CB_SwitchToEnglish->isChecked()
                           ? QStringLiteral("Please restart the Tarvo Player to switch to german language.")
                           : QStringLiteral("Der Wechsel zur englischen Sprache erfolgt nach einem Neustart des "
                                            "Tarvo Player."));
}

void TOptionsForm::CB_VSTiEnabledChange() {
  tvp::ui::ShowMessage(Lang("Sie müssen den Tarvo Player neu starten damit die Änderung wirksam wird!",
                            "You need to restart the Tarvo Player for the change to be considered!"));
}

// ---- The two text lists ----

namespace {

void AppendText(QLineEdit* edit, QListWidget* list) {
  // Only a completely empty text is refused; blanks and duplicates are added.
  if (edit->text().isEmpty()) return;
  AddSortedListItem(list, edit->text());
  edit->clear();
}

void DeleteText(QLineEdit* edit, QListWidget* list) {
  const int row = SelectedListRow(list);
  if (row < 0) return;
  // takeItem removes the item from the list and hands its ownership to the caller, so it has to be
  // deleted here.
  delete list->takeItem(row);
  edit->clear();
}

void CopySelectedText(QLineEdit* edit, QListWidget* list) {
  const int row = SelectedListRow(list);
  // Without a selected row the edit keeps its text, so something half typed isn't lost by a click
  // beside the entries.
  if (row >= 0) edit->setText(list->item(row)->text());
}

}  // namespace

void TOptionsForm::Btn_ChordTextAppendClick() { AppendText(E_ChordText, ChordTextList); }
void TOptionsForm::Btn_InfoTextAppendClick() { AppendText(E_InfoText, InfoTextList); }
void TOptionsForm::Btn_ChordTextDeleteClick() { DeleteText(E_ChordText, ChordTextList); }
void TOptionsForm::Btn_InfoTextDeleteClick() { DeleteText(E_InfoText, InfoTextList); }
void TOptionsForm::ChordTextListMouseDown() { CopySelectedText(E_ChordText, ChordTextList); }
void TOptionsForm::InfoTextListMouseDown() { CopySelectedText(E_InfoText, InfoTextList); }

// ---- The two controls that apply at once ----

void TOptionsForm::CB_LyricsFontSizeChange() {
  // Clearing the selection ends here too: when the fill finds no item for the stored size, that
  // size is kept and not overwritten.
  if (!MainForm || CB_LyricsFontSize->currentIndex() < 0) return;
  bool ok = false;
  const int size = CB_LyricsFontSize->currentText().toInt(&ok);
  // Text that is no number, or not above 0, changes neither the setting nor the viewer.
  if (!ok || size <= 0) return;
  TMainForm& f = *MainForm;
  f.LyricsFontSize = size;
  f.WriteIntToUserRegistry(QStringLiteral("LyricsFontSize"), size);
  // Starts from the viewer's present font, so the family and other attributes stay and just size
  // and boldness are set.
  QFont font = f.LyricsViewer->font();
  font.setPointSize(size);
  font.setBold(true);
  f.LyricsViewer->setFont(font);
}

void TOptionsForm::CB_SLPlayedSelColorChange() {
  if (!MainForm || CB_SLPlayedSelColor->currentIndex() < 0) return;
  TMainForm& f = *MainForm;
  f.SLPlayedSelColor = CB_SLPlayedSelColor->currentData().value<uint32_t>();
  // The registry value is a signed int, so an opaque colour is stored as a negative number:
  // 0xFF0000CD becomes -16777011. FormCreate_ReadSettings casts it back to the same bits.
  f.WriteIntToUserRegistry(QStringLiteral("SLPlayedSelColor"), static_cast<int>(f.SLPlayedSelColor));
  tvp::ui::TGridModel* m = f.SongList->Model();
  // The mark sits in the number column; when that is hidden it moves to column 1.
  const int column = f.SongListShowNumber ? 0 : 1;
  m->BeginUpdate();
  // MaxEntries is inclusive here, so 500 allows rows 0 to 500; the other two bounds keep the row
  // inside both the model and SongData. Rows not yet played keep their background.
  for (int row = 0; row <= f.MaxEntries && row < m->RowCount() && static_cast<size_t>(row) < f.SongData.size(); ++row)
    if (f.SongData[static_cast<size_t>(row)].Played) m->SetBackground(column, row, f.SLPlayedSelColor);
  m->EndUpdate();
}

// ---- Pickers ----

void TOptionsForm::SongListButtonClick(QLineEdit* edit) {
  tvp::ui::TFileDialogRequest request;
  request.Title = Lang("Songliste auswählen ...", "Select song list ...");
  request.FileName = edit->text();
  request.Filter = QStringLiteral("Songlisten (''*.lst'') (*.lst)");
  const QString picked = tvp::ui::ExecuteFileDialog(request, this);
  // An empty result leaves the edit as it was. A picked name is stored as an absolute path, so it
  // doesn't depend on the working directory.
  if (!picked.isEmpty()) edit->setText(QFileInfo(picked).absoluteFilePath());
}

void TOptionsForm::E_GemaDirectoryButtonClick() {
  tvp::ui::TFileDialogRequest request;
  request.Folder = true;
  request.Title = Lang("GEMA-Verzeichniss auswählen", "Select GEMA-directory");
  const QString picked = tvp::ui::ExecuteFileDialog(request, this);
  // The folder is taken over as the dialog returns it, and just into the edit; the main window's
  // GemaDirectory is not changed here.
  if (!picked.isEmpty()) E_GemaDirectory->setText(picked);
}

// ---- The hidden switch on the device label ----

void TOptionsForm::L_AudioDeviceDblClick() {
  if (!MainForm) return;
  TMainForm& f = *MainForm;
  const bool on = !f.NeskoSpezial;
  f.NeskoSpezial = on;
  // Stored at once, so the switch holds however the dialog is closed afterwards.
  f.WriteBoolToUserRegistry(QStringLiteral("NeskoSpezial"), on);
  // Sets the same nine names that FormCreate_ReadSettings uses while the switch is on, so no
  // restart is needed. Switching off leaves the list in place and just clears
  // AudioTrackNamesOrganized below.
  if (on)
    f.AudioTrackNamesList = {QStringLiteral("melody"), QStringLiteral("multi"),   QStringLiteral("drums"),
                             QStringLiteral("bass"),   QStringLiteral("chor"),    QStringLiteral("sorvane"),
                             QStringLiteral("nesko"),  QStringLiteral("2.stimme"), QStringLiteral("solo")};
  // Red while on, black while off, the same two colours the fill uses to show the state.
  L_AudioDevice->SetFontColor(on ? 0xFFFF0000 : 0xFF000000);
  f.AudioTrackNamesOrganized = on;
  for (const char* n : {"PMFunc_MuteChoir", "PMFunc_MuteVoices", "PMFunc_Sep3"})
    f.MenuItem(QString::fromLatin1(n))->setVisible(on);
}
