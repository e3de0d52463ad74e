#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "clap-test-host/module.h"
#include "clap-test-host/plugin.h"
#include "qel7t/params.h"
#include "quillframe-clap/params.h"
#include "quillframe-clap/state.h"

namespace {

using clap_test_host::Host;
using clap_test_host::Module;
using clap_test_host::Plugin;

// Init assembles the product's editor state over the faceplate: its one page group is
// saved with the host's project, showing the Layer 1 page.
TEST(EditorState, InitBuildsTheProductStateAndItsPagesAreSaved) {
  Module module(QEL7T_MODULE_PATH);
  ASSERT_TRUE(module.loaded()) << module.error();
  Host host;
  Plugin plugin(module, host, "labs.tarsen.qel7t");
  ASSERT_TRUE(plugin.init());
  const auto blob = plugin.save();
  ASSERT_TRUE(blob.has_value());
  const auto ids = quillframe_clap::params::ParamIds::create(qel7t::PARAMS);
  ASSERT_TRUE(ids.ok());
  const auto decoded = quillframe_clap::state::decode(*blob, *ids);
  ASSERT_TRUE(decoded.ok()) << decoded.error().text();
  const std::pair<std::string, std::string> page{"page.main", "0"};
  EXPECT_NE(std::find(decoded->ui.begin(), decoded->ui.end(), page), decoded->ui.end());
  EXPECT_TRUE(host.log.empty());
}

}  // namespace
