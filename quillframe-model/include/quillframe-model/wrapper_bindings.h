#pragma once
// Display-only controls, bindings made of the product's own functions, and the wrappers
// that add a tooltip or a dimmed look to another binding. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quillframe-model/binding.h"

namespace quillframe_model::binding {

// Scopes, meters and canvases: no rows, nothing shown by value, events ignored.
class Unbound final : public Binding {
 public:
  void on_event(const ControlEvent&, Edit&) override {}
  ControlState display(const Model&) const override { return {}; }
  std::span<const std::uint32_t> params() const override { return {}; }
  Result<void> attach(const Control& control, ParamTable, const Layout&) override;
};

// A binding whose event and display are the product's own functions.
class FnBinding final : public Binding {
 public:
  using EventFn = std::function<void(const ControlEvent&, Edit&)>;
  using DisplayFn = std::function<ControlState(const Model&)>;

  FnBinding(std::vector<std::uint32_t> rows, EventFn on_event, DisplayFn display)
      : rows_(std::move(rows)), on_event_(std::move(on_event)), display_(std::move(display)) {}

  void on_event(const ControlEvent& event, Edit& edit) override { on_event_(event, edit); }
  ControlState display(const Model& model) const override { return display_(model); }
  std::span<const std::uint32_t> params() const override { return rows_; }

 private:
  std::vector<std::uint32_t> rows_;
  EventFn on_event_;
  DisplayFn display_;
};

// Another binding with a tooltip; the cursor is left to the control's kind.
class Described final : public Binding {
 public:
  using TooltipFn = std::function<std::optional<std::string>(const Model&)>;

  Described(std::unique_ptr<Binding> inner, TooltipFn tooltip)
      : inner_(std::move(inner)), tooltip_(std::move(tooltip)) {}

  void on_event(const ControlEvent& event, Edit& edit) override { inner_->on_event(event, edit); }
  ControlState display(const Model& model) const override { return inner_->display(model); }
  std::span<const std::uint32_t> params() const override { return inner_->params(); }
  std::optional<std::string> describe(const Model& model) const override {
    return tooltip_(model);
  }
  Result<void> attach(const Control& control, ParamTable table, const Layout& layout) override {
    return inner_->attach(control, table, layout);
  }

 private:
  std::unique_ptr<Binding> inner_;
  TooltipFn tooltip_;
};

// Another binding drawn dimmed while a condition on the model holds. Only the look
// changes; its rows are the inner binding's followed by the condition's it lacks.
class Dimmed final : public Binding {
 public:
  using Condition = std::function<bool(const Model&)>;

  Dimmed(std::unique_ptr<Binding> inner, std::span<const std::uint32_t> condition_rows,
         Condition condition);

  void on_event(const ControlEvent& event, Edit& edit) override { inner_->on_event(event, edit); }
  ControlState display(const Model& model) const override;
  std::span<const std::uint32_t> params() const override { return rows_; }
  std::optional<std::string> describe(const Model& model) const override {
    return inner_->describe(model);
  }
  std::uint8_t cursor() const override { return inner_->cursor(); }
  Result<void> attach(const Control& control, ParamTable table, const Layout& layout) override {
    return inner_->attach(control, table, layout);
  }

 private:
  std::unique_ptr<Binding> inner_;
  std::vector<std::uint32_t> rows_;
  Condition condition_;
};

struct BindingExt {
  static std::unique_ptr<Dimmed> dimmed_when(std::unique_ptr<Binding> binding,
                                             std::span<const std::uint32_t> rows,
                                             Dimmed::Condition condition) {
    return std::make_unique<Dimmed>(std::move(binding), rows, std::move(condition));
  }
};

}  // namespace quillframe_model::binding
