// A fixture with the main window as most window tests want it: its start-up
// stages off (each test runs what it needs) and the English texts.
#pragma once

#include <memory>

#include "app/TVP_Main.h"
#include "support/TestEnv.h"

namespace tvp::test {

class TFormTest : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    form = std::make_unique<TMainForm>();
    f = form.get();
    f->SetupTimer->SetEnabled(false);
    f->GermanLanguage = false;
  }
  void TearDown() override {
    form.reset();
    TAppTest::TearDown();
  }

  std::unique_ptr<TMainForm> form;
  TMainForm* f = nullptr;
};

}  // namespace tvp::test
