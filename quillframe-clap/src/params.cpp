/*
 * Maps the host's parameter ids to table rows and reads parameter value events. `ParamIds::create`
 * builds a list of id and row pairs sorted by id, or fails on a missing or shared id; `index`
 * searches it by halves, and `param_value` uses that to turn a host event into a row and a clamped
 * value.
 */
#include "quillframe-clap/params.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace quillframe_clap::params {

using quillframe_model::param::INVALID_ID;

quillframe_core::Result<ParamIds> ParamIds::create(std::span<const ParamSpec> table) {
  ParamIds ids;
  ids.by_id_.reserve(table.size());
  for (std::size_t row = 0; row < table.size(); ++row) {
    if (table[row].id == INVALID_ID) {
      return quillframe_core::fail(
          "param " + std::to_string(row) + " (\"" + table[row].name +
          "\") has no id. Give every ParamSpec a stable `.id(n)`; hosts save automation and "
          "projects against it");
    }
    ids.by_id_.emplace_back(table[row].id, static_cast<std::uint32_t>(row));
  }
  // Pairs sort by id, then row, so equal ids end up side by side with the earlier row first: ids
  // 77, 78, 77 give (77,0), (77,2), (78,1), and the error names rows 0 and 2.
  std::sort(ids.by_id_.begin(), ids.by_id_.end());
  const auto same = std::adjacent_find(ids.by_id_.begin(), ids.by_id_.end(),
                                       [](auto& a, auto& b) { return a.first == b.first; });
  if (same != ids.by_id_.end()) {
    return quillframe_core::fail("params \"" + table[same->second].name + "\" and \"" +
                                 table[std::next(same)->second].name + "\" share id " +
                                 std::to_string(same->first) + ". Param ids must be unique");
  }
  return ids;
}

std::optional<std::uint32_t> ParamIds::index(std::uint32_t id) const {
  const auto it = std::lower_bound(by_id_.begin(), by_id_.end(), id,
                                   [](const auto& pair, std::uint32_t key) { return pair.first < key; });
  // lower_bound gives the first id not below the one sought, which may be a larger one or the end.
  if (it == by_id_.end() || it->first != id) return std::nullopt;
  return it->second;
}

std::optional<ParamValue> param_value(const clap_event_header& event, const ParamIds& ids,
                                      std::span<const ParamSpec> table) {
  if (event.space_id != CLAP_CORE_EVENT_SPACE_ID || event.type != CLAP_EVENT_PARAM_VALUE) {
    return std::nullopt;
  }
  if (event.size < sizeof(clap_event_param_value)) return std::nullopt;
  const auto& value = reinterpret_cast<const clap_event_param_value&>(event);
  if (value.param_id == INVALID_ID) return std::nullopt;
  const auto row = ids.index(value.param_id);
  // `ids` and `table` come in separately, so the row is checked against this table before it is
  // used.
  if (!row || *row >= table.size()) return std::nullopt;
  const auto plain = static_cast<float>(value.value);
  // NaN compares false with any bound, so it is dropped before `clamp`; infinities go on to it.
  if (std::isnan(plain)) return std::nullopt;
  return ParamValue{*row, table[*row].clamp(plain)};
}

}  // namespace quillframe_clap::params
