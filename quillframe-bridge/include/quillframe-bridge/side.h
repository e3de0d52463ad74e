#pragma once
// What an engine being built asks of the link's engine end.

#include <cstdint>

namespace quillframe_bridge::side {

class EngineSide {
 public:
  virtual ~EngineSide() = default;
  // The plain value a newly built engine starts from for `row`.
  virtual float seed(std::uint32_t row) const = 0;
};

}  // namespace quillframe_bridge::side
