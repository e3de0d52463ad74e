/*
 * Compares the paths parsed from whole URI lists with the expected ones, in order; an entry that
 * gives no local path leaves an empty result.
 */
#include <gtest/gtest.h>

#include "quillframe-host-native/x11/uri_list.h"

namespace {

using quillframe_host_native::x11::local_files;
using Paths = std::vector<std::filesystem::path>;

TEST(UriList, OnlyLocalFilesPercentDecoded) {
  struct Case {
    const char* list;
    Paths files;
  };
  // "%20" decodes to a space; a cut-off "%2", a non-hex "%zz" and an encoded NUL each lose the
  // entry.
  const Case cases[] = {
      {"file:///a/b.preset\r\nfile:///c%20d.preset\r\n", {"/a/b.preset", "/c d.preset"}},
      {"# comment\nfile://localhost/x\n", {"/x"}},
      {"FILE:///upper", {"/upper"}},
      {"file://otherhost/x.preset", {}},
      {"http://example.org/x.preset\r\n", {}},
      {"file:///bad%2", {}},
      {"file:///bad%zz", {}},
      {"file:///nul%00x", {}},
      {"file:relative", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(local_files(c.list), c.files) << c.list;
}

}  // namespace
