#include "quillframe-clap/state.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <memory>
#include <string_view>

#include "quillframe-bridge/check.h"
#include "quillframe-host-native/zoom.h"

namespace quillframe_clap::state {

using quillframe_core::fail;
using quillframe_core::Result;

namespace {

constexpr std::size_t HEADER_BYTES = 12;  // magic, version, N
constexpr std::size_t ENTRY_BYTES = 8;
constexpr std::size_t CHUNK_BYTES = std::size_t{64} << 10;
// A stream that reports interruption without end would hang the host's main thread.
constexpr int MAX_INTERRUPTIONS = 1000;

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_text(std::vector<std::uint8_t>& out, std::string_view s) {
  if (s.size() > MAX_TEXT_BYTES) {
    std::size_t end = MAX_TEXT_BYTES;
    // Back to the lead byte of the character the cut would split (at most three
    // continuation bytes in UTF-8).
    while (end > MAX_TEXT_BYTES - 3 && U8_IS_TRAIL(static_cast<std::uint8_t>(s[end]))) --end;
    s = s.substr(0, end);
  }
  put_u16(out, static_cast<std::uint16_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

// Reads at the front of the bytes not yet consumed; every take checks what remains.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> blob, std::size_t offset)
      : blob_(blob), at_(std::min(offset, blob.size())), past_end_(offset > blob.size()) {}

  std::size_t remaining() const { return past_end_ ? 0 : blob_.size() - at_; }

  std::optional<std::uint16_t> u16() {
    if (remaining() < 2) return std::nullopt;
    const auto v = static_cast<std::uint16_t>(blob_[at_] | blob_[at_ + 1] << 8);
    at_ += 2;
    return v;
  }

  std::optional<std::uint32_t> u32() {
    if (remaining() < 4) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | blob_[at_ + static_cast<std::size_t>(i)];
    at_ += 4;
    return v;
  }

  std::optional<float> f32() {
    const auto bits = u32();
    if (!bits) return std::nullopt;
    return std::bit_cast<float>(*bits);
  }

  std::optional<std::span<const std::uint8_t>> bytes(std::size_t n) {
    if (remaining() < n) return std::nullopt;
    const auto out = blob_.subspan(at_, n);
    at_ += n;
    return out;
  }

 private:
  std::span<const std::uint8_t> blob_;
  std::size_t at_;
  bool past_end_;
};

// UTF-8 with each maximal invalid subsequence replaced by U+FFFD. The text is made at its
// final size, so an empty or short one stays inside its string, off the heap.
std::string lossy_utf8(std::span<const std::uint8_t> bytes) {
  // Texts are at most 65535 bytes, well within ICU's 32-bit lengths.
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::size_t size = 0;
  bool replaced = false;
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes.data(), i, length, c);
    replaced = replaced || c < 0;
    size += static_cast<std::size_t>(c < 0 ? U8_LENGTH(0xFFFD) : U8_LENGTH(c));
  }
  if (!replaced) return std::string(bytes.begin(), bytes.end());

  std::string out;
  out.reserve(size);
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT_OR_FFFD(bytes.data(), i, length, c);
    std::uint8_t encoded[U8_MAX_LENGTH];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(encoded, n, c);
    out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(n));
  }
  return out;
}

bool interrupted(std::int64_t result) { return result == -1 && errno == EINTR; }

// A field that would end past the size limit makes the blob too large, whatever it holds:
// a stream is read no further, so a blob read from one and the whole blob are refused
// alike. Otherwise a field that ends past the bytes makes it truncated.
std::optional<DecodeError> past(std::uint64_t end, std::size_t size) {
  if (end > MAX_BLOB_BYTES) return DecodeError::too_large();
  if (end > size) return DecodeError::truncated();
  return std::nullopt;
}

}  // namespace

std::string DecodeError::text() const {
  switch (kind) {
    case Kind::bad_magic:
      return "not quillframe state (bad magic)";
    case Kind::newer_version:
      return "state version " + std::to_string(version) +
             " is newer than this build supports (" + std::to_string(VERSION) + ")";
    case Kind::truncated:
      return "state is truncated";
    case Kind::too_large:
      return "state is larger than 16 MiB";
    case Kind::too_many_entries:
      return "state has more than " + std::to_string(MAX_UI_ENTRIES) + " UI entries";
  }
  return "state is truncated";
}

std::vector<std::uint8_t> encode(std::span<const ParamSpec> table, std::span<const float> values,
                                 std::span<const UiPair> ui, float zoom) {
  quillframe_bridge::check::holds(values.size() == table.size(), "one state value per row");
  const std::size_t rows = std::min(table.size(), values.size());

  std::vector<std::uint8_t> out;
  out.reserve(HEADER_BYTES + ENTRY_BYTES * rows + 8 + ui.size() * 32);
  for (const std::uint8_t byte : MAGIC) out.push_back(byte);
  put_u32(out, VERSION);
  put_u32(out, static_cast<std::uint32_t>(rows));
  for (std::size_t row = 0; row < rows; ++row) {
    put_u32(out, table[row].id);
    put_u32(out, std::bit_cast<std::uint32_t>(values[row]));
  }
  put_u32(out, std::bit_cast<std::uint32_t>(zoom));
  put_u32(out, static_cast<std::uint32_t>(ui.size()));
  for (const auto& [key, value] : ui) {
    put_text(out, key);
    put_text(out, value);
  }
  return out;
}

DecodeResult<DecodedState> decode(std::span<const std::uint8_t> blob,
                                  const params::ParamIds& ids) {
  if (blob.size() > MAX_BLOB_BYTES) return DecodeError::too_large();
  if (blob.size() < MAGIC.size() || !std::equal(MAGIC.begin(), MAGIC.end(), blob.begin())) {
    return DecodeError::bad_magic();
  }
  Reader in(blob, MAGIC.size());
  const auto version = in.u32();
  const auto count = in.u32();
  if (!version || !count) return DecodeError::truncated();
  if (*version < 1 || *version > VERSION) return DecodeError::newer_version(*version);

  const std::uint64_t zoom_bytes = *version >= 2 ? 4 : 0;
  const std::uint64_t entries_end = HEADER_BYTES + std::uint64_t{*count} * ENTRY_BYTES;
  if (const auto error = past(entries_end + zoom_bytes, blob.size())) return *error;

  DecodedState state;
  state.values.reserve(*count);  // bounded by the blob's size, checked above
  for (std::uint32_t i = 0; i < *count; ++i) {
    const std::uint32_t id = *in.u32();
    const float value = *in.f32();
    if (const auto row = ids.index(id)) state.values.emplace_back(*row, value);
  }
  if (*version >= 2) {
    const float zoom = *in.f32();
    if (std::isfinite(zoom)) state.zoom = quillframe_host_native::zoom::nearest_zoom(zoom);
  }
  if (*version >= 3) {
    auto ui = decode_ui(blob, HEADER_BYTES + ENTRY_BYTES * std::size_t{*count} + 4);
    if (!ui) return ui.error();
    state.ui = std::move(ui).value();
  }
  return state;
}

DecodeResult<std::vector<UiPair>> decode_ui(std::span<const std::uint8_t> blob,
                                            std::size_t offset) {
  // An offset past the blob (even one whose end would wrap round) holds nothing.
  if (offset > blob.size()) return DecodeError::truncated();
  std::uint64_t end = std::uint64_t{offset} + 4;
  if (const auto error = past(end, blob.size())) return *error;
  Reader in(blob, offset);
  const std::uint32_t count = *in.u32();  // within the blob, checked above
  // Refused on the count alone: no entry of such a blob is looked at.
  if (count > MAX_UI_ENTRIES) return DecodeError::too_many_entries();

  // Every length is checked, field by field as a stream is read, before anything is
  // built, so a damaged blob costs no memory.
  Reader check = in;
  for (std::uint32_t text = 0; text < 2 * count; ++text) {
    if (const auto error = past(end + 2, blob.size())) return *error;
    const std::uint16_t size = *check.u16();
    end += 2 + std::uint64_t{size};
    if (const auto error = past(end, blob.size())) return *error;
    check.bytes(size);
  }

  std::vector<UiPair> ui;
  ui.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto key = in.bytes(*in.u16());
    const auto value = in.bytes(*in.u16());
    ui.emplace_back(lossy_utf8(*key), lossy_utf8(*value));
  }
  return ui;
}

Result<void> write_all(const clap_ostream* stream, std::span<const std::uint8_t> bytes) {
  if (stream == nullptr || stream->write == nullptr) return fail("could not write state");
  int interruptions = 0;
  while (!bytes.empty()) {
    errno = 0;
    const std::int64_t written = stream->write(stream, bytes.data(), bytes.size());
    if (interrupted(written) && ++interruptions <= MAX_INTERRUPTIONS) continue;
    if (written <= 0 || static_cast<std::uint64_t>(written) > bytes.size()) {
      return fail("could not write state");
    }
    interruptions = 0;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

namespace {

// The host's stream read into one growing blob, as far as asked and no further.
class StreamBlob {
 public:
  explicit StreamBlob(const clap_istream* stream)
      : stream_(stream), scratch_(std::make_unique_for_overwrite<std::uint8_t[]>(CHUNK_BYTES)) {}

  // Makes the first `end` bytes available. False when the stream ends first, when it
  // fails (see `failed`), or when `end` lies past MAX_BLOB_BYTES: nothing is read then.
  bool fill(std::uint64_t end) {
    if (end > MAX_BLOB_BYTES) return false;
    while (bytes_.size() < end) {
      if (!read_more(end - bytes_.size())) return false;
    }
    return true;
  }

  // Reads on to the stream's end, a read that gives nothing. What comes is kept up to one
  // byte past MAX_BLOB_BYTES: a longer stream is refused as its whole would be, and one
  // without end does not hold the host.
  void read_to_end() {
    while (bytes_.size() <= MAX_BLOB_BYTES && read_more(MAX_BLOB_BYTES + 1 - bytes_.size())) {
    }
  }

  std::uint32_t u32(std::size_t at) const {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | bytes_[at + static_cast<std::size_t>(i)];
    return v;
  }
  std::uint16_t u16(std::size_t at) const {
    return static_cast<std::uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
  }
  std::span<const std::uint8_t> bytes() const { return bytes_; }

  bool failed() const { return failed_; }
  std::vector<std::uint8_t> take() && { return std::move(bytes_); }

 private:
  // One read of at most `most` bytes (and a scratch piece), kept. False at the stream's
  // end or on a failure: a read error, or a read that claims more than it was asked for.
  // An interrupted read is retried.
  bool read_more(std::uint64_t most) {
    if (ended_ || failed_) return false;
    // One scratch piece for every call, and only what came is kept: a stream that gives
    // a byte per call costs a byte per call.
    const std::size_t ask = std::min<std::uint64_t>(CHUNK_BYTES, most);
    for (int interruptions = 0;; ++interruptions) {
      errno = 0;
      const std::int64_t got = stream_->read(stream_, scratch_.get(), ask);
      if (interrupted(got) && interruptions < MAX_INTERRUPTIONS) continue;
      if (got < 0 || static_cast<std::uint64_t>(got) > ask) {
        failed_ = true;
        return false;
      }
      if (got == 0) {
        ended_ = true;
        return false;
      }
      bytes_.insert(bytes_.end(), scratch_.get(), scratch_.get() + got);
      return true;
    }
  }

  const clap_istream* stream_;
  std::unique_ptr<std::uint8_t[]> scratch_;
  std::vector<std::uint8_t> bytes_;
  bool ended_ = false;
  bool failed_ = false;
};

// Reads the fields in the order `decode` checks them and stops at the first one that
// ends the blob: at a stream that ends, or where `decode` will refuse what it has. True
// when every field of the blob's version was read.
bool read_fields(StreamBlob& in) {
  if (!in.fill(HEADER_BYTES)) return false;
  if (!std::equal(MAGIC.begin(), MAGIC.end(), in.bytes().begin())) return false;
  const std::uint32_t version = in.u32(4);
  if (version < 1 || version > VERSION) return false;
  std::uint64_t end = HEADER_BYTES + ENTRY_BYTES * std::uint64_t{in.u32(8)} + (version >= 2 ? 4 : 0);
  if (!in.fill(end)) return false;
  if (version < 3) return true;
  if (!in.fill(end + 4)) return false;
  const std::uint32_t count = in.u32(end);
  end += 4;
  if (count > MAX_UI_ENTRIES) return false;
  for (std::uint32_t text = 0; text < 2 * count; ++text) {
    if (!in.fill(end + 2)) return false;
    end += 2 + std::uint64_t{in.u16(end)};
    if (!in.fill(end)) return false;
  }
  return true;
}

}  // namespace

Result<std::vector<std::uint8_t>> read_blob(const clap_istream* stream) {
  if (stream == nullptr || stream->read == nullptr) return fail("could not read state");
  StreamBlob in(stream);
  // A blob that holds all its fields is taken only from a stream that ends well.
  if (read_fields(in)) in.read_to_end();
  if (in.failed()) return fail("could not read state");
  return std::move(in).take();
}

}  // namespace quillframe_clap::state
