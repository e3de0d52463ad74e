// The record of one value per faceplate control: its fields follow the control table.

#include "qel7t/faceplate/controls.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using qel7t::faceplate::Controls;

// Checks that the control names and the record's fields run in control id order, by comparing the
// two name tables index by index and then flattening a partly filled record into an array.
TEST(ControlsRecord, FieldsListInControlIdOrder) {
  for (std::size_t i = 0; i < qel7t::faceplate::CONTROL_COUNT; ++i) {
    EXPECT_EQ(qel7t::faceplate::CONTROL_NAMES[i], qel7t::faceplate::CONTROLS[i].name) << i;
  }
  Controls<std::string> record;
  record.program = "first";
  record.cutoff_l1 = "layer 1 cutoff";
  record.lfo2_link = "link";
  record.cutoff_l2 = "layer 2 cutoff";
  record.reverb_mix = "last";
  // Fields are set by name and read by position, so a field out of place shows up.
  const auto list = std::move(record).into_array();
  ASSERT_EQ(list.size(), 240u);
  EXPECT_EQ(list[0], "first");
  EXPECT_EQ(list[37], "layer 1 cutoff");
  EXPECT_EQ(list[103], "link");
  EXPECT_EQ(list[127], "layer 2 cutoff");
  EXPECT_EQ(list[239], "last");
  EXPECT_EQ(list[38], "");
}

}  // namespace
