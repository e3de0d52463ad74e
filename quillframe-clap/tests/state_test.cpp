#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "allocation_count.h"
#include "quillframe-clap/state.h"

namespace {

using quillframe_clap::params::ParamIds;
using quillframe_clap::state::decode;
using quillframe_clap::state::decode_ui;
using quillframe_clap::state::DecodedState;
using quillframe_clap::state::DecodeError;
using quillframe_clap::state::encode;
using quillframe_clap::state::MAX_BLOB_BYTES;
using quillframe_clap::state::MAX_TEXT_BYTES;
using quillframe_clap::state::MAX_UI_ENTRIES;
using quillframe_clap::state::read_blob;
using quillframe_clap::state::UiPair;
using quillframe_clap::state::write_all;
using quillframe_model::param::ParamSpec;
using quillframe_model::param::Taper;

using Bytes = std::vector<std::uint8_t>;
using Values = std::vector<std::pair<std::uint32_t, float>>;

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Rows 0..3 with ids 0, 1, 2 and 7: a row's id is not its index.
std::vector<ParamSpec> table() {
  std::vector<ParamSpec> rows;
  rows.push_back(ParamSpec::continuous("Cutoff", 20, 20000, 1000, Taper::log(1000), "Hz", 0).with_id(0));
  rows.push_back(ParamSpec::stepped("Wave", {"Sine", "Saw", "Pulse"}, 1).with_id(1));
  rows.push_back(ParamSpec::toggle("Split", 0).with_id(2));
  rows.push_back(ParamSpec::continuous("Level", 0, 1, 0.8f, Taper::linear(), "", 2).with_id(7));
  return rows;
}

const ParamIds& ids() {
  static const ParamIds index = ParamIds::create(table()).value();
  return index;
}

// Builds blobs field by field, little-endian.
struct Blob {
  Bytes bytes;

  Blob& raw(std::string_view s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  Blob& u16(std::uint16_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
  }
  Blob& u32(std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(v >> shift));
    return *this;
  }
  Blob& f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }
  Blob& entry(std::uint32_t id, float v) { return u32(id).f32(v); }
  Blob& text(std::string_view s) { return u16(static_cast<std::uint16_t>(s.size())).raw(s); }
  // "QFRM", the version and N.
  static Blob head(std::uint32_t version, std::uint32_t count) {
    Blob b;
    b.raw("QFRM").u32(version).u32(count);
    return b;
  }
};

// Serves `blob` and then `junk` bytes (byte i of the stream is i mod 251 past the blob),
// at most `most` per call, with an EINTR on every `interrupt_every`-th call and an error
// once `fail_at` bytes have been served; counts the bytes served.
struct FakeIn {
  Bytes blob;
  std::uint64_t junk = 0;
  std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  int interrupt_every = 0;
  std::uint64_t fail_at = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t served = 0;
  int calls = 0;

  std::uint64_t size() const { return blob.size() + junk; }
  // Made at the call: a copied FakeIn must not read through the original.
  clap_istream stream() { return {this, &FakeIn::read}; }

  static std::int64_t read(const clap_istream* s, void* buffer, std::uint64_t asked) {
    auto& self = *static_cast<FakeIn*>(s->ctx);
    ++self.calls;
    if (self.interrupt_every && self.calls % self.interrupt_every == 0) {
      errno = EINTR;
      return -1;
    }
    if (self.served >= self.fail_at) return -1;
    const std::uint64_t n = std::min({asked, self.most, self.size() - self.served});
    auto* p = static_cast<std::uint8_t*>(buffer);
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint64_t at = self.served + i;
      p[i] = at < self.blob.size() ? self.blob[at] : static_cast<std::uint8_t>(at % 251);
    }
    self.served += n;
    return static_cast<std::int64_t>(n);
  }
};

// `blob` read through a host stream, then decoded.
quillframe_clap::state::DecodeResult<DecodedState> read_and_decode(const Bytes& blob) {
  FakeIn in{.blob = blob, .most = 4096};
  const clap_istream stream = in.stream();
  const auto bytes = read_blob(&stream);
  EXPECT_TRUE(bytes.ok()) << bytes.error();
  return decode(bytes ? *bytes : Bytes{}, ids());
}

DecodedState decoded(const Bytes& blob) {
  auto result = decode(blob, ids());
  EXPECT_TRUE(result.ok()) << result.error().text();
  return result ? std::move(result).value() : DecodedState{};
}

TEST(StateBlob, EncodesTheLayoutByteForByte) {
  std::vector<ParamSpec> rows;
  rows.push_back(ParamSpec::toggle("A", 0).with_id(5));
  rows.push_back(ParamSpec::toggle("B", 0).with_id(0x01020304));
  const float values[] = {0.5f, -2.0f};
  const UiPair ui[] = {{"page.main", "1"}, {"preset.name", ""}};

  const Bytes expected = {
      'Q', 'F', 'R', 'M', 3, 0, 0, 0, 2, 0, 0, 0,              // magic, version, N
      5, 0, 0, 0, 0x00, 0x00, 0x00, 0x3F,                      // id 5, 0.5
      4, 3, 2, 1, 0x00, 0x00, 0x00, 0xC0,                      // id 0x01020304, -2
      0x00, 0x00, 0xA0, 0x3F,                                  // zoom 1.25
      2, 0, 0, 0,                                              // M
      9, 0, 'p', 'a', 'g', 'e', '.', 'm', 'a', 'i', 'n', 1, 0, '1',
      11, 0, 'p', 'r', 'e', 's', 'e', 't', '.', 'n', 'a', 'm', 'e', 0, 0,
  };
  EXPECT_EQ(encode(rows, values, ui, 1.25f), expected);
}

TEST(StateBlob, RoundTrip) {
  const auto rows = table();
  const float values[] = {440.0f, 2.0f, 1.0f, 0.25f};
  const std::vector<UiPair> ui = {{"page.main", "2"},
                                  {"preset.name", "Glass \u00e9 Bells"},
                                  {"preset.place", "user:"},
                                  {"preset.modified", "1"}};
  const auto blob = encode(rows, values, ui, 1.5f);

  const DecodedState state = decoded(blob);
  EXPECT_EQ(state.values, (Values{{0, 440.0f}, {1, 2.0f}, {2, 1.0f}, {3, 0.25f}}));
  EXPECT_EQ(state.ui, ui);
  EXPECT_EQ(state.zoom, 1.5f);

  // A stored zoom off the steps is snapped on reading.
  EXPECT_EQ(decoded(encode(rows, values, {}, 1.3f)).zoom, 1.25f);
}

TEST(StateBlob, OlderVersions) {
  // Version 1: values only; what follows N's entries is ignored.
  const auto v1 = Blob::head(1, 2).entry(7, 0.5f).entry(0, 300.0f).raw("trailing").bytes;
  EXPECT_EQ(decoded(v1), (DecodedState{{{3, 0.5f}, {0, 300.0f}}, {}, std::nullopt}));

  // Version 2: a zoom, snapped, and no UI part even when bytes follow.
  struct Case {
    float stored;
    std::optional<float> zoom;
  };
  const Case cases[] = {{1.3f, 1.25f}, {2.0f, 2.0f}, {0.1f, 0.75f},
                        {NaN, std::nullopt}, {INF, std::nullopt}, {-INF, std::nullopt}};
  for (const auto& c : cases) {
    const auto v2 = Blob::head(2, 1).entry(1, 0.0f).f32(c.stored).u32(1).text("k").text("v").bytes;
    const DecodedState state = decoded(v2);
    EXPECT_EQ(state.zoom, c.zoom) << c.stored;
    EXPECT_EQ(state.values, (Values{{1, 0.0f}}));
    EXPECT_TRUE(state.ui.empty());
  }
}

TEST(StateBlob, EntriesKeptAsStoredOrSkipped) {
  // Unknown ids (the invalid id included) are skipped; duplicates, values out of range
  // and values that are not finite are handed on as stored.
  const auto blob = Blob::head(3, 7)
                        .entry(0xFFFFFFFF, 1.0f)
                        .entry(9999, 1.0f)
                        .entry(2, 5.0f)
                        .entry(0, INF)
                        .entry(2, -1.0f)
                        .entry(3, 1.0f)  // id 3 has no row; row 3 has id 7
                        .entry(7, NaN)
                        .f32(1.0f)
                        .u32(0)
                        .bytes;
  const DecodedState state = decoded(blob);
  ASSERT_EQ(state.values.size(), 4u);
  EXPECT_EQ(state.values[0], (std::pair<std::uint32_t, float>{2, 5.0f}));
  EXPECT_EQ(state.values[1], (std::pair<std::uint32_t, float>{0, INF}));
  EXPECT_EQ(state.values[2], (std::pair<std::uint32_t, float>{2, -1.0f}));
  EXPECT_EQ(state.values[3].first, 3u);
  EXPECT_TRUE(std::isnan(state.values[3].second));
}

TEST(StateBlob, ErrorTexts) {
  EXPECT_EQ(DecodeError::bad_magic().text(), "not quillframe state (bad magic)");
  EXPECT_EQ(DecodeError::newer_version(4).text(),
            "state version 4 is newer than this build supports (3)");
  EXPECT_EQ(DecodeError::truncated().text(), "state is truncated");
  EXPECT_EQ(DecodeError::too_large().text(), "state is larger than 16 MiB");
  EXPECT_EQ(DecodeError::too_many_entries().text(), "state has more than 1024 UI entries");
}

TEST(StateBlob, RefusesDamagedBlobs) {
  const auto bad_magic = DecodeError::bad_magic();
  const auto truncated = DecodeError::truncated();
  struct Case {
    const char* what;
    Bytes blob;
    DecodeError error;
  };
  const Case cases[] = {
      {"empty", {}, bad_magic},
      {"3 bytes", Blob{}.raw("QFR").bytes, bad_magic},
      {"other magic", Blob{}.raw("QFRX").u32(3).u32(0).bytes, bad_magic},
      {"magic alone", Blob{}.raw("QFRM").bytes, truncated},
      {"no count", Blob{}.raw("QFRM").u32(3).bytes, truncated},
      {"half a count", Blob{}.raw("QFRM").u32(3).u16(0).bytes, truncated},
      {"version 4", Blob::head(4, 0).f32(1).u32(0).bytes, DecodeError::newer_version(4)},
      {"version 0", Blob::head(0, 0).bytes, DecodeError::newer_version(0)},
      {"version 4 without count", Blob{}.raw("QFRM").u32(4).bytes, truncated},
      {"N beyond the blob", Blob::head(1, 2).entry(0, 1).bytes, truncated},
      {"half an entry", Blob::head(1, 1).u32(0).u16(0).bytes, truncated},
      {"huge N", Blob::head(1, 0xFFFFFFFF).entry(0, 1).bytes, DecodeError::too_large()},
      {"N overflowing 32 bits", Blob::head(3, 0x20000000).entry(0, 1).bytes,
       DecodeError::too_large()},
      {"v2 without zoom", Blob::head(2, 1).entry(0, 1).bytes, truncated},
      {"v3 without M", Blob::head(3, 1).entry(0, 1).f32(1).bytes, truncated},
      {"v3 half an M", Blob::head(3, 0).f32(1).u16(1).bytes, truncated},
      {"M beyond the blob", Blob::head(3, 0).f32(1).u32(2).text("k").text("v").bytes, truncated},
      {"M at the limit beyond the blob",
       Blob::head(3, 0).f32(1).u32(MAX_UI_ENTRIES).text("k").text("v").bytes, truncated},
      {"huge M", Blob::head(3, 0).f32(1).u32(0xFFFFFFFF).text("k").text("v").bytes,
       DecodeError::too_many_entries()},
      {"half a key length", Blob::head(3, 0).f32(1).u32(1).raw("\x05").bytes, truncated},
      {"huge K at the end", Blob::head(3, 0).f32(1).u32(1).u16(0xFFFF).raw("abc").bytes, truncated},
      {"no value length", Blob::head(3, 0).f32(1).u32(1).text("key").bytes, truncated},
      {"value beyond the blob", Blob::head(3, 0).f32(1).u32(1).text("k").u16(4).raw("abc").bytes,
       truncated},
  };
  for (const auto& c : cases) {
    const auto result = decode(c.blob, ids());
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error(), c.error) << c.what << ": " << result.error().text();
    // Read from a host stream the same blob is refused for the same reason.
    const auto streamed = read_and_decode(c.blob);
    ASSERT_FALSE(streamed.ok()) << c.what;
    EXPECT_EQ(streamed.error(), c.error) << c.what << ": " << streamed.error().text();
  }
}

TEST(StateBlob, SizeLimit) {
  // Exactly the limit is read (trailing bytes are ignored); one byte more is refused.
  Bytes blob = Blob::head(1, 0).bytes;
  blob.resize(MAX_BLOB_BYTES);
  EXPECT_TRUE(decode(blob, ids()).ok());
  blob.push_back(0);
  const auto result = decode(blob, ids());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), DecodeError::too_large());
}

// A version 2 blob of `size` bytes: as many entries as fit before the zoom, then zeros.
Bytes v2_blob_of(std::size_t size) {
  Bytes blob = Blob::head(2, static_cast<std::uint32_t>((size - 16) / 8)).bytes;
  blob.resize(size, 0);
  return blob;
}

// A blob whose counts or lengths reach past the limit is too large, never truncated,
// whether it is read whole or from a stream that stops at the limit; a field that ends
// exactly at the limit is read.
TEST(StateBlob, CountsPastTheLimitAreTooLarge) {
  constexpr std::uint32_t ENTRIES_TO_LIMIT = (MAX_BLOB_BYTES - 12) / 8;  // v1 entries filling it
  const auto padded = [](Blob blob, std::size_t size) {
    blob.bytes.resize(size, 0);
    return blob.bytes;
  };
  // Version 3 with its entries and zoom up to `at` (a multiple of 8), then the UI part.
  const auto ui_from = [](std::size_t at, const Blob& ui) {
    Bytes blob = v2_blob_of(at);
    blob[4] = 3;
    blob.insert(blob.end(), ui.bytes.begin(), ui.bytes.end());
    return blob;
  };
  struct Case {
    const char* what;
    std::function<Bytes()> blob;  // made one at a time: each is up to 17 MiB
    std::optional<DecodeError> error;
  };
  const Case cases[] = {
      {"a whole state of 17 MiB",
       [&] {
         return padded(Blob::head(1, (std::uint32_t{17} << 20) / 8), 12 + (std::size_t{17} << 20));
       },
       DecodeError::too_large()},
      {"entries up to the limit",
       [&] { return padded(Blob::head(1, ENTRIES_TO_LIMIT), MAX_BLOB_BYTES - 4); }, std::nullopt},
      {"one entry past the limit, the rest missing",
       [&] { return padded(Blob::head(1, ENTRIES_TO_LIMIT + 1), MAX_BLOB_BYTES); },
       DecodeError::too_large()},
      {"the most entries a count holds", [&] { return Blob::head(2, 0xFFFFFFFF).bytes; },
       DecodeError::too_large()},
      {"entries and zoom up to the limit", [&] { return v2_blob_of(MAX_BLOB_BYTES); },
       std::nullopt},
      {"M past the limit", [&] { return ui_from(MAX_BLOB_BYTES, Blob{}); },
       DecodeError::too_large()},
      {"a length past the limit",
       [&] { return ui_from(MAX_BLOB_BYTES - 8, Blob{}.u32(1).u16(1).raw("k")); },
       DecodeError::too_large()},
      {"a text past the limit", [&] { return ui_from(MAX_BLOB_BYTES - 8, Blob{}.u32(1).u16(4)); },
       DecodeError::too_large()},
      {"a text short of the limit and of the blob",
       [&] { return ui_from(MAX_BLOB_BYTES - 16, Blob{}.u32(1).u16(4)); },
       DecodeError::truncated()},
      {"a value ending at the limit",
       [&] { return ui_from(MAX_BLOB_BYTES - 16, Blob{}.u32(1).u16(0).u16(8).raw("abcdefgh")); },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes blob = c.blob();
    const auto whole = decode(blob, ids());
    const auto streamed = read_and_decode(blob);
    if (!c.error) {
      EXPECT_TRUE(whole.ok()) << whole.error().text();
      EXPECT_TRUE(streamed.ok()) << streamed.error().text();
      continue;
    }
    ASSERT_FALSE(whole.ok());
    EXPECT_EQ(whole.error(), *c.error) << whole.error().text();
    ASSERT_FALSE(streamed.ok());
    EXPECT_EQ(streamed.error(), *c.error) << streamed.error().text();
  }
  EXPECT_EQ(DecodeError::too_large().text(), "state is larger than 16 MiB");
}

// A count that the bytes left cannot hold, or an entry cut short at the very end, is
// refused before any entry is built: a damaged blob costs no memory.
TEST(StateBlob, DamagedUiPartIsRefusedBeforeBuildingEntries) {
  constexpr std::uint32_t ENTRIES = 1000;  // under the limit, its low byte below 0xFF
  Blob many = Blob::head(3, 0).f32(1).u32(ENTRIES);
  for (std::uint32_t i = 0; i < ENTRIES; ++i) many.text("page.main").text("1");
  const std::size_t whole = many.bytes.size();

  Bytes huge_count = many.bytes;
  huge_count[16] = huge_count[17] = huge_count[18] = huge_count[19] = 0xFF;  // M = 0xFFFFFFFF
  Bytes one_more = many.bytes;
  one_more[16] += 1;  // M one past the entries
  Bytes cut = many.bytes;
  cut.resize(whole - 1);  // the last value one byte short
  const ParamIds& index = ids();  // made before counting
  const std::pair<const Bytes*, DecodeError> cases[] = {
      {&huge_count, DecodeError::too_many_entries()},
      {&one_more, DecodeError::truncated()},
      {&cut, DecodeError::truncated()},
  };
  for (const auto& [blob, error] : cases) {
    allocation_count::start();
    const auto result = decode(*blob, index);
    const auto counted = allocation_count::stop();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), error);
    EXPECT_EQ(counted.calls, 0u) << counted.bytes << " bytes";
  }
}

// The costliest blobs of the largest size: entries of empty texts, the most a blob can
// pack in, are refused past the limit before anything is built; the fewest entries of
// the longest texts, every byte invalid and so three bytes decoded, cost three times the
// blob; at the limit of entries, the pairs add no more than a few kilobytes.
TEST(StateBlob, WorstCaseBlobsCostAtMostThreeTimesTheirSize) {
  Blob empties = Blob::head(3, 0).f32(1).u32((MAX_BLOB_BYTES - 20) / 4);
  empties.bytes.resize(MAX_BLOB_BYTES, 0);
  Blob at_limit = Blob::head(3, 0).f32(1).u32(MAX_UI_ENTRIES);
  at_limit.bytes.resize(at_limit.bytes.size() + 4 * MAX_UI_ENTRIES, 0);
  Blob one_over = Blob::head(3, 0).f32(1).u32(MAX_UI_ENTRIES + 1);
  one_over.bytes.resize(one_over.bytes.size() + 4 * (MAX_UI_ENTRIES + 1), 0);
  const std::string invalid(MAX_TEXT_BYTES, '\xff');
  const std::uint32_t long_entries = (MAX_BLOB_BYTES - 20) / (2 * (2 + MAX_TEXT_BYTES));
  Blob long_texts = Blob::head(3, 0).f32(1).u32(long_entries);
  for (std::uint32_t i = 0; i < long_entries; ++i) long_texts.text(invalid).text(invalid);
  ASSERT_LE(long_texts.bytes.size(), MAX_BLOB_BYTES);
  ASSERT_GT(long_texts.bytes.size(), MAX_BLOB_BYTES - 2 * (2 + MAX_TEXT_BYTES));

  struct Case {
    const char* what;
    const Bytes& blob;
    std::optional<DecodeError> error;
    std::size_t entries;
  };
  const Case cases[] = {
      {"16 MiB of empty entries", empties.bytes, DecodeError::too_many_entries(), 0},
      {"one entry over the limit", one_over.bytes, DecodeError::too_many_entries(), 0},
      {"empty entries at the limit", at_limit.bytes, std::nullopt, MAX_UI_ENTRIES},
      {"16 MiB of invalid text", long_texts.bytes, std::nullopt, long_entries},
  };
  const ParamIds& index = ids();  // made before counting
  for (const Case& c : cases) {
    allocation_count::start();
    const auto result = decode(c.blob, index);
    const auto counted = allocation_count::stop();
    if (c.error) {
      ASSERT_FALSE(result.ok()) << c.what;
      EXPECT_EQ(result.error(), *c.error) << c.what;
      EXPECT_EQ(counted.calls, 0u) << c.what;
    } else {
      ASSERT_TRUE(result.ok()) << c.what << ": " << result.error().text();
      EXPECT_EQ(result->ui.size(), c.entries) << c.what;
      EXPECT_LE(counted.bytes, 3 * c.blob.size() + MAX_UI_ENTRIES * sizeof(UiPair)) << c.what;
    }
  }
}

// Entries of empty or short texts cost their UiPair and no text memory: one allocation
// for the whole list.
TEST(StateBlob, ShortTextsStayOffTheHeap) {
  constexpr std::uint32_t ENTRIES = MAX_UI_ENTRIES;
  Blob blob = Blob::head(3, 0).f32(1).u32(ENTRIES);
  for (std::uint32_t i = 0; i < ENTRIES; ++i) {
    if (i % 2 == 0) blob.text("").text("");
    else blob.text("page.oscillator").text("\xff");  // 15 bytes; U+FFFD takes 3
  }
  const ParamIds& index = ids();  // made before counting
  allocation_count::start();
  const auto result = decode(blob.bytes, index);
  const auto counted = allocation_count::stop();
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(result->ui.size(), ENTRIES);
  EXPECT_EQ(result->ui[0], UiPair("", ""));
  EXPECT_EQ(result->ui[1], UiPair("page.oscillator", "\uFFFD"));
  EXPECT_EQ(counted.calls, 1u);
  EXPECT_EQ(counted.bytes, ENTRIES * sizeof(UiPair));
}

TEST(StateBlob, DecodeUiFromAnOffset) {
  const Bytes blob = Blob{}.raw("xyz").u32(1).text("a").text("b").bytes;
  const auto ui = decode_ui(blob, 3);
  ASSERT_TRUE(ui.ok());
  EXPECT_EQ(ui.value(), (std::vector<UiPair>{{"a", "b"}}));
  for (const std::size_t offset : {blob.size(), blob.size() + 1, std::size_t(-1)}) {
    const auto result = decode_ui(blob, offset);
    ASSERT_FALSE(result.ok()) << offset;
    EXPECT_EQ(result.error(), DecodeError::truncated());
  }
  // One byte on, M reads as 0x01000000: refused on the count before any entry.
  const auto misread = decode_ui(blob, 4);
  ASSERT_FALSE(misread.ok());
  EXPECT_EQ(misread.error(), DecodeError::too_many_entries());
}

// Code points of 1 to 4 bytes, each repeated past the limit, after a run of ASCII that
// moves the character boundaries around the cut.
TEST(StateBlob, LongTextsCutAtACharacterBoundary) {
  const std::string_view characters[] = {"a", "\u00e9", "\u20ac", "\U0001F3B9"};
  const auto rows = table();
  const float values[] = {1000, 1, 0, 0.8f};
  for (const std::string_view c : characters) {
    for (std::size_t lead = 0; lead < 4; ++lead) {
      std::string text(lead, 'x');
      while (text.size() < 70000) text += c;
      const auto blob = encode(rows, values, std::vector<UiPair>{{text, text}}, 1);
      const DecodedState state = decoded(blob);
      ASSERT_EQ(state.ui.size(), 1u);
      for (const std::string& cut : {state.ui[0].first, state.ui[0].second}) {
        EXPECT_LE(cut.size(), 65535u);
        EXPECT_GT(cut.size(), 65535u - c.size()) << "cut further back than one character";
        EXPECT_EQ(cut, text.substr(0, cut.size()));
        EXPECT_EQ((cut.size() - lead) % c.size(), 0u) << "a character was split";
      }
    }
  }

  // A text of exactly the limit is kept whole.
  const std::string full(65535, 'k');
  EXPECT_EQ(decoded(encode(rows, values, std::vector<UiPair>{{full, "v"}}, 1)).ui[0].first, full);
}

TEST(StateBlob, InvalidUtf8IsReplaced) {
  struct Case {
    std::string_view stored;
    std::string_view read;
  };
  const Case cases[] = {
      {"plain \u00e9", "plain \u00e9"},
      {"a\xff" "b", "a\uFFFD" "b"},
      {"\xe2\x82", "\uFFFD"},                       // a cut character is one replacement
      {"\xe2\x82x", "\uFFFDx"},
      {"\xc0\xaf", "\uFFFD\uFFFD"},                 // overlong
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},       // surrogate
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\x80\x80", "\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    const auto blob = Blob::head(3, 0).f32(1).u32(1).text(c.stored).text(c.stored).bytes;
    const DecodedState state = decoded(blob);
    ASSERT_EQ(state.ui.size(), 1u);
    EXPECT_EQ(state.ui[0].first, c.read);
    EXPECT_EQ(state.ui[0].second, c.read);
  }
}

// Host streams over a byte vector, misbehaving on request.
struct FakeOut {
  Bytes written;
  std::vector<std::int64_t> script;  // results to give before behaving: -2 means EINTR
  std::uint64_t most = std::numeric_limits<std::uint64_t>::max();  // accepted per call
  int calls = 0;
  clap_ostream stream{this, &FakeOut::write};

  static std::int64_t write(const clap_ostream* s, const void* buffer, std::uint64_t size) {
    auto& self = *static_cast<FakeOut*>(s->ctx);
    if (self.calls++ < static_cast<int>(self.script.size())) {
      const std::int64_t r = self.script[static_cast<std::size_t>(self.calls - 1)];
      if (r == -2) {
        errno = EINTR;
        return -1;
      }
      if (r <= 0) return r;
      size = std::min(size, static_cast<std::uint64_t>(r));
    }
    size = std::min(size, self.most);
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    self.written.insert(self.written.end(), p, p + size);
    return static_cast<std::int64_t>(size);
  }
};

TEST(StateStreams, WriteAll) {
  Bytes blob(100000);
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<std::uint8_t>(i * 7);

  struct Case {
    const char* what;
    std::vector<std::int64_t> script;
    std::uint64_t most;
    bool ok;
  };
  const std::uint64_t all = std::numeric_limits<std::uint64_t>::max();
  const Case cases[] = {
      {"at once", {}, all, true},
      {"partial writes", {}, 999, true},
      {"interrupted", {-2, 5, -2, -2}, 4096, true},
      {"nothing accepted", {10, 0}, all, false},
      {"error", {10, -1}, all, false},
  };
  for (const auto& c : cases) {
    FakeOut out;
    out.script = c.script;
    out.most = c.most;
    const auto result = write_all(&out.stream, blob);
    EXPECT_EQ(result.ok(), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(out.written, blob) << c.what;
    } else {
      EXPECT_EQ(result.error(), "could not write state") << c.what;
    }
  }

  // A stream that claims more than it was given, or none at all.
  clap_ostream liar{nullptr, [](const clap_ostream*, const void*, std::uint64_t size) {
                      return static_cast<std::int64_t>(size + 1);
                    }};
  EXPECT_FALSE(write_all(&liar, blob).ok());
  EXPECT_FALSE(write_all(nullptr, blob).ok());
  clap_ostream no_function{nullptr, nullptr};
  EXPECT_FALSE(write_all(&no_function, blob).ok());
  // Nothing to write never calls the stream.
  FakeOut idle;
  EXPECT_TRUE(write_all(&idle.stream, {}).ok());
  EXPECT_EQ(idle.calls, 0);
}

TEST(StateStreams, WriteGivesUpOnEndlessInterruption) {
  clap_ostream stuck{nullptr, [](const clap_ostream*, const void*, std::uint64_t) -> std::int64_t {
                       errno = EINTR;
                       return -1;
                     }};
  EXPECT_FALSE(write_all(&stuck, Bytes(10)).ok());
}

// A version 2 blob of `size` bytes: as many entries of id 0 and value 0 as fit, zoom 0.

TEST(StateStreams, ReadsTheWholeBlob) {
  const auto rows = table();
  const float values[] = {20000, 0, 1, 0};
  const std::vector<UiPair> ui = {{"page.main", "1"},
                                  {"preset.comment", std::string(60000, 'c')},
                                  {"preset.name", std::string(60000, 'n')}};
  const Bytes large = encode(rows, values, ui, 1.5f);
  struct Case {
    const char* what;
    FakeIn in;
  };
  Case cases[] = {
      {"no entries", FakeIn{.blob = Blob::head(1, 0).bytes}},
      {"small", FakeIn{.blob = encode(rows, values, {}, 1)}},
      {"odd pieces", FakeIn{.blob = large, .most = 777}},
      {"interrupted", FakeIn{.blob = large, .interrupt_every = 3}},
      {"exactly the limit", FakeIn{.blob = v2_blob_of(MAX_BLOB_BYTES)}},
  };
  for (auto& c : cases) {
    // Junk after the blob is read to the stream's end and ignored, as long as the whole
    // stream stays within the limit.
    const bool at_limit = c.in.blob.size() == MAX_BLOB_BYTES;
    const std::uint64_t most_junk = at_limit ? 0 : std::uint64_t{1} << 20;
    for (const std::uint64_t junk : {std::uint64_t{0}, most_junk}) {
      FakeIn in = c.in;
      in.junk = junk;
      const clap_istream stream = in.stream();
      const auto result = read_blob(&stream);
      ASSERT_TRUE(result.ok()) << c.what << ": " << result.error();
      ASSERT_EQ(result->size(), in.size()) << c.what;
      EXPECT_TRUE(std::equal(in.blob.begin(), in.blob.end(), result->begin())) << c.what;
      EXPECT_EQ(in.served, in.size()) << c.what;
      EXPECT_EQ(decoded(*result), decoded(in.blob)) << c.what;
    }
  }
}

// A host stream that fails anywhere, after the whole blob too, gives no state; one that
// is interrupted at its end still ends well.
TEST(StateStreams, AStreamThatFailsAfterTheBlobIsRefused) {
  const auto rows = table();
  const float values[] = {20000, 0, 1, 0};
  const std::vector<UiPair> ui = {{"preset.name", std::string(70000, 'n')}};
  const Bytes blobs[] = {Blob::head(1, 1).entry(7, 0.5f).bytes, v2_blob_of(4000),
                         encode(rows, values, ui, 1.25f)};
  struct Case {
    const char* what;
    std::uint64_t junk;
    std::uint64_t most;
    std::optional<std::uint64_t> fail_after;  // junk bytes served before each read fails
    int interrupt_every;
    bool ok;
  };
  const std::uint64_t all = std::numeric_limits<std::uint64_t>::max();
  const Case cases[] = {
      {"the read after the blob fails", 0, all, 0, 0, false},
      {"a byte per call, then the end's read fails", 0, 1, 0, 0, false},
      {"junk, then a read fails", 5000, 999, 5000, 0, false},
      {"a read fails inside the junk", 5000, 999, 1000, 0, false},
      {"interrupted reads, then the end", 3, 1, std::nullopt, 2, true},
      {"junk to the end", 5000, 999, std::nullopt, 0, true},
  };
  for (const Bytes& blob : blobs) {
    for (const Case& c : cases) {
      FakeIn in{.blob = blob, .junk = c.junk, .most = c.most, .interrupt_every = c.interrupt_every};
      if (c.fail_after) in.fail_at = blob.size() + *c.fail_after;
      const clap_istream stream = in.stream();
      const auto result = read_blob(&stream);
      ASSERT_EQ(result.ok(), c.ok) << c.what << ", blob of " << blob.size();
      if (c.ok) {
        EXPECT_EQ(decoded(*result), decoded(blob)) << c.what;
      } else {
        EXPECT_EQ(result.error(), "could not read state") << c.what;
      }
    }
  }
}

// A blob is read no further than what refuses it: a broken blob of any size costs its
// first fields. A good one is read on to the stream's end, but not past the limit, where
// the stream is refused as too large as a whole.
TEST(StateStreams, ReadsNoFurtherThanTheFieldsReach) {
  const auto rows = table();
  const float values[] = {20000, 0, 1, 0};
  const std::vector<UiPair> ui = {{"preset.name", "Keys"}};
  const Bytes good = encode(rows, values, ui, 1.25f);
  const std::uint64_t junk = std::uint64_t{64} << 20;
  struct Case {
    const char* what;
    Bytes blob;  // followed by `junk` bytes
    std::uint64_t served;
    std::optional<DecodeError> error;
  };
  const Case cases[] = {
      {"junk alone", {}, 12, DecodeError::bad_magic()},
      {"another magic", Blob{}.raw("QFRX").u32(3).u32(0).bytes, 12, DecodeError::bad_magic()},
      {"unknown version", Blob::head(9, 0).bytes, 12, DecodeError::newer_version(9)},
      {"entries past the limit", Blob::head(1, 0x7FFFFFFF).bytes, 12, DecodeError::too_large()},
      {"zoom past the limit", Blob::head(2, (MAX_BLOB_BYTES - 16) / 8 + 1).bytes, 12,
       DecodeError::too_large()},
      {"more UI entries than the limit", Blob::head(3, 0).f32(1).u32(MAX_UI_ENTRIES + 1).bytes, 20,
       DecodeError::too_many_entries()},
      {"version 1 then junk", Blob::head(1, 1).entry(7, 0.5f).bytes, MAX_BLOB_BYTES + 1,
       DecodeError::too_large()},
      {"a saved state then junk", good, MAX_BLOB_BYTES + 1, DecodeError::too_large()},
  };
  for (const Case& c : cases) {
    FakeIn in{.blob = c.blob, .junk = junk};
    const clap_istream stream = in.stream();
    const auto bytes = read_blob(&stream);
    ASSERT_TRUE(bytes.ok()) << c.what << ": " << bytes.error();
    EXPECT_EQ(in.served, c.served) << c.what;
    const auto result = decode(*bytes, ids());
    if (c.error) {
      ASSERT_FALSE(result.ok()) << c.what;
      EXPECT_EQ(result.error(), *c.error) << c.what << ": " << result.error().text();
    } else {
      EXPECT_TRUE(result.ok()) << c.what << ": " << result.error().text();
    }
  }

  // A UI text that would end past the limit is not read, and the blob is too large.
  Bytes near_limit = v2_blob_of(MAX_BLOB_BYTES - 40);
  near_limit[4] = 3;  // version 3: M follows the zoom
  Blob tail;
  tail.u32(1).u16(0xFFFF);
  near_limit.insert(near_limit.end(), tail.bytes.begin(), tail.bytes.end());
  FakeIn in{.blob = near_limit, .junk = junk};
  const clap_istream stream = in.stream();
  const auto bytes = read_blob(&stream);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(in.served, near_limit.size());
  const auto result = decode(*bytes, ids());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), DecodeError::too_large());
}

// A host stream that gives one byte per call is read into one scratch buffer, the same
// for every call, and costs no more than the bytes it gave.
TEST(StateStreams, OneBytePerCall) {
  struct Trickle {
    FakeIn in{.blob = v2_blob_of(std::size_t{2} << 20), .most = 1};
    const void* first_buffer = nullptr;
    std::uint64_t moved = 0;  // calls that got another buffer than the first
  } trickle;
  const clap_istream stream{&trickle, [](const clap_istream* s, void* buffer, std::uint64_t asked) {
                              auto& self = *static_cast<Trickle*>(s->ctx);
                              if (self.first_buffer == nullptr) self.first_buffer = buffer;
                              if (buffer != self.first_buffer) ++self.moved;
                              const clap_istream inner = self.in.stream();
                              return FakeIn::read(&inner, buffer, asked);
                            }};
  allocation_count::start();
  const auto result = read_blob(&stream);
  const auto counted = allocation_count::stop();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, trickle.in.blob);
  EXPECT_EQ(trickle.moved, 0u);
  // The scratch buffer and a growing vector's doublings, nothing per call.
  EXPECT_LT(counted.calls, 40u);
  EXPECT_LT(counted.bytes, 2 * trickle.in.blob.size() + (std::size_t{64} << 10) + (std::size_t{1} << 20));
}

TEST(StateStreams, ReadFailures) {
  FakeIn broken{.blob = v2_blob_of(100000), .most = 1000, .fail_at = 5000};
  clap_istream stream = broken.stream();
  auto result = read_blob(&stream);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "could not read state");

  clap_istream liar{nullptr, [](const clap_istream*, void*, std::uint64_t asked) {
                      return static_cast<std::int64_t>(asked + 1);
                    }};
  EXPECT_FALSE(read_blob(&liar).ok());
  clap_istream stuck{nullptr, [](const clap_istream*, void*, std::uint64_t) -> std::int64_t {
                       errno = EINTR;
                       return -1;
                     }};
  EXPECT_FALSE(read_blob(&stuck).ok());
  EXPECT_FALSE(read_blob(nullptr).ok());
  clap_istream no_function{nullptr, nullptr};
  EXPECT_FALSE(read_blob(&no_function).ok());
}

TEST(StateStreams, SaveThenLoadThroughStreams) {
  const auto rows = table();
  const float values[] = {20000, 0, 1, 0};
  const std::vector<UiPair> ui = {{"preset.comment", std::string(3000, 'c')}};
  const auto blob = encode(rows, values, ui, 0.75f);

  FakeOut out;
  out.most = 100;
  ASSERT_TRUE(write_all(&out.stream, blob).ok());

  struct Source {
    const Bytes* bytes;
    std::size_t at = 0;
  } source{&out.written};
  clap_istream in{&source, [](const clap_istream* s, void* buffer, std::uint64_t asked) {
                    auto& src = *static_cast<Source*>(s->ctx);
                    const std::size_t n = std::min<std::size_t>({asked, 33, src.bytes->size() - src.at});
                    std::memcpy(buffer, src.bytes->data() + src.at, n);
                    src.at += n;
                    return static_cast<std::int64_t>(n);
                  }};
  const auto read = read_blob(&in);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(decoded(*read), (DecodedState{{{0, 20000}, {1, 0}, {2, 1}, {3, 0}}, ui, 0.75f}));
}

}  // namespace
