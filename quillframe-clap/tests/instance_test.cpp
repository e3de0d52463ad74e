/*
 * Checks how a plugin instance fails in front of its host: a bad parameter table makes init return
 * false, and exceptions stop at guarded. In both cases the host log gets a short fixed message,
 * while details, where there are any, go to stderr under the product id. LogHost stands in for the
 * host and collects the log lines.
 */
#include <gtest/gtest.h>

#include <functional>

#include <cstring>
#include <string>
#include <vector>

#include "quillframe-clap/clap.h"
#include "quillframe-clap/log.h"
#include "quillframe/editor_state.h"
#include "test_product.h"

namespace {

using quillframe_model::param::ParamSpec;

using test_product::Product;

// A host that offers the log extension and nothing else. The messages are static, shared by all
// instances, so a test clears them before it starts.
struct LogHost {
  LogHost() {
    host.host_data = this;
    host.get_extension = [](const clap_host*, const char* id) -> const void* {
      return std::strcmp(id, CLAP_EXT_LOG) == 0 ? &LOG : nullptr;
    };
  }
  static inline std::vector<std::string> messages;
  static constexpr clap_host_log LOG{[](const clap_host*, clap_log_severity, const char* m) {
    messages.emplace_back(m);
  }};
  clap_host host{};
};

TEST(Instance, RefusesATableWithAMissingOrSharedId) {
  const std::vector<std::vector<ParamSpec>> tables = {
      {ParamSpec::toggle("A", 0).with_id(0), ParamSpec::toggle("B", 0)},
      {ParamSpec::toggle("A", 0).with_id(3), ParamSpec::toggle("B", 0).with_id(3)},
  };
  for (const auto& table : tables) {
    // The table has to be in place before create, since Product holds it statically.
    Product::table = table;
    LogHost host;
    LogHost::messages.clear();
    testing::internal::CaptureStderr();
    // create hands back a plugin even for a bad table; the refusal comes from init, and destroy is
    // still owed afterwards.
    const clap_plugin* plugin = quillframe_clap::Clap<Product>::create(&host.host, nullptr);
    EXPECT_FALSE(plugin->init(plugin));
    const std::string stderr_text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(LogHost::messages, std::vector<std::string>{"invalid parameter table (details on stderr)"});
    EXPECT_TRUE(stderr_text.starts_with("test.product: param")) << stderr_text;
    // The half-built instance answers main-thread calls with failure and goes cleanly.
    const auto* params = static_cast<const clap_plugin_params*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    double value = 0;
    EXPECT_FALSE(params->get_value(plugin, 0, &value));
    EXPECT_FALSE(plugin->activate(plugin, 48000, 1, 64));
    plugin->destroy(plugin);
  }
}

TEST(Instance, FaultsAreCaughtAtTheBoundary) {
  struct Case {
    const char* name;
    std::function<bool()> body;
    std::string stderr_text;
  };
  // None of the bodies returns, so the false result comes from guarded itself. A thrown int
  // carries no text, so stderr stays empty, yet the host is still told.
  const std::vector<Case> cases = {
      {"developer stop", []() -> bool { throw std::logic_error("control \"knob.x\" is broken"); },
       "test.product: control \"knob.x\" is broken\n"},
      {"other exception", []() -> bool { throw std::runtime_error("boom"); }, "test.product: boom\n"},
      {"not an exception", []() -> bool { throw 7; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogHost host;
    LogHost::messages.clear();
    testing::internal::CaptureStderr();
    const auto extensions = quillframe_clap::binding::Host::ask(&host.host);
    const bool result = quillframe_clap::binding::guarded(extensions, "test.product", false, c.body);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text);
    EXPECT_FALSE(result);
    EXPECT_EQ(LogHost::messages, std::vector<std::string>{"Plugin panicked"});
  }
}

}  // namespace
