/*
 * Edits one line of text with a caret, a selection, sideways scrolling and paste, or takes the
 * text from a prompt service instead. Events enter through input, which moves the caret or hands
 * keys to key; Enter and an answer found by poll both pass the text to the commit callback. Caret
 * and anchor count decoded characters, not bytes, and edits convert them with offset_of. When the
 * two are equal there is no selection. Drawing and hit testing share scroll_ and the scale last
 * seen by draw.
 */
#include "quillframe/text_field.h"

#include <cmath>
#include <utility>

#include "quillframe-core/draw.h"
#include "quillframe-core/num.h"
#include "quillframe-core/shapes.h"
#include "quillframe-core/utf8.h"
#include "quillframe/clipboard.h"
#include "quillframe/editor_state.h"
#include "quillframe/text_prompt.h"
#include "quillframe/theme.h"
#include "unicode.h"

namespace quillframe::textfield {

namespace draw = quillframe_core::draw;
namespace input = quillframe_core::input;
using quillframe::theme::Role;
using quillframe_core::widget::solid;

namespace {

// Tab, line feed and carriage return fall in these ranges too: insert drops them and paste turns
// them into spaces.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// Nothing for a value that is not a Unicode scalar.
void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

bool command(const input::Modifiers& m) { return m.meta; }
bool control_or_command(const input::Modifiers& m) { return m.control || m.meta; }

}  // namespace

TextField::TextField(Rect rect, std::string initial, Commit commit)
    : text_(std::move(initial)),
      lettering_(tooltip::Lettering::shared()),
      commit_(std::move(commit)),
      rect_(rect) {
  // The whole text starts out selected, so the first typed character replaces it.
  caret_ = size();
  anchor_ = 0;
}

std::size_t TextField::len(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) {
    pos += quillframe_core::utf8::decode(text, pos).length;
  }
  return n;
}

// Byte position of character i, or text_.size() when i is past the end. In "aéb", 2 gives 3
// because é takes two bytes.
std::size_t TextField::offset_of(std::size_t i) const {
  std::size_t pos = 0;
  for (std::size_t k = 0; k < i && pos < text_.size(); ++k) {
    pos += quillframe_core::utf8::decode(text_, pos).length;
  }
  return pos;
}

// Cuts after max_chars decoded characters, not bytes. Caret and anchor are set afresh because the
// old indexes may lie beyond the new text.
void TextField::set_text(std::string_view text) {
  std::size_t end = 0;
  for (std::size_t k = 0; k < max_chars && end < text.size(); ++k) {
    end += quillframe_core::utf8::decode(text, end).length;
  }
  text_.assign(text.substr(0, end));
  caret_ = size();
  anchor_ = 0;
  scroll_ = 0.0f;
}

void TextField::select(std::size_t anchor, std::size_t caret) {
  const std::size_t n = size();
  anchor_ = std::min(anchor, n);
  caret_ = std::min(caret, n);
}

// The result tells Backspace and Delete whether a selection was removed or one character still has
// to go. The anchor may lie on either side of the caret.
bool TextField::delete_selection() {
  if (caret_ == anchor_) return false;
  const std::size_t lo = std::min(caret_, anchor_);
  const std::size_t hi = std::max(caret_, anchor_);
  const std::size_t from = offset_of(lo);
  text_.erase(from, offset_of(hi) - from);
  caret_ = anchor_ = lo;
  return true;
}

void TextField::insert(char32_t c) {
  if (is_control(c)) return;
  // A full field still takes a character when something is selected, since deleting the selection
  // makes room for it.
  if (caret_ == anchor_ && size() >= max_chars) return;
  std::string bytes;
  append_utf8(bytes, c);
  // Tested before the deletion, so a character that cannot be encoded leaves the selection in
  // place.
  if (bytes.empty()) return;
  delete_selection();
  text_.insert(offset_of(caret_), bytes);
  ++caret_;
  anchor_ = caret_;
}

// The selection goes first, even if trimming leaves nothing to insert, which frees room under
// max_chars. Characters beyond that limit are dropped.
void TextField::paste(std::string_view text) {
  delete_selection();
  const std::string_view trimmed = presets::unicode::trim(text);
  for (std::size_t pos = 0; pos < trimmed.size();) {
    if (size() >= max_chars) break;
    const auto d = quillframe_core::utf8::decode(trimmed, pos);
    pos += d.length;
    insert(is_control(d.scalar) ? U' ' : d.scalar);
  }
  show_caret();
}

float TextField::x_of(std::size_t i) const {
  return lettering_.width(std::string_view(text_).substr(0, offset_of(i)), scale_);
}

// Scrolls just far enough to show the caret. In a field 112 wide, 100 is visible, so a caret at
// 130 with scroll_ at 0 moves scroll_ to 30. The last step limits scroll_ to the overflow of the
// text: after a deletion no needless gap stays on the right, and text that fits gets 0.
void TextField::show_caret() const {
  const float visible = rect_.w - 12.0f;
  const float cx = x_of(caret_);
  if (scroll_ > cx) {
    scroll_ = cx;
  } else if (cx > scroll_ + visible) {
    scroll_ = cx - visible;
  }
  scroll_ = std::fmax(std::fmin(scroll_, std::fmax(x_of(size()) - visible, 0.0f)), 0.0f);
}

// Finds the nearest boundary between characters, not the character itself: with boundaries at 0, 8
// and 16, an lx of 5 gives 1. A tie keeps the lower index, so 4 gives 0.
std::size_t TextField::char_under(float px) const {
  const float lx = px - (rect_.x + 6.0f) + scroll_;
  const std::size_t n = size();
  std::size_t best = 0;
  float best_distance = std::fabs(x_of(0) - lx);
  for (std::size_t i = 1; i <= n; ++i) {
    const float d = std::fabs(x_of(i) - lx);
    if (d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return std::min(best, n);
}

// Repeated calls keep the prompt that is already open instead of starting another. False means
// there is no prompt service.
bool TextField::ask(editor::EditorState& state) {
  const auto& service = state.current.text_prompt;
  if (!service) return false;
  native_ = true;
  if (!prompt_) prompt_.emplace(service->prompt(title, text_));
  return true;
}

std::optional<prompt::Answer> TextField::take_answer() {
  if (!prompt_) return std::nullopt;
  prompt::Answer answer = prompt_->answer();
  if (!std::holds_alternative<prompt::Pending>(answer)) prompt_.reset();
  return answer;
}

// Can be called repeatedly while the answer is pending. A final answer empties prompt_, so a
// further call opens a new prompt.
Reply TextField::poll(editor::EditorState& state) {
  if (!ask(state)) return Reply::Nothing{};
  auto answer = take_answer();
  if (!answer || std::holds_alternative<prompt::Pending>(*answer)) return Reply::Nothing{};
  if (std::holds_alternative<prompt::Cancelled>(*answer)) return Reply::Close{};
  set_text(std::get<prompt::Answered>(*answer).text);
  Reply reply = commit_(text_, state);
  // These three replies are passed on; any other becomes a redraw, because set_text has already
  // changed what is shown.
  if (reply.is<Reply::Close>() || reply.is<Reply::Push>() || reply.is<Reply::Replace>()) {
    return reply;
  }
  return Reply::Redraw{};
}

Reply TextField::input(const input::RawKind& event, editor::EditorState& state) {
  using Raw = input::RawKind;
  if (const auto* down = std::get_if<Raw::PointerDown>(&event.event)) {
    caret_ = char_under(down->position.x);
    if (!down->modifiers.shift) anchor_ = caret_;
    dragging_ = true;
    return Reply::Redraw{};
  }
  if (std::holds_alternative<Raw::PointerUp>(event.event)) {
    dragging_ = false;
    return Reply::Nothing{};
  }
  if (const auto* moved = std::get_if<Raw::PointerMove>(&event.event)) {
    if (!dragging_) return Reply::Nothing{};
    // The anchor stays where the press left it, so dragging extends the selection, and show_caret
    // scrolls at the edges.
    caret_ = char_under(moved->position.x);
    show_caret();
    return Reply::Damage{{rect_}};
  }
  if (const auto* k = std::get_if<Raw::Key>(&event.event)) {
    if (!k->pressed) return Reply::Nothing{};
    Reply reply = key(*k, state);
    if (reply.is<Reply::Redraw>()) show_caret();
    return reply;
  }
  return Reply::Nothing{};
}

Reply TextField::key(const input::RawKind::Key& k, editor::EditorState& state) {
  using input::KeyCode;
  const input::Modifiers& m = k.modifiers;
  const std::size_t n = size();
  switch (k.key.code) {
    case KeyCode::Character: {
      const char32_t c = k.key.character;
      // Only Meta selects all; Control with A reaches the later test that ignores it.
      if ((c == U'a' || c == U'A') && command(m)) {
        anchor_ = 0;
        caret_ = n;
        return Reply::Redraw{};
      }
      if ((c == U'v' || c == U'V') && control_or_command(m)) {
        const auto& clipboard = state.clipboard();
        if (!clipboard) return Reply::Nothing{};
        const auto pasted = clipboard->text();
        if (!pasted) return Reply::Nothing{};
        paste(*pasted);
        return Reply::Redraw{};
      }
      if (control_or_command(m)) return Reply::Nothing{};
      insert(c);
      return Reply::Redraw{};
    }
    case KeyCode::Enter:
      return commit_(text_, state);
    case KeyCode::Backspace:
      // With no selection, the character before the caret is selected and then deleted the same
      // way.
      if (!delete_selection() && caret_ > 0) {
        anchor_ = caret_ - 1;
        delete_selection();
      }
      return Reply::Redraw{};
    case KeyCode::Delete:
      if (!delete_selection() && caret_ < n) {
        anchor_ = caret_ + 1;
        delete_selection();
      }
      return Reply::Redraw{};
    case KeyCode::ArrowUp:
    case KeyCode::Home:
      caret_ = 0;
      if (!m.shift) anchor_ = 0;
      return Reply::Redraw{};
    case KeyCode::ArrowDown:
    case KeyCode::End:
      caret_ = n;
      if (!m.shift) anchor_ = n;
      return Reply::Redraw{};
    case KeyCode::ArrowLeft:
      // Without Shift, a selection collapses to its end on that side and the caret goes no
      // further: from 2 to 5, Left gives 2 and Right gives 5.
      if (caret_ != anchor_ && !m.shift) {
        caret_ = anchor_ = std::min(caret_, anchor_);
      } else {
        caret_ = caret_ > 0 ? caret_ - 1 : 0;
        if (!m.shift) anchor_ = caret_;
      }
      return Reply::Redraw{};
    case KeyCode::ArrowRight:
      if (caret_ != anchor_ && !m.shift) {
        caret_ = anchor_ = std::max(caret_, anchor_);
      } else {
        caret_ = std::min(caret_ + 1, n);
        if (!m.shift) anchor_ = caret_;
      }
      return Reply::Redraw{};
    default:
      return Reply::Nothing{};
  }
}

void TextField::draw(draw::PixmapView target, const quillframe_core::geom::Transform& transform) const {
  const float a = transform.a;
  // x_of measures at scale_, so a new scale changes the widths and scroll_ has to be settled again
  // before anything is placed.
  if (std::fabs(a - scale_) > 1.1920929e-7f) {
    scale_ = a;
    show_caret();
  }
  const auto [x, y, w, h] = rect_;
  // Half a device pixel, so that the one-pixel outline lies within rect_. At scale 2 the inset is
  // 0.25 and the line is 0.5 wide.
  const float p = 0.5f / a;
  const auto box = quillframe_core::widget::rounded_rect({x + p, y + p, w - 2 * p, h - 2 * p}, 3.0f);
  if (box) draw::fill_path(target, *box, solid(theme::color(Role::Background)), transform);

  const auto [ascent, descent] = lettering_.metrics();
  const float lh = ascent - descent;
  const float tx = x + 6.0f - scroll_;
  // These limits lie one unit outside the text area used by show_caret, leaving room for a caret
  // resting at either end.
  const float left = x + 5.0f;
  const float right = x + w - 5.0f;
  const float lt = y + h / 2.0f - lh / 2.0f;
  if (caret_ != anchor_) {
    const float from = std::fmax(left, tx + x_of(std::min(caret_, anchor_)));
    const float to = std::fmin(right, tx + x_of(std::max(caret_, anchor_)));
    if (const auto sel = draw::Path::rect({from, lt, to - from, lh})) {
      draw::fill_path(target, *sel, solid(theme::color(Role::Accent)), transform);
    }
  }
  lettering_.draw(target, text_, theme::color(Role::Text), transform, tx, lt + ascent,
                  Rect{left, y, right - left, h});
  // Rounded in scaled units to keep the thin caret sharp: at scale 2, 10.3 becomes 20.6, then 21,
  // then 10.5.
  const float cx = quillframe_core::round_half_away((tx + x_of(caret_)) * a) / a;
  if (left <= cx && cx <= right) {
    if (const auto caret = draw::Path::rect({cx, lt, 1.0f / a, lh})) {
      draw::fill_path(target, *caret, solid(theme::color(Role::Text)), transform);
    }
  }
  if (box) {
    draw::stroke_path(target, *box, solid(theme::color(Role::Outline)),
                      {1.0f / a, draw::LineCap::Butt, draw::LineJoin::Miter}, transform);
  }
}

}  // namespace quillframe::textfield
