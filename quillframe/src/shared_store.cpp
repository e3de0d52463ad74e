#include "quillframe/shared_store.h"

#include <stdexcept>

namespace quillframe::presets {

class SharedStore::ReadMark {
 public:
  explicit ReadMark(Shared& shared) : shared_(shared) {
    if (shared_.marks < 0) throw std::logic_error("preset store read while it is being written");
    ++shared_.marks;
  }
  ~ReadMark() { --shared_.marks; }
  ReadMark(const ReadMark&) = delete;
  ReadMark& operator=(const ReadMark&) = delete;

 private:
  Shared& shared_;
};

class SharedStore::WriteMark {
 public:
  explicit WriteMark(Shared& shared) : shared_(shared) {
    if (shared_.marks != 0) throw std::logic_error("preset store written while it is in use");
    shared_.marks = -1;
  }
  ~WriteMark() { shared_.marks = 0; }
  WriteMark(const WriteMark&) = delete;
  WriteMark& operator=(const WriteMark&) = delete;

 private:
  Shared& shared_;
};

SharedStore::SharedStore(std::unique_ptr<PresetStore> store)
    : shared_(std::make_shared<Shared>(Shared{std::move(store), 0})) {
  // A developer fault, caught here rather than at the first use.
  if (!shared_->store) throw std::invalid_argument("SharedStore needs a store");
}

std::vector<Folder> SharedStore::tree() const {
  ReadMark mark(*shared_);
  return shared_->store->tree();
}

std::optional<std::string> SharedStore::read(const PresetPath& path) const {
  ReadMark mark(*shared_);
  return shared_->store->read(path);
}

Result<void> SharedStore::write(const PresetPath& path, std::string_view text) {
  WriteMark mark(*shared_);
  return shared_->store->write(path, text);
}

Result<void> SharedStore::remove(const PresetPath& path) {
  WriteMark mark(*shared_);
  return shared_->store->remove(path);
}

Result<void> SharedStore::add_folder(std::string_view name) {
  WriteMark mark(*shared_);
  return shared_->store->add_folder(name);
}

Result<void> SharedStore::rename_folder(std::string_view old_name, std::string_view new_name) {
  WriteMark mark(*shared_);
  return shared_->store->rename_folder(old_name, new_name);
}

Result<void> SharedStore::remove_folder(std::string_view name) {
  WriteMark mark(*shared_);
  return shared_->store->remove_folder(name);
}

std::optional<std::string> SharedStore::problem() const {
  ReadMark mark(*shared_);
  return shared_->store->problem();
}

bool SharedStore::exists(const PresetPath& path) const {
  ReadMark mark(*shared_);
  return shared_->store->exists(path);
}

Result<void> SharedStore::rename(const PresetPath& path, std::string_view new_name) {
  WriteMark mark(*shared_);
  return shared_->store->rename(path, new_name);
}

Result<void> SharedStore::move_to(const PresetPath& path, std::optional<std::string_view> target) {
  WriteMark mark(*shared_);
  return shared_->store->move_to(path, target);
}

Result<std::string> SharedStore::create_folder() {
  WriteMark mark(*shared_);
  return shared_->store->create_folder();
}

}  // namespace quillframe::presets
