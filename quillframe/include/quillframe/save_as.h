#pragma once
// The save dialog: a name field, a folder button that opens a chooser of the store's
// folders above the dialog, "Cancel" and "Save". Save hands the name and folder to the
// owner's save function; its error text stays on the button row (or, too long for it, in
// up to two lines across the band above the buttons) and the dialog stays open, a reply
// passes on (a successful save closes the dialog through it). With a host text prompt the
// name is asked natively at the first poll; cancelling it leaves the dialog open, and a
// click on the name field asks again.
//
// Damage: button hover answers the button rects (joined with the field's drag damage);
// other presses, keys and errors redraw the dialog. Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quillframe-core/result.h"
#include "quillframe-core/shared.h"
#include "quillframe/lettering.h"
#include "quillframe/list.h"
#include "quillframe/panel.h"
#include "quillframe/text_field.h"

namespace quillframe::dialog {

using panel::Reply;

class SaveAs final : public panel::Panel {
 public:
  // (name, folder: none for the top level, state) -> a reply, or the error text to show.
  using Save = std::function<quillframe_core::Result<Reply>(
      std::string name, std::optional<std::string> folder, editor::EditorState& state)>;
  // The chosen folder, shared with the chooser: none for the top level.
  using FolderCell = quillframe_core::shared::Shared<std::optional<std::string>>;

  // The name field holds `name`, all selected. The chooser must fit in an area of
  // `area_w` x `area_h` (the faceplate).
  SaveAs(panel::Rect rect, std::string name, std::optional<std::string> folder,
         std::vector<std::string> folders, float area_w, float area_h, Save save);

  // Calls the save function with the field's text and the chosen folder.
  Reply save(editor::EditorState& state);
  // The folder chooser, "Uncategorised" first, the chosen folder selected and centred;
  // below the folder button when it fits, else above it.
  std::unique_ptr<list::List> folder_list() const;

  const textfield::TextField& field() const { return field_; }
  textfield::TextField& field() { return field_; }
  const std::optional<std::string>& error() const { return error_; }
  std::optional<std::string> folder() const { return *folder_.read(); }

  // 0 "Cancel", 1 "Save".
  std::optional<std::size_t> hovered;

  panel::Rect rect() const override { return rect_; }
  void draw(quillframe_core::draw::PixmapView target,
            const quillframe_core::geom::Transform& transform) const override;
  std::uint8_t cursor(float x, float y) const override;
  Reply input(const quillframe_core::input::RawKind& event, editor::EditorState& state) override;
  std::optional<panel::Rect> opaque() const override { return panel::standard_opaque(rect_); }
  bool takes_text() const override { return field_.takes_text(); }
  Reply poll(editor::EditorState& state) override;

 private:
  panel::Rect rect_;
  textfield::TextField field_;
  std::vector<std::string> folders_;
  FolderCell folder_;
  Save save_;
  std::optional<std::string> error_;
  bool asked_ = false;
  [[maybe_unused]] float area_w_;  // the chooser keeps to the dialog's width
  float area_h_;
  tooltip::Lettering lettering_;
};

}  // namespace quillframe::dialog
