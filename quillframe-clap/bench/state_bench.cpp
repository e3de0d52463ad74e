// Worst cases of the saved-state reader: the largest blob a host may hand over, packed
// with the smallest UI entries, and a host stream that gives one byte per call.
// Peak memory: run one benchmark alone under /usr/bin/time -v.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "quillframe-clap/state.h"
#include "quillframe-model/param.h"

namespace {

using namespace quillframe_clap;
using quillframe_model::param::ParamSpec;

const params::ParamIds& ids() {
  static const params::ParamIds index =
      params::ParamIds::create(std::vector<ParamSpec>{ParamSpec::toggle("Split", 0).with_id(0)}).value();
  return index;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A version 3 blob of exactly the size limit: no values, then UI entries of an empty key
// and an empty value, under the count `ui_count`.
std::vector<std::uint8_t> full_blob(std::uint32_t ui_count) {
  std::vector<std::uint8_t> blob = {'Q', 'F', 'R', 'M'};
  put_u32(blob, 3);
  put_u32(blob, 0);
  put_u32(blob, 0x3F800000);  // zoom 1
  put_u32(blob, ui_count);
  blob.resize(state::MAX_BLOB_BYTES, 0);  // entries of two zero lengths
  return blob;
}

constexpr std::uint32_t FULL_ENTRIES = (state::MAX_BLOB_BYTES - 20) / 4;

// As many entries as fit, refused for their number once every length is checked.
void BM_DecodeFullBlobOfEmptyEntries(benchmark::State& s) {
  const auto blob = full_blob(FULL_ENTRIES);
  for (auto _ : s) {
    auto decoded = state::decode(blob, ids());
    if (decoded || decoded.error() != state::DecodeError::too_many_entries()) s.SkipWithError("not refused");
    benchmark::DoNotOptimize(decoded);
  }
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * blob.size()));
}
BENCHMARK(BM_DecodeFullBlobOfEmptyEntries)->Unit(benchmark::kMillisecond);

// The costliest blob that is taken: the longest texts, every byte invalid UTF-8, so each
// decodes to three bytes.
void BM_DecodeFullBlobOfInvalidTexts(benchmark::State& s) {
  const std::uint32_t entries = (state::MAX_BLOB_BYTES - 20) / (2 * (2 + state::MAX_TEXT_BYTES));
  auto blob = full_blob(entries);
  blob.resize(20);
  for (std::uint32_t i = 0; i < 2 * entries; ++i) {
    blob.push_back(0xFF);
    blob.push_back(0xFF);
    blob.insert(blob.end(), state::MAX_TEXT_BYTES, 0xFF);
  }
  for (auto _ : s) {
    auto decoded = state::decode(blob, ids());
    if (!decoded || decoded->ui.size() != entries) s.SkipWithError("not decoded");
    benchmark::DoNotOptimize(decoded);
  }
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * blob.size()));
}
BENCHMARK(BM_DecodeFullBlobOfInvalidTexts)->Unit(benchmark::kMillisecond);

void BM_DecodeFullBlobWithHugeCount(benchmark::State& s) {
  const auto blob = full_blob(0xFFFFFFFF);
  for (auto _ : s) {
    auto decoded = state::decode(blob, ids());
    if (decoded) s.SkipWithError("decoded");
    benchmark::DoNotOptimize(decoded);
  }
}
BENCHMARK(BM_DecodeFullBlobWithHugeCount)->Unit(benchmark::kMillisecond);

void BM_ReadOneBytePerCall(benchmark::State& s) {
  struct Source {
    std::uint64_t left;
  };
  const auto size = static_cast<std::uint64_t>(s.range(0));
  for (auto _ : s) {
    Source source{size};
    const clap_istream stream{&source, [](const clap_istream* in, void* buffer, std::uint64_t asked) {
                                auto& src = *static_cast<Source*>(in->ctx);
                                if (src.left == 0 || asked == 0) return std::int64_t{0};
                                *static_cast<std::uint8_t*>(buffer) = 7;
                                --src.left;
                                return std::int64_t{1};
                              }};
    auto bytes = state::read_to_end(&stream);
    if (!bytes || bytes->size() != size) s.SkipWithError("not read");
    benchmark::DoNotOptimize(bytes);
  }
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * size));
}
BENCHMARK(BM_ReadOneBytePerCall)->Arg(2 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
