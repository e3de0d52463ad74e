/*
 * Keeps asset bytes by name and queues the names asked for. Each store method here holds a guard
 * for its whole run: reads may overlap, a write needs sole use, and a clash stops.
 */
#include "quillframe-core/assets.h"

#include "stop.h"

namespace quillframe_core::assets {

class Store::Use {
 public:
  Use(const Store& store, bool write) : store_(store), write_(write) {
    // A write begun inside a read is stopped too, since it could change the map under the reader.
    if (store.writing_ || (write && store.readers_ > 0)) {
      detail::stop("asset store used while a write is under way");
    }
    if (write) {
      const_cast<Store&>(store).writing_ = true;
    } else {
      ++store.readers_;
    }
  }
  ~Use() {
    if (write_) {
      const_cast<Store&>(store_).writing_ = false;
    } else {
      --store_.readers_;
    }
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;

 private:
  const Store& store_;
  bool write_;
};

SharedBytes Store::lookup(std::string_view name) const {
  const Use use(*this, false);
  const auto it = loaded_.find(name);
  return it == loaded_.end() ? nullptr : it->second;
}

void Store::request(std::string_view name) {
  const Use use(*this, true);
  // The name stays in requested_, so a repeat adds nothing to wanted_.
  if (requested_.contains(name)) return;
  requested_.emplace(name);
  wanted_.emplace_back(name);
}

void Store::put(std::string name, SharedBytes bytes) {
  const Use use(*this, true);
  loaded_.insert_or_assign(std::move(name), std::move(bytes));
}

bool Store::first_report_of_bad(std::string_view name) {
  const Use use(*this, true);
  // True just for the name's first insertion.
  return reported_bad_.emplace(name).second;
}

}  // namespace quillframe_core::assets
