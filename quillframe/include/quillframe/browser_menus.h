#pragma once
// The menus and dialogs the preset browser opens, and the store commands behind them:
// the export menu, the folder menu (rename, delete), the preset menu (rename, move,
// delete), the move-to menu, the rename fields, the delete confirmations, and the save
// dialog with its replace confirmation (the editor view's Save As opens it too).
//
// They reach the browser only through its `Shared` part: they set its status line, may
// set the place to show next, and mark it dirty so it rebuilds at its next refresh.
// Store failures show the store's own message. Menus are 150 wide with rows of 18.
//
// Main thread only; every command reads or changes the store (file I/O for the directory
// store) and allocates.

#include <memory>
#include <optional>
#include <string>

#include "quillframe/browser.h"
#include "quillframe/confirm.h"
#include "quillframe/list.h"
#include "quillframe/save_as.h"
#include "quillframe/text_field.h"

namespace quillframe::browser {

// "This preset…" and "All user presets…" at `rect`.
std::unique_ptr<list::List> export_menu(Rect rect, std::shared_ptr<presets::PresetIo> io,
                                        SharedHandle shared);

// "Rename" and "Delete" of a named user folder, for a press at `at`. `row` is the
// folder's row, `confirm` the delete confirmation's rect, (area_w, area_h)
// the faceplate.
std::unique_ptr<list::List> folder_menu(Point at, std::string folder, SharedHandle shared,
                                        Rect row, bool shown, Rect confirm, float area_w,
                                        float area_h);

// "Rename", "Move to…" and "Delete" of a user preset, for a press at `at`.
std::unique_ptr<list::List> preset_menu(Point at, presets::PresetPath path, Place place,
                                        SharedHandle shared, Rect row, Rect confirm, float area_w,
                                        float area_h);

// The folders a preset can move to (the root, then the named folders, without its own),
// anchored at `anchor`.
std::unique_ptr<list::List> move_menu(float area_w, float area_h, SharedHandle shared,
                                      Point anchor, presets::PresetPath path, Place place);

// A "Folder Name" field over the folder's row; renames the folder on Enter.
std::unique_ptr<textfield::TextField> folder_rename(SharedHandle shared, Rect rect,
                                                    std::string folder, bool shown);
// A "Preset Name" field over the preset's row; renames the preset on Enter.
std::unique_ptr<textfield::TextField> preset_rename(SharedHandle shared, Rect rect,
                                                    presets::PresetPath path, Place place);

// "Delete “F”?" with what the folder holds counted.
std::unique_ptr<dialog::Confirm> folder_delete(SharedHandle shared, Rect rect, std::string folder);
std::unique_ptr<dialog::Confirm> preset_delete(SharedHandle shared, Rect rect,
                                               presets::PresetPath path, Place place);

// The save dialog for the current sound, 280 x 130 centred over `over`; none when the
// editor has no store. `folder` is proposed when the current preset suggests none.
std::unique_ptr<dialog::SaveAs> save_as_dialog(const editor::EditorState& state, Rect over,
                                               std::optional<std::string> folder);

}  // namespace quillframe::browser
