/*
 * Checks the built-in presets against the expected list and the parameter table. Each text is
 * parsed on its own, then compared by header fields, by rows and by the values it gives when
 * loaded. The texts must also be in the exact form the writer produces, so a preset edited by hand
 * fails unless it matches that form.
 */
#include "qel7t/factory_presets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "qel7t/params.h"

namespace {

using quillframe_model::preset::Preset;
using qel7t::FACTORY_PRESETS;
using qel7t::PARAMS;

struct Entry {
  const char* category;
  const char* name;
};

// The list the editor steps through, in its order.
constexpr Entry TABLE[] = {
    {"Bass", "Filter Envelope Bass"}, {"Bass", "Ladder Bass"},       {"Bass", "Wide Sub"},
    {"Dual", "Dual Layer Pad"},       {"Dual", "Dual Locked Sweep"}, {"Keys", "Phase Mod Bell"},
    {"Lead", "Sync Lead"},            {"Lead", "Unlocked PWM"},      {"Lead", "Wheel Vibrato Lead"},
    {"Lead", "Wide Unison Lead"},     {"Pad", "Drifting Pad"},       {"Pad", "Pressure Pad"},
    {"Pad", "PWM Strings"},           {"Split", "Split Arp and Pad"}, {"Split", "Split Bass and Lead"},
};
// The tests index TABLE by preset position, so a preset added without a table entry stops the
// build instead of reading past the end.
static_assert(std::size(TABLE) == qel7t::FACTORY_PRESET_COUNT);

TEST(FactoryPresets, NamesCategoriesAndOrderAreTheTables) {
  for (std::size_t i = 0; i < FACTORY_PRESETS.size(); ++i) {
    SCOPED_TRACE(TABLE[i].name);
    EXPECT_EQ(FACTORY_PRESETS[i].category, TABLE[i].category);
    EXPECT_EQ(FACTORY_PRESETS[i].name, TABLE[i].name);
    const auto preset = Preset::parse(FACTORY_PRESETS[i].text);
    ASSERT_TRUE(preset.ok()) << preset.error();
    EXPECT_EQ(preset->name, TABLE[i].name);
    EXPECT_EQ(preset->category, TABLE[i].category);
    EXPECT_EQ(preset->author, "Tarsen Labs");
    ASSERT_TRUE(preset->comment.has_value());
    EXPECT_GT(preset->comment->size(), 20u);
    // The comment has to fit on one line.
    EXPECT_EQ(preset->comment->find('\n'), std::string::npos);
    EXPECT_FALSE(preset->product.has_value());
    EXPECT_FALSE(preset->version.has_value());
  }
}

TEST(FactoryPresets, EachTextHoldsEveryRowOnceInOrderAndWritesBackTheSame) {
  for (const auto& factory : FACTORY_PRESETS) {
    SCOPED_TRACE(std::string(factory.name));
    const auto preset = Preset::parse(factory.text);
    ASSERT_TRUE(preset.ok()) << preset.error();
    // Parsing and writing must give back the same bytes, which fixes number format, spacing and
    // row order as well as the values.
    EXPECT_EQ(preset->to_text(PARAMS), factory.text);

    // Equal sizes together with equal ids at each position rule out missing, repeated and
    // reordered rows.
    ASSERT_EQ(preset->values.size(), PARAMS.size());
    const auto applied = preset->values_for(PARAMS);
    for (std::size_t row = 0; row < PARAMS.size(); ++row) {
      EXPECT_EQ(preset->values[row].first, PARAMS[row].id);
      // Already what loading makes of it: inside the range, on a step where the row steps.
      EXPECT_EQ(applied[row], preset->values[row].second) << PARAMS[row].name;
    }
  }
}

TEST(FactoryPresets, EverySoundIsItsOwnAndKeepsTheLimiterOn) {
  const auto limiter = std::find_if(PARAMS.begin(), PARAMS.end(), [](const auto& row) { return row.name == "Limiter"; });
  // The iterator is dereferenced for each preset below, so a missing row has to end the test here.
  ASSERT_NE(limiter, PARAMS.end());
  std::vector<std::vector<float>> seen;
  for (const auto& factory : FACTORY_PRESETS) {
    SCOPED_TRACE(std::string(factory.name));
    const auto values = Preset::parse(factory.text)->values_for(PARAMS);
    EXPECT_EQ(values[limiter->id], 1.0f);
    // The values are compared as whole vectors with the earlier presets, so a copy under another
    // name fails even though its header differs.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), values), 0);
    seen.push_back(values);
  }
}

}  // namespace
