// Whole-file reads and replacing writes: a failed write leaves the target as it was and no
// temporary file behind.
#include "python/core/file_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace qp::python {
namespace {

namespace fs = std::filesystem;

class FileIo : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qp_file_io_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }
  size_t entries() { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())); }

  fs::path dir_;
};

TEST_F(FileIo, WritesCreateAndReplace) {
  std::string target = (dir_ / "deck.pptx").string();
  ASSERT_TRUE(write_file_replacing(target, bytes("first")));
  ASSERT_TRUE(write_file_replacing(target, bytes("second")));
  auto read = read_whole_file(target);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, bytes("second"));
  EXPECT_EQ(entries(), 1u) << "no temporary file is left";
}

TEST_F(FileIo, ReplacingKeepsPermissionsAndWritesThroughLinks) {
  fs::path target = dir_ / "deck.pptx";
  ASSERT_TRUE(write_file_replacing(target.string(), bytes("first")));
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  fs::path link = dir_ / "link.pptx";
  fs::create_symlink(target, link);
  ASSERT_TRUE(write_file_replacing(link.string(), bytes("through the link")));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(*read_whole_file(target.string()), bytes("through the link"));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(entries(), 2u);
}

TEST_F(FileIo, FailuresCarryTheSystemErrorAndLeaveTheTargetAlone) {
  auto missing = write_file_replacing((dir_ / "no" / "deck.pptx").string(), bytes("x"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().error_number, ENOENT);
  EXPECT_NE(missing.error().description.find("(os error 2)"), std::string::npos);

  fs::create_directories(dir_ / "folder");
  auto folder = write_file_replacing((dir_ / "folder").string(), bytes("x"));
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().error_number, EISDIR);
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  EXPECT_EQ(entries(), 1u);

  auto nul = write_file_replacing(std::string("a\0b", 3), bytes("x"));
  ASSERT_FALSE(nul);
  EXPECT_FALSE(nul.error().error_number.has_value());
}

TEST_F(FileIo, ReadFailures) {
  auto missing = read_whole_file((dir_ / "absent").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().error_number, ENOENT);
  auto folder = read_whole_file(dir_.string());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().error_number, EISDIR);
}

}  // namespace
}  // namespace qp::python
