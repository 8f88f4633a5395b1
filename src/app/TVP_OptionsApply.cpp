// Closing the options dialog: OK carries every control back into the main
// window's settings, stores what changed and makes the change visible; Cancel
// drops the controls.
#include <QFileInfo>
#include <algorithm>
#include <QScreen>

#include "app/TVP_Main.h"
#include "app/TVP_Options.h"
#include "platform/ui/Messages.h"

namespace {

// The captions of the two menu items that load preset list k (1..3).
void SetPresetListCaption(TMainForm& f, int k) {
  const QString names[3] = {f.SongList1FileName, f.SongList2FileName, f.SongList3FileName};
  const QString bare = QFileInfo(names[k - 1]).fileName();
  const QString quoted = QLatin1Char('"') + bare + QLatin1Char('"');
  const QString caption = f.GermanLanguage ? quoted + QStringLiteral(" laden") : QStringLiteral("load ") + quoted;
  f.MenuItem(QStringLiteral("PM_LoadSongList%1").arg(k))->setText(caption);
  const QScreen* screen = f.screen();
  const bool narrow = screen && screen->availableGeometry().width() < 1281;
  QString funcCaption = caption;
  if (narrow) funcCaption = bare.size() > 28 ? bare.left(28) + QStringLiteral("...") : bare;
  f.MenuItem(QStringLiteral("PMFunc_LoadSongList%1").arg(k))->setText(funcCaption);
}

bool FileExists(const QString& path) { return !path.isEmpty() && QFileInfo::exists(path); }

// After the interpret and genre columns swapped places: the shown view is
// sorted again. The date view's order does not depend on the columns, so its
// rows are only shown again in place.
void ResortWithSwappedColumns(TMainForm& f) {
  struct TView {
    bool* flag;
    void (*sort)(TMainForm&);
  };
  const TView views[] = {{&f.SortByAlphabet, [](TMainForm& m) { m.PMSort_AlphabetClick(); }},
                         {&f.SortByGenre, [](TMainForm& m) { m.PMSort_GenreClick(); }},
                         {&f.SortByInterpret, [](TMainForm& m) { m.PMSort_InterpretClick(); }},
                         {&f.SortByNumber, [](TMainForm& m) { m.PMSort_NumericClick(); }}};
  for (const TView& v : views) {
    if (!*v.flag) continue;
    *v.flag = false;
    v.sort(f);
    // A view that could not be rebuilt (the manager's extra list is shown)
    // stays the one that shows.
    if (!f.SortByNumber && !f.SortByAlphabet && !f.SortByGenre && !f.SortByInterpret && !f.SortByDate)
      *v.flag = true;
  }
  if (!f.SortByDate) return;
  tvp::ui::TGridModel* m = f.SongList->Model();
  m->BeginUpdate();
  for (int row = 1; row < m->RowCount(); ++row) {
    const int entry = f.SongListRowEntry(row);
    if (entry <= 0) continue;
    const QString number = f.SongList->Cells(0, row);  // keeps the loaded row's mark
    f.ShowSongListRow(row, entry);
    f.SongList->SetCells(0, row, number);
  }
  m->EndUpdate();
}

}  // namespace

void TOptionsForm::Btn_CancelClick() { reject(); }

void TOptionsForm::Btn_CloseClick() {
  if (!MainForm) return;
  TMainForm& f = *MainForm;

  // A setting changes, and is stored, only when its control differs from it.
  const auto applyBool = [&f](QCheckBox* box, bool& field, const char* name) {
    if (box->isChecked() == field) return false;
    field = box->isChecked();
    f.WriteBoolToUserRegistry(QString::fromLatin1(name), field);
    return true;
  };
  // Boxes of numbers: the number of the selected item; none leaves the setting.
  const auto applyNumber = [&f](QComboBox* box, int& field, const char* name) {
    if (box->currentIndex() < 0) return false;
    bool ok = false;
    const int value = box->currentText().toInt(&ok);
    if (!ok || value == field) return false;
    field = value;
    f.WriteIntToUserRegistry(QString::fromLatin1(name), field);
    return true;
  };
  // Boxes of levels: the item index (plus offset); none leaves the setting.
  const auto applyIndex = [&f](QComboBox* box, int& field, const char* name, int offset = 0) {
    if (box->currentIndex() < 0 || box->currentIndex() + offset == field) return false;
    field = box->currentIndex() + offset;
    f.WriteIntToUserRegistry(QString::fromLatin1(name), field);
    return true;
  };
  const auto applyText = [&f](QLineEdit* edit, QString& field, const char* name) {
    if (edit->text() == field) return false;
    field = edit->text();
    f.WriteStrToUserRegistry(QString::fromLatin1(name), field);
    return true;
  };
  const auto check = [&f](const char* item, bool on) { f.MenuItem(QString::fromLatin1(item))->setChecked(on); };
  const auto show = [&f](const char* item, bool on) { f.MenuItem(QString::fromLatin1(item))->setVisible(on); };

  // 1. The language, for the next start.
  if (CB_SwitchToEnglish->isChecked() == f.GermanLanguage)
    f.WriteStrToUserRegistry(QStringLiteral("Lang"), CB_SwitchToEnglish->isChecked() ? QStringLiteral("en")
                                                                                      : QStringLiteral("de"));

  // 2..4. The preset song lists; a new first list is loaded at once.
  if (applyText(E_Songlist1, f.SongList1FileName, "SongList1FileName")) {
    f.LoadSongList(f.SongList1FileName, true);
    SetPresetListCaption(f, 1);
  }
  const auto presetVisibility = [&] {
    const bool two = FileExists(E_Songlist2->text());
    const bool three = FileExists(E_Songlist3->text());
    show("PM_LoadSongList1", two || three);
    show("PM_LoadSongList2", two);
    show("PM_LoadSongList3", three);
    show("PM_SepF1", f.MenuItem(QStringLiteral("PM_LoadSongList"))->isVisible());
  };
  const auto functionMenuVisibility = [&] {
    for (int k = 1; k <= 3; ++k)
      show(QStringLiteral("PMFunc_LoadSongList%1").arg(k).toLatin1().constData(),
           f.MenuItem(QStringLiteral("PM_LoadSongList%1").arg(k))->isVisible());
    show("PMFunc_SongLists", f.MenuItem(QStringLiteral("PM_LoadSongList1"))->isVisible());
  };
  if (E_Songlist2->text() != f.SongList2FileName) {
    presetVisibility();
    applyText(E_Songlist2, f.SongList2FileName, "SongList2FileName");
    SetPresetListCaption(f, 2);
    functionMenuVisibility();
  }
  if (E_Songlist3->text() != f.SongList3FileName) {
    presetVisibility();
    applyText(E_Songlist3, f.SongList3FileName, "SongList3FileName");
    SetPresetListCaption(f, 3);
    functionMenuVisibility();
  }

  // 5. The list size.
  {
    bool ok = false;
    const int n = CB_MaxEntries->currentIndex() >= 0 ? CB_MaxEntries->currentText().toInt(&ok) : 0;
    if (ok && n > 0 && n != f.MaxEntries) ResizeSongList(f, n);
  }

  // 6..8. Sorting. A change of the column swap sorts the shown view again.
  applyBool(CB_JumpAfterSort, f.JumpAfterSort, "JumpAfterSort");
  applyBool(CB_ReturnToSortByNumber, f.ReturnToSortByNumber, "ReturnToSortByNumber");
  if (applyBool(CB_SwapGenre, f.SwapGenre, "SwapGenre")) {
    ResortWithSwappedColumns(f);
    f.ApplySongListColumnVisibility();  // the shown columns follow their texts
  }

  // 9..11. Columns shown: a column switched on that has no width gets 60
  // (the number column 44), one switched off none.
  const auto applyColumn = [&](QCheckBox* box, bool& field, const char* name, int col, int width) {
    if (!applyBool(box, field, name)) return;
    if (!field)
      f.SongList->SetColumnWidth(col, 0);
    else if (f.SongList->ColumnWidth(col) == 0)
      f.SongList->SetColumnWidth(col, width);
  };
  applyColumn(CB_SongListShowGenre, f.SongListShowGenre, "SongListShowGenre", f.SwapGenre ? 2 : 3, 60);
  applyColumn(CB_SongListShowInterpret, f.SongListShowInterpret, "SongListShowInterpret", f.SwapGenre ? 3 : 2, 60);
  applyColumn(CB_SongListShowNumber, f.SongListShowNumber, "SongListShowNumber", 0, 44);
  applyNumber(CB_HideSongListTimeOut, f.HideSongListTimeOut, "HideSongListTimeOut");

  // 13..16. Played songs.
  applyBool(CB_GEMAAutoSave, f.GemaAutoSave, "GemaAutoSave");
  applyBool(CB_GEMADoubles, f.GemaDoubles, "GemaDoubles");
  if (applyBool(CB_GEMAList, f.GemaList, "GemaList"))
    for (const char* item : {"MMF_Sep3", "MMF_LoadPlayed", "MMF_SavePlayed", "MMF_ResetPlayed"}) show(item, f.GemaList);
  if (E_GemaDirectory->text() != f.GemaDirectory) {
    QString dir = E_GemaDirectory->text();
    if (dir.size() > 1 && (dir.endsWith(QLatin1Char('\\')) || dir.endsWith(QLatin1Char('/')))) dir.chop(1);
    f.GemaDirectory = dir;
    f.WriteStrToUserRegistry(QStringLiteral("GemaDirectory"), dir);
  }

  // 17..23. The control panel.
  if (applyBool(CB_UseControls, f.UseControls, "UseControls")) {
    for (const char* item : {"PM_ShowControls", "PMFunc_ShowControls", "MMV_ShowControls"}) show(item, f.UseControls);
    f.PM_ShowControlsClick();
  }
  if (applyBool(CB_ShowControlsOn3Rows, f.ShowControlsOn3Rows, "ShowControlsOn3Rows")) f.UpdateControls();
  applyBool(CB_ShowControlsOnStart, f.ShowControlsOnStart, "ShowControlsOnStart");
  // Without hiding on play the panel that playing hid comes back.
  if (CB_HideControlsOnPlay->isChecked() != f.HideControlsOnPlay && f.HideControlsOnPlay && f.HideControlsMode)
    f.PM_ShowControlsClick();
  applyBool(CB_HideControlsOnPlay, f.HideControlsOnPlay, "HideControlsOnPlay");
  if (applyBool(CB_ShowAltTrackBar, f.ShowAltTrackBar, "ShowAltTrackBar") && !f.TrackBar_Alt->isHidden())
    f.TrackBar_Alt->setVisible(f.ShowAltTrackBar);
  const bool fKeysChanged = applyBool(CB_FKeysDown, f.FKeysDown, "FKeysDown");
  applyNumber(CB_HideControlsTimeOut, f.HideControlsTimeOut, "HideControlsTimeOut");

  // 24..43. The player.
  applyBool(CB_SelectOnlyWhenStopped, f.SelectOnlyWhenStopped, "SelectOnlyWhenStopped");
  applyBool(CB_CloseKeysOnLoad, f.CloseKeysOnLoad, "CloseKeysOnLoad");
  if (applyBool(CB_QuickStart, f.QuickStart, "QuickStart")) check("PMFunc_QuickStart", f.QuickStart);
  if (applyIndex(CB_QuickStartAudioPeakIndex, f.QuickStartAudioPeakIdx, "QuickStartAudioPeakIdx")) {
    const int i = f.QuickStartAudioPeakIdx;
    f.QuickStartAudioPeakVal = i >= 0 && i <= 5 ? QuickStartPeakFromIndex(i) : 3277;
  }
  applyBool(CB_SuperQuickStart, f.SuperQuickStart, "SuperQuickStart");
  applyBool(CB_SpaceForPlayStop, f.SpaceForPlayStop, "SpaceForPlayStop");
  applyBool(CB_BlockTrackBar, f.BlockTrackBar, "BlockTrackBar");
  applyBool(CB_UnloadSongAfterPlay, f.UnloadSongAfterPlay, "UnloadSongAfterPlay");
  if (applyBool(CB_SoloBassNDrums, f.SoloBassNDrums, "SoloBassNDrums"))
    f.TS_BassNDrums->setText(f.SoloBassNDrums ? QStringLiteral("Bass\nDrums") : QStringLiteral("Solo\nDrums"));
  if (applyIndex(CB_SoloDimmer, f.SoloDimmerIdx, "SoloDimmerIdx")) f.SoloDimmer = SoloDimmerFromIndex(f.SoloDimmerIdx);
  if (applyBool(CB_AutoPlay, f.AutoPlay, "AutoPlay")) check("PMFunc_AutoPlay", f.AutoPlay);
  if (applyBool(CB_SongListAutoIncrement, f.SongListAutoIncrement, "SongListAutoIncrement"))
    check("PMFunc_AutoInc", f.SongListAutoIncrement);
  if (applyBool(CB_LoadAfterPlayEnds, f.LoadAfterPlayEnds, "LoadAfterPlayEnds"))
    check("PMFunc_LoadAfterPlayEnds", f.LoadAfterPlayEnds);
  applyBool(CB_LoadAfterPlayEndsAutoInc, f.LoadAfterPlayEndsAutoInc, "LoadAfterPlayEndsAutoInc");
  applyNumber(CB_FadeOutTime, f.FadeOutTime, "FadeOutTime");
  applyNumber(CB_SongChainPause, f.SongChainPause, "SongChainPause");
  applyBool(CB_IntelligentTranspose, f.IntelligentTranspose, "IntelligentTranspose");
  applyBool(CB_RemoveCountIn, f.RemoveCountIn, "RemoveCountIn");
  applyBool(CB_RemoveCountInRadical, f.RemoveCountInRadical, "RemoveCountInRadical");
  applyBool(CB_VSTiEnabled, f.VSTiEnabled, "VSTiEnabled");

  // 44..53. Lyrics.
  applyBool(CB_ShowLyrics, f.ShowLyrics, "ShowLyrics");
  applyBool(CB_LyricsMode, f.LyricsMode, "LyricsMode");
  applyBool(CB_SlashAsNewLine, f.SlashAsNewLine, "SlashAsNewLine");
  applyBool(CB_UseGermanChords, f.UseGermanChords, "UseGermanChords");
  applyBool(CB_ShowXFChords, f.ShowXFChords, "ShowXFChords");
  applyBool(CB_ShowXFChordHelper, f.ShowXFChordHelper, "ShowXFChordHelper");
  applyIndex(CB_LyricsSpotLine, f.LyricsSpotLine, "LyricsSpotLine", 2);
  if (E_VirtualSynthDelay->text() != QString::number(f.VirtualSynthDelay)) {
    const QString text = E_VirtualSynthDelay->text().trimmed();
    bool ok = false;
    const int delay = text.isEmpty() || text == QLatin1String("-") ? 0 : text.toInt(&ok);
    f.VirtualSynthDelay = ok ? std::clamp(delay, -kMaxDisplayShiftMs, kMaxDisplayShiftMs) : 0;
    f.WriteIntToUserRegistry(QStringLiteral("VirtualSynthDelay"), f.VirtualSynthDelay);
  }
  StoreTextList(f, ChordTextList, f.ChordTextArray, f.ChordTextArrayElm, "ChordText");
  StoreTextList(f, InfoTextList, f.InfoTextArray, f.InfoTextArrayElm, "InfoText");

  // 54..55. The audio device and the MIDI routes; without any MIDI output in
  // use OK ends here and the dialog stays open.
  SwitchAudioDevice(f);
  if (!RebuildMidiRoutes(f)) return;

  // 56..57. The default routing. A page that could not be filled (no MIDI
  // output at opening) holds nothing to store: the stored routing stays.
  if (CB_UseDefaultMidiRouting->isEnabled()) {
    f.UseDefaultMidiRouting = CB_UseDefaultMidiRouting->isChecked();
    f.WriteBoolToUserRegistry(QStringLiteral("UseDefaultMidiRouting"), f.UseDefaultMidiRouting);
    StoreDefaultRouting(f);
  }

  // 58. The function keys stay pressed, or no longer.
  if (fKeysChanged) {
    for (int k = 1; k <= 12; ++k) f.TS_F[static_cast<size_t>(k)]->SetStaysPressed(f.FKeysDown);
    if (!f.FKeysDown) f.ResetFKeysDown();
    f.ShowMarkerBank();
  }

  // 59.
  accept();
}

void TOptionsForm::ResizeSongList(TMainForm& f, int n) {
  const int m = f.MaxEntries;
  // Entries beyond the new size go only when the performer says so; the undo
  // then brings the whole list back.
  int dropped = 0;
  for (int e = n + 1; e <= m && e < static_cast<int>(f.SongData.size()); ++e)
    if (!f.SongData[static_cast<size_t>(e)].FileName.isEmpty()) ++dropped;
  if (dropped > 0) {
    const QString question =
        f.GermanLanguage
            ? QStringLiteral("Die Songliste enthält %1 Einträge über Position %2, die beim Verkleinern auf %2 "
                             "Positionen entfernt werden.\rWollen Sie die Songliste trotzdem verkleinern?")
            : QStringLiteral("The song list holds %1 entries above position %2, which are removed when it shrinks "
                             "to %2 positions.\rDo you still want to shrink the song list?");
    if (!tvp::ui::AskYesNo(question.arg(dropped).arg(n), false)) return;
    f.RecordUndo(f.GermanLanguage ? QStringLiteral("Songliste verkleinern") : QStringLiteral("Shrink song list"));
    f.SongListNotSaved = true;
  }
  f.SetSongListSize(n);
  // The undo copy keeps the whole list it holds; it only grows with the list.
  if (f.BackupData.size() < static_cast<size_t>(n) + 1) f.BackupData.resize(static_cast<size_t>(n) + 1);
  // Resizing the grid drops its selection: the selected row comes back, moved
  // up to the last row when it is gone.
  const int selected = f.SongList->Row();
  const auto reselect = [&] {
    if (selected >= 0) f.SongList->SelectRow(std::min(selected, n));
  };
  if (!f.SortByNumber) {
    // A sorted view would get row numbers in place of its entries' numbers:
    // the list returns to number order.
    f.ResetSongListSortOrder();
    f.ShowSongListRows();
    reselect();
    return;
  }
  tvp::ui::TGridModel* grid = f.SongList->Model();
  grid->BeginUpdate();
  f.SongList->SetRowCount(n + 1);
  const int width = EntryNumberWidth(n);
  for (int row = 1; row <= n; ++row) {
    grid->SetCell(0, row, QStringLiteral("%1").arg(row, width, 10, QLatin1Char('0')));
    if (row > m) {
      f.SongData[static_cast<size_t>(row)] = TSongData();
      for (int c = 1; c <= 3; ++c) grid->SetCell(c, row, QString());
      for (int c = 0; c <= 3; ++c) {
        grid->SetFontColor(c, row, f.SLFontColor);
        grid->SetBackground(c, row, f.SLBackgroundColor);
      }
    }
  }
  grid->EndUpdate();
  f.SongList->SetRowHeight(0, 2);
  reselect();
}

void TOptionsForm::StoreTextList(TMainForm& f, QListWidget* list, QStringList& texts, int& count, const char* stem) {
  const QString name = QString::fromLatin1(stem);
  count = list->count();
  f.WriteIntToUserRegistry(name + QStringLiteral("ArrayElm"), count);
  texts.clear();
  for (int i = 0; i < count; ++i) {
    texts.append(list->item(i)->text());
    f.WriteStrToUserRegistry(name + QString::number(i), texts.last());
  }
}

void TOptionsForm::StoreDefaultRouting(TMainForm& f) {
  for (int c = 1; c <= 17; ++c) {
    QStringList routes;
    for (int r = 1; r <= 9; ++r) {
      const bool on = RoutingCellChecked(c, r - 1);
      f.DefaultMIDIRouteArray[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)] = on;
      if (on) routes << QString::number(r);
    }
    const QString name = QStringLiteral("DefaultMidiRouting%1").arg(c, 2, 10, QLatin1Char('0'));
    if (routes.isEmpty())
      f.DeleteFromUserRegistry(name);
    else
      f.WriteStrToUserRegistry(name, routes.join(QLatin1Char(',')));
  }
}
