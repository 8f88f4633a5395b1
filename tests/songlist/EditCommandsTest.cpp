// Editing the song list: erase, insert, copy and clear of positions, and clear,
// erase, sort and move of ranges, with their questions, refusals and undo.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "app/TVP_Main.h"
#include "songlist/TVP_CopyToPos.h"
#include "songlist/TVP_MoveRange.h"
#include "support/FormTest.h"

using tvp::ui::mrNo;
using tvp::ui::mrYes;

namespace {

class EditCommandsTest : public tvp::test::TFormTest {
 protected:
  void SetUp() override {
    TFormTest::SetUp();
    f->SetSongListSize(100);
    f->ShowSongListRows();
  }
  void TearDown() override {
    TMoveToRange::RunModal = nullptr;
    TFormTest::TearDown();
    CopyToPositionForm = nullptr;  // freed with the window
  }

  // Positions from `first` on, one character each: a letter is a song of that
  // name, "-" a placeholder, "." a free position.
  void Set(int first, const QString& layout) {
    for (int i = 0; i < layout.size(); ++i) {
      TSongData e;
      const QChar c = layout[i];
      if (c == u'-') {
        e.FileName = QStringLiteral("-");
      } else if (c != u'.') {
        e.FileName = QStringLiteral("/songs/%1.mid").arg(c);
        e.SongName = QString(c);
        e.Interpret = QStringLiteral(" Band %1 ").arg(c);
        e.Tempo = QStringLiteral("+2");
      }
      f->SongData[first + i] = e;
      f->ShowSongListRow(first + i);
    }
  }
  // The same notation read back, checking that the name cells follow.
  QString Get(int first, int count) {
    QString out;
    for (int p = first; p < first + count; ++p) {
      const TSongData& e = f->SongData[p];
      QChar c = u'.';
      if (e.FileName == QLatin1String("-"))
        c = u'-';
      else if (!e.FileName.isEmpty())
        c = QString(e.SongName).at(0);
      out += c;
      const QString cell = f->SongList->Cells(1, p);
      EXPECT_EQ(cell, c == u'.' ? QString() : (c == u'-' ? QStringLiteral("-") : QString(c))) << "row " << p;
    }
    return out;
  }
  QString UndoCaption() const { return f->MenuItem(QStringLiteral("PM_Undo"))->text(); }
  bool UndoEnabled() const { return f->MenuItem(QStringLiteral("MME_Undo"))->isEnabled(); }
  QString LastText() const { return messages.Shown.empty() ? QString() : messages.Shown.back().Text; }
  void Yes() { messages.Answers = {mrYes}; }

};

TEST_F(EditCommandsTest, EraseSongClosesUpItsBlock) {
  struct Case {
    int first;
    const char* before;
    int position;
    const char* after;
  } cases[] = {
      {1, "ABC.D", 1, "BC..D"},   // the rest of the block moves up
      {1, "AB.C", 2, "A..C"},     // the last of a block: nothing moves
      {1, "AB-C", 1, "B.-C"},     // a placeholder ends the move and stays
      {97, "WXYZ", 98, "WYZ."},   // a block to the end empties the last position
      {97, "WXYZ", 100, "WXY."},  // the last position itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    Set(1, QString(100, u'.'));
    Set(c.first, QString::fromLatin1(c.before));
    f->SongListNotSaved = false;
    f->SongList->SelectRow(c.position);
    Yes();
    f->PM_EraseSongClick();
    EXPECT_EQ(Get(c.first, static_cast<int>(strlen(c.after))), QString::fromLatin1(c.after));
    EXPECT_TRUE(f->SongListNotSaved);
    EXPECT_EQ(f->SongList->Row(), c.position);
  }
  EXPECT_EQ(LastText(), QStringLiteral("Really erase song at position 100?"));
  EXPECT_EQ(messages.Shown.back().DefaultButton, tvp::ui::mbNo);
  EXPECT_EQ(UndoCaption(), QStringLiteral("Undo - \"Erase song\""));
  EXPECT_TRUE(UndoEnabled());
  EXPECT_FALSE(f->HideControlsBlocker);
  // A moved entry keeps all its fields; an emptied one keeps none.
  EXPECT_EQ(f->SongData[99].Tempo.ToQString(), QStringLiteral("+2"));
  EXPECT_EQ(f->SongList->Cells(2, 99), QStringLiteral("Band Y"));
  EXPECT_TRUE(f->SongList->Cells(2, 100).isEmpty());
}

TEST_F(EditCommandsTest, NoAnswerOrSortedViewChangesNothing) {
  Set(1, "AB");
  f->SongList->SelectRow(1);
  messages.Answers = {mrNo};
  f->PM_EraseSongClick();
  f->PM_DeleteSongClick();  // no answer left: the default No
  EXPECT_EQ(Get(1, 2), QStringLiteral("AB"));
  EXPECT_FALSE(UndoEnabled());
  EXPECT_FALSE(f->SongListNotSaved);

  f->SortByNumber = false;
  const size_t shown = messages.Shown.size();
  const std::function<void()> handlers[] = {[this] { f->PM_InsertSongClick(); }, [this] { f->PM_EraseSongClick(); },
                                            [this] { f->PM_CopySongClick(); }, [this] { f->PM_DeleteSongClick(); }};
  for (const auto& handler : handlers) {
    handler();
    EXPECT_EQ(LastText(), QStringLiteral("This function is only allowed for numerical sorted list!"));
  }
  EXPECT_EQ(messages.Shown.size(), shown + 4);
  EXPECT_EQ(Get(1, 2), QStringLiteral("AB"));
  EXPECT_FALSE(UndoEnabled());
  EXPECT_FALSE(f->HideControlsBlocker);
}

TEST_F(EditCommandsTest, InsertSongOpensAFreePosition) {
  struct Case {
    int first;
    const char* before;
    int position;
    const char* after;
    const char* dropped;  // the entry named as dropping out of the list
  } cases[] = {
      {1, "AB.", 1, ".AB", nullptr},
      {1, "AB-.", 1, ".AB.", nullptr},  // the placeholder in front of the free position goes
      {1, "A-B.", 1, ".A-B", nullptr},  // a placeholder inside the block moves with it
      {1, "ABC.", 2, "A.BC", nullptr},
      {97, "WXY.", 97, ".WXY", nullptr},  // up to the last position: nothing drops out
      // A block that runs to the end of the list pushes out its last entry.
      {95, "UVWXYZ", 97, "UV.WXY", "Z"},
      {98, "XYZ", 100, "XY.", "Z"},  // at the last position itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    Set(1, QString(100, u'.'));
    Set(c.first, QString::fromLatin1(c.before));
    f->SongList->SelectRow(c.position);
    Yes();
    f->PM_InsertSongClick();
    QString question = QStringLiteral("Really insert new song at position %1?").arg(c.position);
    if (c.dropped)
      question += QStringLiteral("\rThe song at the last position 100 \"%1\" drops out of the list.").arg(c.dropped);
    EXPECT_EQ(LastText(), question);
    EXPECT_EQ(Get(c.first, static_cast<int>(strlen(c.after))), QString::fromLatin1(c.after));
  }
  EXPECT_EQ(UndoCaption(), QStringLiteral("Undo - \"Insert song\""));
  EXPECT_EQ(QString(f->BackupData[100].SongName), QStringLiteral("Z"));  // the undo brings it back

  // No keeps the block whole; an entry without a name is named by its file.
  Set(98, "XYZ");
  f->SongData[100].SongName = QStringLiteral(" ");
  f->SongList->SelectRow(99);
  messages.Answers = {mrNo};
  f->PM_InsertSongClick();
  EXPECT_TRUE(LastText().endsWith(QStringLiteral("position 100 \"Z.mid\" drops out of the list."))) << LastText().toStdString();
  EXPECT_EQ(messages.Shown.back().DefaultButton, tvp::ui::mbNo);
  EXPECT_EQ(f->SongData[100].FileName, QStringLiteral("/songs/Z.mid"));
  EXPECT_EQ(f->SongData[99].SongName, QStringLiteral("Y"));

  // On a free position the command does nothing, without a question.
  const size_t shown = messages.Shown.size();
  f->SongList->SelectRow(50);
  f->PM_InsertSongClick();
  EXPECT_EQ(messages.Shown.size(), shown);
  EXPECT_FALSE(f->HideControlsBlocker);
}

TEST_F(EditCommandsTest, ClearPositionAndRangeEmptyTheEntries) {
  Set(1, "ABCD");
  f->SongData[2].Played = true;
  f->SongData[2].PlayedIdx = 4;
  f->SongList->SelectRow(2);
  Yes();
  f->PM_DeleteSongClick();
  EXPECT_EQ(LastText(), QStringLiteral("Really delete song at position 2?"));
  EXPECT_EQ(Get(1, 4), QStringLiteral("A.CD"));
  EXPECT_FALSE(f->SongData[2].Played);
  EXPECT_EQ(f->SongData[2].PlayedIdx, 0);
  EXPECT_EQ(UndoCaption(), QStringLiteral("Undo - \"Delete song\""));

  // A range of one row is refused.
  f->SongList->SelectRow(3);
  f->PM_DeleteRangeClick();
  EXPECT_EQ(LastText(), QStringLiteral("Please select any range."));
  EXPECT_EQ(Get(1, 4), QStringLiteral("A.CD"));

  f->SongList->SelectRange(3, 4);
  Yes();
  f->PM_DeleteRangeClick();
  EXPECT_EQ(LastText(), QStringLiteral("Really delete the range from position 3\r to 4?"));
  EXPECT_EQ(Get(1, 5), QStringLiteral("A...."));
  EXPECT_EQ(f->SongList->Row(), 3);
  EXPECT_EQ(UndoCaption(), QStringLiteral("Undo - \"Delete range\""));

  // The undo brings the range back.
  Yes();
  f->PM_UndoClick();
  EXPECT_EQ(Get(1, 4), QStringLiteral("A.CD"));
}

TEST_F(EditCommandsTest, EraseRangeMovesTheRestOfTheBlockUp) {
  struct Case {
    int first;
    const char* before;
    int from, to;
    const char* after;
  } cases[] = {
      {1, "ABCDE.F", 2, 3, "ADE...F"},
      {1, "--AB.C", 1, 2, "AB...C"},  // placeholders only, then songs up to a free position
      {1, "..AB.C", 1, 2, "AB...C"},  // free positions in front of a block pull it up
      {1, "AB-C.", 1, 2, "-C...", },  // the placeholder behind the range moves too
      {97, "WXYZ", 99, 100, "WX.."},  // a range that ends at the last position
      {96, "VWXYZ", 97, 98, "VYZ.."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    Set(1, QString(100, u'.'));
    Set(c.first, QString::fromLatin1(c.before));
    f->SongList->SelectRange(c.from, c.to);
    Yes();
    f->PM_EraseRangeClick();
    EXPECT_EQ(Get(c.first, static_cast<int>(strlen(c.after))), QString::fromLatin1(c.after));
    EXPECT_EQ(f->SongList->Row(), c.from);
  }
  EXPECT_EQ(LastText(), QStringLiteral("Really erase the range from position 97\r to 98?"));
  EXPECT_EQ(UndoCaption(), QStringLiteral("Undo - \"Erase range\""));
}

TEST_F(EditCommandsTest, EraseRangeRefusesAMixedRange) {
  for (const char* layout : {"A-", "A.", "-A"}) {
    SCOPED_TRACE(layout);
    Set(1, QString::fromLatin1(layout) + "B");
    f->SongList->SelectRange(1, 2);
    const size_t shown = messages.Shown.size();
    f->PM_EraseRangeClick();
    ASSERT_EQ(messages.Shown.size(), shown + 1);  // the refusal, no question
    EXPECT_EQ(LastText(), QStringLiteral("Please select range only within used positions of a block."));
    EXPECT_EQ(Get(1, 3), QString::fromLatin1(layout) + "B");
  }
  EXPECT_FALSE(UndoEnabled());
}

TEST_F(EditCommandsTest, SortRangeOrdersByNameWithPlaceholdersAndFreeLast) {
  Set(1, "b.-A");
  Set(5, "QxPx");
  // Without a song name the file name (without its folder) is the key.
  f->SongData[5].SongName = QString();
  f->SongData[5].FileName = QStringLiteral("/zz/c.mid");
  f->SongData[8].FileName = QStringLiteral("/songs/x-second.mid");
  f->SongList->SelectRange(1, 8);
  Yes();
  f->PM_SortRangeClick();
  EXPECT_EQ(LastText(), QStringLiteral("Really sort the range from position 1 to 8?"));
  EXPECT_EQ(UndoCaption(), QStringLiteral("Undo - \"Sort range\""));
  EXPECT_EQ(Get(1, 2), QStringLiteral("Ab"));
  EXPECT_EQ(QString(f->SongData[3].FileName), QStringLiteral("/zz/c.mid"));
  EXPECT_EQ(f->SongList->Cells(1, 3), QStringLiteral("c.mid"));
  EXPECT_EQ(Get(4, 5), QStringLiteral("Pxx-."));
  // Equal names keep their order.
  EXPECT_EQ(QString(f->SongData[5].FileName), QStringLiteral("/songs/x.mid"));
  EXPECT_EQ(QString(f->SongData[6].FileName), QStringLiteral("/songs/x-second.mid"));
  EXPECT_EQ(f->SongList->Row(), 1);

  Yes();
  f->PM_UndoClick();
  EXPECT_EQ(QString(f->SongData[1].SongName), QStringLiteral("b"));
  EXPECT_EQ(f->SongData[3].FileName, QStringLiteral("-"));
  EXPECT_FALSE(UndoEnabled());
}

TEST_F(EditCommandsTest, MoveRangeTakesTheSourceOutFirst) {
  int answer = QDialog::Accepted;
  int dest = 0;
  QString caption;
  TMoveToRange::RunModal = [&](TMoveToRange& d) {
    caption = d.windowTitle();
    EXPECT_EQ(d.DestPosition->value(), 0);
    d.DestPosition->setValue(dest);
    return answer;
  };
  Set(1, "ABC.D");
  f->SongList->SelectRange(1, 2);
  dest = 2;
  Yes();
  f->PM_MoveRangeClick();
  EXPECT_EQ(caption, QStringLiteral("Move range"));
  EXPECT_EQ(LastText(), QStringLiteral("Really move the range from position 1\r to 2?"));
  EXPECT_EQ(Get(1, 5), QStringLiteral(".AB.D"));  // C overwritten
  EXPECT_EQ(f->SongList->Row(), 2);
  EXPECT_EQ(UndoCaption(), QStringLiteral("Undo - \"Move range\""));
  EXPECT_TRUE(f->TmpSongData.empty());

  f->SongList->SelectRow(5);
  dest = 1;
  Yes();
  f->PM_MoveRangeClick();
  EXPECT_EQ(LastText(), QStringLiteral("Really move the position 5?"));
  EXPECT_EQ(Get(1, 5), QStringLiteral("DAB.."));

  // Cancel, and destinations that leave the list, change nothing.
  f->SongListNotSaved = false;
  f->SongList->SelectRange(1, 3);
  answer = QDialog::Rejected;
  Yes();
  f->PM_MoveRangeClick();
  answer = QDialog::Accepted;
  for (int bad : {0, -3, 99}) {
    dest = bad;
    Yes();
    f->PM_MoveRangeClick();
    EXPECT_EQ(LastText(), QStringLiteral("Please enter a position from 1 to 98!"));
  }
  EXPECT_EQ(Get(1, 5), QStringLiteral("DAB.."));
  EXPECT_FALSE(f->SongListNotSaved);
  EXPECT_FALSE(f->HideControlsBlocker);
}

TEST_F(EditCommandsTest, CopyDialogOffersConsecutiveDestinations) {
  Set(1, "AB");
  f->SongData[1].Played = true;
  f->SongList->SelectRow(1);
  for (int offer : {2, 3, 4}) {
    f->PM_CopySongClick();
    ASSERT_NE(CopyToPositionForm, nullptr);
    EXPECT_EQ(CopyToPositionForm->E_DestPosition->value(), offer);
    EXPECT_TRUE(CopyToPositionForm->isVisible());
  }
  EXPECT_EQ(CopyToPositionForm->windowTitle(), QStringLiteral("Copy position"));
  CopyToPositionForm->Btn_OKClick();
  EXPECT_FALSE(CopyToPositionForm->isVisible());
  EXPECT_EQ(Get(1, 4), QStringLiteral("AB.A"));
  EXPECT_TRUE(f->SongData[4].Played);  // every field is copied
  EXPECT_EQ(f->SongList->Cells(2, 4), QStringLiteral("Band A"));
  EXPECT_EQ(UndoCaption(), QStringLiteral("Undo - \"Copy song\""));
  EXPECT_TRUE(f->SongListNotSaved);
  EXPECT_TRUE(messages.Shown.empty());  // no question

  // A destination above the list size is refused and the dialog stays open.
  f->PM_CopySongClick();
  CopyToPositionForm->E_DestPosition->setValue(101);
  CopyToPositionForm->E_DestPositionKeyDown(Qt::Key_Return);
  EXPECT_EQ(LastText(), QStringLiteral("Please enter a position smaller than 100"));
  EXPECT_TRUE(CopyToPositionForm->isVisible());
  // Onto itself: nothing changes and the list is not marked unsaved.
  f->SongListNotSaved = false;
  CopyToPositionForm->E_DestPosition->setValue(1);
  CopyToPositionForm->Btn_OKClick();
  EXPECT_FALSE(f->SongListNotSaved);
  EXPECT_FALSE(CopyToPositionForm->isVisible());
  // Escape closes.
  f->PM_CopySongClick();
  CopyToPositionForm->E_DestPositionKeyDown(Qt::Key_Escape);
  EXPECT_FALSE(CopyToPositionForm->isVisible());
}

TEST_F(EditCommandsTest, EditsKeepTheNumberColumnAndTheLoadedMark) {
  Set(1, "ABC");
  f->SongList->SetCells(0, 2, QStringLiteral("002*"));
  f->SongList->SelectRow(1);
  Yes();
  f->PM_EraseSongClick();
  EXPECT_EQ(f->SongList->Cells(0, 1), QStringLiteral("001"));
  EXPECT_EQ(f->SongList->Cells(0, 2), QStringLiteral("002*"));
  EXPECT_EQ(Get(1, 3), QStringLiteral("BC."));
}

TEST_F(EditCommandsTest, MenuItemsRunTheCommands) {
  Set(1, "AB");
  f->SongList->SelectRow(1);
  for (const char* item : {"PM_EraseSong", "MME_EraseSong", "PMDF_EraseSong"}) {
    Yes();
    f->MenuItem(QString::fromLatin1(item))->trigger();
  }
  EXPECT_EQ(Get(1, 2), QStringLiteral(".."));
  EXPECT_EQ(messages.Shown.size(), 3u);
}

// An undo brings back the list its undo copy holds: after a save that list
// is not what the file holds, and the list counts as changed, so that
// quitting asks and the next save writes it; an undo to a list as its file
// holds it leaves the list as saved as it was.
TEST_F(EditCommandsTest, AnUndoAfterASaveLeavesTheListUnsaved) {
  const QString dir = tvp::test::NewScratchDir();
  const QString file = dir + QStringLiteral("/Show.lst");
  const QString other = dir + QStringLiteral("/Other.lst");
  Set(1, "X");
  ASSERT_TRUE(f->SaveSongList(other));
  Set(1, "ABC");
  ASSERT_TRUE(f->SaveSongList(file));

  f->SongList->SelectRow(1);
  Yes();
  f->PM_EraseSongClick();
  ASSERT_TRUE(f->SaveSongList(file));
  ASSERT_FALSE(f->SongListNotSaved);
  Yes();
  f->PM_UndoClick();
  EXPECT_EQ(Get(1, 3), QStringLiteral("ABC"));
  EXPECT_TRUE(f->SongListNotSaved);

  ASSERT_TRUE(f->SaveSongList(file));
  f->LoadSongList(other, true);
  ASSERT_EQ(Get(1, 3), QStringLiteral("X.."));
  Yes();
  f->PM_UndoClick();
  EXPECT_EQ(Get(1, 3), QStringLiteral("ABC"));
  EXPECT_FALSE(f->SongListNotSaved);
}

}  // namespace
