#include "quillframe/message_fit.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>

#include "unicode.h"

namespace quillframe::message {

namespace unicode = quillframe::presets::unicode;

namespace {

constexpr std::string_view ELLIPSIS = "\u2026";

std::string_view without_trailing_spaces(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string_view without_leading_spaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

// The furthest of the offsets after `start` at which the line from `start` still fits, or
// `start` when none does. Widths grow with the line, so the offsets are bisected.
std::size_t furthest_fit(std::string_view text, std::size_t start, const std::vector<std::size_t>& offsets,
                         float width, const Measure& measure) {
  auto low = std::upper_bound(offsets.begin(), offsets.end(), start);
  auto high = offsets.end();
  std::size_t end = start;
  while (low < high) {
    const auto mid = low + (high - low) / 2;
    if (measure(without_trailing_spaces(text.substr(start, *mid - start))) <= width) {
      end = *mid;
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return end;
}

// The text cut greedily at its line breaks, and a word wider than a line between its
// characters when `split_words`; none when that takes more than `max_lines` lines, or a
// word is too wide and may not be split.
std::optional<std::vector<std::string>> wrap(std::string_view text, float width, std::size_t max_lines,
                                             const Measure& measure, bool split_words) {
  const std::vector<std::size_t> breaks = unicode::line_breaks(text);
  std::vector<std::size_t> edges;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    if (lines.size() == max_lines) return std::nullopt;
    std::size_t end = furthest_fit(text, start, breaks, width, measure);
    if (end == start) {
      if (!split_words) return std::nullopt;
      if (edges.empty()) edges = unicode::grapheme_edges(text);
      end = furthest_fit(text, start, edges, width, measure);
      // The first character goes on a line of its own even when it alone is too wide.
      if (end == start) {
        const auto first = std::upper_bound(edges.begin(), edges.end(), start);
        end = first != edges.end() ? *first : text.size();
      }
    }
    lines.emplace_back(without_trailing_spaces(text.substr(start, end - start)));
    start = end;
  }
  if (lines.empty()) lines.emplace_back();
  return lines;
}

// A part of a message that may be shortened: byte range [begin, end), which end stays, and
// where its characters end (filled in once, for every length tried).
struct Span {
  std::size_t begin;
  std::size_t end;
  bool keeps_start;
  std::vector<std::size_t> edges = {};
};

// The name a message quotes (from its first opening quote to the last closing quote of the
// same kind, since a name may hold quotes itself), or else the paths it names (from a
// slash that starts a word to the next ": " or the next path).
std::vector<Span> shortenable(std::string_view text) {
  const std::size_t straight = text.find('"');
  const std::size_t curly = text.find("\u201C");
  if (straight != std::string_view::npos || curly != std::string_view::npos) {
    const bool is_straight = straight < curly;
    const std::size_t begin = is_straight ? straight + 1 : curly + std::string_view("\u201C").size();
    const std::size_t end = is_straight ? text.rfind('"') : text.rfind("\u201D");
    if (end != std::string_view::npos && end > begin) return {{begin, end, true}};
    return {};
  }
  std::vector<Span> paths;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '/' || (i > 0 && text[i - 1] != ' ')) continue;
    const std::size_t end = std::min({text.find(": ", i), text.find(" /", i), text.size()});
    paths.push_back({i, end, false});
    i = end;
  }
  return paths;
}

// The text with each span longer than `keep` characters cut to `keep` of them and "…".
std::string shortened(std::string_view text, const std::vector<Span>& spans, std::size_t keep) {
  std::string out;
  std::size_t at = 0;
  for (const Span& span : spans) {
    out += text.substr(at, span.begin - at);
    const std::string_view part = text.substr(span.begin, span.end - span.begin);
    const std::vector<std::size_t>& edges = span.edges;
    if (edges.size() <= keep) {
      out += part;
    } else if (span.keeps_start) {
      out += without_trailing_spaces(part.substr(0, keep == 0 ? 0 : edges[keep - 1]));
      out += ELLIPSIS;
    } else {
      out += ELLIPSIS;
      out += without_leading_spaces(part.substr(edges[edges.size() - 1 - keep]));
    }
    at = span.end;
  }
  out += text.substr(at);
  return out;
}

// The first `max_lines` lines of the wrapped text, the last cut with "…" when more follow.
std::vector<std::string> cut(std::string_view text, float width, std::size_t max_lines,
                             const Measure& measure) {
  std::vector<std::string> lines = *wrap(text, width, std::numeric_limits<std::size_t>::max(), measure, true);
  if (lines.size() <= max_lines) return lines;
  lines.resize(max_lines);
  std::string& last = lines.back();
  const std::vector<std::size_t> edges = unicode::grapheme_edges(last);
  std::string_view kept;
  for (const std::size_t e : edges) {
    const std::string_view head = without_trailing_spaces(std::string_view(last).substr(0, e));
    if (measure(std::string(head) + std::string(ELLIPSIS)) > width) break;
    kept = head;
  }
  last = std::string(kept) + std::string(ELLIPSIS);
  return lines;
}

}  // namespace

std::vector<std::string> fit(std::string_view text, float width, std::size_t max_lines,
                             const Measure& measure_text) {
  max_lines = std::max<std::size_t>(max_lines, 1);
  // Each length tried wraps the same words again.
  std::unordered_map<std::string, float> widths;
  const Measure measure = [&](std::string_view s) {
    const auto [at, added] = widths.try_emplace(std::string(s), 0.0f);
    if (added) at->second = measure_text(s);
    return at->second;
  };
  if (measure(text) <= width) return {std::string(text)};
  if (auto lines = wrap(text, width, max_lines, measure, true)) return std::move(*lines);
  std::vector<Span> spans = shortenable(text);
  std::size_t longest = 0;
  for (Span& span : spans) {
    span.edges = unicode::grapheme_edges(text.substr(span.begin, span.end - span.begin));
    longest = std::max(longest, span.edges.size());
  }
  // The most of each name that still lets the whole message fit, the cut name kept whole
  // on its line so that its "…" and closing quote stay with it.
  std::optional<std::vector<std::string>> best;
  std::size_t low = 0;
  std::size_t high = longest;
  while (low < high) {
    const std::size_t keep = low + (high - low) / 2;
    if (auto lines = wrap(shortened(text, spans, keep), width, max_lines, measure, false)) {
      best = std::move(lines);
      low = keep + 1;
    } else {
      high = keep;
    }
  }
  if (best) return std::move(*best);
  return cut(text, width, max_lines, measure);
}

}  // namespace quillframe::message
