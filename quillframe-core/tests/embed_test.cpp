// The build step that compiles a file in as bytes (tests/data/embed_sample.bin).

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace embed_test {
extern const std::span<const std::uint8_t> SAMPLE;
}

namespace {

TEST(Embed, FileBecomesItsBytes) {
  constexpr std::string_view want("embedded\x00\xff bytes\n", 17);
  ASSERT_EQ(embed_test::SAMPLE.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(embed_test::SAMPLE[i], static_cast<std::uint8_t>(want[i])) << i;
  }
}

}  // namespace
