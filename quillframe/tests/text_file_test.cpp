/*
 * Checks the reading of preset files from disk, from opening a path to parsing the stored text.
 * Whole-file readers and the piecewise TextFileReader share the same guards: the path must lead to
 * a regular file, stay within a byte limit and, for text, hold valid UTF-8. Their failures come
 * back as results whose message starts with the path. The last tests work on strings alone and
 * cover the UTF-8 check, the display of paths and stored presets that were cut short.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "quillframe/text_file.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace quillframe::presets;

using TextFile = TempFolderTest;

TEST_F(TextFile, ReadsRegularFilesAndLinksToThem) {
  const fs::path file = put("Pad.preset", "# quillframe preset\nname = Pad\n");
  fs::create_symlink(file, dir_ / "Link.preset");
  EXPECT_EQ(*read_text_file(file, MAX_TEXT_FILE), "# quillframe preset\nname = Pad\n");
  EXPECT_EQ(*read_text_file(dir_ / "Link.preset", MAX_TEXT_FILE), "# quillframe preset\nname = Pad\n");
  EXPECT_EQ(*read_text_file(put("Empty.preset", ""), MAX_TEXT_FILE), "");
}

// A FIFO, a device and a folder share one message; a missing path gets the system's own error text
// instead.
TEST_F(TextFile, RefusesWhatIsNotARegularFileWithoutBlocking) {
  const fs::path fifo = dir_ / "Fifo.preset";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // A blocking open of a FIFO without a writer would never return.
  auto from_fifo = read_text_file(fifo, MAX_TEXT_FILE);
  ASSERT_FALSE(from_fifo.ok());
  EXPECT_EQ(from_fifo.error(), fifo.string() + ": not a regular file");

  auto from_device = read_text_file("/dev/zero", MAX_TEXT_FILE);
  ASSERT_FALSE(from_device.ok());
  EXPECT_EQ(from_device.error(), "/dev/zero: not a regular file");

  auto from_folder = read_text_file(dir_, MAX_TEXT_FILE);
  ASSERT_FALSE(from_folder.ok());
  EXPECT_EQ(from_folder.error(), dir_.string() + ": not a regular file");

  auto missing = read_text_file(dir_ / "Gone.preset", MAX_TEXT_FILE);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), (dir_ / "Gone.preset").string() + ": No such file or directory");
}

TEST_F(TextFile, TakesFilesUpToTheLimitAndRefusesLonger) {
  struct Case {
    std::size_t limit;
    const char* refusal;
  };
  // The message uses the largest unit that divides the limit evenly: 48 << 10 is 48 KiB, while
  // 1000 stays in bytes. The last two cases pin the singular for 1 and the plural for 0.
  for (const Case& c : {Case{MAX_TEXT_FILE, "the file is larger than 1 MiB"},
                        Case{MAX_LIBRARY_FILE, "the file is larger than 64 MiB"},
                        Case{48 << 10, "the file is larger than 48 KiB"},
                        Case{1000, "the file is larger than 1000 bytes"},
                        Case{1, "the file is larger than 1 byte"},
                        Case{0, "the file is larger than 0 bytes"}}) {
    SCOPED_TRACE(c.refusal);
    // A file of exactly the limit is accepted and one byte more is refused. With a limit of 0 the
    // empty file still passes.
    const std::string most(c.limit, 'x');
    auto at_limit = read_text_file(put("Big.preset", most), c.limit);
    ASSERT_TRUE(at_limit.ok()) << at_limit.error();
    EXPECT_EQ(at_limit->size(), c.limit);

    const fs::path over = put("Bigger.preset", most + "x");
    auto too_big = read_text_file(over, c.limit);
    ASSERT_FALSE(too_big.ok());
    EXPECT_EQ(too_big.error(), over.string() + ": " + c.refusal);
  }
}

TEST_F(TextFile, StopsAtTheLimitOfAFileThatGrowsWhileRead) {
  // /proc files report size 0 and hold more: the read itself must stop at the limit.
  auto grown = read_binary_file("/proc/self/maps", 16);
  ASSERT_FALSE(grown.ok());
  EXPECT_EQ(grown.error(), "/proc/self/maps: the file is larger than 16 bytes");
}

TEST_F(TextFile, BinaryReadTakesAnyBytesWithTheSameGuards) {
  // The length is given because the data holds zero bytes; without it the string would end after
  // "MThd".
  const std::string bytes("MThd\0\0\0\x06\xff\xfe", 10);
  auto read = read_binary_file(put("Song.mid", bytes), 10);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, bytes);
  // The same ten bytes fail as text, since 0xff cannot occur in UTF-8.
  EXPECT_FALSE(read_text_file(dir_ / "Song.mid", 10).ok());
  EXPECT_EQ(read_binary_file(dir_ / "Song.mid", 9).error(), (dir_ / "Song.mid").string() + ": the file is larger than 9 bytes");
  EXPECT_EQ(read_binary_file(dir_, 10).error(), dir_.string() + ": not a regular file");
  EXPECT_EQ(read_binary_file("/dev/zero", 10).error(), "/dev/zero: not a regular file");
}

TEST_F(TextFile, RefusesTextThatIsNotUtf8) {
  // 0xe9 opens a three-byte sequence in UTF-8, but a line break follows, so the Latin-1 spelling
  // is refused.
  const fs::path file = put("Latin1.preset", "name = Caf\xe9\n");
  auto text = read_text_file(file, MAX_TEXT_FILE);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), file.string() + ": the file is not UTF-8 text");
}

// Read a piece at a time, a file gives what a whole read gives, whatever its pieces cut
// through, and one that is not UTF-8 is refused within a few bytes of its first bad byte.
TEST_F(TextFile, ReadInPiecesAsAWholeReadWould) {
  // Long enough that a reader which finds a bad byte only at the end of the file would fail the
  // bound on reads below.
  const std::string tail(4000, 'x');
  const std::string texts[] = {
      "Soft Glass \u00e9 \u3000 \U0001F3B9\n" + tail,
      "\U0001F3B9\U0001F3B9\U0001F3B9",
      "",
      "cut short \xe2\x82",
      "ab\xff" + tail,
      "a surrogate \xed\xa0\x80" + tail,
      "overlong \xc0\xaf",
  };
  for (const std::string& bytes : texts) {
    const fs::path file = put("piece.presetbank", bytes);
    const auto whole = read_text_file(file, MAX_LIBRARY_FILE);
    // Pieces of 1, 2 and 3 bytes cut through the four-byte characters, so the reader has to carry
    // an unfinished one over to the next piece.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4096}}) {
      auto reader = TextFileReader::open(file, MAX_LIBRARY_FILE);
      ASSERT_TRUE(reader.ok()) << reader.error();
      std::size_t reads = 0;
      quillframe_core::Result<bool> done = false;
      // read() gives false while more is to come, true at the end and an error for bad text. The
      // body runs at least once, so the empty file is read too.
      do {
        ++reads;
        done = reader->read(piece);
      } while (done.ok() && !*done);
      ASSERT_EQ(done.ok(), whole.ok()) << bytes << " in pieces of " << piece;
      if (done.ok()) {
        EXPECT_EQ(reader->take(), *whole);
      } else {
        EXPECT_EQ(done.error(), whole.error());
        const std::size_t bad = bytes.find_first_of("\xff\xed\xc0\xe2");
        // Bytes asked for stay within 4 plus one piece of the first bad byte. For "ab\xff" in
        // pieces of 1 that is fewer than 2 + 4 + 1 = 7 reads.
        EXPECT_LT(reads * piece, bad + 4 + piece) << bytes << " in pieces of " << piece;
      }
    }
  }
  // The guards of a whole read hold for the first piece too.
  EXPECT_EQ(TextFileReader::open(dir_, MAX_TEXT_FILE).error(), dir_.string() + ": not a regular file");
  // The size is checked on opening, before a piece is read.
  EXPECT_EQ(TextFileReader::open(put("Big.preset", "12345"), 4).error(),
            (dir_ / "Big.preset").string() + ": the file is larger than 4 bytes");
}

TEST(IsUtf8, AcceptsWellFormedOnly) {
  EXPECT_TRUE(is_utf8(""));
  EXPECT_TRUE(is_utf8("Soft Glass \u00e9 \u3000 \U0001F3B9"));
  EXPECT_FALSE(is_utf8("\xff"));
  EXPECT_FALSE(is_utf8("\xc3"));            // cut short
  EXPECT_FALSE(is_utf8("\xed\xa0\x80"));    // a surrogate
  EXPECT_FALSE(is_utf8("\xc0\xaf"));        // overlong slash
}

TEST(DisplayPath, ReplacesIllFormedBytes) {
  EXPECT_EQ(display_path("/home/ann/Pad.preset"), "/home/ann/Pad.preset");
  // Two bad bytes become two replacement characters, and the valid accented letter after them is
  // kept.
  EXPECT_EQ(display_path("/home/\xff\xfe/Caf\u00e9"), "/home/\uFFFD\uFFFD/Caf\u00e9");
}

}  // namespace

namespace {

// What a write that never reached the disk leaves behind is refused, never read as a preset
// with its values missing or wrong.
TEST(ParseStoredPreset, RefusesEmptyAndCutShortFiles) {
  const std::string whole = "# quillframe preset\nformat = 1\nname = Pad\np3 = 0.75\n";
  struct Case {
    std::string text;
    std::string error;
  };
  // The first line is 20 bytes, so a cut at 24 ends inside "format". Zeros after a complete text
  // are refused too, and a line break after the zeros does not hide them.
  for (const Case& c : {Case{"", "the file is empty"}, Case{" \n\r\n\t", "the file is empty"},
                        Case{whole.substr(0, 24) + std::string(40, '\0'), "the file is cut short"},
                        Case{whole + std::string(4, '\0'), "the file is cut short"},
                        Case{whole.substr(0, 20) + std::string(8, '\0') + "\n", "the file is cut short"}}) {
    auto preset = parse_stored_preset(c.text);
    ASSERT_FALSE(preset.ok()) << c.text;
    EXPECT_EQ(preset.error(), c.error) << c.text;
  }
  auto preset = parse_stored_preset(whole);
  ASSERT_TRUE(preset.ok()) << preset.error();
  EXPECT_EQ(preset->name, "Pad");
  // Written by hand without a final line break: a preset all the same.
  auto by_hand = parse_stored_preset(whole.substr(0, whole.size() - 1));
  ASSERT_TRUE(by_hand.ok()) << by_hand.error();
  EXPECT_EQ(by_hand->name, "Pad");
  // 0.75 has an exact float form, so comparing for equality is sound here.
  EXPECT_EQ(preset->values, (std::vector<std::pair<std::uint32_t, float>>{{3, 0.75f}}));
  // A whole file that is no preset keeps the reader's own message.
  EXPECT_EQ(parse_stored_preset("not a preset\n").error(),
            quillframe_model::preset::Preset::parse("not a preset").error());
}

}  // namespace
