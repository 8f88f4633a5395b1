// The song-entry editor prepared for an entry made from a dropped or imported
// file, before its file analysis and OK store the entry.
#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "app/TVP_Main.h"
#include "editor/TVP_Edit.h"

TEditForm& TMainForm::PrepareEditorForFileEntry(const QString& NumberCell, int Position, const QString& FileName) {
  if (!EditForm) EditForm = new TEditForm(this);
  TEditForm& e = *EditForm;
  // The editor takes this file now: left shown for another entry, it would
  // stay shown with this file, and its OK would store it at this position.
  e.hide();
  e.setWindowTitle((GermanLanguage ? QStringLiteral("Songdaten für Position ") : QStringLiteral("Song data for position ")) +
                   NumberCell);
  e.PositionInArray = Position;
  e.PositionInGrid = Position;
  e.PositionString = NumberCell;
  e.HeldEntryId = 0;
  e.NumberOfSourceTracks = 0;
  e.ClearRoutingGrid();
  e.TabControl->setTabToolTip(TEditForm::TI_MidiRouting, QString());
  // A new entry carries no mixer levels of the entry edited before.
  e.MixLevels.clear();
  e.E_FileName->setText(FileName);
  for (QLineEdit* edit : {e.E_SongName, e.E_Interpret, e.E_Genre}) edit->clear();
  return e;
}

bool TMainForm::LoadBatchEntry(const QString& NumberCell, int Position, const QString& FileName) {
  TEditForm& e = PrepareEditorForFileEntry(NumberCell, Position, FileName);
  if (!e.LoadFile(FileName, true)) return false;
  QCoreApplication::processEvents();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return true;
}

bool TMainForm::StoreBatchEntryInExtraList(TEditForm& Editor) {
  const int position = Editor.PositionInArray;
  if (!Editor.StoresIntoExtraList() || position < 1 || position > SourceDataElements ||
      static_cast<size_t>(position) >= SourceData.size())
    return false;
  return Editor.Btn_OKClick();
}
