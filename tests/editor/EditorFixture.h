// The song-entry editor's tests: a main window without its set-up timer, in
// English, a scratch folder for song files and the editor dialog.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <memory>

#include "app/TVP_Main.h"
#include "editor/TVP_Edit.h"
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

}  // namespace tvp::test
