// A fixture with the main window as most window tests want it: its start-up
// stages off (each test runs what it needs) and the English texts.
#pragma once

#include <memory>

#include "app/TVP_Main.h"
#include "support/TestEnv.h"

namespace tvp::test {

class TFormTest : public TAppTest {
 public:
  // A main window with its start-up stages off, in English.
  static std::unique_ptr<TMainForm> NewForm() {
    auto form = std::make_unique<TMainForm>();
    form->SetupTimer->SetEnabled(false);
    form->GermanLanguage = false;
    return form;
  }

 protected:
  void SetUp() override {
    TAppTest::SetUp();
    form = NewForm();
    f = form.get();
  }
  void TearDown() override {
    form.reset();
    TAppTest::TearDown();
  }

  std::unique_ptr<TMainForm> form;
  TMainForm* f = nullptr;
};

}  // namespace tvp::test
