// What the performer sees, window by window, on the fonts this machine has:
// no two labels or buttons on top of each other, every caption inside its
// control, button captions readable on their face, every lyric line from its
// first letter, and the options dialog's column heads over their columns.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QLocale>
#include <QTabWidget>
#include <QTableWidget>
#include <QTime>

#include "app/DeviceTestRig.h"
#include "app/TVP_Main.h"
#include "app/TVP_Options.h"
#include "playback/TVP_Mixer.h"
#include "support/LayoutCheck.h"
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

class LayoutTest : public TDeviceAppTest {
 protected:
  // The program started in `lang` on a list whose first entry is loaded.
  void StartWithSong(const QString& lang) {
    ShowBeforeSetUp = true;
    Start(QStringLiteral("Lang=%1\nLyricsFontSize=28").arg(lang),
          {QStringLiteral("Port A"), QStringLiteral("Port B"), QStringLiteral("Port C")});
    Settle();  // the windows' first showing has reached them
    form->LoadSelectedSongWait = [](int) {};
    form->TransportSleep = [](int) {};
    const QString song = WriteScratchFile(QStringLiteral("Lantern Lane.mid"), ToBytes(FourTrackSongWithLyrics()));
    const QString list = WriteScratchFile(
        QStringLiteral("Layout.lst"),
        ListFileBytes({QStringLiteral("YUVO_Format_4.0"), QStringLiteral("SongListElements=100"),
                       QStringLiteral("001\tLantern Lane\tTarvo Demo Band\tPop\t") + song}));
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
  static QByteArray ToBytes(const TBytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  }
  static std::string Report(const QString& where, const QStringList& faults) {
    return (where + QStringLiteral(":\n  ") + faults.join(QStringLiteral("\n  "))).toStdString();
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

}  // namespace

TEST_F(LayoutTest, MainWindow) {
  struct TCase {
    const char* lang;
    const char* state;
  };
  std::vector<TCase> cases;
  for (const char* lang : {"de", "en"})
    for (const char* state : {"first size", "maximised", "full screen", "manager", "manager maximised"})
      cases.push_back({lang, state});
  for (const TCase& c : cases) {
    StartWithSong(QString::fromLatin1(c.lang));
    const QString state = QString::fromLatin1(c.state);
    if (state.startsWith(QLatin1String("manager"))) form->PMM_SonglistManagerClick();
    // The designed client area, or a 1920 x 1080 screen's work area.
    const int frameH = form->height() - form->centralWidget()->height();
    if (state == QLatin1String("first size") || state == QLatin1String("manager"))
      form->resize(1024, 723 + frameH);
    else
      form->resize(1920, 1050);
    if (state == QLatin1String("full screen")) form->TS_HideControlsClick();
    Settle();
    const QString where = QStringLiteral("%1, %2").arg(QLatin1String(c.lang), state);
    // The lyrics viewer hides its margin and scroll bar beyond the middle panel.
    QStringList faults = LayoutFaults(form.get(), {form->LyricsViewer, form->ImageViewer});
    faults << UnreadableButtons(form.get());
    faults << HiddenLineStarts(form->LyricsViewer, form->Panel_Middle);
    EXPECT_TRUE(faults.isEmpty()) << Report(where, faults);
    EXPECT_GT(form->LyricsViewer->LineCount(), 4) << where.toStdString();
    form.reset();
  }
}

TEST_F(LayoutTest, MixerWithFourStrips) {
  for (const char* lang : {"de", "en"}) {
    StartWithSong(QString::fromLatin1(lang));
    form->TS_MixerClick();
    Settle();
    ASSERT_TRUE(MixerForm->isVisible());
    QStringList faults = LayoutFaults(MixerForm);
    faults << UnreadableButtons(MixerForm);
    EXPECT_TRUE(faults.isEmpty()) << Report(QString::fromLatin1(lang), faults);
    form.reset();
  }
}

TEST_F(LayoutTest, OptionsPages) {
  for (const char* lang : {"de", "en"}) {
    StartWithSong(QString::fromLatin1(lang));
    // Three routes in use, with the default routing switched on.
    form->UseDefaultMidiRouting = true;
    Open([&](TOptionsForm& o) {
      for (int i = 0; i < 2; ++i) {
        o.MidiPortListBox->setCurrentRow(0);
        o.MidiPortListBoxClick();
        o.Btn_UseMIDIClick();
      }
      o.show();
      for (int page = 0; page < o.TabControl->count(); ++page) {
        o.TabControl->setCurrentIndex(page);
        Settle();
        QStringList faults = LayoutFaults(&o);
        faults << UnreadableButtons(&o);
        if (o.TabControl->currentWidget() == o.TI_AudioMIDI) faults << MidiPageFaults(o);
        EXPECT_TRUE(faults.isEmpty())
            << Report(QStringLiteral("%1, %2").arg(QLatin1String(lang), o.TabControl->tabText(page)), faults);
      }
      o.hide();
    });
    form.reset();
  }
}

TEST_F(LayoutTest, TheClockShowsEveryTimeOfTheDayWhole) {
  // The program's locale is the system's; a twelve-hour one writes "12:58 PM".
  struct TRestoreLocale {
    ~TRestoreLocale() { QLocale::setDefault(QLocale::system()); }
  } restore;
  for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
    QLocale::setDefault(locale);
    StartWithSong(QStringLiteral("en"));
    QStringList faults;
    for (int hour = 0; hour < 24; ++hour) {
      form->L_Clock->setText(locale.toString(QTime(hour, 58, 58), QLocale::ShortFormat));
      faults << LayoutFaults(form->SongInfoPanel);
    }
    faults.removeDuplicates();
    EXPECT_TRUE(faults.isEmpty()) << Report(locale.name(), faults);
    form.reset();
  }
}
