#pragma once
// How a message (a refused name, a store's failure, a status) is fitted into the room a panel
// has for it: unchanged when it fits on one line; else wrapped at Unicode line breaks; and
// when even that takes too many lines, the name it quotes (or, without quotes, the paths it
// names) is shortened with "…" until the words around it fit, so a message always shows why.
// A quoted name keeps its start; a path keeps its end, where the file or folder is.
//
// Pure: the caller measures with its own lettering at its own scale. Main thread (it
// allocates).

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillframe::message {

// The width of a text, in the units `fit` is given.
using Measure = std::function<float(std::string_view)>;

// `text` in 1 to `max_lines` lines (1 when `max_lines` is 0), each no wider than `width`
// where that can be done: a single character wider than `width` still takes a line of its
// own, and a text that can't be fitted even with its names shortened to "…" keeps its first
// lines, the last cut with "…".
std::vector<std::string> fit(std::string_view text, float width, std::size_t max_lines,
                             const Measure& measure);

}  // namespace quillframe::message
