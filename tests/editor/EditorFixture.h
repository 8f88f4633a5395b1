// The song-entry editor's tests: a main window without its set-up timer, in
// English, a scratch folder for song files and the editor dialog.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <memory>

#include "app/TVP_Main.h"
#include "editor/TVP_Edit.h"
#include "platform/ui/FileDialogs.h"
#include "support/SmfWriter.h"
#include "support/FormTest.h"

namespace tvp::test {

class TEditorTest : public TFormTest {
 protected:
  void SetUp() override {
    TFormTest::SetUp();
    dir = NewScratchDir();
  }
  // Writes a file into the scratch folder; returns its path.
  QString WriteFile(const QString& name, const QByteArray& bytes) {
    QFile file(dir + u'/' + name);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  }
  QString WriteSmf(const QString& name, const TSmfFile& smf) {
    const TBytes b = smf.Bytes();
    return WriteFile(name, QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size())));
  }
  // The editor, created on first use as the program does.
  TEditForm& E() {
    if (!EditForm) EditForm = new TEditForm(f);
    return *EditForm;
  }

  QString dir;
};

// The editor with a song list of 100 entries and the file dialogs answered
// from a list, for the file button.
class TEditorFileTest : public TEditorTest {
 protected:
  void SetUp() override {
    TEditorTest::SetUp();
    f->SetSongListSize(100);
    f->ShowSongListRows();
    previousDialogs = tvp::ui::SetFileDialogService(&dialogs);
  }
  void TearDown() override {
    tvp::ui::SetFileDialogService(previousDialogs);
    TEditorTest::TearDown();
  }
  // A press on the file button as the mouse gives it.
  void Press(Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), button, button, modifiers);
    QApplication::sendEvent(E().Btn_GetFile, &press);
  }

  tvp::ui::TRecordingFileDialogs dialogs;
  tvp::ui::TFileDialogService* previousDialogs = nullptr;
};

}  // namespace tvp::test
