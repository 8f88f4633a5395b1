// What the performer sees, window by window, in both languages and on the
// font set the test program runs under (TVP_FONT_SET): no two labels, buttons
// or sliders on top of each other, every caption inside its control, button
// and label captions readable on their ground, every lyric line from its
// first letter, the options dialog's column heads over their columns, every
// number whole, song names whole or cut with "…" at a readable size, and
// marker captions with every letter of their names.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QTabWidget>
#include <QTableWidget>
#include <QTime>
#include <algorithm>

#include "app/DeviceTestRig.h"
#include "app/TVP_About.h"
#include "app/TVP_Main.h"
#include "app/TVP_Options.h"
#include "editor/TVP_AutoImport.h"
#include "editor/TVP_Edit.h"
#include "editor/TVP_LyrImportAssign.h"
#include "editor/TVP_LyrImportPatch.h"
#include "playback/TVP_Mixer.h"
#include "playback/TVP_MultiMidi.h"
#include "songlist/TVP_CopyToPos.h"
#include "songlist/TVP_Keyboard.h"
#include "songlist/TVP_Marker.h"
#include "songlist/TVP_MoveRange.h"
#include "support/FontSet.h"
#include "support/LayoutCheck.h"
#include "support/QtBoxes.h"
#include "support/SmfWriter.h"
#include "support/SongListFixtures.h"

using namespace tvp::test;

namespace {

// A song of four tracks (so the mixer shows four strips): the first sings
// four lines, the other three play.
TBytes FourTrackSongWithLyrics() {
  TSmfFile smf(1, 480);
  smf.AddTrack().Tempo(0, 535714).TimeSignature(0, 4, 2);
  TSmfTrack& vocal = smf.AddTrack();
  uint32_t tick = 0;
  for (const char* line : {"Down on Lantern Lane tonight,", "every window burning bright,",
                           "sing it once and sing it slow,", "let the lantern lights glow."}) {
    vocal.Text(tick, 0x05, line).Text(tick + 400, 0x05, "\r");
    tick += 1920;
  }
  for (int channel = 0; channel < 3; ++channel)
    smf.AddTrack()
        .Program(0, static_cast<uint8_t>(channel), static_cast<uint8_t>(channel * 8))
        .Controller(0, static_cast<uint8_t>(channel), 7, 100)
        .Note(0, static_cast<uint8_t>(channel), static_cast<uint8_t>(48 + channel * 5), 90, tick);
  return smf.Bytes();
}

class LayoutTest;

// A window of the table: `show` brings it up in the language `lang`, in each
// state that matters, and checks each state with LayoutTest::ExpectWhole.
struct TWindow {
  const char* name;
  void (*show)(LayoutTest& t, const QString& lang);
};

class LayoutTest : public TDeviceAppTest, public ::testing::WithParamInterface<std::tuple<TWindow, const char*>> {
 public:
  using TDeviceAppTest::form;
  using TDeviceAppTest::messages;
  using TDeviceAppTest::Open;

  // The program started in `lang` (and on the settings `ini`) on a list
  // whose first entry is loaded; the list has the `header` lines and the
  // `entries` after its first.
  void StartWithSong(const QString& lang, const QString& ini = QStringLiteral("LyricsFontSize=28"),
                     const QStringList& header = {}, const QStringList& entries = {}) {
    ShowBeforeSetUp = true;
    Start(QStringLiteral("Lang=%1\n%2").arg(lang, ini),
          {QStringLiteral("Port A"), QStringLiteral("Port B"), QStringLiteral("Port C")});
    Settle();  // the windows' first showing has reached them
    form->LoadSelectedSongWait = [](int) {};
    form->TransportSleep = [](int) {};
    const QString song = WriteScratchFile(QStringLiteral("Lantern Lane.mid"), ToBytes(FourTrackSongWithLyrics()));
    const QString list = WriteScratchFile(
        QStringLiteral("Layout.lst"),
        ListFileBytes(QStringList{QStringLiteral("YUVO_Format_4.0"), QStringLiteral("SongListElements=100")} + header +
                      QStringList{QStringLiteral("001\tLantern Lane\tTarvo Demo Band\tPop\t") + song} + entries));
    form->LoadSongList(list, true);
    form->SongList->SelectRow(1);
    form->TS_EnterClick();
    ASSERT_TRUE(form->MidiFileLoaded);
    form->ClockTimerTimer();
    Settle();
  }
  static void Settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  // The layout faults of `window` as it stands and its unreadable buttons.
  static QStringList Faults(QWidget* window, const QList<const QWidget*>& mayOverhang = {}) {
    QStringList faults = LayoutFaults(window, mayOverhang);
    faults << UnreadableCaptions(window);
    return faults;
  }
  // Expects no faults in the window's `state`; a report names the window, the
  // language, the state and the font set.
  void ExpectWhole(const QString& state, const QStringList& faults) {
    const auto& [window, lang] = GetParam();
    EXPECT_TRUE(faults.isEmpty()) << QStringLiteral("%1, %2, %3, fonts %4:\n  %5")
                                         .arg(QLatin1String(window.name), QLatin1String(lang), state,
                                              FontSetInUse(), faults.join(QStringLiteral("\n  ")))
                                         .toStdString();
  }

  static QByteArray ToBytes(const TBytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  }
};

// The heads of a grid or list whose columns or rows they name: the middle of
// each head must lie within its column (or row).
QStringList MisplacedHeads(const QList<std::pair<QWidget*, QRect>>& heads, const QWidget* common) {
  QStringList faults;
  for (const auto& [head, band] : heads) {
    if (!head->isVisibleTo(common)) continue;
    const QPoint mid = head->mapTo(common, head->rect().center());
    const bool inside = band.width() > 0 ? mid.x() >= band.left() && mid.x() <= band.right()
                                         : mid.y() >= band.top() && mid.y() <= band.bottom();
    if (!inside)
      faults << QStringLiteral("%1: its middle (%2,%3) lies outside (%4,%5 %6x%7)")
                    .arg(WidgetName(head)).arg(mid.x()).arg(mid.y())
                    .arg(band.left()).arg(band.top()).arg(band.width()).arg(band.height());
  }
  return faults;
}

// The routing grid's rows and channel columns all in view, the channel numbers
// over their columns and the default-output boxes beside their routes.
QStringList MidiPageFaults(TOptionsForm& d) {
  QStringList faults;
  QTableWidget* grid = d.RoutingGrid;
  const QWidget* view = grid->viewport();
  const int lastColumn = d.L_MCSx->isVisibleTo(&d) ? 17 : 16;
  for (int r = 0; r < grid->rowCount(); ++r)
    if (grid->rowViewportPosition(r) < 0 || grid->rowViewportPosition(r) + grid->rowHeight(r) > view->height())
      faults << QStringLiteral("RoutingGrid: row %1 is not in view").arg(r);
  for (int c = 0; c <= lastColumn; ++c)
    if (grid->columnViewportPosition(c) < 0 ||
        grid->columnViewportPosition(c) + grid->columnWidth(c) > view->width())
      faults << QStringLiteral("RoutingGrid: column %1 is not in view").arg(c);

  QList<std::pair<QWidget*, QRect>> heads;
  for (int c = 1; c <= 16; ++c) {
    auto* head = d.findChild<QWidget*>(QStringLiteral("L_MC%1").arg(c));
    const QPoint at = view->mapTo(&d, QPoint(grid->columnViewportPosition(c), 0));
    heads.append({head, QRect(at.x(), 0, grid->columnWidth(c), 0)});
  }
  // Route k's box and number stand in line k of the used-outputs list.
  QListWidget* used = d.UsedMidiPortsListBox;
  const int rowH = used->count() > 0 ? used->visualItemRect(used->item(0)).height() : 0;
  for (int k = 1; k <= 9 && rowH > 0; ++k) {
    const QPoint at = used->viewport()->mapTo(&d, QPoint(0, (k - 1) * rowH));
    for (QWidget* w : {static_cast<QWidget*>(d.L_MIDI[k]), static_cast<QWidget*>(d.CB_DefaultMIDIRoute[k])})
      heads.append({w, QRect(0, at.y(), 0, rowH)});
  }
  faults << MisplacedHeads(heads, &d);
  return faults;
}

void MainWindow(LayoutTest& t, const QString& lang) {
  for (const char* s : {"first size", "maximised", "full screen", "manager", "manager maximised", "manager and back"}) {
    const QString state = QString::fromLatin1(s);
    t.StartWithSong(lang);
    TMainForm* form = t.form.get();
    if (state.startsWith(QLatin1String("manager"))) form->PMM_SonglistManagerClick();
    // The designed client area, or a 1920 x 1080 screen's work area.
    const int frameH = form->height() - form->centralWidget()->height();
    if (state == QLatin1String("first size") || state == QLatin1String("manager"))
      form->resize(1024, 723 + frameH);
    else
      form->resize(1920, 1050);
    if (state == QLatin1String("full screen")) form->TS_HideControlsClick();
    // Closed on the larger window: the song list and its info panel come back.
    if (state == QLatin1String("manager and back")) form->PMM_SonglistManagerClick();
    LayoutTest::Settle();
    // The lyrics viewer hides its margin and scroll bar beyond the middle panel.
    QStringList faults = LayoutTest::Faults(form, {form->LyricsViewer, form->ImageViewer});
    faults << HiddenLineStarts(form->LyricsViewer, form->Panel_Middle);
    t.ExpectWhole(state, faults);
    EXPECT_GT(form->LyricsViewer->LineCount(), 4) << state.toStdString();
    // The info panel shows over the song list; the manager's lists and the
    // full screen take its place.
    const bool away = state == QLatin1String("manager") || state == QLatin1String("manager maximised") ||
                      state == QLatin1String("full screen");
    EXPECT_EQ(form->L_Tempo->visibleRegion().isEmpty(), away) << state.toStdString();
    t.form.reset();
  }
}

// A song of 208 minutes 58 seconds: one note at 6 BPM.
TBytes LongSong() {
  TSmfFile smf(1, 480);
  smf.AddTrack().Tempo(0, 10000000).TimeSignature(0, 4, 2);
  smf.AddTrack().Note(0, 0, 60, 90, 601848);  // 12,538.5 s at 20.8333 ms a tick
  return smf.Bytes();
}

// Marker names as performers give them: a compound with a hyphen, a word as
// wide as the button, words to break, a word no size holds.
const char* const kMarkerNames[] = {"Schlagerparade-Eröffnung", "Schlager", "Sweet Home Chicago Blues",
                                    "Supercalifragilisticexpialidocious", "Walzer & Polka"};

// The list's header line of the markers: the names above on the first keys
// of the first bank and on the last keys of the second.
QString MarkersLine() {
  QString markers = QStringLiteral("FunctionKeys=");
  for (int k = 1; k <= 24; ++k) {
    const int i = k <= 12 ? k - 1 : 24 - k;  // the second bank's from its last key on
    const QString name = i < int(std::size(kMarkerNames)) ? QString::fromUtf8(kMarkerNames[i]) : QStringLiteral("F %1").arg(k);
    markers += QStringLiteral("%1%2:%3").arg(k > 1 ? QStringLiteral(";") : QString()).arg(100 * k).arg(name);
  }
  return markers;
}

// The song name as painted: whole, or cut with "…" at a readable size (two
// thirds of its designed 25 px; the song grid's rows are 12 px) with what it
// shows taken from the name's start.
QStringList NameFaults(const TLabel* label, const QString& name) {
  const QString shown = label->ShownText();
  const int px = QFontInfo(label->font()).pixelSize();
  if (shown == name) return {};
  const QChar ellipsis(0x2026);
  if (!shown.endsWith(ellipsis) || !name.startsWith(shown.chopped(1)) || shown.size() < 4)
    return {QStringLiteral("%1: shows \"%2\" of \"%3\"").arg(WidgetName(label), shown, name)};
  if (px < 16) return {QStringLiteral("%1: \"%2\" is cut at %3 px").arg(WidgetName(label), shown).arg(px)};
  return {};
}

// The marker buttons' captions: every character of the marker's name, in
// lines broken where the name has a space or hyphen or inside a word that no
// size lets fit.
QStringList CaptionFaults(TMainForm& f) {
  QStringList faults;
  const int first = f.TS_Shift->Tag == 1 ? 13 : 1;
  for (int n = 1; n <= 12; ++n) {
    const QString name = f.SongNameF[first + n - 1];
    const QString caption = f.TS_F[n]->text();
    if (QString(caption).remove(QLatin1Char('\n')).remove(QLatin1Char(' ')) != QString(name).remove(QLatin1Char(' ')))
      faults << QStringLiteral("TS_F%1: \"%2\" shows \"%3\"").arg(n).arg(name, QString(caption).replace(QLatin1Char('\n'), QLatin1Char('|')));
  }
  return faults;
}

// The info panel and the marker buttons with the long song loaded under a
// long name, with the widest numbers the displays can give, with the name as
// the type-ahead search shows it, and in the second bank.
void LongNamesAndNumbers(LayoutTest& t, const QString& lang, const QString& ini) {
  const QString longName = QString::fromUtf8("Schlagerparade-Eröffnung mit dem großen Orchester und allen Gästen");
  const QString longSong = WriteScratchFile(QStringLiteral("Long.mid"), LayoutTest::ToBytes(LongSong()));
  t.StartWithSong(lang, ini, {MarkersLine()},
                  {QStringLiteral("002\t%1\tTarvo Demo Band\tSchlager\t%2").arg(longName, longSong)});
  TMainForm& f = *t.form;
  f.SongList->SelectRow(2);
  f.TS_EnterClick();
  ASSERT_TRUE(f.MidiFileLoaded);
  LayoutTest::Settle();
  const auto check = [&](const QString& state) {
    QStringList faults = LayoutTest::Faults(&f, {f.LyricsViewer, f.ImageViewer});
    faults << NameFaults(f.L_SongName, longName) << CaptionFaults(f);
    t.ExpectWhole(state, faults);
  };
  EXPECT_EQ(f.L_RemainingTime->ShownText(), QStringLiteral("208:58"));
  check(QStringLiteral("long song"));
  // Measure 65535 is the last the beat display counts; the remaining time of
  // the longest song a length in milliseconds can hold.
  f.L_SongPosition->setText(QStringLiteral("65535:255"));
  f.L_RemainingTime->setText(QStringLiteral("35791:23"));
  check(QStringLiteral("widest numbers"));
  // The typed start of the name in green.
  f.SongNameStr = QStringLiteral("Schlager");
  f.SongListCellClick(0, 2);
  ASSERT_EQ(f.L_SongName->textFormat(), Qt::RichText);
  check(QStringLiteral("type-ahead"));
  f.SongNameStr.clear();
  f.TS_ShiftClick();
  check(QStringLiteral("second marker bank"));
}

void LongNames(LayoutTest& t, const QString& lang) { LongNamesAndNumbers(t, lang, QStringLiteral("LyricsFontSize=28")); }

// Settings edited by hand that would hide the song list and its info panel
// or the lyrics, and a yes written as a word: the window shows everything.
void HandEditedSettings(LayoutTest& t, const QString& lang) {
  for (const char* width : {"0", "-1"}) {
    LongNamesAndNumbers(t, lang, QStringLiteral("SongListWidth=%1\nLyricsFontSize=-2147483648\n"
                                                "DisplayLatency=-2147483648\nGEMAList=true")
                                     .arg(QLatin1String(width)));
    if (::testing::Test::HasFatalFailure()) return;
    TMainForm& f = *t.form;
    const std::string state = std::string("SongListWidth=") + width;
    for (QWidget* w : {static_cast<QWidget*>(f.SongList), static_cast<QWidget*>(f.L_Tempo), static_cast<QWidget*>(f.L_SongName)})
      EXPECT_FALSE(w->visibleRegion().isEmpty()) << state << ": " << w->objectName().toStdString();
    EXPECT_GE(QFontInfo(f.LyricsViewer->font()).pointSize(), 8) << state;
    EXPECT_TRUE(f.GemaList) << state;
    EXPECT_TRUE(f.MenuItem(QStringLiteral("MMF_SavePlayed"))->isVisible()) << state;
    t.form.reset();
  }
}

// Widths and a lyrics size typed by hand far beyond what the window and the
// options offer: the song names show in the list, and the lyrics pane beside
// it, as wide as the list at least, shows two of the song's lines or more.
void HandEditedWidths(LayoutTest& t, const QString& lang) {
  t.StartWithSong(lang, QStringLiteral("SongListWidth=99999\nSongListColWidth0=99999\nSongListColWidth1=0\n"
                                       "LyricsFontSize=99999"));
  if (::testing::Test::HasFatalFailure()) return;
  TMainForm& f = *t.form;
  const int nameX = f.SongList->columnViewportPosition(1);
  const int nameShown =
      std::min(f.SongList->viewport()->width(), nameX + f.SongList->columnWidth(1)) - std::max(0, nameX);
  EXPECT_GE(nameShown, 40) << "name column at " << nameX << " of " << f.SongList->viewport()->width();
  EXPECT_GE(f.Splitter->x(), f.SongsPanel->width());
  EXPECT_EQ(f.LyricsViewer->font().pointSize(), 72);
  EXPECT_GE(f.LyricsViewer->LinesPerPage(), 2);
  t.ExpectWhole(QStringLiteral("hand-edited widths"), LayoutTest::Faults(&f, {f.LyricsViewer, f.ImageViewer}));
}

void MixerWithFourStrips(LayoutTest& t, const QString& lang) {
  t.StartWithSong(lang);
  t.form->TS_MixerClick();
  LayoutTest::Settle();
  ASSERT_TRUE(MixerForm->isVisible());
  t.ExpectWhole(QStringLiteral("four strips"), LayoutTest::Faults(MixerForm));
}

void OptionsPages(LayoutTest& t, const QString& lang) {
  t.StartWithSong(lang);
  // Three routes in use, with the default routing switched on.
  t.form->UseDefaultMidiRouting = true;
  t.Open([&](TOptionsForm& o) {
    for (int i = 0; i < 2; ++i) {
      o.MidiPortListBox->setCurrentRow(0);
      o.MidiPortListBoxClick();
      o.Btn_UseMIDIClick();
    }
    o.show();
    for (int page = 0; page < o.TabControl->count(); ++page) {
      o.TabControl->setCurrentIndex(page);
      LayoutTest::Settle();
      QStringList faults = LayoutTest::Faults(&o);
      if (o.TabControl->currentWidget() == o.TI_AudioMIDI) faults << MidiPageFaults(o);
      t.ExpectWhole(o.TabControl->tabText(page), faults);
    }
    o.hide();
  });
}

// The info panel's clock with every time of the day, in a twelve-hour locale
// ("12:58 PM") and a 24-hour one; the program's locale is the system's.
void Clock(LayoutTest& t, const QString& lang) {
  struct TRestoreLocale {
    ~TRestoreLocale() { QLocale::setDefault(QLocale::system()); }
  } restore;
  for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
    QLocale::setDefault(locale);
    t.StartWithSong(lang);
    QStringList faults;
    for (int hour = 0; hour < 24; ++hour) {
      t.form->L_Clock->setText(locale.toString(QTime(hour, 58, 58), QLocale::ShortFormat));
      faults << LayoutFaults(t.form->SongInfoPanel);
    }
    faults.removeDuplicates();
    t.ExpectWhole(locale.name(), faults);
    t.form.reset();
  }
}

// The controls of the song-entry editor that another tab owns and that show
// on the tab `page`, and the buttons where they stand on the page.
QStringList ForeignControls(TEditForm& e, QWidget* page) {
  QStringList faults;
  const QList<QWidget*> own = {e.TabControl, e.Btn_OK, e.Btn_Cancel};
  const QList<QWidget*> pages = {e.SongDataPage, e.RoutingPage, e.DisplayPage, e.RoutingHead};
  for (QWidget* w : e.findChildren<QWidget*>()) {
    const QString name = w->objectName();
    if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || !w->isVisibleTo(&e) || w->isWindow()) continue;
    if (own.contains(w) || pages.contains(w) || page->isAncestorOf(w)) continue;
    bool inner = false;  // a part of a control checked on its own
    for (QWidget* a = w->parentWidget(); a && a != &e; a = a->parentWidget()) inner = inner || own.contains(a);
    if (!inner) faults << QStringLiteral("%1 of another tab shows").arg(name);
  }
  const QRect pageRect(page->mapTo(&e, QPoint(0, 0)), page->size());
  for (QWidget* b : {e.Btn_OK, e.Btn_Cancel})
    if (QRect(b->mapTo(&e, QPoint(0, 0)), b->size()).intersects(pageRect))
      faults << QStringLiteral("%1 stands on the page").arg(b->objectName());
  return faults;
}

// The song-entry editor on entries of each kind one after another, as the
// performer opens them: a MIDI song with picture pages, an audio song with
// text pages, a text entry and the MIDI song again, the editor closed in
// between by Cancel or Esc. Each tab an entry shows is checked at the height
// the tab takes.
void SongEntryEditor(LayoutTest& t, const QString& lang) {
  t.StartWithSong(lang);
  TMainForm& f = *t.form;
  const QString song = f.SongData[1].FileName;
  const QString dir = QFileInfo(song).path() + QLatin1Char('/');
  const auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile file(dir + name);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) << name.toStdString();
    return file.fileName();
  };
  for (const char* page : {"_1.png", "_2.png"}) write(QFileInfo(song).completeBaseName() + QLatin1String(page), {});
  f.SongData[2].FileName = write(QStringLiteral("Harbour.mp3"), QByteArray(200, '\0'));
  write(QStringLiteral("Harbour.txt"), QByteArrayLiteral("page one\r\n"));
  f.SongData[3].FileName = write(QStringLiteral("Welcome.txt"), QByteArrayLiteral("Good evening\r\n"));
  for (int n : {2, 3}) f.ShowSongListRow(n);

  const struct {
    int entry;
    const char* what;
    std::vector<int> tabs;  // the tabs the entry shows
  } entries[] = {
      {1, "MIDI song", {TEditForm::TI_MidiRouting, TEditForm::TI_Display, TEditForm::TI_SongData}},
      {2, "audio song", {TEditForm::TI_Display, TEditForm::TI_SongData}},
      {3, "text entry", {TEditForm::TI_SongData}},
      {1, "MIDI song again", {TEditForm::TI_MidiRouting, TEditForm::TI_Display, TEditForm::TI_SongData}},
  };
  bool esc = false;
  for (const auto& entry : entries) {
    f.SongList->SelectRow(entry.entry);
    f.PM_EditSongClick();
    ASSERT_TRUE(EditForm && EditForm->isVisible()) << entry.what;
    TEditForm& e = *EditForm;
    QWidget* const pages[] = {e.SongDataPage, e.RoutingPage, e.DisplayPage};
    for (int tab = 0; tab < e.TabControl->count(); ++tab) {
      const bool wanted = std::find(entry.tabs.begin(), entry.tabs.end(), tab) != entry.tabs.end();
      EXPECT_EQ(e.TabShown(tab), wanted) << entry.what << ", tab " << tab;
    }
    for (const int tab : entry.tabs) {
      if (!e.TabShown(tab)) continue;
      e.TabControl->setCurrentIndex(tab);
      emit e.TabControl->tabBarClicked(tab);
      for (auto* growth : e.findChildren<QPropertyAnimation*>()) growth->setCurrentTime(growth->duration());
      LayoutTest::Settle();
      QStringList faults = LayoutTest::Faults(&e);
      faults << ForeignControls(e, pages[tab]);
      t.ExpectWhole(QStringLiteral("%1, %2").arg(QLatin1String(entry.what), e.TabControl->tabText(tab)), faults);
    }
    if (esc)
      e.reject();
    else
      e.Btn_CancelClick();
    esc = !esc;
    ASSERT_FALSE(e.isVisible()) << entry.what;
  }
}

void OnScreenKeyboard(LayoutTest& t, const QString& lang) {
  t.StartWithSong(lang);
  t.form->TS_KeyboardClick();
  ASSERT_TRUE(KeyboardForm && KeyboardForm->isVisible());
  LayoutTest::Settle();
  t.ExpectWhole(QStringLiteral("open"), LayoutTest::Faults(KeyboardForm));
}

// A small window in the state `state`, shown if its command left it hidden.
void CheckAndHide(LayoutTest& t, QWidget* window, const char* state) {
  ASSERT_TRUE(window) << state;
  window->show();
  LayoutTest::Settle();
  t.ExpectWhole(QString::fromLatin1(state), LayoutTest::Faults(window));
  window->hide();
}

// The small windows of the song list and the imports, as their commands open them.
void ListAndImportWindows(LayoutTest& t, const QString& lang) {
  t.StartWithSong(lang);
  TMainForm& f = *t.form;
  const auto check = [&](QWidget* window, const char* state) {
    ASSERT_TRUE(window && window->isVisible()) << state;
    CheckAndHide(t, window, state);
  };
  f.PM_MarkerClick();
  check(MarkerForm, "markers");
  f.PM_CopySongClick();
  check(CopyToPositionForm, "copy to position");
  f.PMSF_AutoImportClick();
  check(AutoImportForm, "folder auto-import");
  TLyrImportAssign::RunModal = [&](TLyrImportAssign& d) {
    d.show();
    check(&d, "assign import");
    return 0;
  };
  f.PMSF_ImportAssignClick();
  TLyrImportAssign::RunModal = nullptr;
  TLyrImportPatch::RunModal = [&](TLyrImportPatch& d) {
    d.show();
    check(&d, "patch import");
    return 0;
  };
  f.PMSF_ImportPatchClick();
  TLyrImportPatch::RunModal = nullptr;
}

// The message boxes of the exit, the played-song list and the update check as
// Qt shows them: whole, and with the buttons of the language.
void MessageBoxes(LayoutTest& t, const QString& lang) {
  t.StartWithSong(lang);
  TMainForm& f = *t.form;
  f.OpenInBrowser = [](const QString&) { return true; };
  f.VersionRoot = QStringLiteral("5.0.1.1");
  const QString unknownFormat = WriteScratchFile(QStringLiteral("Played.lst"), QByteArrayLiteral("YUVO_Format_9.9\r\n"));
  const QStringList english = {QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel")};
  const std::pair<const char*, std::function<void()>> boxes[] = {
      {"exit question", [&] { bool close = true; f.FormCloseQuery(close); }},
      {"played list of another format", [&] { f.LoadPlayedSongs(unknownFormat); }},
      {"newer version", [&] { f.HTTPReqRequestCompleted(200, "Software-Liste\r\n\r\nSo64\tTarvo\tx\t5.0.2.0\r\n"); }},
      {"no update", [&] { f.HTTPReqRequestCompleted(200, "Software-Liste\r\n\r\nSo64\tTarvo\tx\t5.0.1.1\r\n"); }},
  };
  for (const auto& [state, ask] : boxes) {
    const int shown = WithQtBoxes(ask, [&, state = state](QMessageBox& box) {
      QStringList faults = LayoutTest::Faults(&box);
      for (QAbstractButton* b : box.buttons())
        if (lang == QLatin1String("de") && english.contains(b->text().remove(QLatin1Char('&'))))
          faults << QStringLiteral("the button %1 speaks English").arg(b->text());
      t.ExpectWhole(QString::fromLatin1(state), faults);
      // Answered No, or closed as it is.
      if (QAbstractButton* no = box.button(QMessageBox::No)) no->click();
    });
    EXPECT_EQ(shown, 1) << state;
  }
}

// The move-range dialog, the about box, the batch routing dialog and the
// status window of the start-up.
void OtherWindows(LayoutTest& t, const QString& lang) {
  t.StartWithSong(lang);
  TMainForm& f = *t.form;
  const auto check = [&](QWidget* window, const char* state) { CheckAndHide(t, window, state); };
  t.messages.Answers = {tvp::ui::mrYes};  // move it
  TMoveToRange::RunModal = [&](TMoveToRange& d) {
    check(&d, "move range");
    return int(QDialog::Rejected);
  };
  f.PM_MoveRangeClick();
  TMoveToRange::RunModal = nullptr;
  TAboutForm::ShowModalOverride = [&](TAboutForm& d) { check(&d, "about"); };
  f.MMS_AboutClick();
  TAboutForm::ShowModalOverride = nullptr;
  f.UseDefaultMidiRouting = true;
  TMultiMidiForm::ShowModalForTests = [&](TMultiMidiForm& d) { check(&d, "batch routing"); };
  f.PM_MultiMidiRoutingClick();
  TMultiMidiForm::ShowModalForTests = nullptr;
  check(StatusForm, "start-up status");
}

// Every window the performer sees that the layout is checked on.
const TWindow kWindows[] = {
    {"MainWindow", MainWindow},
    {"LongNames", LongNames},
    {"HandEditedSettings", HandEditedSettings},
    {"HandEditedWidths", HandEditedWidths},
    {"MixerWithFourStrips", MixerWithFourStrips},
    {"OptionsPages", OptionsPages},
    {"Clock", Clock},
    {"SongEntryEditor", SongEntryEditor},
    {"OnScreenKeyboard", OnScreenKeyboard},
    {"ListAndImportWindows", ListAndImportWindows},
    {"MessageBoxes", MessageBoxes},
    {"OtherWindows", OtherWindows},
};

}  // namespace

TEST_P(LayoutTest, ShowsEverythingWhole) {
  const auto& [window, lang] = GetParam();
  window.show(*this, QString::fromLatin1(lang));
}

INSTANTIATE_TEST_SUITE_P(Windows, LayoutTest, ::testing::Combine(::testing::ValuesIn(kWindows), ::testing::Values("de", "en")),
                         [](const ::testing::TestParamInfo<LayoutTest::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
                         });
