// The on-screen keyboard: opening and closing with the "Keys" button and the
// order it switches to, the character keys' search, Shift and Del, its place,
// and the list operations that reset or close it.
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include "app/TVP_Main.h"
#include "songlist/TVP_Keyboard.h"
#include "support/FormTest.h"

using namespace tvp::test;

namespace {

class KeyboardSearchTest : public tvp::test::TFormTest {
 protected:
  void SetUp() override {
    TFormTest::SetUp();
    f->LoadSelectedSongWait = [](int) {};
    dir = NewScratchDir();
    f->SetSongListSize(100);
    f->ShowSongListRows();
    f->SongListLoaded = true;
    f->setGeometry(100, 100, 1000, 700);
    Entry(1, QStringLiteral("Yesterday"), QStringLiteral("Beatles"), QStringLiteral("Ballad"));
    Entry(2, QStringLiteral("Beat It"), QStringLiteral("Jackson"), QStringLiteral("Pop"));
    Entry(3, QStringLiteral("Abcdefghijklmnop"), QStringLiteral("Zappa"), QStringLiteral("Rock"));
    Entry(4, QStringLiteral("Hello"), QStringLiteral("Adele"), QStringLiteral("Ballad"));
  }

  void Entry(int n, const QString& name, const QString& interpret, const QString& genre) {
    TSongData& e = f->SongData[n];
    e.SongName = name;
    e.Interpret = interpret;
    e.Genre = genre;
    e.FileName = dir + QStringLiteral("/%1.mid").arg(n);
    f->ShowSongListRow(n);
  }
  TKeyboardForm* Keys() const { return KeyboardForm; }
  TButton* Key(const char* name) const { return Keys()->findChild<TButton*>(QString::fromLatin1(name)); }
  void Type(const char* names) {
    for (const QString& n : QString::fromLatin1(names).split(QLatin1Char(' ')))
      Keys()->TS_1Click(Keys()->findChild<TButton*>(n));
  }
  // The entry number shown in the selected row.
  int SelectedEntry() const { return f->SongListRowEntry(f->SongList->Row()); }

  QString dir;
};

TEST_F(KeyboardSearchTest, KeysSwitchesToAlphabetAndClosingReturnsOnlyWhenSet) {
  for (bool returnToNumber : {false, true}) {
    f->ReturnToSortByNumber = returnToNumber;
    f->PMSort_NumericClick();
    f->TS_KeyboardClick();
    ASSERT_NE(Keys(), nullptr);
    EXPECT_TRUE(Keys()->isVisible());
    EXPECT_TRUE(f->SortByAlphabet);
    EXPECT_EQ(Keys()->L_SortedBy->text(), QStringLiteral("Alphabet"));
    EXPECT_EQ(Keys()->L_Sorted->text(), QStringLiteral("Sorted by"));

    f->TS_KeyboardClick();  // "Keys" again closes
    EXPECT_FALSE(Keys()->isVisible());
    EXPECT_EQ(f->SortByNumber, returnToNumber);

    // The X key closes the same way.
    f->PMSort_DateClick();
    f->TS_KeyboardClick();
    EXPECT_TRUE(f->SortByAlphabet);
    Keys()->TS_CloseClick();
    EXPECT_FALSE(Keys()->isVisible());
    EXPECT_EQ(f->SortByNumber, returnToNumber);
  }
}

TEST_F(KeyboardSearchTest, GenreAndInterpretOrdersStayAndSearchTheirColumn) {
  f->ReturnToSortByNumber = true;
  f->PMSort_GenreClick();
  f->TS_KeyboardClick();
  EXPECT_TRUE(f->SortByGenre);
  EXPECT_FALSE(Keys()->DoSortByNumber);
  EXPECT_EQ(Keys()->L_SortedBy->text(), QStringLiteral("Genre"));
  Type("TS_R");
  EXPECT_EQ(f->GenreStr, QStringLiteral("R"));
  EXPECT_EQ(SelectedEntry(), 3);
  Keys()->TS_CloseClick();
  EXPECT_TRUE(f->SortByGenre);

  // With the columns swapped the genre stands in column 2.
  f->SwapGenre = true;
  f->PMSort_NumericClick();
  f->PMSort_AlphabetClick();
  f->PMSort_GenreClick();
  f->TS_KeyboardClick();
  Type("TS_P");
  EXPECT_EQ(SelectedEntry(), 2);
  Keys()->TS_CloseClick();

  // A change of view while the keyboard shows renames its order.
  f->SwapGenre = false;
  f->TS_KeyboardClick();
  f->PMSort_InterpretClick();
  EXPECT_EQ(Keys()->L_SortedBy->text(), QStringLiteral("Artist"));
  Type("TS_A");
  EXPECT_EQ(f->InterpretStr, QStringLiteral("A"));
  EXPECT_EQ(SelectedEntry(), 4);
  // The date view hides it.
  f->PMSort_DateClick();
  EXPECT_FALSE(Keys()->isVisible());
}

TEST_F(KeyboardSearchTest, CharacterKeysBuildTheSearchTextAndFindTheTitle) {
  f->TS_KeyboardClick();
  Type("TS_B TS_E TS_A");
  EXPECT_EQ(f->SongNameStr, QStringLiteral("Bea"));
  EXPECT_EQ(Keys()->E_KeyEntry->text(), QStringLiteral("Bea"));
  EXPECT_EQ(SelectedEntry(), 2);

  // With Shift the letters stay capitals; the match ignores case.
  f->TS_EscClick();
  EXPECT_TRUE(Keys()->E_KeyEntry->text().isEmpty());
  Keys()->TS_ShiftClick();
  EXPECT_EQ(Key("TS_Shift")->FontColor(), tvp::ui::claRed);
  Type("TS_B TS_E TS_A");
  EXPECT_EQ(f->SongNameStr, QStringLiteral("BEA"));
  EXPECT_EQ(SelectedEntry(), 2);
  Keys()->TS_ShiftClick();
  EXPECT_EQ(Key("TS_Shift")->FontColor(), tvp::ui::claWhite);

  // Umlauts become small letters too; ß and digits stay as they are.
  f->TS_EscClick();
  f->SongData[5].SongName = QStringLiteral("Über 7 Brücken");
  f->SongData[5].FileName = dir + QStringLiteral("/5.mid");
  f->PMSort_NumericClick();
  f->PMSort_AlphabetClick();
  Type("TS_UE TS_B TS_E TS_R TS_Space TS_7");
  EXPECT_EQ(f->SongNameStr, QStringLiteral("Über 7"));
  EXPECT_EQ(SelectedEntry(), 5);
}

TEST_F(KeyboardSearchTest, SearchTextIsCutTo12AndFallsBackToATitleContainingIt) {
  f->TS_KeyboardClick();
  Type("TS_A TS_B TS_C TS_D TS_E TS_F TS_G TS_H TS_I TS_J TS_K TS_L TS_M");
  EXPECT_EQ(f->SongNameStr, QStringLiteral("Abcdefghijkl"));
  EXPECT_EQ(Keys()->E_KeyEntry->text(), QStringLiteral("Abcdefghijkl"));

  // No title begins with "T", but "Beat It" contains it.
  f->TS_EscClick();
  Type("TS_T");
  EXPECT_EQ(f->SongNameStr, QStringLiteral("T"));
  EXPECT_EQ(SelectedEntry(), 2);
  // "Tq" is nowhere: selection and search text stay, the field shows the try.
  Type("TS_Q");
  EXPECT_EQ(f->SongNameStr, QStringLiteral("T"));
  EXPECT_EQ(Keys()->E_KeyEntry->text(), QStringLiteral("Tq"));
  EXPECT_EQ(SelectedEntry(), 2);

  // In number order the keys do nothing.
  f->SongNameStr.clear();
  f->PMSort_NumericClick();
  f->SongList->SelectRow(50);
  Type("TS_Y");
  EXPECT_TRUE(f->SongNameStr.isEmpty());
  EXPECT_EQ(f->SongList->Row(), 50);
}

TEST_F(KeyboardSearchTest, DelShortensTheSearchAndMovesClearTheField) {
  f->TS_KeyboardClick();
  Type("TS_H TS_E TS_L");
  Keys()->TS_DelClick();
  EXPECT_EQ(f->SongNameStr, QStringLiteral("He"));
  EXPECT_EQ(Keys()->E_KeyEntry->text(), QStringLiteral("He"));
  EXPECT_EQ(SelectedEntry(), 4);

  f->MoveCursorDown();
  EXPECT_TRUE(Keys()->E_KeyEntry->text().isEmpty());
  Type("TS_Y");
  EXPECT_FALSE(Keys()->E_KeyEntry->text().isEmpty());
  f->TS_Num1Click(f->TS_Num[2]);
  EXPECT_TRUE(Keys()->E_KeyEntry->text().isEmpty());
  EXPECT_TRUE(f->SongNameStr.isEmpty());
}

TEST_F(KeyboardSearchTest, KeysDoesNothingInManagerModeOrWithoutAList) {
  f->SongListLoaded = false;
  f->TS_KeyboardClick();
  EXPECT_EQ(Keys(), nullptr);
  f->SongListLoaded = true;
  f->SourceSongList->show();
  f->TS_KeyboardClick();
  EXPECT_EQ(Keys(), nullptr);
  EXPECT_TRUE(f->SortByNumber);
}

TEST_F(KeyboardSearchTest, TheFirstOpeningPlacesTheWindowOnce) {
  // No place stored, and the main window leaves no room beside it: the
  // keyboard is centred on it.
  f->KeyboardFormLeft = -9999;
  f->KeyboardFormTop = 120;
  f->setGeometry(QGuiApplication::primaryScreen()->availableGeometry().adjusted(20, 20, -20, -20));
  f->TS_KeyboardClick();
  const QPoint centre = f->frameGeometry().center();
  const QRect keys = Keys()->frameGeometry();
  EXPECT_NEAR(keys.center().x(), centre.x(), 2);
  EXPECT_NEAR(keys.center().y(), centre.y(), 2);
  EXPECT_FALSE(Keys()->PositionToBeSet);

  // A moved window keeps its place when it opens again.
  Keys()->move(30, 40);
  f->TS_KeyboardClick();
  f->TS_KeyboardClick();
  EXPECT_EQ(Keys()->pos(), QPoint(30, 40));
}

TEST_F(KeyboardSearchTest, AStoredPlaceIsUsed) {
  f->KeyboardFormLeft = 210;
  f->KeyboardFormTop = 120;
  f->TS_KeyboardClick();
  EXPECT_EQ(Keys()->pos(), QPoint(210, 120));
}

TEST_F(KeyboardSearchTest, LoadingClosesTheKeyboardWhenSetAndMarksTheLoadedEntry) {
  const auto textFile = [this](const QString& name) {
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Some words\r\n");
    return path;
  };
  f->SongData[2].FileName = textFile(QStringLiteral("words.txt"));
  f->ReturnToSortByNumber = true;
  f->JumpAfterSort = true;

  // Without CloseKeysOnLoad the keyboard stays and so does the order.
  f->TS_KeyboardClick();
  Type("TS_B");
  f->LoadSelectedSong();
  EXPECT_TRUE(Keys()->isVisible());
  EXPECT_TRUE(f->SortByAlphabet);
  EXPECT_EQ(f->LoadedSongNumberStr, QStringLiteral("002"));
  f->TS_KeyboardClick();

  f->SongData[3].FileName = textFile(QStringLiteral("more.txt"));
  f->CloseKeysOnLoad = true;
  f->TS_KeyboardClick();
  Type("TS_A");
  ASSERT_EQ(SelectedEntry(), 3);
  f->LoadSelectedSong();
  EXPECT_FALSE(Keys()->isVisible());
  EXPECT_TRUE(f->SortByNumber);
  // The entry loaded is the one marked, though the number view jumps to row 1.
  EXPECT_EQ(f->LoadedSongNumberStr, QStringLiteral("003"));
  EXPECT_EQ(f->SongList->Cells(0, 3), QStringLiteral("003*"));
  EXPECT_EQ(f->LoadedSongListRow, 3);
}

TEST_F(KeyboardSearchTest, ListCommandsCloseTheKeyboard) {
  f->SongList1FileName = dir + QStringLiteral("/missing.lst");
  f->TS_KeyboardClick();
  ASSERT_TRUE(Keys()->isVisible());
  f->LoadPresetSongList(1, false);
  EXPECT_FALSE(Keys()->isVisible());
}

}  // namespace
