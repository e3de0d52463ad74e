/*
 * Puts the no-replace rename and its fallback through the same checks, each in a fresh temporary
 * folder, with names relative to one open folder descriptor. The refusals run first because they
 * need "a" still in place; the successful move uses it up.
 */
#include "quillframe-host-native/rename.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using quillframe_host_native::files::link_and_unlink;
using quillframe_host_native::files::rename_without_replacing;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The rename and its fallback on their own: each moves to a free name, and refuses a taken
// one (a file, a dangling link, a folder) leaving both untouched.
TEST(RenameWithoutReplacing, TakesOnlyAFreeName) {
  using Rename = int (*)(int, const char*, int, const char*);
  for (const Rename rename : {Rename(rename_without_replacing), Rename(link_and_unlink)}) {
    std::string pattern = (fs::temp_directory_path() / "qel7t-rename-XXXXXX").string();
    // mkdtemp fills in the X's in place, so the folder's path may be taken from the pattern only
    // after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir(pattern);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The unnamed stream closes at the end of the statement, so the byte is on file before any
    // rename.
    std::ofstream(dir / "a") << "a";
    std::ofstream(dir / "b") << "b";
    // The link's target does not exist, so a check that follows links would see this name as free.
    fs::create_symlink("nowhere", dir / "link");
    fs::create_directory(dir / "folder");

    EXPECT_EQ(rename(fd, "a", fd, "b"), EEXIST);
    EXPECT_EQ(rename(fd, "a", fd, "link"), EEXIST);
    EXPECT_EQ(rename(fd, "a", fd, "folder"), EEXIST);
    EXPECT_EQ(contents(dir / "a"), "a");
    EXPECT_EQ(contents(dir / "b"), "b");
    EXPECT_EQ(rename(fd, "gone", fd, "c"), ENOENT);

    EXPECT_EQ(rename(fd, "a", fd, "c"), 0);
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_EQ(contents(dir / "c"), "a");
    ::close(fd);
    fs::remove_all(dir);
  }
}

}  // namespace
