/*
 * Builds a complete PNG in memory from one colour: filtered rows go into stored deflate blocks,
 * those into a zlib stream, and that into length-prefixed, checksummed chunks. Nothing is
 * compressed, so the size and position of each byte follow from the width and height alone. The
 * helpers append to the caller's vector, so the order of the calls is the order of the bytes.
 */
#pragma once
// PNG files written byte by byte (RGBA, 8 bits, stored deflate blocks), so raster tests
// know exactly what the decoder is given, independent of the encoder under test.

#include <cstdint>
#include <string>
#include <vector>

namespace tiny_png {

// Complementing on entry and on exit lets a long input be fed in pieces, by passing the result for
// the first piece as `crc` for the next.
inline std::uint32_t crc32(const std::uint8_t* p, std::size_t n, std::uint32_t crc = 0) {
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Most significant byte first, as PNG fields and the zlib checksum need: 0x01020304 becomes 01 02
// 03 04.
inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// The length counts the data only, while the checksum covers the type and the data. `type` must
// have at least four characters.
inline void chunk(std::vector<std::uint8_t>& out, const char* type,
                  const std::vector<std::uint8_t>& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put32(out, crc32(body.data(), body.size()));
}

struct Rgba {
  std::uint8_t r, g, b, a;
};

// A w x h PNG whose every pixel is `pixel` (straight, not premultiplied, alpha).
inline std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, Rgba pixel) {
  std::vector<std::uint8_t> raw;
  for (std::uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);  // filter: none
    for (std::uint32_t x = 0; x < w; ++x) {
      raw.insert(raw.end(), {pixel.r, pixel.g, pixel.b, pixel.a});
    }
  }
  std::vector<std::uint8_t> z = {0x78, 0x01};
  std::size_t pos = 0;
  do {
    // A stored block holds at most 65535 bytes. 200 x 100 pixels give 100 * 801 = 80100 raw bytes,
    // so two blocks of 65535 and 14565. The do loop writes a final block even when raw is empty.
    const std::size_t n = std::min<std::size_t>(raw.size() - pos, 65535);
    const bool last = pos + n == raw.size();
    z.push_back(last ? 1 : 0);
    // The length and its complement go low byte first, unlike the big-endian fields around them.
    z.push_back(static_cast<std::uint8_t>(n));
    z.push_back(static_cast<std::uint8_t>(n >> 8));
    z.push_back(static_cast<std::uint8_t>(~n));
    z.push_back(static_cast<std::uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
             raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
  } while (pos < raw.size());
  // Adler-32 of the raw rows, filter bytes included and block headers left out.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  put32(z, (b << 16) | a);

  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> ihdr;
  put32(ihdr, w);
  put32(ihdr, h);
  // 8 bits a channel, colour type 6 (RGBA), then the standard compression and filter methods and
  // no interlacing.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  return out;
}

}  // namespace tiny_png
