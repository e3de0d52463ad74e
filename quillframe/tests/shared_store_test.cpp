/*
 * Checks that copies of a SharedStore act on one underlying store and that nested use is policed.
 * The handle takes ownership of a HookStore, which keeps its presets in a MemoryStore but answers
 * rename, find and problem in its own recognisable way. Its hooks run inside read and write,
 * before the inner store is reached, and call back into the handle. A read within a read passes,
 * while a mix of reading and writing throws.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "quillframe/memory_store.h"
#include "quillframe/shared_store.h"

namespace {

using namespace quillframe::presets;

// A memory store with its own rename and find, and a hook run inside read and write, to show that
// operations are forwarded to the store's own versions and to call back into the handle.
class HookStore : public PresetStore {
 public:
  std::vector<Folder> tree() const override { return inner.tree(); }
  std::optional<std::string> read(const PresetPath& p) const override {
    if (on_read) on_read();
    return inner.read(p);
  }
  Result<void> write(const PresetPath& p, std::string_view text) override {
    if (on_write) on_write();
    return inner.write(p, text);
  }
  Result<void> remove(const PresetPath& p) override { return inner.remove(p); }
  Result<void> add_folder(std::string_view name) override { return inner.add_folder(name); }
  Result<void> rename_folder(std::string_view a, std::string_view b) override {
    return inner.rename_folder(a, b);
  }
  Result<void> remove_folder(std::string_view name) override { return inner.remove_folder(name); }
  std::optional<std::string> problem() const override { return "read only"; }
  // Refuses without touching inner, so the preset keeps its name and a test can tell this version
  // from one built on read and write.
  Result<void> rename(const PresetPath&, std::string_view) override {
    return quillframe_core::fail("own rename");
  }
  // The prefix marks an answer that came from this override.
  std::optional<PresetPath> find(const PresetPath& p) const override { return PresetPath(p.folder, "held " + p.name); }

  MemoryStore inner;
  std::function<void()> on_read;
  std::function<void()> on_write;
};

TEST(SharedStore, CopiesReachOneStoreAndForwardEveryOperation) {
  auto owned = std::make_unique<HookStore>();
  SharedStore first(std::move(owned));
  SharedStore second = first;

  ASSERT_TRUE(first.write({"Pads", "A"}, "a").ok());
  EXPECT_EQ(second.read({"Pads", "A"}), "a");
  EXPECT_TRUE(second.exists({"Pads", "A"}));
  EXPECT_EQ(second.find({"Pads", "A"}), PresetPath("Pads", "held A"));
  EXPECT_EQ(second.problem(), "read only");

  auto renamed = second.rename({"Pads", "A"}, "B");
  ASSERT_FALSE(renamed.ok());
  EXPECT_EQ(renamed.error(), "own rename");

  // Works on the old name because the refused rename above changed nothing. Pads is empty from
  // here on.
  ASSERT_TRUE(second.move_to({"Pads", "A"}, std::nullopt).ok());
  ASSERT_TRUE(first.add_folder("Lead").ok());
  ASSERT_TRUE(first.rename_folder("Lead", "Leads").ok());
  auto created = second.create_folder();
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(*created, "New Folder");
  ASSERT_TRUE(first.remove_folder("Pads").ok());
  ASSERT_TRUE(second.remove({std::nullopt, "A"}).ok());
  // The root is listed even with no presets in it, ahead of the named folders.
  EXPECT_EQ(first.tree(), (std::vector<Folder>{{std::nullopt, {}},
                                               {"Leads", {}},
                                               {"New Folder", {}}}));

  auto missing = first.remove_folder("Pads");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "no folder \"Pads\"");
}

TEST(SharedStore, ReadsMayNestButAWriteInsideAnyOperationIsAFault) {
  auto owned = std::make_unique<HookStore>();
  // Taken before the pointer is moved: the object keeps its address, so the hooks can still be set
  // once the handle owns it.
  HookStore& store = *owned;
  SharedStore shared(std::move(owned));
  ASSERT_TRUE(shared.write({std::nullopt, "A"}, "a").ok());

  store.on_read = [&] { EXPECT_EQ(shared.tree().size(), 1u); };
  EXPECT_EQ(shared.read({std::nullopt, "A"}), "a");

  // The throw passes out through both the inner write and the outer read, so each must undo its
  // own mark.
  store.on_read = [&] { (void)shared.write({std::nullopt, "B"}, "b"); };
  EXPECT_THROW((void)shared.read({std::nullopt, "A"}), std::logic_error);
  // Cleared so that later reads do not run into the same fault.
  store.on_read = nullptr;

  // The hook throws before the inner write starts, so C is not stored.
  store.on_write = [&] { (void)shared.read({std::nullopt, "A"}); };
  EXPECT_THROW((void)shared.write({std::nullopt, "C"}, "c"), std::logic_error);
  store.on_write = nullptr;

  // The marks are released on the way out: the handle works again.
  ASSERT_TRUE(shared.write({std::nullopt, "D"}, "d").ok());
  // Neither B nor C is there: the faulted operations left no trace in the store.
  EXPECT_EQ(shared.tree(), (std::vector<Folder>{{std::nullopt, {"A", "D"}}}));
}

}  // namespace
