#pragma once
// The saved-state blob that the host keeps with its project ("clap.state"), and the two
// helpers that move it through the host's streams.
//
//   offset     size    field (little-endian, no padding)
//   0          4       "QFRM"
//   4          4       version u32: VERSION written, 1 to VERSION read
//   8          4       N u32, parameter entries
//   12         8 N     N x (parameter id u32, plain value f32)
//   12 + 8N    4       editor zoom f32                                    (version 2 on)
//   16 + 8N    4       M u32, UI entries                                  (version 3)
//   20 + 8N    ...     M x (K u16, K bytes of key, V u16, V bytes of value), UTF-8
//
// Bytes after the last field of the blob's version are ignored.
//
// The blob comes from the host and is untrusted: blobs over MAX_BLOB_BYTES are refused,
// and so are blobs whose counts or UI lengths reach past it; every count is checked in
// 64-bit arithmetic against the bytes that remain, and every UI length against the blob,
// before anything is read or reserved, so a damaged blob builds nothing. More UI entries
// than MAX_UI_ENTRIES are refused on their count. The host's stream is read field by
// field (`read_blob`), so refusing a blob costs no more than its first fields; a blob
// that holds all its fields is then read on to the stream's end, so a stream that fails
// after it is not taken. Texts are read as UTF-8 with every invalid sequence replaced by U+FFFD (3 bytes for one at most), so a
// decoded blob costs at most three times its size, a few kilobytes of pairs aside.
//
// Main thread. Every function here allocates; none touches the editor state, the link
// or the engine.

#include <clap/stream.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quillframe-clap/params.h"
#include "quillframe-core/result.h"
#include "quillframe-model/param.h"

namespace quillframe_clap::state {

using quillframe_model::param::ParamSpec;

inline constexpr std::array<std::uint8_t, 4> MAGIC = {'Q', 'F', 'R', 'M'};
inline constexpr std::uint32_t VERSION = 3;
inline constexpr std::size_t MAX_BLOB_BYTES = std::size_t{16} << 20;
// The writer cuts longer keys and values at a character boundary.
inline constexpr std::size_t MAX_TEXT_BYTES = 0xFFFF;
// An editor writes one UI entry per page group and four for its current preset: no
// editor comes near this many. Without a limit, a blob of empty entries would cost a
// 64-byte pair per 4 bytes.
inline constexpr std::uint32_t MAX_UI_ENTRIES = 1024;

// A (key, value) pair of the editor's UI state: shown pages and the current preset.
using UiPair = std::pair<std::string, std::string>;

struct DecodedState {
  // (row, value) of the entries whose id names a row, in blob order, values exactly as
  // stored: not limited, possibly not finite, a row possibly more than once.
  std::vector<std::pair<std::uint32_t, float>> values;
  std::vector<UiPair> ui;  // empty before version 3
  // Snapped to a zoom step; none before version 2 and when the stored zoom is not finite.
  std::optional<float> zoom;

  friend bool operator==(const DecodedState&, const DecodedState&) = default;
};

// Why a blob cannot be read; text() is the message for the user.
struct DecodeError {
  enum class Kind : std::uint8_t { bad_magic, newer_version, truncated, too_large, too_many_entries };

  Kind kind = Kind::truncated;
  std::uint32_t version = 0;  // the stored version, for newer_version

  static DecodeError bad_magic() { return {Kind::bad_magic, 0}; }
  static DecodeError newer_version(std::uint32_t stored) { return {Kind::newer_version, stored}; }
  static DecodeError truncated() { return {Kind::truncated, 0}; }
  static DecodeError too_large() { return {Kind::too_large, 0}; }
  static DecodeError too_many_entries() { return {Kind::too_many_entries, 0}; }

  std::string text() const;

  friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

// A decoded value or the DecodeError of why not.
template <class T>
using DecodeResult = quillframe_core::Result<T, DecodeError>;

// A version 3 blob: one entry per row in row order (the row's id and values[row]), the
// zoom as given, then the UI pairs in order, each text cut to MAX_TEXT_BYTES at a UTF-8
// character boundary. values holds one value per row.
std::vector<std::uint8_t> encode(std::span<const ParamSpec> table, std::span<const float> values,
                                 std::span<const UiPair> ui, float zoom);

// Entries whose id `ids` does not hold (0xFFFFFFFF included) are skipped.
DecodeResult<DecodedState> decode(std::span<const std::uint8_t> blob,
                                  const params::ParamIds& ids);

// The UI part of a version 3 blob: M and its entries from `offset` on. Fails when M is
// over MAX_UI_ENTRIES, as too large when a field would end past MAX_BLOB_BYTES, else as
// truncated when one ends past the blob.
DecodeResult<std::vector<UiPair>> decode_ui(std::span<const std::uint8_t> blob,
                                            std::size_t offset);

// Writes every byte to the host's stream, continuing after partial writes and retrying
// a write that fails with errno EINTR. A write error, a write that accepts nothing or
// claims more than it was given, or a missing stream fails with "could not write state".
quillframe_core::Result<void> write_all(const clap_ostream* stream,
                                        std::span<const std::uint8_t> bytes);

// Reads the blob from the host's stream: the header, then as far as N and the UI lengths
// say, in the order `decode` checks them. Reading stops early where `decode` will refuse
// what it has (another magic, an unknown version, more UI entries than MAX_UI_ENTRIES),
// at a stream that ends, and before a field that would end past MAX_BLOB_BYTES: nothing
// after the field that makes a blob refused is read. A blob that holds all its fields is
// read on to the stream's end (a read that gives nothing), keeping what follows up to one
// byte past MAX_BLOB_BYTES. So `decode` of the result gives what it gives for the whole
// stream when that is at most MAX_BLOB_BYTES, and too large for a stream that reaches
// past it. Reads go through one 64 KiB scratch buffer, keeping only the bytes each call
// gave (a stream may give one byte per call), and a read that fails with errno EINTR is
// retried. A read error anywhere (the end's read included), a read that claims more than
// it was asked for, or a missing stream fails with "could not read state".
quillframe_core::Result<std::vector<std::uint8_t>> read_blob(const clap_istream* stream);

}  // namespace quillframe_clap::state
