// The switches of the control panel's functions menu, its window commands, the
// about box and the program's exit: the question before closing (with the
// unsaved song list and the played songs) and the steps when the main window
// closes.
#include <QCloseEvent>

#include "app/TVP_About.h"
#include "app/TVP_Main.h"
#include "platform/ui/Messages.h"
#include "playback/TVP_MidiPlayer.h"
#include "playback/TVP_Mixer.h"
#include "songlist/TVP_Keyboard.h"

namespace {

const QString kTitle = QStringLiteral("Tarvo Player");

// The two exclusive ways of moving on in the list: both check marks, both values.
void ShowAndStoreListAdvance(TMainForm& f) {
  f.MenuItem(QStringLiteral("PMFunc_AutoInc"))->setChecked(f.SongListAutoIncrement);
  f.MenuItem(QStringLiteral("PMFunc_LoadAfterPlayEnds"))->setChecked(f.LoadAfterPlayEnds);
  f.WriteBoolToUserRegistry(QStringLiteral("LoadAfterPlayEnds"), f.LoadAfterPlayEnds);
  f.WriteBoolToUserRegistry(QStringLiteral("SongListAutoIncrement"), f.SongListAutoIncrement);
}

}  // namespace

// ---- Switches ----

void TMainForm::PMFunc_AutoPlayClick() {
  AutoPlay = !AutoPlay;
  MenuItem(QStringLiteral("PMFunc_AutoPlay"))->setChecked(AutoPlay);
  WriteBoolToUserRegistry(QStringLiteral("AutoPlay"), AutoPlay);
}

void TMainForm::PMFunc_AutoIncClick() {
  SongListAutoIncrement = !SongListAutoIncrement;
  if (SongListAutoIncrement) LoadAfterPlayEnds = false;
  ShowAndStoreListAdvance(*this);
}

void TMainForm::PMFunc_LoadAfterPlayEndsClick() {
  LoadAfterPlayEnds = !LoadAfterPlayEnds;
  if (LoadAfterPlayEnds) SongListAutoIncrement = false;
  ShowAndStoreListAdvance(*this);
}

void TMainForm::PMFunc_QuickStartClick() {
  QuickStart = !QuickStart;
  MenuItem(QStringLiteral("PMFunc_QuickStart"))->setChecked(QuickStart);
  WriteBoolToUserRegistry(QStringLiteral("QuickStart"), QuickStart);
}

void TMainForm::PMFunc_SLDoubleClickDisableClick() {
  SLDoubleClickDisable = !SLDoubleClickDisable;
  MenuItem(QStringLiteral("PMFunc_SLDoubleClickDisable"))->setChecked(SLDoubleClickDisable);
  WriteBoolToUserRegistry(QStringLiteral("SLDoubleClickDisable"), SLDoubleClickDisable);
}

void TMainForm::PMFunc_LyricsOnlyFromFileClick() {
  // Not stored: every start begins with the embedded lyrics.
  LyricsOnlyFromFile = !LyricsOnlyFromFile;
  MenuItem(QStringLiteral("PMFunc_LyricsOnlyFromFile"))->setChecked(LyricsOnlyFromFile);
}

void TMainForm::PMFunc_IgnoreRoutingFromSonglistClick() {
  // Not stored: every start takes the routing from the list again.
  if (!IgnoreRoutingFromSonglist) {
    const QString question =
        GermanLanguage
            ? QStringLiteral("Ist dieser Schalter aktiv wird bei LOAD das Routing aus der Songliste ignoriert.\r"
                             "Sie müssen dafür sorgen dass das Default Audio/Midi Routing gesetzt ist!\r\r"
                             "Wollen Sie dass das Routing aus der Songliste ignoriert wird?")
            : QStringLiteral("With this switch active the routing from the songlist will be ignored\r"
                             "You need to make sure that you have properly set the default audio/midi routing!\r\r"
                             "Are you sure you want to ignore the routing from songlist?");
    IgnoreRoutingFromSonglist = tvp::ui::AskYesNo(question, false);
  } else {
    IgnoreRoutingFromSonglist = false;
  }
  MenuItem(QStringLiteral("PMFunc_IgnoreRoutingFromSonglist"))->setChecked(IgnoreRoutingFromSonglist);
}

// ---- Window commands ----

void TMainForm::PMFunc_MaximizeClick() { showMaximized(); }

void TMainForm::PMFunc_MinimizeClick() { showMinimized(); }

void TMainForm::PMFunc_ExitClick() { close(); }

void TMainForm::MMS_QuitClick() { close(); }

void TMainForm::MMS_AboutClick() {
  auto about = std::make_unique<TAboutForm>(this);
  about->L_Version->setText(QStringLiteral("Version ") + VersionRoot);
  about->ShowModal();
}

// ---- Exit ----

void TMainForm::FormCloseQuery(bool& CanClose) {
  if (MidiPlayer && MidiPlayer->State == stPlaying) TS_StopClick();
  raise();
  activateWindow();
  CanClose = tvp::ui::AskYesNo(GermanLanguage ? kTitle + QStringLiteral(" beenden?")
                                              : QStringLiteral("Terminate ") + kTitle + QStringLiteral("?"),
                               true);
  if (!CanClose) return;

  if (SongListNotSaved) {
    // Changes of the list that its file lacks are never dropped unasked.
    const QString question =
        GermanLanguage ? QStringLiteral("Die aktuelle Songliste wurde geändert und nicht gespeichert.\r"
                                        "Wollen Sie die Songliste vor dem Beenden speichern?")
                       : QStringLiteral("The current song list has been changed but not saved.\r"
                                        "Do you want to save the song list before quitting?");
    switch (tvp::ui::MessageDlg(question, tvp::ui::TMsgDlgType::mtConfirmation,
                                tvp::ui::mbYes | tvp::ui::mbNo | tvp::ui::mbCancel, tvp::ui::mbYes)) {
      case tvp::ui::mrYes:
        PM_SaveSongListClick();
        // A cancelled save dialog or a failed write keeps the program running.
        CanClose = !SongListNotSaved;
        break;
      case tvp::ui::mrNo:
        break;
      default:
        CanClose = false;
        break;
    }
  }

  // The played songs last: once they are written nothing keeps the program
  // running. A report that could not be written may call the exit off.
  if (CanClose) CanClose = SavePlayedSongsOnExit();
}

void TMainForm::FormClose() {
  ExitDone = true;
  if (MidiFileLoaded) ClearMidiMemory();
  // The played songs were saved by the exit question.
  if (JustImportedSettings) return;
  for (int c = 0; c <= 3; ++c)
    WriteIntToUserRegistry(QStringLiteral("SongListColWidth%1").arg(c), static_cast<int>(SongList->ColumnWidth(c)));
  // Only a window that was shown has a place of its own; the others keep
  // the stored one.
  if (KeyboardForm && !KeyboardForm->PositionToBeSet) {
    WriteIntToUserRegistry(QStringLiteral("KeyboardFormLeft"), KeyboardForm->x());
    WriteIntToUserRegistry(QStringLiteral("KeyboardFormTop"), KeyboardForm->y());
  }
  WriteBoolToUserRegistry(QStringLiteral("MainFormMaximized"), isMaximized());
  if (!isMaximized() && !isMinimized() && !isFullScreen()) {
    WriteIntToUserRegistry(QStringLiteral("MainFormHeight"), centralWidget()->height());
    WriteIntToUserRegistry(QStringLiteral("MainFormWidth"), centralWidget()->width());
    WriteIntToUserRegistry(QStringLiteral("MainFormLeft"), x());
    WriteIntToUserRegistry(QStringLiteral("MainFormTop"), y());
  }
  if (MixerForm && !MixerForm->PositionToBeSet) {
    // Where the performer put it, not where a song's strips moved it.
    const QPoint mixerPlace = MixerForm->ChosenPlace();
    WriteIntToUserRegistry(QStringLiteral("MixerFormLeft"), mixerPlace.x());
    WriteIntToUserRegistry(QStringLiteral("MixerFormTop"), mixerPlace.y());
  }
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (ExitDone) {
    event->accept();
    return;
  }
  bool canClose = true;
  FormCloseQuery(canClose);
  if (!canClose) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}
