// Raw drive access over image files: the drive-number mapping, the size,
// positioned reads at the edges of the drive and seeks.
#include "qel/raw_drive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// Writes drive.img as ten 512-byte sectors filled with 'A' to 'J', then 100 'z' bytes: 5220 bytes
// in all.
class RawDriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array, not a
    // literal pointer.
    char dir[] = "/tmp/qel_rawdrive_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    // Ten sectors, each filled with its own number, and 100 bytes more.
    path_ = dir_ + "/drive.img";
    std::ofstream out(path_, std::ios::binary);
    for (int s = 0; s < 10; ++s) out << std::string(512, static_cast<char>('A' + s));
    out << std::string(100, 'z');
  }
  // Clears the mapping variable so a drive mapped in one test is not visible in the next.
  void TearDown() override {
    unsetenv(qel::RawDrive::kEnvName);
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }
  void Map(const std::string& value) { setenv(qel::RawDrive::kEnvName, value.c_str(), 1); }

  std::string dir_;
  std::string path_;
};

TEST_F(RawDriveTest, MappingNamesDrivesByNumber) {
  // The mapping is "number=path" entries separated by ';'. Drive 1 points at a missing file and 3
  // at the image. The non-numeric "x" and the empty path for 12 give nothing. 32 and -1 are never
  // mapped.
  Map("1=/nowhere;3=" + path_ + ";x=/bad;12=");
  EXPECT_EQ(qel::RawDrive::PathOf(3), path_);
  EXPECT_EQ(qel::RawDrive::PathOf(1), "/nowhere");
  EXPECT_FALSE(qel::RawDrive::PathOf(0));
  EXPECT_FALSE(qel::RawDrive::PathOf(12));
  EXPECT_FALSE(qel::RawDrive::PathOf(32));
  EXPECT_FALSE(qel::RawDrive::PathOf(-1));

  qel::RawDrive drive;
  EXPECT_FALSE(drive.Open(1));  // mapped to a missing file
  EXPECT_FALSE(drive.Open(0));  // not mapped
  ASSERT_TRUE(drive.Open(3));
  EXPECT_EQ(drive.Number(), 3);
  EXPECT_EQ(drive.SectorCount(), 10u);  // the partial sector at the end does not count
  // 10 whole sectors × 512 = 5120; the trailing 100 bytes are left out.
  EXPECT_EQ(drive.SizeBytes(), 5120u);
  EXPECT_FALSE(drive.Removable());
  unsetenv(qel::RawDrive::kEnvName);
  EXPECT_FALSE(qel::RawDrive::PathOf(3));
}

// Read(buffer, first sector, count) returns the number of sectors read and leaves Position just
// after the last one: 2 + 2 = 4. buf[0] is the first byte of sector 2 ('C') and buf[1023] the last
// byte of sector 3 ('D').
TEST_F(RawDriveTest, ReadsWholeSectorsWithinTheDrive) {
  Map("0=" + path_);
  qel::RawDrive drive;
  ASSERT_TRUE(drive.Open(0));
  std::vector<char> buf(4 * 512);
  EXPECT_EQ(drive.Read(buf.data(), 2, 2), 2u);
  EXPECT_EQ(buf[0], 'C');
  EXPECT_EQ(buf[1023], 'D');
  EXPECT_EQ(drive.Position(), 4u);
  // The last sectors give a short read; nothing past the end.
  EXPECT_EQ(drive.Read(buf.data(), 8, 4), 2u);
  // Starting at sector 8, only 8 and 9 exist, so 2 sectors come back. buf[1023] is the end of
  // sector 9 ('J').
  EXPECT_EQ(buf[1023], 'J');
  EXPECT_EQ(drive.Position(), 10u);
  // Starting at or past the end, a null buffer, a zero count and a closed drive all return 0
  // sectors.
  EXPECT_EQ(drive.Read(buf.data(), 10, 1), 0u);
  EXPECT_EQ(drive.Read(buf.data(), uint64_t{1} << 40, 1), 0u);
  EXPECT_EQ(drive.Read(nullptr, 0, 1), 0u);
  EXPECT_EQ(drive.Read(buf.data(), 0, 0), 0u);
  drive.Close();
  EXPECT_FALSE(drive.IsOpen());
  EXPECT_EQ(drive.Read(buf.data(), 0, 1), 0u);
}

// CopyTo(fd, first sector, count) writes at the descriptor's current offset, here after the 3-byte
// header. It returns the sector count, or nullopt when the copy cannot be made.
TEST_F(RawDriveTest, CopiesSectorsIntoAFileInsideTheKernel) {
  Map("0=" + path_);
  qel::RawDrive drive;
  ASSERT_TRUE(drive.Open(0));
  const std::string out = dir_ + "/copy";
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "hdr", 3), 3);
  EXPECT_EQ(drive.CopyTo(fd, 1, 2), std::optional<uint32_t>(2));
  EXPECT_EQ(drive.Position(), 3u);
  EXPECT_EQ(drive.CopyTo(fd, 9, 4), std::optional<uint32_t>(1));  // the end of the drive
  EXPECT_EQ(drive.CopyTo(fd, 10, 1), std::optional<uint32_t>(0));
  // A bad descriptor gives 0 rather than nullopt.
  EXPECT_EQ(drive.CopyTo(-1, 0, 1), std::optional<uint32_t>(0));
  ::close(fd);
  std::ifstream in(out, std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(in)), {});
  // Expected: header, sector 1 ('B'), sector 2 ('C'), then the lone sector 9 ('J').
  EXPECT_EQ(got, "hdr" + std::string(512, 'B') + std::string(512, 'C') + std::string(512, 'J'));

  // A file opened for appending cannot take an in-kernel copy: nothing is written.
  const int append = ::open(out.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(append, 0);
  EXPECT_EQ(drive.CopyTo(append, 0, 1), std::nullopt);
  ::close(append);
  std::remove(out.c_str());
}

// Whence 0 is absolute and 1 is relative to Position. 6, then 6 - 4 = 2, then 2 + 8 = 10. 10, the
// sector count, is allowed but 11 is not, and whence 2 is refused. Failed seeks leave Position at
// 10.
TEST_F(RawDriveTest, SeeksAbsoluteAndRelativeWithinTheDrive) {
  Map("0=" + path_);
  qel::RawDrive drive;
  ASSERT_TRUE(drive.Open(0));
  uint64_t pos = 99;
  EXPECT_TRUE(drive.Seek(6, 0, &pos));
  EXPECT_EQ(pos, 6u);
  EXPECT_TRUE(drive.Seek(-4, 1, &pos));
  EXPECT_EQ(pos, 2u);
  EXPECT_TRUE(drive.Seek(8, 1, &pos));
  EXPECT_EQ(pos, 10u);
  EXPECT_FALSE(drive.Seek(1, 1));
  EXPECT_FALSE(drive.Seek(-11, 1));
  EXPECT_FALSE(drive.Seek(11, 0));
  EXPECT_FALSE(drive.Seek(-1, 0));
  EXPECT_FALSE(drive.Seek(0, 2));
  EXPECT_EQ(drive.Position(), 10u);
}

// Opening the number already open keeps Position at 3. Opening another number starts again at 0.
TEST_F(RawDriveTest, ReopeningAnotherNumberClosesTheFirst) {
  Map("0=" + path_ + ";5=" + path_);
  qel::RawDrive drive;
  ASSERT_TRUE(drive.Open(0));
  ASSERT_TRUE(drive.Seek(3, 0));
  ASSERT_TRUE(drive.Open(0));  // kept
  EXPECT_EQ(drive.Position(), 3u);
  ASSERT_TRUE(drive.Open(5));  // reopened
  EXPECT_EQ(drive.Number(), 5);
  EXPECT_EQ(drive.Position(), 0u);
}

}  // namespace
