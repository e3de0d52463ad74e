// Random sounds heard through the CLAP ABI: the first ten seeds of every category hold
// C3 and C5 and must sound, stay finite, and stay under full scale with the limiter on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "clap-test-host/events.h"
#include "clap-test-host/module.h"
#include "clap-test-host/plugin.h"
#include "qel7t/params.h"
#include "qel7t/random.h"

namespace {

using clap_test_host::Host;
using clap_test_host::InputEvents;
using clap_test_host::Module;
using clap_test_host::OutputEvents;
using clap_test_host::Plugin;

constexpr const char* ID = "labs.tarsen.qel7t";
constexpr double FS = 48000.0;
constexpr std::uint32_t BLOCK = 512;
constexpr int C3 = 48;
constexpr int C5 = 72;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The checked builds run every engine path many times slower; half a second still
// reaches every recipe's sustain or decay.
constexpr std::uint64_t HELD = static_cast<std::uint64_t>(FS / 2);
#else
constexpr std::uint64_t HELD = static_cast<std::uint64_t>(3 * FS);
#endif

std::uint32_t row_named(const char* name) {
  for (std::uint32_t row = 0; row < qel7t::PARAM_COUNT; ++row)
    if (qel7t::PARAMS[row].name == name) return row;
  ADD_FAILURE() << "no row " << name;
  return 0;
}

struct Heard {
  bool finite = true;
  double rms_db = -INFINITY;
  float peak = 0.0f;
};

// One instance at the default tempo: the sound's values and the limiter switch at frame
// 0 before the two notes, held for HELD frames.
Heard play(const Module& module, Host& host, const std::vector<float>& values, bool limiter) {
  Plugin p{module, host, ID};
  EXPECT_TRUE(p.created());
  EXPECT_TRUE(p.init());
  EXPECT_TRUE(p.activate(FS, BLOCK));
  EXPECT_TRUE(p.start_processing());
  InputEvents in;
  OutputEvents out;
  out.reserve(4096);
  for (std::uint32_t row = 0; row < values.size(); ++row) in.param_value(0, row, values[row]);
  in.param_value(0, row_named("Limiter"), limiter ? 1.0 : 0.0);
  in.note_on(0, C3, 0.8);
  in.note_on(0, C5, 0.8);
  Heard h;
  double sum = 0.0;
  for (std::uint64_t done = 0; done < HELD; done += BLOCK) {
    const auto b = p.process(BLOCK, in, out);
    EXPECT_EQ(b.status, CLAP_PROCESS_CONTINUE);
    in.clear();
    out.clear();
    for (const auto& channel : b.out) {
      for (const float x : channel) {
        h.finite = h.finite && std::isfinite(x);
        h.peak = std::max(h.peak, std::fabs(x));
        sum += static_cast<double>(x) * x;
      }
    }
  }
  h.rms_db = 10.0 * std::log10(sum / (2.0 * static_cast<double>(HELD)));
  return h;
}

// One category per test, so a test runner can play them side by side.
class RandomSoundsHeard : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RandomSoundsHeard, FirstTenSeeds) {
  const std::size_t category = GetParam();
  Module module{QEL7T_MODULE_PATH};
  ASSERT_TRUE(module.loaded()) << module.error();
  Host host;
  std::vector<float> defaults;
  for (const auto& row : qel7t::PARAMS) defaults.push_back(row.default_value);

  int played = 0;
  float loudest = 0.0f;
  std::uint32_t loudest_seed = 0;
  for (std::uint32_t seed = 0; played < 10; ++seed) {
    if (qel7t::random::category_of_seed(quillframe::random::Seed{seed}) != category) continue;
    ++played;
    quillframe::random::Rng rng = quillframe::random::Seed{seed}.rng();
    const auto sound = qel7t::random::random_sound(0, rng, defaults, defaults);
    const std::string what = "seed " + std::to_string(seed) + " " + *sound.category;

    const Heard limited = play(module, host, sound.values, true);
    EXPECT_TRUE(limited.finite) << what;
    EXPECT_GT(limited.rms_db, -45.0) << what;
    EXPECT_LE(limited.peak, 1.0f) << what;

    const Heard open = play(module, host, sound.values, false);
    EXPECT_TRUE(open.finite) << what;
    EXPECT_GT(open.rms_db, -45.0) << what;
    if (open.peak > loudest) {
      loudest = open.peak;
      loudest_seed = seed;
    }
  }
  std::cout << qel7t::random::CATEGORIES[category] << ": largest peak without the limiter " << loudest
            << " (seed " << loudest_seed << ")\n";
  RecordProperty("largest_unlimited_peak", std::to_string(loudest));
}

INSTANTIATE_TEST_SUITE_P(Categories, RandomSoundsHeard, ::testing::Range<std::size_t>(0, 11),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return std::string(qel7t::random::CATEGORIES[info.param]);
                         });

}  // namespace
