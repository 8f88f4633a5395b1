// Takes pictures of the player as the performer sees it: starts the program on
// the settings named by TARVO_SETTINGS (the demo's, with the language of its
// "Lang" value), loads and plays a MIDI song and the stem set, and writes PNGs
// of the main window (first size, maximised, full screen), the mixer, every
// options page, the about box, the song-entry editor's tabs, the on-screen
// keyboard, the list's and the imports' windows and a question box. With
// TVP_FONT_SET it shows the fonts of
// that set only (dejavu, urw-base35, liberation, noto), else the machine's.
//
//   tvp_screenshots <output folder>
//
// Run it on a real X display (scripts/screenshots.sh starts one under Xvfb).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "app/TVP_Main.h"
#include "app/TVP_Options.h"
#include "app/TVP_Status.h"
#include "editor/TVP_AutoImport.h"
#include "editor/TVP_Edit.h"
#include "playback/TVP_Mixer.h"
#include "songlist/TVP_CopyToPos.h"
#include "songlist/TVP_Keyboard.h"
#include "songlist/TVP_Marker.h"
#include "support/FontSet.h"

namespace {

QString g_folder;
int g_failures = 0;

void Wait(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}

void Save(QWidget* w, const QString& name) {
  Wait(150);
  const QString path = QDir(g_folder).filePath(name + QStringLiteral(".png"));
  if (!w || !w->grab().save(path)) {
    std::fprintf(stderr, "screenshots: could not write %s\n", qPrintable(path));
    ++g_failures;
    return;
  }
  std::printf("%s\n", qPrintable(path));
}

// Loads the entry of song-list row `row` and starts it; waits `playMs`.
void LoadAndPlay(TMainForm& form, int row, int playMs) {
  form.SongList->SelectRow(row);
  form.TS_EnterClick();
  Wait(300);
  form.TS_PlayClick();
  Wait(playMs);
}

// Runs `shoot` once the modal dialog that `open` shows is up, then closes it.
void WhileModal(const std::function<void()>& open, const std::function<void(QWidget*)>& shoot) {
  QTimer::singleShot(300, [shoot] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog) {
      std::fprintf(stderr, "screenshots: no dialog came up\n");
      ++g_failures;
      return;
    }
    shoot(dialog);
    dialog->close();
  });
  open();
}

// A message box that comes up on its own (a device the machine lacks, say) is
// written as a picture too and answered, so that the run goes on.
void AnswerMessages() {
  static int count = 0;
  if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
    std::fprintf(stderr, "screenshots: message \"%s\"\n", qPrintable(box->text()));
    const QString path = QDir(g_folder).filePath(QStringLiteral("message-%1.png").arg(++count));
    box->grab().save(path);
    box->done(QMessageBox::Ok);
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  // Fontconfig reads its configuration at the first use of a font.
  QTemporaryDir fontDir;
  if (const QString set = qEnvironmentVariable("TVP_FONT_SET"); !set.isEmpty()) {
    if (const QString fault = tvp::test::UseFontSet(set, fontDir.path()); !fault.isEmpty()) {
      std::fprintf(stderr, "screenshots: %s\n", qPrintable(fault));
      return 2;
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tarvo Player"));
  if (argc != 2) {
    std::fprintf(stderr, "usage: tvp_screenshots <output folder>\n");
    return 2;
  }
  g_folder = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(g_folder)) {
    std::fprintf(stderr, "screenshots: cannot make %s\n", argv[1]);
    return 2;
  }

  QTimer messages;
  QObject::connect(&messages, &QTimer::timeout, &AnswerMessages);
  messages.start(500);

  auto* form = new TMainForm;
  StatusForm = new TStatusForm(form);
  form->show();
  QElapsedTimer started;
  started.start();
  while (!(form->SettingsInitialized && form->SongListLoaded) && started.elapsed() < 20000) Wait(100);
  if (!form->SongListLoaded) {
    std::fprintf(stderr, "screenshots: the player did not start on a song list\n");
    delete form;
    return 1;
  }
  Wait(1500);  // the status window's last stage and the mixer's wiring

  LoadAndPlay(*form, 1, 4000);
  Save(form, QStringLiteral("main"));
  form->TS_MixerClick();
  Save(MixerForm, QStringLiteral("mixer-midi"));
  form->TS_MixerClick();

  WhileModal([form] { form->PM_ShowSettingsClick(); },
             [](QWidget* dialog) {
               auto* tabs = dialog->findChild<QTabWidget*>(QStringLiteral("TabControl"));
               for (int i = 0; tabs && i < tabs->count(); ++i) {
                 tabs->setCurrentIndex(i);
                 Save(dialog, QStringLiteral("options-%1-%2").arg(i + 1).arg(tabs->widget(i)->objectName()));
               }
             });
  WhileModal([form] { form->MMS_AboutClick(); }, [](QWidget* dialog) { Save(dialog, QStringLiteral("about")); });

  // Maximised: without a window manager the window takes the screen's work area itself.
  const QRect firstSize = form->geometry();
  const QRect area = form->screen()->availableGeometry();
  form->showMaximized();
  Wait(300);
  if (form->frameGeometry().size() != area.size()) form->setGeometry(area);
  Save(form, QStringLiteral("main-maximised"));
  form->TS_HideControlsClick();
  Save(form, QStringLiteral("main-maximised-fullscreen"));
  form->TS_HideControlsClick();
  form->showNormal();
  form->setGeometry(firstSize);
  Wait(300);
  form->TS_HideControlsClick();
  Save(form, QStringLiteral("main-fullscreen"));
  form->TS_HideControlsClick();

  // The song-list manager: the two lists share the middle, also after a resize.
  form->PMM_SonglistManagerClick();
  Save(form, QStringLiteral("main-manager"));
  form->setGeometry(area);
  Save(form, QStringLiteral("main-manager-maximised"));
  form->setGeometry(firstSize);
  Wait(300);
  form->PMM_SonglistManagerClick();

  form->TS_StopClick();
  Wait(300);
  LoadAndPlay(*form, 5, 2500);
  Save(form, QStringLiteral("main-audio"));
  form->TS_MixerClick();
  Save(MixerForm, QStringLiteral("mixer-audio"));
  // The level shown while the first strip's slider is held.
  MixerForm->DIBSlider01MouseDown(MixerForm->DIBSlider[1], Qt::LeftButton, Qt::NoModifier, 5, 5);
  Save(MixerForm, QStringLiteral("mixer-audio-held"));
  MixerForm->DIBSlider01MouseUp(MixerForm->DIBSlider[1], Qt::LeftButton, Qt::NoModifier, 5, 5);
  form->TS_MixerClick();
  form->TS_StopClick();
  Wait(300);

  // The song-entry editor on the MIDI song, each tab it shows.
  form->SongList->SelectRow(1);
  form->PM_EditSongClick();
  if (EditForm && EditForm->isVisible()) {
    for (int tab = 0; tab < EditForm->TabControl->count(); ++tab) {
      if (!EditForm->TabShown(tab)) continue;
      EditForm->TabControl->setCurrentIndex(tab);
      emit EditForm->TabControl->tabBarClicked(tab);
      Wait(700);  // the height's change
      Save(EditForm, QStringLiteral("editor-%1").arg(tab + 1));
    }
    EditForm->Btn_CancelClick();
  }
  const auto saveAndHide = [](QWidget* window, const char* name) {
    Save(window, QLatin1String(name));
    if (window) window->hide();
  };
  form->TS_KeyboardClick();
  saveAndHide(KeyboardForm, "keyboard");
  form->PMSort_NumericClick();  // the keyboard sorted the list by name
  form->PM_MarkerClick();
  saveAndHide(MarkerForm, "markers");
  form->PM_CopySongClick();
  saveAndHide(CopyToPositionForm, "copy-to-position");
  form->PMSF_AutoImportClick();
  saveAndHide(AutoImportForm, "auto-import");
  WhileModal([form] { form->PMSF_ImportAssignClick(); }, [](QWidget* d) { Save(d, QStringLiteral("assign-import")); });
  WhileModal([form] { form->PMSF_ImportPatchClick(); }, [](QWidget* d) { Save(d, QStringLiteral("patch-import")); });
  // A question box; the message watcher pictures it and answers it.
  bool close = true;
  form->FormCloseQuery(close);

  form->ExitDone = true;  // no exit question, and the demo's settings keep their window places
  delete form;
  return g_failures == 0 ? 0 : 1;
}
