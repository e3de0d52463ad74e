#pragma once
// The editor state's names for host changes; the one implementation lives with the
// parameter model, shared with the controller.

#include "quillframe-model/host_change.h"

namespace quillframe::editor {

using quillframe_model::controller::apply_host_change;
using quillframe_model::controller::HostChange;
using quillframe_model::controller::HostState;
using quillframe_model::controller::HostValue;

}  // namespace quillframe::editor
