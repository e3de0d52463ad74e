/*
 * Loads the built plugin through its CLAP entry and checks what the factory hands out, then tests
 * the host helpers that such tests rely on: the allocation counter and the event lists. Events
 * sorted by the input list are pushed straight into the output list.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "clap-test-host/allocations.h"
#include "clap-test-host/events.h"
#include "clap-test-host/module.h"

namespace {

using clap_test_host::Host;
using clap_test_host::InputEvents;
using clap_test_host::Module;
using clap_test_host::OutputEvents;

TEST(Entry, LoadsAndOffersThePluginFactory) {
  Module module(QEL7T_MODULE_PATH);
  ASSERT_TRUE(module.loaded()) << module.error();
  ASSERT_TRUE(module.initialised());
  EXPECT_TRUE(clap_version_is_compatible(module.entry().clap_version));
  const clap_plugin_factory* factory = module.factory();
  ASSERT_NE(factory, nullptr);
  // One id extends the real factory id and the next falls one letter short, so matching by prefix
  // in either direction would fail here.
  EXPECT_EQ(module.entry().get_factory("clap.plugin-factory.other"), nullptr);
  EXPECT_EQ(module.entry().get_factory("clap.plugin-factor"), nullptr);
  EXPECT_EQ(module.entry().get_factory(nullptr), nullptr);

  Host host;
  for (std::uint32_t i = 0; i < factory->get_plugin_count(factory); ++i) {
    ASSERT_NE(factory->get_plugin_descriptor(factory, i), nullptr);
  }
  EXPECT_EQ(factory->create_plugin(factory, host.clap(), "no.such.plugin"), nullptr);
}

// Keeps the compiler from eliding an allocation whose pointer does not escape.
void* volatile escape;

TEST(TestHost, CountsAllocations) {
  clap_test_host::allocations::start();
  auto* p = new int(3);
  escape = p;
  void* raw = std::malloc(16);
  escape = raw;
  // Counting stops before the frees and the expectations, so only work between start and stop can
  // add to the total.
  const std::size_t counted = clap_test_host::allocations::stop();
  delete p;
  std::free(raw);
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_GE(counted, 1u);
#else
  EXPECT_GE(counted, 2u);
#endif
  // An empty span must read 0, which shows that the earlier count does not carry over.
  clap_test_host::allocations::start();
  EXPECT_EQ(clap_test_host::allocations::stop(), 0u);
}

TEST(TestHost, InputEventsStayOrderedByTime) {
  InputEvents in;
  in.note_on(64, 60, 1.0);
  in.param_value(0, 19, 440);
  in.note_off(200, 60);
  // Added last at time 0, it must land second: after the parameter event already at 0, before the
  // note at 64.
  in.note_on(0, 62, 0.5);
  const clap_input_events* list = in.clap();
  ASSERT_EQ(list->size(list), 4u);
  const std::uint32_t times[] = {0, 0, 64, 200};
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(list->get(list, i)->time, times[i]);
  EXPECT_EQ(list->get(list, 0)->type, CLAP_EVENT_PARAM_VALUE);  // equal times keep their order
  EXPECT_EQ(list->get(list, 1)->type, CLAP_EVENT_NOTE_ON);
  EXPECT_EQ(list->get(list, 4), nullptr);

  OutputEvents out;
  // With room for one event, the first push is accepted and the second refused, leaving parameter
  // 19 at index 0.
  out.set_limit(1);
  EXPECT_TRUE(out.clap()->try_push(out.clap(), list->get(list, 0)));
  EXPECT_FALSE(out.clap()->try_push(out.clap(), list->get(list, 1)));
  EXPECT_EQ(out.as<clap_event_param_value>(0).param_id, 19u);
}

}  // namespace
