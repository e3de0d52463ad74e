#pragma once
// What draws a character the editor's face lacks (names typed in any script): a face of
// the system's fonts that has it, found through fontconfig, and where none has it a
// visible box, so that no character draws as nothing.
//
// The system's fonts are listed once, on the first character a face lacks, in
// fontconfig's order of preference for a medium sans-serif; a character takes the first
// of them that has it, whatever was drawn before. Only outline faces without colour
// glyphs serve: text is one colour's coverage. Answers are kept per character and each
// font file is opened once. Editor thread; lookups allocate.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "quillframe-text/face.h"

namespace quillframe_text {

struct FontFile {
  std::string path;
  std::uint32_t index = 0;  // the face within a collection
};

// The font file to draw a character from; none when no font has it.
using FontFinder = std::function<std::optional<FontFile>(char32_t)>;

// fontconfig over the system's fonts.
FontFinder system_fonts();

// Joiners, variation selectors, direction marks and the like: shown by what they join,
// never drawn themselves.
bool ignorable(char32_t c);

// The hollow box of a character no face has, at `px` pixels per em.
GlyphBitmap missing_box(float px);

class Fallback {
 public:
  explicit Fallback(FontFinder finder = system_fonts());

  // The face to draw `c` from; null when no font has it (or its file won't open).
  const Face* face_for(char32_t c);

 private:
  FontFinder finder_;
  std::unordered_map<char32_t, const Face*> found_;
  // Each file opened once; null when it would not open.
  std::map<std::pair<std::string, std::uint32_t>, std::unique_ptr<Face>> faces_;
};

}  // namespace quillframe_text
