// Reads of real files through the disk's file seam: a whole file, a piece from an offset and
// the end of a file, each the same as the file system's defaults built on whole-file reads give.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "base/Files.h"
#include "xt_test/Files.h"

namespace {

// The disk through whole-file reads only, so that ReadPart and ReadEnd are the defaults.
class WholeFilesOnly : public outside::FileSystem {
 public:
  outside::FileContent ReadAll(const std::string& path) override { return disk_.ReadAll(path); }
  void WriteAtomically(const std::string& path, std::string_view bytes) override {
    disk_.WriteAtomically(path, bytes);
  }

 private:
  outside::DiskFileSystem disk_;
};

// Builds n bytes that run through a to z and start again, so byte 25 is z and byte 26 is a. A
// piece taken from a slightly wrong offset therefore differs from the expected bytes, which a file
// of one repeated byte would not show.
std::string Counting(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

TEST(FileReads, WholeFilesPiecesAndEndsOfFilesOfEverySize) {
  struct Case {
    const char* name;
    std::size_t size;
  };
  const Case cases[] = {
      {"empty", 0},
      {"one byte", 1},
      {"a few bytes", 13},
      {"a page", 4096},
      {"one byte over a page", 4097},
      {"a large file", 300'000},
  };
  xt_test::TempDir t;
  outside::DiskFileSystem disk;
  WholeFilesOnly whole;
  for (const Case& c : cases) {
    const std::string bytes = Counting(c.size);
    const std::string path = t.Write(c.name, bytes).string();
    SCOPED_TRACE(c.name);
    const outside::FileContent all = disk.ReadAll(path);
    ASSERT_TRUE(all.read);
    EXPECT_EQ(all.bytes, bytes);
    // The last two lengths can pass the end of the file: for the 13-byte file, 14 and 65536 both
    // ask for more than there is and must give all 13 bytes, not an error.
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{13}, c.size, c.size + 1,
                               std::size_t{65536}}) {
      SCOPED_TRACE("length " + std::to_string(length));
      // The sizes are unsigned, so the comparison keeps the subtraction from wrapping. With 13
      // bytes, length 1 gives offset 12 and length 14 gives offset 0.
      const std::size_t from = c.size > length ? c.size - length : 0;
      const outside::FilePart end = disk.ReadEnd(path, length);
      ASSERT_TRUE(end.read);
      // The size reported is that of the whole file, however few bytes were asked for.
      EXPECT_EQ(end.size, c.size);
      EXPECT_EQ(end.bytes, bytes.substr(from));
      const outside::FilePart byDefault = whole.ReadEnd(path, length);
      ASSERT_TRUE(byDefault.read);
      EXPECT_EQ(byDefault.size, end.size);
      EXPECT_EQ(byDefault.bytes, end.bytes);
      // Half of the end's offset puts the piece inside the file. For 300000 bytes and length
      // 65536, from is 234464, so the piece starts at 117232 and stops well before the end.
      const outside::FilePart part = disk.ReadPart(path, from / 2, length);
      ASSERT_TRUE(part.read);
      EXPECT_EQ(part.size, c.size);
      EXPECT_EQ(part.bytes, bytes.substr(from / 2, length));
    }
  }
}

TEST(FileReads, WhatIsNoFileIsRefusedAsByEveryRead) {
  xt_test::TempDir t;
  const std::string folder = t.File("folder");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  // Nothing opens the pipe for writing, so a plain blocking open for reading would hang the test
  // here.
  const std::string fifo = t.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  struct Case {
    const char* name;
    std::string path;
    std::int32_t error;
  };
  const Case cases[] = {
      {"missing", t.File("missing"), vb::kFileNotFound},
      {"in a missing folder", t.File("missing/file"), vb::kFileNotFound},
      {"a folder", folder, vb::kPathFileAccess},
      {"a pipe", fifo, vb::kPathFileAccess},
  };
  outside::DiskFileSystem disk;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const outside::FileContent all = disk.ReadAll(c.path);
    EXPECT_FALSE(all.read);
    EXPECT_EQ(all.error.number, c.error);
    const outside::FilePart end = disk.ReadEnd(c.path, 10);
    EXPECT_FALSE(end.read);
    EXPECT_EQ(end.error.number, c.error);
    EXPECT_TRUE(end.bytes.empty());
    // Both reads must word the failure alike, not only number it alike.
    EXPECT_EQ(end.error.description, all.error.description);
  }
}

}  // namespace
