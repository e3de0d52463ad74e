#pragma once
// The per-thread store of named images' PNG bytes.
//
// Raster sources ask it for the bytes behind an asset name and request the names they
// miss; a loader (none is built in: the product's images are all embedded) takes names
// from `wanted`, puts their bytes with `put` and moves `generation` with `advance`, and
// every raster made provisionally is made again. Editor thread: each thread has its own
// store in `STORE`, created empty on first use. Requests and puts allocate.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quillframe_core::assets {

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

class Store {
 public:
  // The bytes loaded for a name; null when none are.
  SharedBytes lookup(std::string_view name) const;
  // Enters a name into `wanted` the first time it is requested.
  void request(std::string_view name);

  // Names in the order they were first requested; only grows.
  const std::vector<std::string>& wanted() const { return wanted_; }
  std::uint64_t generation() const { return generation_; }

  // The loader's side: bytes for a name (kept until replaced), then `advance` once the
  // batch is in, so rasters take them up.
  void put(std::string name, SharedBytes bytes);
  void advance() { ++generation_; }

  // Whether a name's bytes were already reported as undecodable (reports once per name).
  bool first_report_of_bad(std::string_view name);

 private:
  struct TransparentHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Names = std::unordered_set<std::string, TransparentHash, std::equal_to<>>;

  // Reads while a write is under way would mean a re-entered store: a programming error.
  class Use;
  mutable int readers_ = 0;
  bool writing_ = false;

  std::vector<std::string> wanted_;
  std::unordered_map<std::string, SharedBytes, TransparentHash, std::equal_to<>> loaded_;
  Names requested_;
  Names reported_bad_;
  std::uint64_t generation_ = 0;
};

// This thread's store.
inline thread_local Store STORE;

}  // namespace quillframe_core::assets
