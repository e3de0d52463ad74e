// Worst cases of the saved-state reader: the largest blob a host may hand over, packed
// with the smallest UI entries, a host stream that gives one byte per call, and the
// host's load path for large broken blobs and for a good one followed by junk.
// Peak memory: run one benchmark alone under /usr/bin/time -v.
#include <benchmark/benchmark.h>

#include <algorithm>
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

// A v2 blob of `size` bytes: as many entries as fit, zoom 0.
std::vector<std::uint8_t> v2_blob(std::size_t size) {
  std::vector<std::uint8_t> blob = {'Q', 'F', 'R', 'M'};
  put_u32(blob, 2);
  put_u32(blob, static_cast<std::uint32_t>((size - 16) / 8));
  blob.resize(size, 0);
  return blob;
}

// Serves `blob`, then `junk` bytes of 'Q', at most `most` bytes per call.
struct Source {
  const std::vector<std::uint8_t>* blob;
  std::uint64_t junk;
  std::uint64_t most;
  std::uint64_t at = 0;

  static std::int64_t read(const clap_istream* in, void* buffer, std::uint64_t asked) {
    auto& src = *static_cast<Source*>(in->ctx);
    const std::uint64_t size = src.blob->size() + src.junk;
    const std::uint64_t n = std::min({asked, src.most, size - src.at});
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::uint64_t i = 0; i < n; ++i, ++src.at) {
      out[i] = src.at < src.blob->size() ? (*src.blob)[src.at] : 'Q';
    }
    return static_cast<std::int64_t>(n);
  }
};

void BM_ReadOneBytePerCall(benchmark::State& s) {
  const auto blob = v2_blob(static_cast<std::size_t>(s.range(0)));
  for (auto _ : s) {
    Source source{&blob, 0, 1};
    const clap_istream stream{&source, &Source::read};
    auto bytes = state::read_blob(&stream);
    if (!bytes || bytes->size() != blob.size()) s.SkipWithError("not read");
    benchmark::DoNotOptimize(bytes);
  }
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * blob.size()));
}
BENCHMARK(BM_ReadOneBytePerCall)->Arg(2 << 20)->Unit(benchmark::kMillisecond);

// The host's load path for a stream of `range(0)` MiB: read and decode. A broken blob (no
// magic) is refused on its header; a good one padded with junk is read on, to one byte
// past 16 MiB, and refused as too large; the valid blob of 16 MiB is the cost of the
// largest state taken.
void load_stream(benchmark::State& s, const std::vector<std::uint8_t>& blob, std::uint64_t junk) {
  for (auto _ : s) {
    Source source{&blob, junk, std::uint64_t{1} << 20};
    const clap_istream stream{&source, &Source::read};
    auto bytes = state::read_blob(&stream);
    if (!bytes) s.SkipWithError("not read");
    auto decoded = state::decode(*bytes, ids());
    benchmark::DoNotOptimize(decoded);
  }
}

void BM_LoadBrokenBlob(benchmark::State& s) {
  load_stream(s, {}, static_cast<std::uint64_t>(s.range(0)) << 20);
}
BENCHMARK(BM_LoadBrokenBlob)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_LoadGoodBlobThenJunk(benchmark::State& s) {
  const auto blob = v2_blob(4096);
  load_stream(s, blob, static_cast<std::uint64_t>(s.range(0)) << 20);
}
BENCHMARK(BM_LoadGoodBlobThenJunk)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_LoadLargestGoodBlob(benchmark::State& s) {
  const auto blob = v2_blob(state::MAX_BLOB_BYTES);
  load_stream(s, blob, 0);
}
BENCHMARK(BM_LoadLargestGoodBlob)->Unit(benchmark::kMillisecond);

}  // namespace
