#pragma once
// The factory presets: full preset texts compiled in, in the order the editor steps
// through them. Written as their differences from the defaults in
// qel7t/presets/factory.txt and expanded at build time (qel7t-factory-presets), so every
// row is a "p{} = {}" line. Constant data; any thread may read it.

#include <array>
#include <cstddef>

#include "quillframe-model/preset.h"

namespace qel7t {

inline constexpr std::size_t FACTORY_PRESET_COUNT = 15;

extern const std::array<quillframe_model::preset::FactoryPreset, FACTORY_PRESET_COUNT> FACTORY_PRESETS;

}  // namespace qel7t
