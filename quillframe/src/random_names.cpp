/*
 * Turns two embedded word lists into "adjective noun" names picked by an Rng. Each list is split
 * once, on first use, and must have its expected length, since name() takes its index modulo that
 * constant.
 */
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "quillframe/random.h"

namespace quillframe::random::names {

// The word lists, one word a line, compiled in at build time.
extern const std::span<const std::uint8_t> ADJECTIVE_BYTES;
extern const std::span<const std::uint8_t> NOUN_BYTES;

namespace {

std::vector<std::string_view> lines(std::span<const std::uint8_t> bytes, std::size_t expected) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::vector<std::string_view> out;
  out.reserve(expected);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The last word may lack a newline; end then becomes the text's size, and start moves past it
    // to stop the loop.
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Every seed's name depends on the list lengths.
  if (out.size() != expected) throw std::logic_error("a name word list has the wrong length");
  return out;
}

}  // namespace

std::span<const std::string_view> adjectives() {
  // The views point into the embedded bytes, so no word is copied.
  static const std::vector<std::string_view> words = lines(ADJECTIVE_BYTES, ADJECTIVE_COUNT);
  return words;
}

std::span<const std::string_view> nouns() {
  static const std::vector<std::string_view> words = lines(NOUN_BYTES, NOUN_COUNT);
  return words;
}

std::string name(Rng& rng) {
  // The adjective is drawn before the noun; swapping the two would change the name a given Rng
  // state yields.
  const std::string_view adjective = adjectives()[rng.next() % ADJECTIVE_COUNT];
  const std::string_view noun = nouns()[rng.next() % NOUN_COUNT];
  std::string out;
  out.reserve(adjective.size() + 1 + noun.size());
  out.append(adjective).append(" ").append(noun);
  return out;
}

}  // namespace quillframe::random::names
