// The function-key markers: the marker dialog with its resets and the rewrite
// of the list file's marker line, the on-screen marker buttons with their jump,
// latching and bank switch.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QStringEncoder>

#include "app/TVP_Main.h"
#include "platform/text/TextFile.h"
#include "songlist/TVP_Marker.h"
#include "support/SongListFixtures.h"
#include "support/FormTest.h"

using tvp::test::ListFileBytes;
using tvp::test::ReadWholeFile;
using tvp::test::WriteScratchFile;

namespace {

// There are 24 markers, each a position in SongListF and a name in SongNameF, but only 12 buttons.
// TS_Shift->Tag picks the bank: with 0 button n stands for marker n, with 1 for marker n + 12. The
// dialog edits copies in its fields, and OK carries them to the form, the buttons and the list
// file.
class MarkersTest : public tvp::test::TFormTest {
 protected:
  void SetUp() override {
    TFormTest::SetUp();
    // A fixed width of 5 per character keeps the tests independent of the fonts on the machine.
    f->MeasureTextWidth = [](const QString& text, const QFont&) { return 5 * static_cast<int>(text.size()); };
    f->SetSongListSize(100);
    f->ShowSongListRows();
    // The defaults are position n * 100 and name "F n"; many of the expected values below rest on
    // them.
    f->SetDefaultMarkers();
    // Without a loaded list the marker buttons show a message instead of jumping.
    f->SongListLoaded = true;
    // The form's handlers reach the dialog through this global, so it has to exist before a test
    // opens it.
    MarkerForm = new TMarkerForm(f);
  }
  // A list file whose marker line is its third line.
  QString ListFile(const QByteArray& bytes) {
    // Also makes the file the loaded list, because that is the file OK rewrites.
    const QString path = WriteScratchFile(QStringLiteral("show.lst"), bytes);
    f->LoadedSongListFileName = path;
    return path;
  }
  static QStringList ListLines(const QString& markers) {
    // The ß in the path shows whether an entry line comes through a rewrite or a change of
    // encoding undamaged.
    return {QStringLiteral("YUVO_Format_4.0"), QStringLiteral("SongListElements=100"), markers,
            QStringLiteral("001\tx\ty\tz\t/songs/Straße.mid")};
  }
  // Calls the press handler directly, without a release, which is enough for jumps and for the
  // right button.
  void MouseDown(int n, Qt::MouseButton button = Qt::LeftButton) {
    f->TS_F1MouseDown(f->TS_F[n], button, Qt::NoModifier, 0, 0);
  }
  // Latching is judged after a complete press and release, so those tests use this instead of
  // MouseDown().
  void Click(int n) {
    MouseDown(n);
    f->TS_F1MouseUp(f->TS_F[n], Qt::LeftButton, Qt::NoModifier, 0, 0);
  }

};

TEST_F(MarkersTest, OkTakesTheChangedFields) {
  f->SongListF[5] = 42;
  f->PM_MarkerClick();
  // The dialog was created in SetUp and is only shown and hidden here, so the reference stays
  // valid over later openings.
  TMarkerForm& d = *MarkerForm;
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.E_SongListF[5]->text(), QStringLiteral("42"));
  EXPECT_EQ(d.E_SongNameF[24]->text(), QStringLiteral("F 24"));
  EXPECT_EQ(d.Btn_Cancel->text(), QStringLiteral("Cancel"));

  // Text that is no number and an empty field fall back to the default position, 3 * 100 and 4 *
  // 100. A negative number is a number and is taken as it is.
  d.E_SongListF[3]->setText(QStringLiteral("abc"));
  d.E_SongListF[4]->clear();
  d.E_SongListF[6]->setText(QStringLiteral("-7"));
  d.E_SongNameF[2]->setText(QStringLiteral(" Ballads "));
  d.E_SongNameF[14]->setText(QStringLiteral("Encore"));
  // Unlike a position, an emptied name has no fallback and stays empty.
  d.E_SongNameF[15]->clear();
  d.Btn_OKClick();
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(f->SongListF[3], 300);
  EXPECT_EQ(f->SongListF[4], 400);
  EXPECT_EQ(d.E_SongListF[4]->text(), QStringLiteral("400"));
  EXPECT_EQ(f->SongListF[5], 42);
  EXPECT_EQ(f->SongListF[6], -7);
  EXPECT_EQ(f->SongNameF[2], QStringLiteral(" Ballads "));  // as typed
  EXPECT_EQ(f->SongNameF[15], QString());
  // Only markers of the shown bank reach the buttons.
  EXPECT_EQ(f->TS_F[2]->text(), QStringLiteral(" Ballads "));
  for (int n : {3, 4})
    EXPECT_EQ(f->TS_F[n]->text(), QStringLiteral("F %1").arg(n));
  EXPECT_EQ(f->TS_F[3]->text(), QStringLiteral("F 3"));
  // Switches to the second bank, where button 2 shows marker 2 + 12 = 14; the red font tells that
  // this bank is on.
  f->TS_ShiftClick();
  EXPECT_EQ(f->TS_F[2]->text(), QStringLiteral("Encore"));
  EXPECT_EQ(f->TS_Shift->FontColor(), 0xFFFF0000u);
  f->TS_ShiftClick();
  EXPECT_EQ(f->TS_F[2]->text(), QStringLiteral(" Ballads "));
  EXPECT_EQ(f->TS_Shift->FontColor(), 0xFFFFFFFFu);

  // Cancel leaves the markers as they are; the resets fill only the fields.
  f->PM_MarkerClick();
  // The two resets put the defaults into the fields, 500 over the 42 and "F 2" over the changed
  // name, so Cancel has something to discard.
  d.L_SLMNumber1DblClick();
  d.L_SLMName1DblClick();
  EXPECT_EQ(d.E_SongListF[5]->text(), QStringLiteral("500"));
  EXPECT_EQ(d.E_SongNameF[2]->text(), QStringLiteral("F 2"));
  d.Btn_CancelClick();
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(f->SongListF[5], 42);
  EXPECT_EQ(f->SongNameF[2], QStringLiteral(" Ballads "));
}

TEST_F(MarkersTest, OkRewritesOnlyTheMarkerLine) {
  // The key is found in any case and written back as "FunctionKeys". The old line holds two
  // markers, the new one always all 24.
  const QStringList lines = ListLines(QStringLiteral("functionkeys=7:Old;8:Older"));
  const QString path = ListFile(ListFileBytes(lines));
  f->PM_MarkerClick();
  MarkerForm->E_SongListF[1]->setText(QStringLiteral("1"));
  MarkerForm->Btn_OKClick();
  QStringList expected = lines;
  QString line = QStringLiteral("FunctionKeys=1:F 1");
  for (int k = 2; k <= 24; ++k) line += QStringLiteral(";%1:F %2").arg(k * 100).arg(k);
  expected[2] = line;
  // Comparing bytes and not text also covers line ends and encoding of the untouched lines.
  EXPECT_EQ(ReadWholeFile(path), ListFileBytes(expected));
  // The file already holds the new markers, so the list does not need saving.
  EXPECT_FALSE(f->SongListNotSaved);

  // A ";" in a name would move every later marker to another key; the file gets a ",".
  f->PM_MarkerClick();
  MarkerForm->E_SongNameF[3]->setText(QStringLiteral("Rock;Pop"));
  MarkerForm->Btn_OKClick();
  EXPECT_EQ(f->SongNameF[3], QStringLiteral("Rock;Pop"));
  EXPECT_TRUE(tvp::text::DecodeTextBytes(ReadWholeFile(path)).contains(QStringLiteral(";300:Rock,Pop;400:F 4;")));
}

TEST_F(MarkersTest, OkKeepsTheFileEncoding) {
  const QStringList lines = ListLines(QStringLiteral("FunctionKeys="));
  // Big-endian UTF-16 with a byte order mark is far from the encoding of the other files, so a
  // rewrite in a fixed encoding would be noticed.
  QStringEncoder utf16(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom);
  const QString path = ListFile(utf16(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
  f->PM_MarkerClick();
  MarkerForm->E_SongNameF[1]->setText(QStringLiteral("Ünï"));
  MarkerForm->Btn_OKClick();
  const QByteArray bytes = ReadWholeFile(path);
  ASSERT_TRUE(bytes.startsWith("\xFE\xFF"));
  const QStringList back = tvp::text::SplitLines(tvp::text::DecodeTextBytes(bytes));
  // Checked before indexing; the line break at the end of the file must not count as a fifth line.
  ASSERT_EQ(back.size(), 4);
  EXPECT_TRUE(back[2].startsWith(QStringLiteral("FunctionKeys=100:Ünï;200:F 2;")));
  EXPECT_EQ(back[3], lines[3]);

  // A Windows-1252 file takes a name the code page cannot hold as UTF-8.
  ListFile(ListFileBytes(lines));
  // Ω has no code in Windows-1252, so writing in the old encoding would lose it. The whole file
  // changes to UTF-8 with a byte order mark, and its other lines have to be converted too.
  f->PM_MarkerClick();
  MarkerForm->E_SongNameF[1]->setText(QStringLiteral("Ω"));
  MarkerForm->Btn_OKClick();
  const QByteArray utf8 = ReadWholeFile(f->LoadedSongListFileName);
  ASSERT_TRUE(utf8.startsWith("\xEF\xBB\xBF"));
  EXPECT_TRUE(tvp::text::DecodeTextBytes(utf8).contains(QStringLiteral("/songs/Straße.mid")));
}

TEST_F(MarkersTest, FilesWithoutMarkerLineOrTagStayUnchanged) {
  // Three kinds of file: a format tag without a marker line, an older format tag with a marker
  // line, and a marker line without a tag. Only the second may be rewritten.
  const QByteArray noLine = ListFileBytes({QStringLiteral("YUVO_Format_4.0"), QStringLiteral("001\tx\ty\tz\ta.mid")});
  const QByteArray oldTag = ListFileBytes({QStringLiteral("YUVO_Format_3.1"), QStringLiteral("FunctionKeys=1:A")});
  const QByteArray noTag = ListFileBytes({QStringLiteral("FunctionKeys=1:A")});
  for (const QByteArray& bytes : {noLine, noTag}) {
    const QString path = ListFile(bytes);
    // The previous pass set the flag, so it is cleared for the check to mean anything.
    f->SongListNotSaved = false;
    f->PM_MarkerClick();
    MarkerForm->E_SongNameF[1]->setText(QStringLiteral("New"));
    MarkerForm->Btn_OKClick();
    EXPECT_EQ(ReadWholeFile(path), bytes);
    EXPECT_EQ(f->SongNameF[1], QStringLiteral("New"));
    // The markers now live only in memory: the list asks to be saved.
    EXPECT_TRUE(f->SongListNotSaved);
    // Puts the old name back; otherwise "New" would be no change in the next pass and OK would
    // have nothing to do.
    f->SongNameF[1] = QStringLiteral("F 1");
  }
  const QString path = ListFile(oldTag);
  f->PM_MarkerClick();
  MarkerForm->E_SongNameF[1]->setText(QStringLiteral("New"));
  MarkerForm->Btn_OKClick();
  EXPECT_NE(ReadWholeFile(path), oldTag);
  // An unchanged dialog writes nothing; a missing file is no error.
  f->LoadedSongListFileName = path + QStringLiteral(".gone");
  // The loaded list's path now names no file, and OK must close without a message.
  f->PM_MarkerClick();
  MarkerForm->Btn_OKClick();
  EXPECT_TRUE(messages.Shown.empty());
}

TEST_F(MarkersTest, LeftClickJumpsToTheMarker) {
  f->SIPFontColor = 0xFF111111;
  f->SIPSelectionColor = 0xFF222222;
  // Markers 1 to 3 cover a plain position, the last one and a negative one; marker 15 is button 3
  // of the second bank.
  f->SongListF[1] = 7;
  f->SongListF[2] = 100;  // at or beyond the list size: the last row
  f->SongListF[3] = -1;
  f->SongListF[15] = 30;
  f->SongList->SetCells(0, 30, QStringLiteral("030*"));
  // Half-typed digits must be dropped by a jump, or the next digit would continue the old number.
  f->SongNumberStr = QStringLiteral("12");
  f->HideControlsCounter = 9;
  MouseDown(1);
  EXPECT_EQ(f->SongList->Row(), 7);
  EXPECT_TRUE(f->SongNumberStr.isEmpty());
  EXPECT_EQ(f->HideControlsCounter, 0);
  // Row 7 is not the loaded row, so the panel uses the selection colour; the loaded row 30 gets
  // the font colour below.
  EXPECT_EQ(f->L_SongName->FontColor(), 0xFF222222u);
  for (int n : {2, 3}) {
    MouseDown(n);
    EXPECT_EQ(f->SongList->Row(), 100);
  }
  // A marker at 0 names no entry: the selection stays off the header row.
  f->SongListF[4] = 0;
  MouseDown(4);
  EXPECT_EQ(f->SongList->Row(), 100);
  // From here on button 3 means marker 3 + 12 = 15, which lies at 30.
  f->TS_ShiftClick();
  MouseDown(3);
  EXPECT_EQ(f->SongList->Row(), 30);
  EXPECT_EQ(f->L_SongNumber->FontColor(), 0xFF111111u);  // the loaded row

  // A sorted view returns to number order before the jump.
  f->SortByNumber = false;
  f->SongList->SetCells(0, 30, QStringLiteral("077"));
  // The wrong number put into row 30 shows that the cells are written anew: it has to read "030"
  // again after the jump.
  MouseDown(3);
  EXPECT_TRUE(f->SortByNumber);
  EXPECT_EQ(f->SongList->Cells(0, 30), QStringLiteral("030"));
  EXPECT_EQ(f->SongList->Row(), 30);

  f->SongListLoaded = false;
  f->SongList->SelectRow(5);
  MouseDown(1);
  // The bank is already 1 from the earlier switch, so a Tag of 1 means that this call changed
  // nothing. The press and the switch together give just one message.
  f->TS_ShiftClick();
  EXPECT_EQ(f->SongList->Row(), 5);
  EXPECT_EQ(f->TS_Shift->Tag, 1);
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Text, QStringLiteral("Please load a song list first!"));
}

TEST_F(MarkersTest, AJumpFromASortedViewInWideModeShowsTheNumberOrderAndTheList) {
  for (int n : {12, 40}) {
    f->SongData[n].FileName = QStringLiteral("/songs/%1.mid").arg(n);
    // Zulu at 12 sorts behind Alpha at 40, so row and entry numbers differ in the alphabetical
    // view.
    f->SongData[n].SongName = n == 12 ? QStringLiteral("Zulu") : QStringLiteral("Alpha");
    f->ShowSongListRow(n);
  }
  f->PMSort_AlphabetClick();
  ASSERT_TRUE(f->SortByAlphabet);
  f->PM_ShowSongListClick();  // wide mode: the list goes away
  ASSERT_TRUE(f->WideMode);
  // Confirms that the list is really folded away, so the width checked after the jump proves that
  // it came back.
  ASSERT_LE(f->SongsPanel->width(), 1);
  f->SongListF[4] = 12;
  MouseDown(4);
  EXPECT_TRUE(f->SortByNumber);
  EXPECT_TRUE(f->MenuItem(QStringLiteral("PMSort_Numeric"))->isChecked());
  EXPECT_EQ(f->SongList->RowCount(), 101);
  // Compares the entry behind the row, which holds whatever the order of the view is.
  EXPECT_EQ(f->SongListRowEntry(f->SongList->Row()), 12);
  EXPECT_EQ(f->SongsPanel->width(), static_cast<int>(f->SongListWidth));
  EXPECT_TRUE(f->WideModeTimer->Enabled());
}

TEST_F(MarkersTest, LatchingButtonsKeepTheLastOnePressed) {
  f->FKeysDown = true;
  // The buttons need their latching set as well as the form's flag, so the test does both by hand.
  for (int n = 1; n <= 12; ++n) f->TS_F[n]->SetStaysPressed(true);
  Click(3);
  EXPECT_TRUE(f->TS_F[3]->isChecked());
  Click(7);
  EXPECT_FALSE(f->TS_F[3]->isChecked());
  EXPECT_TRUE(f->TS_F[7]->isChecked());
  // Presses a second button by hand, so the bank switch has to release more than the last one
  // used.
  f->TS_F[3]->setChecked(true);
  f->TS_ShiftClick();
  EXPECT_FALSE(f->TS_F[3]->isChecked());
  EXPECT_FALSE(f->TS_F[7]->isChecked());

  // Without latching a click leaves nothing pressed.
  f->FKeysDown = false;
  Click(4);
  EXPECT_FALSE(f->TS_F[4]->isChecked());
}

TEST_F(MarkersTest, RightClickFocusesTheMarkersNameField) {
  f->SongList->SelectRow(1);
  MouseDown(5, Qt::RightButton);
  ASSERT_TRUE(MarkerForm->isVisible());
  EXPECT_EQ(MarkerForm->focusWidget(), MarkerForm->E_SongNameF[5]);
  // Stands for an edit in progress: a right click on another button only moves the focus and must
  // not refill the fields.
  MarkerForm->E_SongListF[1]->setText(QStringLiteral("typed"));
  f->TS_Shift->Tag = 1;
  MouseDown(5, Qt::RightButton);
  EXPECT_EQ(MarkerForm->focusWidget(), MarkerForm->E_SongNameF[17]);
  EXPECT_EQ(MarkerForm->E_SongListF[1]->text(), QStringLiteral("typed"));  // not filled again
  EXPECT_EQ(f->SongList->Row(), 1);  // no jump

  // The menu items and the buttons reach the handlers.
  MarkerForm->close();
  f->MenuItem(QStringLiteral("MME_Marker"))->trigger();
  EXPECT_TRUE(MarkerForm->isVisible());
  // After closing, opening fills the fields from the markers again, so the discarded text is gone.
  EXPECT_EQ(MarkerForm->E_SongListF[1]->text(), QStringLiteral("100"));
  QMouseEvent right(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(3, 3), Qt::RightButton, Qt::RightButton,
                    Qt::NoModifier);
  // A real mouse event tests the route from the button to the handler. The second bank is still
  // on, so button 6 leads to field 18, and below button 1 leads to marker 13.
  QCoreApplication::sendEvent(f->TS_F[6], &right);
  EXPECT_EQ(MarkerForm->focusWidget(), MarkerForm->E_SongNameF[18]);
  f->SongListF[13] = 40;
  f->TS_F[1]->click();
  EXPECT_EQ(f->SongList->Row(), 40);
}

}  // namespace
