#pragma once
// Bindings that leave requests for the editor instead of editing rows: tabs, panel
// buttons, the preset name field and the preset commands. The editor view takes the
// model's request list after each dispatch and runs them in order.
// Main thread only; each ignores events until attached.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quillframe-core/geom.h"
#include "quillframe-core/layout.h"
#include "quillframe-model/binding.h"

namespace quillframe_model::binding {

using quillframe_core::layout::ControlId;

// A tab: a press shows its page (request tab). Lit when its optional indicator row is
// 0.5 or more.
class TabButton final : public Binding {
 public:
  explicit TabButton(std::optional<std::uint32_t> indicator = std::nullopt)
      : indicator_(indicator) {}

  void on_event(const ControlEvent& event, Edit& edit) override;
  ControlState display(const Model& model) const override;
  std::span<const std::uint32_t> params() const override;
  Result<void> attach(const Control& control, ParamTable, const Layout&) override;

 private:
  std::optional<std::uint32_t> indicator_;
  std::optional<ControlId> control_;
};

// A button or action that opens the panel registered for it (request panel); lit while
// its test answers true.
class PanelButton final : public Binding {
 public:
  using LitTest = std::function<bool(const Model&)>;

  PanelButton(std::vector<std::uint32_t> rows, LitTest lit)
      : rows_(std::move(rows)), lit_(std::move(lit)) {}

  void on_event(const ControlEvent& event, Edit& edit) override;
  ControlState display(const Model& model) const override;
  std::span<const std::uint32_t> params() const override { return rows_; }
  Result<void> attach(const Control& control, ParamTable, const Layout&) override;

 private:
  std::vector<std::uint32_t> rows_;
  LitTest lit_;
  std::optional<ControlId> control_;
};

// The preset name field with an arrow at each end: a click on an arrow steps presets,
// in the middle it opens the browser. The zone is the one pressed.
class PresetButton final : public Binding {
 public:
  void on_event(const ControlEvent& event, Edit& edit) override;
  ControlState display(const Model&) const override { return {}; }
  std::span<const std::uint32_t> params() const override { return {}; }
  Result<void> attach(const Control& control, ParamTable, const Layout&) override;

 private:
  std::optional<ControlId> control_;
  quillframe_core::geom::Rect rect_;
  int zone_ = 0;  // -1 left arrow, 0 middle, 1 right arrow
};

enum class PresetCommandKind : std::uint8_t {
  save = 0,
  save_as = 1,
  init = 2,
  random = 3,
  previous = 4,
  next = 5,
  browse = 6,
};

// An action control that runs one preset command on click.
class PresetCommand final : public Binding {
 public:
  explicit PresetCommand(PresetCommandKind command) : command_(command) {}

  void on_event(const ControlEvent& event, Edit& edit) override;
  ControlState display(const Model&) const override { return {}; }
  std::span<const std::uint32_t> params() const override { return {}; }
  std::optional<std::string> describe(const Model&) const override;
  Result<void> attach(const Control& control, ParamTable, const Layout&) override;

 private:
  PresetCommandKind command_;
  std::optional<ControlId> control_;
};

}  // namespace quillframe_model::binding
