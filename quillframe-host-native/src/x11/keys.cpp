/*
 * Translates keysyms into the names that key events carry, by a linear search of a constant table.
 * Keypad keys and left and right variants share one name. A keysym outside the table gives none,
 * which Keyboard::key takes as the sign to look for text instead.
 */
#include "quillframe-host-native/x11/keys.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <array>
#include <utility>

namespace quillframe_host_native::x11 {

namespace {

// The names are spelled like the key values of web keyboard events. The array's size must equal
// the number of entries: a spare slot would hold keysym 0 with an empty name, and keysym 0 would
// then match it.
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 48> NAMED_KEYS = {{
    {XKB_KEY_Return, "Enter"},         {XKB_KEY_KP_Enter, "Enter"},
    {XKB_KEY_Escape, "Escape"},        {XKB_KEY_BackSpace, "Backspace"},
    {XKB_KEY_Delete, "Delete"},        {XKB_KEY_KP_Delete, "Delete"},
    {XKB_KEY_Tab, "Tab"},              {XKB_KEY_ISO_Left_Tab, "Tab"},
    {XKB_KEY_KP_Tab, "Tab"},           {XKB_KEY_Up, "ArrowUp"},
    {XKB_KEY_KP_Up, "ArrowUp"},        {XKB_KEY_Down, "ArrowDown"},
    {XKB_KEY_KP_Down, "ArrowDown"},    {XKB_KEY_Left, "ArrowLeft"},
    {XKB_KEY_KP_Left, "ArrowLeft"},    {XKB_KEY_Right, "ArrowRight"},
    {XKB_KEY_KP_Right, "ArrowRight"},  {XKB_KEY_Home, "Home"},
    {XKB_KEY_KP_Home, "Home"},         {XKB_KEY_End, "End"},
    {XKB_KEY_KP_End, "End"},           {XKB_KEY_Prior, "PageUp"},
    {XKB_KEY_KP_Prior, "PageUp"},      {XKB_KEY_Next, "PageDown"},
    {XKB_KEY_KP_Next, "PageDown"},     {XKB_KEY_Insert, "Insert"},
    {XKB_KEY_KP_Insert, "Insert"},     {XKB_KEY_Shift_L, "Shift"},
    {XKB_KEY_Shift_R, "Shift"},        {XKB_KEY_Control_L, "Control"},
    {XKB_KEY_Control_R, "Control"},    {XKB_KEY_Alt_L, "Alt"},
    {XKB_KEY_Alt_R, "Alt"},            {XKB_KEY_Meta_L, "Meta"},
    {XKB_KEY_Meta_R, "Meta"},          {XKB_KEY_Super_L, "Meta"},
    {XKB_KEY_Super_R, "Meta"},         {XKB_KEY_Caps_Lock, "CapsLock"},
    {XKB_KEY_Num_Lock, "NumLock"},     {XKB_KEY_ISO_Level3_Shift, "AltGraph"},
    {XKB_KEY_Mode_switch, "AltGraph"}, {XKB_KEY_F1, "F1"},
    {XKB_KEY_F2, "F2"},                {XKB_KEY_F3, "F3"},
    {XKB_KEY_F4, "F4"},                {XKB_KEY_F5, "F5"},
    {XKB_KEY_Menu, "ContextMenu"},     {XKB_KEY_Pause, "Pause"},
}};

}  // namespace

// The view points at a string literal, so it stays valid after the call. Space is left to its own
// text, " ".
std::optional<std::string_view> named_key(std::uint32_t keysym) {
  for (const auto& [sym, name] : NAMED_KEYS) {
    if (sym == keysym) return name;
  }
  return std::nullopt;
}

}  // namespace quillframe_host_native::x11
