#pragma once
// The product's parameter table. A row's index is its id: the CLAP parameter id, the id
// in the saved state, the "p{}" key of preset text and the index in the model and link;
// rows.h says where each group of rows sits.

#include <array>

#include "qel7t/rows.h"
#include "quillframe-model/param.h"

namespace qel7t {

// Built once at load; read-only afterwards, so any thread may read it.
extern const std::array<quillframe_model::param::ParamSpec, PARAM_COUNT> PARAMS;

}  // namespace qel7t
