// The main window's routing reader over the loaded song's tracks and routes.
#include <gtest/gtest.h>

#include "app/TVP_Main.h"
#include "editor/TVP_EntryStrings.h"
#include "support/TestEnv.h"

using tvp::test::TAppTest;

class ReadCurrRoutingTest : public TAppTest {};

TEST_F(ReadCurrRoutingTest, FillsTheTracksInUseAndRaisesOnBadNumbers) {
  TMainForm form;
  form.MidiRouteElements = 2;
  // The count includes a spare last track: 5 means that tracks 1 to 4 get the head and row 5 stays
  // empty.
  form.NumberOfSourceTracks = 5;
  // With two routes in use, the 3 in the head is dropped, and T70 lies beyond the table.
  form.CurrentMIDIRouting = "#123 T3:2 T70:1";
  form.ReadCurrRouting();
  const std::array<bool, 9> head{true, true};
  EXPECT_EQ(form.StdTrackRouting[0], head);
  EXPECT_EQ(form.StdTrackRouting[4], head);
  EXPECT_EQ(form.StdTrackRouting[5], (std::array<bool, 9>{}));  // the spare track
  EXPECT_EQ(form.StdTrackRouting[3], (std::array<bool, 9>{false, true}));

  // T4 lacks its number, yet T2 was already stored.
  form.CurrentMIDIRouting = "#1 T2:3 T4:";
  EXPECT_THROW(form.ReadCurrRouting(), tvp::EConvertError);
  EXPECT_TRUE(form.StdTrackRouting[2][2]);
}
