// The dialog windows' form variables: a window that goes takes its variable
// with it, so that no command and no other window reaches a window that is gone.
#include <gtest/gtest.h>

#include "app/TVP_Options.h"
#include "app/TVP_Status.h"
#include "editor/TVP_AutoImport.h"
#include "editor/TVP_Edit.h"
#include "editor/TVP_LyrImportAssign.h"
#include "editor/TVP_LyrImportPatch.h"
#include "editor/TVP_Patches.h"
#include "playback/TVP_MultiMidi.h"
#include "songlist/TVP_CopyToPos.h"
#include "songlist/TVP_Marker.h"
#include "support/FormTest.h"

using namespace tvp::test;

namespace {

class FormVariablesTest : public TFormTest {
 protected:
  // A window made for its variable and freed alone.
  template <class T, class... Args>
  void MakeAndFree(T*& variable, const char* name, Args&&... args) {
    variable = new T(std::forward<Args>(args)...);
    delete variable;
    EXPECT_EQ(variable, nullptr) << name;
  }
};

TEST_F(FormVariablesTest, AWindowThatGoesTakesItsFormVariable) {
  MakeAndFree(CopyToPositionForm, "CopyToPositionForm", f);
  MakeAndFree(MarkerForm, "MarkerForm", f);
  MakeAndFree(EditForm, "EditForm", f);
  MakeAndFree(PatchesForm, "PatchesForm", f);
  MakeAndFree(AutoImportForm, "AutoImportForm", f);
  MakeAndFree(LyrImportAssign, "LyrImportAssign", f, *f);
  MakeAndFree(LyrImportPatch, "LyrImportPatch", f, *f);
  MakeAndFree(OptionsForm, "OptionsForm", f);
  MakeAndFree(StatusForm, "StatusForm", f);
  MakeAndFree(MultiMidiForm, "MultiMidiForm", f);

  // The command that opens a window that went makes a new one.
  f->SetSongListSize(100);
  f->ShowSongListRows();
  f->SongData[1].FileName = QStringLiteral("song.mid");
  f->ShowSongListRow(1);
  f->SongList->SelectRow(1);
  f->PM_CopySongClick();
  ASSERT_NE(CopyToPositionForm, nullptr);
  EXPECT_TRUE(CopyToPositionForm->isVisible());

  // Windows made on first use go with the main window.
  LyrImportAssign = new TLyrImportAssign(f, *f);
  LyrImportPatch = new TLyrImportPatch(f, *f);
  form.reset();
  EXPECT_EQ(CopyToPositionForm, nullptr);
  EXPECT_EQ(LyrImportAssign, nullptr);
  EXPECT_EQ(LyrImportPatch, nullptr);
}

}  // namespace
