// What tests share: a scratch folder per test, a settings file per test, and a
// recorder of the message boxes the code under test shows.
#pragma once

#include <QString>
#include <gtest/gtest.h>
#include <memory>

#include "platform/ui/Messages.h"

namespace tvp::test {

void SetScratchRoot(const QString& root);

// A fresh folder for one test, below the test program's temporary folder.
QString NewScratchDir();

// Writes a settings file from INI text and points TARVO_SETTINGS at it.
QString UseSettings(const QString& iniText = QString());

// A fixture with its own settings file and recorded message boxes.
class TAppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  tvp::ui::TRecordingMessages messages;
  QString settingsPath;

 private:
  tvp::ui::TMessageService* previous_ = nullptr;
};

}  // namespace tvp::test
