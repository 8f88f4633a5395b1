/*
 * Checks that the main form can be built and starts with 500 entries.
 */
#include <gtest/gtest.h>

#include "app/TVP_Main.h"
#include "support/TestEnv.h"

using tvp::test::TAppTest;

class MainFormTest : public TAppTest {};

TEST_F(MainFormTest, CreatesWindow) {
  TMainForm form;
  EXPECT_EQ(form.MaxEntries, 500);
}
