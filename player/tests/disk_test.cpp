// The recorder-disk exports against disk images written by an independent
// generator (make_disk_image.py): listing and opening disks, damaged headers
// and tables, searches and paging, reading, positioning and download, on
// small images and on sparse images larger than 2 TB.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "QELPlayer.h"
#include "frame_record.h"

namespace {

// Every read, seek, size and download in these tests is counted in data blocks of this size. The
// generator gives a recording one block per second, so a Rec of n seconds owns n consecutive
// blocks.
constexpr int64_t kBlock = QEL_PLAYER_DISK_BLOCK_SIZE;

// The 16-byte mark the generator puts at the start of every data block.
struct BlockMark {
  // Copied straight from bytes 4-15 of a block, so the struct must stay exactly three 32-bit
  // fields with no padding. fileNumber is the disk file number (for example 1000002), position is
  // the block's index within its recording, and block is its number among the data blocks, counted
  // from 1.
  uint32_t fileNumber, position, block;
};
// Accepts a block only if it starts with the tag and its last byte matches the fill derived from
// the mark. Zeros, shifted reads and foreign blocks fail, which is how the tests tell a real block
// from a stray one. Worked fill: position 2 of file 1000002 gives 2 * 31 + 1000002 = 1000064, and
// 1000064 & 0xFF is 128.
bool ReadMark(const uint8_t* block, BlockMark* m) {
  if (std::memcmp(block, "QELB", 4) != 0) return false;
  // memcpy is used because the mark sits at offset 4 of a byte buffer with no alignment promise. m
  // is filled even when the fill check below then fails.
  std::memcpy(m, block + 4, sizeof *m);
  // The generator fills the rest with one byte per block.
  return block[kBlock - 1] == static_cast<uint8_t>((m->position * 31 + m->fileNumber) & 0xFF);
}

// Gives each test its own temporary directory for specs, images and downloads. It also clears the
// drive mapping afterwards, so no test's images reach the next one.
class DiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable array and
    // not a string literal.
    char dir[] = "/tmp/qel_disk_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    // The tests hand drives to the library through this variable. It is removed before the
    // directory holding the mapped images is deleted.
    unsetenv("QEL_RAW_DRIVES");
    // mkdtemp names hold no quote characters, so single quotes are enough to pass the path through
    // the shell.
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  // Writes an image from the JSON members in body; returns its path.
  std::string Image(const std::string& name, const std::string& body) {
    const std::string path = dir_ + "/" + name + ".img";
    const std::string spec = dir_ + "/" + name + ".json";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the generator reads the spec. An empty body leaves only the path member; otherwise a comma
    // joins the members. Example: body "\"size\": 5000000" gives {"path": "...", "size": 5000000}.
    std::ofstream(spec) << "{\"path\": \"" << path << "\"" << (body.empty() ? "" : ", ") << body
                        << "}";
    // The generator's standard output goes to a .layout file beside the image instead of the test
    // output.
    const std::string cmd = std::string(QEL_PYTHON3) + " " + QEL_DISK_IMAGE_TOOL + " " + spec + " > " +
                            dir_ + "/" + name + ".layout";
    // EXPECT rather than ASSERT because the function returns a value. A failed run is recorded,
    // but the path is still returned and the caller goes on with whatever file is there.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return path;
  }
  // The mapping is a list of index=path entries joined by ';', as the enum test builds it. The
  // final 1 makes setenv replace any earlier mapping.
  static void Map(const std::string& value) { setenv("QEL_RAW_DRIVES", value.c_str(), 1); }
  // Maps drive 0 to a new image and opens it.
  QEL_DISK_HANDLE Open(const std::string& body) {
    // Each call maps drive 0 to an image named disk in the fixture directory. The result is null
    // whenever the library refuses that image.
    Map("0=" + Image("disk", body));
    return QEL_PLAYER_DiskInit(0);
  }

  // Unique to each test; TearDown removes it together with everything written under it.
  std::string dir_;
};

// A recording of the generator's description.
std::string Rec(int partition, int part, int seconds, const std::string& more = "") {
  std::ostringstream s;
  // The more text is spliced in as further JSON members. For example, Rec(1, 0, 2, "\"channel\":
  // 3") gives {"partition": 1, "part": 0, "seconds": 2, "channel": 3}.
  s << "{\"partition\": " << partition << ", \"part\": " << part << ", \"seconds\": " << seconds
    << (more.empty() ? "" : ", ") << more << "}";
  return s.str();
}
std::string Recs(const std::vector<std::string>& recs) {
  // The order of the list sets each recording's index within its partition and part. The first
  // recording of partition 1 part 0 becomes file 1000001 and the second becomes 1000002, as the
  // file tests rely on.
  std::string s = "\"recordings\": [";
  for (size_t i = 0; i < recs.size(); ++i) s += (i ? ", " : "") + recs[i];
  return s + "]";
}

// ---- Headers ----

struct HeaderCase {
  // Becomes the suffix of the parameterised test's name through the lambda passed to the
  // instantiation.
  const char* name;
  std::string body;
  // Whether DiskInit(0) must return a handle. When false, the remaining expected values are never
  // compared.
  bool opens;
  // partitions, backup and newKind are compared with the DISK_INFO entry that DiskEnum writes for
  // drive 0.
  unsigned partitions;
  unsigned backup;
  unsigned newKind;
};

class DiskHeaderTest : public DiskTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(DiskHeaderTest, OpensOnlyRecognisedHeaders) {
  const HeaderCase& c = GetParam();
  Map("0=" + Image("h", c.body));
  DISK_INFO infos[32] = {};
  // DiskEnum runs before any DiskInit, so the listing has to come from the drive itself. The mask
  // 1 checked below means drive 0 alone.
  const unsigned mask = QEL_PLAYER_DiskEnum(infos);
  QEL_DISK_HANDLE disk = QEL_PLAYER_DiskInit(0);
  if (!c.opens) {
    EXPECT_EQ(disk, nullptr);
    return;
  }
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(mask, 1u);
  EXPECT_EQ(infos[0].found, 1u);
  EXPECT_EQ(infos[0].partitions, c.partitions);
  EXPECT_EQ(infos[0].backup, c.backup);
  EXPECT_EQ(infos[0].newKind, c.newKind);
  EXPECT_EQ(QEL_PLAYER_DiskDeinit(disk), TRUE);
}

// One 2-second recording in partition 1 part 0: the least content with which a sound header opens.
const std::string kOne = Recs({Rec(1, 0, 2)});
// The signature and kind cases change only the header's identity and must be refused. The patch
// cases overwrite one header field at a byte offset with an out-of-order or off-drive value.
// endMinuteHuge writes 262143 = 2^18 - 1, the largest value of the 18-bit minute field described
// for entries below. oneOfTwoDamaged shows that a disk still opens while any partition loads.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DiskHeaderTest,
    ::testing::Values(
        HeaderCase{"record4", "\"partitions\": 4, " + kOne, true, 4, 0, 0},
        HeaderCase{"recdvr16", "\"kind\": \"VANTOREL RECDVR\", \"partitions\": 16, " + kOne, true, 16, 0, 1},
        HeaderCase{"dvrbkp", "\"kind\": \"VANTOREL DVRBKP\", " + kOne, true, 16, 1, 1},
        HeaderCase{"backup", "\"kind\": \"VANTOREL BACKUP\", " + kOne, true, 16, 1, 0},
        HeaderCase{"countInTable", "\"partitions\": 4, \"partition_bits\": 3, " + kOne, true, 3, 0, 0},
        HeaderCase{"signatureBase", "\"signature\": 2557820928, " + kOne, false, 0, 0, 0},
        HeaderCase{"signature17", "\"signature\": 2557820945, " + kOne, false, 0, 0, 0},
        HeaderCase{"otherBase", "\"kind\": \"VANTOREL RECDVR\", \"signature\": 2557820932, " + kOne, false, 0, 0, 0},
        HeaderCase{"backupPlusOne", "\"kind\": \"VANTOREL BACKUP\", \"signature\": 2557820929, " + kOne, false, 0, 0, 0},
        HeaderCase{"unknownKind", "\"kind\": \"VANTOREL RECORX\", \"signature\": 2557820932, " + kOne, false, 0, 0, 0},
        HeaderCase{"kindPrefix", "\"patches\": [{\"header\": 15, \"fmt\": \"B\", \"value\": 65}], " + kOne, false, 0, 0, 0},
        HeaderCase{"noHeader", "\"size\": 5000000", false, 0, 0, 0},
        // Damaged tables: no partition loads, so the disk does not open.
        HeaderCase{"lastBeforeFirst", "\"partitions\": 1, \"patches\": [{\"header\": 348, \"value\": 5}], " + kOne, false, 0, 0, 0},
        HeaderCase{"hugeFileCount", "\"partitions\": 1, \"patches\": [{\"header\": 412, \"value\": 4000000000}], " + kOne, false, 0, 0, 0},
        HeaderCase{"fileTableOffDrive", "\"partitions\": 1, \"patches\": [{\"header\": 48, \"value\": 4000000000}], " + kOne, false, 0, 0, 0},
        HeaderCase{"minuteTableOffDrive", "\"partitions\": 1, \"patches\": [{\"header\": 184, \"value\": 4000000000}], " + kOne, false, 0, 0, 0},
        HeaderCase{"endMinuteHuge", "\"partitions\": 1, \"patches\": [{\"file\": [1, 0, 1], \"offset\": 32, \"value\": 262143}], " + kOne, false, 0, 0, 0},
        // One damaged partition of two: the disk opens without it.
        HeaderCase{"oneOfTwoDamaged", "\"partitions\": 2, \"patches\": [{\"header\": 184, \"value\": 4000000000}], " + Recs({Rec(1, 0, 2), Rec(2, 0, 2)}), true, 2, 0, 0}),
    [](const ::testing::TestParamInfo<HeaderCase>& i) { return std::string(i.param.name); });

// Four drives are mapped: a three-partition recorder image, a zero-filled file, a backup-kind
// image and a path that does not exist. The t1 and t2 extras given to the generator show up as the
// extraTable flags.
TEST_F(DiskTest, EnumListsRecorderDrivesAndTheirInfo) {
  const std::string a = Image("a", "\"partitions\": 3, \"extra\": {\"base\": 12000, \"t1\": [4, 1]}, " +
                                       Recs({Rec(1, 0, 2), Rec(1, 1, 3), Rec(2, 0, 1)}));
  const std::string b = Image("b", "\"kind\": \"VANTOREL DVRBKP\", \"extra\": {\"base\": 12000, \"t2\": [8, 2]}, " + kOne);
  // 6,000,000 zero bytes with no recorder header, so drive 1 must stay out of the mask.
  std::ofstream(dir_ + "/plain.img") << std::string(6000000, '\0');
  Map("0=" + a + ";1=" + dir_ + "/plain.img;2=" + b + ";3=/nowhere");
  DISK_INFO infos[32];
  // The 0xAB fill lets an entry the library leaves unwritten be recognised.
  std::memset(infos, 0xAB, sizeof infos);
  // 5 is bits 0 and 2, the two images; the plain file and the missing path add no bit. A null
  // array still yields the mask.
  EXPECT_EQ(QEL_PLAYER_DiskEnum(infos), 5u);
  EXPECT_EQ(QEL_PLAYER_DiskEnum(nullptr), 5u);
  EXPECT_EQ(infos[1].found, 0xABABABABu);  // other entries are not written
  EXPECT_EQ(infos[0].files, 3u);
  EXPECT_EQ(infos[0].extraTable1, 1u);
  EXPECT_EQ(infos[0].extraTable2, 0u);
  // Counts the blocks of all three recordings: 2 + 3 + 1 = 6.
  EXPECT_EQ(infos[0].dataSize, 6u * kBlock);
  EXPECT_EQ(infos[0].reserved, 0u);
  struct stat st {};
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  // The size is reported in whole 512-byte sectors, so a tail under 512 bytes is dropped. sizeHigh
  // holds the upper 32 bits, which are zero for this small image.
  EXPECT_EQ(infos[0].sizeLow, static_cast<uint64_t>(st.st_size) / 512 * 512);
  EXPECT_EQ(infos[0].sizeHigh, 0u);
  EXPECT_EQ(infos[2].extraTable1, 0u);
  EXPECT_EQ(infos[2].extraTable2, 1u);
  EXPECT_EQ(infos[2].backup, 1u);
}

// ---- The open-disk table and handles ----

TEST_F(DiskTest, OpenDiskTableHoldsThirtyTwoAndRefusesStaleHandles) {
  // One image opened over and over; each DiskInit takes a new entry in the table of open disks.
  Map("0=" + Image("d", kOne));
  std::vector<QEL_DISK_HANDLE> disks;
  for (int i = 0; i < 32; ++i) {
    disks.push_back(QEL_PLAYER_DiskInit(0));
    ASSERT_NE(disks.back(), nullptr) << i;
  }
  // All 32 entries are taken, so a further open fails even on a sound drive. Drive indexes 32 and
  // -1 lie outside the range.
  EXPECT_EQ(QEL_PLAYER_DiskInit(0), nullptr);  // the 33rd
  EXPECT_EQ(QEL_PLAYER_DiskInit(32), nullptr);
  EXPECT_EQ(QEL_PLAYER_DiskInit(-1), nullptr);
  EXPECT_EQ(QEL_PLAYER_DiskDeinit(disks[5]), TRUE);
  // A closed handle is refused, and so is every use of it, such as a search.
  EXPECT_EQ(QEL_PLAYER_DiskDeinit(disks[5]), FALSE);  // twice
  EXPECT_EQ(QEL_PLAYER_FindFile(disks[5], 1, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  // The entry freed by disks[5] is reused under a different handle value, so the old handle stays
  // refused and cannot reach the new disk.
  QEL_DISK_HANDLE again = QEL_PLAYER_DiskInit(0);  // the freed entry, a new handle
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, disks[5]);
  EXPECT_EQ(QEL_PLAYER_DiskDeinit(disks[5]), FALSE);
  // An arbitrary pointer value and null are both refused with FALSE.
  EXPECT_EQ(QEL_PLAYER_DiskDeinit(reinterpret_cast<QEL_DISK_HANDLE>(0x1234567)), FALSE);
  EXPECT_EQ(QEL_PLAYER_DiskDeinit(nullptr), FALSE);
  disks[5] = again;
  // disks now holds exactly the 32 live handles, each of which must close once.
  for (QEL_DISK_HANDLE d : disks) EXPECT_EQ(QEL_PLAYER_DiskDeinit(d), TRUE);
}

TEST_F(DiskTest, FilesOutliveDiskDeinit) {
  // Rec(1, 0, 3) becomes file 1000001: partition 1, part 0, index 1.
  QEL_DISK_HANDLE disk = Open(Recs({Rec(1, 0, 3)}));
  ASSERT_NE(disk, nullptr);
  QEL_DISK_FILE_HANDLE file = QEL_PLAYER_DiskFileOpen(disk, 1000001);
  ASSERT_NE(file, nullptr);
  // Closing the disk ends opens through its handle, but the file opened earlier keeps reading from
  // the drive.
  EXPECT_EQ(QEL_PLAYER_DiskDeinit(disk), TRUE);
  EXPECT_EQ(QEL_PLAYER_DiskFileOpen(disk, 1000001), nullptr);
  std::vector<uint8_t> buf(kBlock);
  ASSERT_EQ(QEL_PLAYER_DiskFileRead(file, buf.data(), kBlock), kBlock);
  BlockMark m{};
  ASSERT_TRUE(ReadMark(buf.data(), &m));
  EXPECT_EQ(m.fileNumber, 1000001u);
  EXPECT_EQ(QEL_PLAYER_DiskFileClose(file), TRUE);
  // After close, a second close, a read and a null close all fail. The progress query then reports
  // -1.
  EXPECT_EQ(QEL_PLAYER_DiskFileClose(file), FALSE);
  EXPECT_EQ(QEL_PLAYER_DiskFileRead(file, buf.data(), kBlock), 0);
  EXPECT_EQ(QEL_PLAYER_DiskFileGetDownPos(file), -1);
  EXPECT_EQ(QEL_PLAYER_DiskFileClose(nullptr), FALSE);
}

// ---- Search ----

struct DiskCloser {
  QEL_DISK_HANDLE disk;
  // Closes the disk when the test's scope ends, including the early return of a failed ASSERT, so
  // later tests never find the open-disk table full.
  ~DiskCloser() { QEL_PLAYER_DiskDeinit(disk); }
};
// A test that closes its search itself sets find to null, so the destructor does not close it a
// second time.
struct FindCloser {
  QEL_DISK_FIND_HANDLE find;
  ~FindCloser() { QEL_PLAYER_FindFileClose(find); }
};

TEST_F(DiskTest, SearchPagesThroughResults) {
  std::vector<std::string> recs;
  // 120 one-second recordings on channel 2 of partition 2, alternating parts, so each part holds
  // 60. The single recording in partition 1 must never appear.
  for (int i = 0; i < 120; ++i) recs.push_back(Rec(2, i % 2, 1, "\"channel\": 2"));
  recs.push_back(Rec(1, 0, 1));
  QEL_DISK_HANDLE disk = Open(Recs(recs));
  ASSERT_NE(disk, nullptr);
  DiskCloser dc{disk};
  int pages = -1, total = -1;
  // A page size of 0 gives the default of 50 items, so 120 results fill pages of 50, 50 and 20.
  FindCloser fc{QEL_PLAYER_FindFile(disk, 2, 0, 0, nullptr, nullptr, nullptr, &pages, &total)};
  ASSERT_NE(fc.find, nullptr);
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(total, 120);
  // Room for a full page of the default size.
  std::vector<DISK_FILE_ITEM> items(50);
  std::vector<unsigned> numbers;
  for (int page = 0; page < 3; ++page) {
    int count = -1;
    ASSERT_EQ(QEL_PLAYER_FindNextPage(fc.find, page, items.data(), &count), TRUE);
    EXPECT_EQ(count, page == 2 ? 20 : 50);
    for (int i = 0; i < count; ++i) numbers.push_back(items[i].fileNumber);
  }
  int count = 0;
  // Page 3 lies past the last page (0-2). A negative page, a null item array and a null handle
  // also fail.
  EXPECT_EQ(QEL_PLAYER_FindNextPage(fc.find, 3, items.data(), &count), FALSE);
  EXPECT_EQ(QEL_PLAYER_FindNextPage(fc.find, -1, items.data(), &count), FALSE);
  EXPECT_EQ(QEL_PLAYER_FindNextPage(fc.find, 0, nullptr, &count), FALSE);
  EXPECT_EQ(QEL_PLAYER_FindNextPage(nullptr, 0, items.data(), &count), FALSE);
  // Part 0 in index order, then part 1.
  ASSERT_EQ(numbers.size(), 120u);
  // Part 1 adds 100000000 to the file number, so index 1 of partition 2 part 1 is 102000001.
  EXPECT_EQ(numbers[0], 2000001u);
  EXPECT_EQ(numbers[59], 2000060u);
  EXPECT_EQ(numbers[60], 102000001u);
  EXPECT_EQ(numbers[119], 102000060u);

  // Page size 7 and the item fields.
  FindCloser small{QEL_PLAYER_FindFile(disk, 2, 0, 7, nullptr, nullptr, nullptr, &pages, &total)};
  ASSERT_NE(small.find, nullptr);
  // 120 results in pages of 7 give 17 full pages holding 119 items, so page 17 carries the single
  // last item.
  EXPECT_EQ(pages, 18);
  ASSERT_EQ(QEL_PLAYER_FindNextPage(small.find, 17, items.data(), &count), TRUE);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(items[0].channel, 2u);
  EXPECT_EQ(items[0].type, 1u);   // code 0
  EXPECT_EQ(items[0].state, 1u);
  EXPECT_EQ(items[0].duration, 1u);
  EXPECT_EQ(items[0].length, static_cast<uint64_t>(kBlock));
  // The generator's default start has year 2024 and hour 8. A one-second recording therefore ends
  // at second 1.
  EXPECT_EQ(items[0].start[0], 2024);
  EXPECT_EQ(items[0].start[3], 8);
  EXPECT_EQ(items[0].end[5], 1);
  EXPECT_EQ(QEL_PLAYER_FindFileClose(small.find), TRUE);
  // A closed search handle is refused on a second close; clearing find keeps FindCloser from
  // closing it again.
  EXPECT_EQ(QEL_PLAYER_FindFileClose(small.find), FALSE);
  small.find = nullptr;
}

TEST_F(DiskTest, SearchFiltersByTypeTimeCardAndState) {
  // Part 0 holds recordings 1-4 with codes 0-3, an hour apart from 08:00. Part 1 holds one code 5
  // recording and three the search must leave out: one marked skip, one marked unused and one on
  // channel 2.
  QEL_DISK_HANDLE disk = Open(Recs({
      Rec(1, 0, 60, "\"code\": 0, \"start\": [2024, 3, 1, 8, 0, 0], \"card\": \"0123456789\""),
      Rec(1, 0, 60, "\"code\": 1, \"start\": [2024, 3, 1, 9, 0, 0], \"card\": \"01234\""),
      Rec(1, 0, 60, "\"code\": 2, \"start\": [2024, 3, 1, 10, 0, 0]"),
      Rec(1, 0, 60, "\"code\": 3, \"start\": [2024, 3, 1, 11, 0, 0], \"card\": \"01234\""),
      Rec(1, 1, 60, "\"code\": 5, \"start\": [2024, 3, 1, 12, 0, 0]"),
      Rec(1, 1, 60, "\"code\": 0, \"start\": [2024, 3, 1, 13, 0, 0], \"skip\": 1"),
      Rec(1, 1, 60, "\"code\": 0, \"start\": [2024, 3, 1, 14, 0, 0], \"unused\": true"),
      Rec(1, 1, 60, "\"code\": 0, \"start\": [2024, 3, 1, 15, 0, 0], \"channel\": 2"),
  }));
  ASSERT_NE(disk, nullptr);
  DiskCloser dc{disk};
  auto numbers = [&](int type, const DISK_TIME* start, const DISK_TIME* end, const char* card) {
    std::vector<unsigned> out;
    int pages = 0, total = 0;
    QEL_DISK_FIND_HANDLE f = QEL_PLAYER_FindFile(disk, 1, type, 0, start, end, card, &pages, &total);
    // A refused search shows as the single value 0. No result can produce 0, because file indexes
    // start at 1.
    if (f == nullptr) return std::vector<unsigned>{0};
    std::vector<DISK_FILE_ITEM> items(50);
    int count = 0;
    EXPECT_EQ(QEL_PLAYER_FindNextPage(f, 0, items.data(), &count), TRUE);
    // Worked examples: file 1000002 of type 3 gives 2 + 0 + 3000 = 3002, and file 102000001 of
    // type 0 gives 1 + 100 + 0 = 101.
    for (int i = 0; i < count; ++i) out.push_back(items[i].fileNumber % 100 + 100 * (items[i].fileNumber / 100000000) + 1000 * items[i].type);
    QEL_PLAYER_FindFileClose(f);
    return out;
  };
  using V = std::vector<unsigned>;
  // Entry n of part q shows as 100 q + n, plus 1000 x its search type.
  EXPECT_EQ(numbers(0, nullptr, nullptr, nullptr), (V{1001, 3002, 2003, 4004, 101}));
  // Type 0 above lists every eligible recording, part 0 first, in index order. It shows codes 0,
  // 1, 2 and 3 reported as types 1, 3, 2 and 4, and code 5 as type 0. Each type from 1 to 4 then
  // picks out exactly one of them.
  EXPECT_EQ(numbers(1, nullptr, nullptr, nullptr), (V{1001}));
  EXPECT_EQ(numbers(2, nullptr, nullptr, nullptr), (V{2003}));
  EXPECT_EQ(numbers(3, nullptr, nullptr, nullptr), (V{3002}));
  EXPECT_EQ(numbers(4, nullptr, nullptr, nullptr), (V{4004}));
  // Type 5 matches by card, and the whole card must be equal. "0123" is only a prefix of both
  // cards and the 16-character card is longer than either, so both find nothing. A null card is
  // refused.
  EXPECT_EQ(numbers(5, nullptr, nullptr, "01234"), (V{3002, 4004}));
  EXPECT_EQ(numbers(5, nullptr, nullptr, "0123456789"), (V{1001}));
  EXPECT_EQ(numbers(5, nullptr, nullptr, "0123"), (V{}));
  EXPECT_EQ(numbers(5, nullptr, nullptr, "0123456789ABCDEF"), (V{}));
  EXPECT_EQ(numbers(5, nullptr, nullptr, nullptr), (V{0}));  // refused
  const DISK_TIME t9{2024, 3, 1, 9, 0, 0}, t9b{2024, 3, 1, 9, 1, 0}, t11{2024, 3, 1, 11, 0, 0};
  // Start before an entry's end, end after its start.
  EXPECT_EQ(numbers(0, &t9, &t11, nullptr), (V{3002, 2003}));
  // Recording 2 ends exactly at 09:01, which excludes it. With no end given, every later recording
  // stays, including the 12:00 one in part 1.
  EXPECT_EQ(numbers(0, &t9b, nullptr, nullptr), (V{2003, 4004, 101}));
  // Only recording 1 starts before 09:00.
  EXPECT_EQ(numbers(0, nullptr, &t9, nullptr), (V{1001}));
}

TEST_F(DiskTest, SearchRefusesBadArguments) {
  // Four partitions make 5 the first channel above them. Partition 1's single 60-second recording
  // sets the partition's time span used by the cases below.
  QEL_DISK_HANDLE disk = Open("\"partitions\": 4, " + Recs({Rec(1, 0, 60), Rec(4, 0, 1)}));
  ASSERT_NE(disk, nullptr);
  DiskCloser dc{disk};
  const DISK_TIME early{2024, 3, 1, 8, 0, 0}, late{2024, 3, 1, 9, 0, 0};
  const DISK_TIME badDay{2024, 2, 30, 8, 0, 0}, after{2030, 1, 1, 0, 0, 0}, before{2000, 1, 1, 0, 0, 0};
  // Partition 1 runs from 08:00:00 (early) to 08:01:00.
  const DISK_TIME partitionEnd{2024, 3, 1, 8, 1, 0};
  struct Case {
    const char* what;
    QEL_DISK_HANDLE disk;
    int channel, type, pageSize;
    const DISK_TIME *start, *end;
    const char* card;
  } cases[] = {
      {"negative channel", disk, -1, 0, 0, nullptr, nullptr, nullptr},
      {"channel 17", disk, 17, 0, 0, nullptr, nullptr, nullptr},
      {"channel above the partitions", disk, 5, 0, 0, nullptr, nullptr, nullptr},
      {"channel 0 on a recording disk", disk, 0, 0, 0, nullptr, nullptr, nullptr},
      {"negative type", disk, 1, -1, 0, nullptr, nullptr, nullptr},
      {"type 6", disk, 1, 6, 0, nullptr, nullptr, nullptr},
      {"negative page size", disk, 1, 0, -5, nullptr, nullptr, nullptr},
      {"end before start", disk, 1, 0, 0, &late, &early, nullptr},
      {"start equals end", disk, 1, 0, 0, &early, &early, nullptr},
      {"invalid date", disk, 1, 0, 0, &badDay, nullptr, nullptr},
      {"start after the partition", disk, 1, 0, 0, &after, nullptr, nullptr},
      {"end before the partition", disk, 1, 0, 0, nullptr, &before, nullptr},
      {"end equals the partition start", disk, 1, 0, 0, nullptr, &early, nullptr},
      {"start equals the partition end", disk, 1, 0, 0, &partitionEnd, nullptr, nullptr},
      {"no disk", nullptr, 1, 0, 0, nullptr, nullptr, nullptr},
  };
  // Every refused search must return null and leave pages unwritten; the 77 fill shows any write.
  for (const Case& c : cases) {
    int pages = 77, total = 77;
    EXPECT_EQ(QEL_PLAYER_FindFile(c.disk, c.channel, c.type, c.pageSize, c.start, c.end, c.card,
                                  &pages, &total),
              nullptr)
        << c.what;
    EXPECT_EQ(pages, 77) << c.what;
  }
  // Nothing matched: a handle with no pages.
  int pages = 77, total = 77, count = 77;
  // Partition 4's recording has the generator's default code 0, which a type 2 search does not
  // match. A valid search with no match still yields a handle, and its page 0 is empty.
  FindCloser none{QEL_PLAYER_FindFile(disk, 4, 2, 0, nullptr, nullptr, nullptr, &pages, &total)};
  ASSERT_NE(none.find, nullptr);
  EXPECT_EQ(pages, 0);
  EXPECT_EQ(total, 0);
  DISK_FILE_ITEM item;
  // A single item is enough, because the empty page writes none.
  EXPECT_EQ(QEL_PLAYER_FindNextPage(none.find, 0, &item, &count), TRUE);
  EXPECT_EQ(count, 0);
}

TEST_F(DiskTest, BackupDiskSearchesPartitionOneByChannel) {
  // On a backup-kind disk the channel filters partition 1 by each recording's channel field; it
  // does not choose a partition. Channel 0 takes every recording across both parts.
  QEL_DISK_HANDLE disk = Open("\"kind\": \"VANTOREL BACKUP\", " +
                              Recs({Rec(1, 0, 1, "\"channel\": 3"), Rec(1, 0, 1, "\"channel\": 5"),
                                    Rec(1, 1, 1, "\"channel\": 3")}));
  ASSERT_NE(disk, nullptr);
  DiskCloser dc{disk};
  int pages = 0, total = 0;
  FindCloser all{QEL_PLAYER_FindFile(disk, 0, 0, 0, nullptr, nullptr, nullptr, &pages, &total)};
  ASSERT_NE(all.find, nullptr);
  EXPECT_EQ(total, 3);
  FindCloser three{QEL_PLAYER_FindFile(disk, 3, 0, 0, nullptr, nullptr, nullptr, &pages, &total)};
  ASSERT_NE(three.find, nullptr);
  EXPECT_EQ(total, 2);
  FindCloser nine{QEL_PLAYER_FindFile(disk, 9, 0, 0, nullptr, nullptr, nullptr, &pages, &total)};
  ASSERT_NE(nine.find, nullptr);
  // A channel with no recordings gives an empty search, not a refusal.
  EXPECT_EQ(total, 0);
}

// ---- Disk files ----

struct FileCloser {
  QEL_DISK_FILE_HANDLE file;
  // Closes the file at scope end, so early ASSERT returns do not leave it open.
  ~FileCloser() { QEL_PLAYER_DiskFileClose(file); }
};

TEST_F(DiskTest, DamagedPartitionIsLeftOut) {
  // Partition 1's minute table lies past the drive; partition 2 is sound.
  QEL_DISK_HANDLE disk = Open(R"("partitions": 2, "patches": [{"header": 184, "value": 4000000000}], )" +
                              Recs({Rec(1, 0, 2), Rec(2, 0, 2)}));
  ASSERT_NE(disk, nullptr);
  DiskCloser dc{disk};
  int pages = 0, total = 0;
  // Damaged partition 1 is refused as a search channel and its file numbers do not open. Partition
  // 2 is unaffected.
  EXPECT_EQ(QEL_PLAYER_FindFile(disk, 1, 0, 0, nullptr, nullptr, nullptr, &pages, &total), nullptr);
  FindCloser two{QEL_PLAYER_FindFile(disk, 2, 0, 0, nullptr, nullptr, nullptr, &pages, &total)};
  ASSERT_NE(two.find, nullptr);
  EXPECT_EQ(total, 1);
  EXPECT_EQ(QEL_PLAYER_DiskFileOpen(disk, 1000001), nullptr);
  FileCloser f{QEL_PLAYER_DiskFileOpen(disk, 2000001)};
  EXPECT_NE(f.file, nullptr);
}

// Tables the header places where no table may lie: the damaged partition
// is left out and nothing is allocated for it. Partition 1's tables lie at
// sectors 10002 (files) and 10003 (minutes), partition 2's at 10004 and 10005;
// data begins at sector 20480, and sectors from 21504 on hold zeros.
struct TablePlaceCase {
  const char* name;
  uint32_t headerOffset;  // a table start of partition 2, part 0
  // The sector number written at that offset.
  uint32_t sector;
};

class DiskTablePlaceTest : public DiskTest, public ::testing::WithParamInterface<TablePlaceCase> {};

TEST_P(DiskTablePlaceTest, PartitionWithAMisplacedTableIsLeftOut) {
  const std::string patch = "\"patches\": [{\"header\": " + std::to_string(GetParam().headerOffset) +
                            ", \"value\": " + std::to_string(GetParam().sector) + "}], ";
  // The patch moves one table of partition 2 part 0 onto the case's sector. Partition 1 must still
  // open and read.
  QEL_DISK_HANDLE disk = Open("\"partitions\": 2, " + patch + Recs({Rec(1, 0, 2), Rec(2, 0, 2)}));
  ASSERT_NE(disk, nullptr);
  DiskCloser dc{disk};
  int pages = 0, total = 0;
  EXPECT_EQ(QEL_PLAYER_FindFile(disk, 2, 0, 0, nullptr, nullptr, nullptr, &pages, &total), nullptr);
  EXPECT_EQ(QEL_PLAYER_DiskFileOpen(disk, 2000001), nullptr);
  FileCloser f{QEL_PLAYER_DiskFileOpen(disk, 1000001)};
  EXPECT_NE(f.file, nullptr);
}

// Offsets 52 and 188 are partition 2's file and minute table starts: partition 1's are at 48 and
// 184, and each partition adds 4.
INSTANTIATE_TEST_SUITE_P(
    Places, DiskTablePlaceTest,
    ::testing::Values(TablePlaceCase{"filesOverFiles", 52, 10002},
                      TablePlaceCase{"filesOverMinutes", 52, 10003},
                      TablePlaceCase{"minutesOverFiles", 188, 10002},
                      TablePlaceCase{"filesInTheDataArea", 52, 21600},
                      TablePlaceCase{"minutesOverTheHeader", 188, 10001},
                      TablePlaceCase{"filesBeforeTheHeader", 52, 100}),
    [](const ::testing::TestParamInfo<TablePlaceCase>& i) { return std::string(i.param.name); });

TEST_F(DiskTest, ThirtyTwoTablesOnTheSameSectorsDoNotOpen) {
  // A bare header over a sparse 70 MB drive: every part of 16 partitions
  // claims 100,000 files (6.4 MB of entries) at sector 10002.
  std::string patches = "\"patches\": [";
  for (int p = 1; p <= 16; ++p) {
    for (int part = 0; part < 2; ++part) {
      const int at = 4 * (p - 1);
      // For partition p and part, the file table start sits at 48 and the minute table start at
      // 184, each plus 64 per part. The lastBeforeFirst field sits at 348 and the file count at
      // 412, each plus 128 per part. All four add 4 per partition. Example: partition 3 part 1
      // puts its minute table start at 184 + 64 + 8 = 256.
      for (const auto& [offset, value] : {std::pair{48 + 64 * part + at, 10002}, std::pair{184 + 64 * part + at, 10002},
                                          std::pair{348 + 128 * part + at, 1}, std::pair{412 + 128 * part + at, 100000}})
        patches += "{\"header\": " + std::to_string(offset) + ", \"value\": " + std::to_string(value) + "}, ";
    }
  }
  // Drops the ", " after the last patch so the JSON array stays well formed.
  patches.resize(patches.size() - 2);
  patches += "]";
  // 143360 sectors of 512 bytes is 73400320, the whole drive. Every table lies on the same sector
  // as the others, so no partition may load and DiskInit must fail.
  EXPECT_EQ(Open("\"size\": 73400320, \"partitions\": 16, \"first_data_sector\": 143360, " + patches), nullptr);
}

TEST_F(DiskTest, FileNumbersNamePartPartitionAndIndex) {
  std::vector<std::string> recs;
  // Seven recordings in part 1 and one in part 0 of partition 3. Part 1 therefore has index 7, and
  // part 0 has only index 1.
  for (int i = 0; i < 7; ++i) recs.push_back(Rec(3, 1, 1, "\"channel\": 3"));
  recs.push_back(Rec(3, 0, 1, "\"channel\": 3"));
  QEL_DISK_HANDLE disk = Open(Recs(recs));
  ASSERT_NE(disk, nullptr);
  DiskCloser dc{disk};
  // The file number is 100000000 x part + 1000000 x partition + index, here 103000007.
  FileCloser f{QEL_PLAYER_DiskFileOpen(disk, 100000000 + 3 * 1000000 + 7)};
  ASSERT_NE(f.file, nullptr);
  std::vector<uint8_t> buf(kBlock);
  ASSERT_EQ(QEL_PLAYER_DiskFileRead(f.file, buf.data(), kBlock), kBlock);
  BlockMark m{};
  ASSERT_TRUE(ReadMark(buf.data(), &m));
  EXPECT_EQ(m.fileNumber, 103000007u);
  // Refused numbers: index 8, past the seven; index 0; part 0 index 2, where part 0 has one; zero;
  // partitions 1 and 5, which hold nothing; partition 17; part 2; and the largest unsigned value.
  for (unsigned bad : {103000008u, 103000000u, 3000002u, 0u, 1000001u, 5000001u, 17000001u,
                       203000007u, 4294967295u}) {
    EXPECT_EQ(QEL_PLAYER_DiskFileOpen(disk, bad), nullptr) << bad;
  }
  EXPECT_EQ(QEL_PLAYER_DiskFileOpen(nullptr, 103000007u), nullptr);
}

TEST_F(DiskTest, ReadsWholeBlocksInPositionOrder) {
  // File 1000002 is the 130-second recording, on blocks 6-135 after the first recording's five.
  QEL_DISK_HANDLE disk = Open(Recs({Rec(1, 0, 5), Rec(1, 0, 130)}));
  ASSERT_NE(disk, nullptr);
  DiskCloser dc{disk};
  FileCloser f{QEL_PLAYER_DiskFileOpen(disk, 1000002)};
  ASSERT_NE(f.file, nullptr);
  std::vector<uint8_t> buf(140 * kBlock);
  // Reads return whole blocks only, as many as fit in the request: two here. A request under one
  // block, a null buffer or a negative size returns 0. None of them moves the position, since the
  // next full read still yields 128 blocks.
  EXPECT_EQ(QEL_PLAYER_DiskFileRead(f.file, buf.data(), 300000), 2 * kBlock);
  EXPECT_EQ(QEL_PLAYER_DiskFileRead(f.file, buf.data(), kBlock - 1), 0);
  EXPECT_EQ(QEL_PLAYER_DiskFileRead(f.file, nullptr, kBlock), 0);
  EXPECT_EQ(QEL_PLAYER_DiskFileRead(f.file, buf.data(), -kBlock), 0);
  // The rest of the recording, then nothing more.
  EXPECT_EQ(QEL_PLAYER_DiskFileRead(f.file, buf.data(), 140 * kBlock), 128 * kBlock);
  // 128 of the 130 blocks remain after the first two, fewer than the 140 asked for.
  for (int i = 0; i < 128; ++i) {
    BlockMark m{};
    ASSERT_TRUE(ReadMark(buf.data() + i * kBlock, &m)) << i;
    EXPECT_EQ(m.fileNumber, 1000002u);
    EXPECT_EQ(m.position, static_cast<uint32_t>(i + 2));
    // Block = 5 blocks of the first recording + 1 + position: position 2 is block 8.
    EXPECT_EQ(m.block, static_cast<uint32_t>(5 + i + 3));
  }
  EXPECT_EQ(QEL_PLAYER_DiskFileRead(f.file, buf.data(), kBlock), 0);
}

// The position the next read returns, or -1 when it returns nothing.
int NextPosition(QEL_DISK_FILE_HANDLE f) {
  // -2 means a block came back but its mark failed, which tells a wrong block apart from no block
  // at all.
  std::vector<uint8_t> buf(kBlock);
  if (QEL_PLAYER_DiskFileRead(f, buf.data(), kBlock) != kBlock) return -1;
  BlockMark m{};
  return ReadMark(buf.data(), &m) ? static_cast<int>(m.position) : -2;
}

TEST_F(DiskTest, SeeksByByteFromStartCurrentAndEnd) {
  QEL_DISK_HANDLE disk = Open(Recs({Rec(1, 0, 10)}));
  ASSERT_NE(disk, nullptr);
  DiskCloser dc{disk};
  FileCloser f{QEL_PLAYER_DiskFileOpen(disk, 1000001)};
  ASSERT_NE(f.file, nullptr);
  // From the start, an offset must stay below the length, so 10 blocks on a 10-block file fails.
  // Negative offsets fail too, and so does origin 3; origins 0, 1 and 2 are start, current and
  // end.
  EXPECT_EQ(QEL_PLAYER_DiskFileSeekByByte(f.file, 10 * kBlock, 0), FALSE);
  EXPECT_EQ(QEL_PLAYER_DiskFileSeekByByte(f.file, -1, 0), FALSE);
  EXPECT_EQ(QEL_PLAYER_DiskFileSeekByByte(f.file, 0, 3), FALSE);
  EXPECT_EQ(QEL_PLAYER_DiskFileSeekByByte(nullptr, 0, 0), FALSE);
  ASSERT_EQ(QEL_PLAYER_DiskFileSeekByByte(f.file, 5 * kBlock, 0), TRUE);
  EXPECT_EQ(NextPosition(f.file), 5);
  // Byte offsets round down to their block: 3 blocks plus 100 bytes reads position 3.
  ASSERT_EQ(QEL_PLAYER_DiskFileSeekByByte(f.file, 3 * kBlock + 100, 0), TRUE);
  EXPECT_EQ(NextPosition(f.file), 3);
  // Relative: from the current position (4 after that read), both ways.
  ASSERT_EQ(QEL_PLAYER_DiskFileSeekByByte(f.file, 2 * kBlock, 1), TRUE);
  // Reading position 3 left the current position at 4, so +2 blocks reads 6. That read leaves 7,
  // and -3 then gives 4.
  EXPECT_EQ(NextPosition(f.file), 6);
  ASSERT_EQ(QEL_PLAYER_DiskFileSeekByByte(f.file, -3 * kBlock, 1), TRUE);
  EXPECT_EQ(NextPosition(f.file), 4);
  // -6 from current 5 would reach -1, so it is refused and the position stays at 5.
  EXPECT_EQ(QEL_PLAYER_DiskFileSeekByByte(f.file, -6 * kBlock, 1), FALSE);
  EXPECT_EQ(NextPosition(f.file), 5);
  // From the end.
  ASSERT_EQ(QEL_PLAYER_DiskFileSeekByByte(f.file, 2 * kBlock, 2), TRUE);
  EXPECT_EQ(NextPosition(f.file), 8);
  // An offset of 0 from the end is the end itself: the seek is accepted and the next read returns
  // nothing.
  ASSERT_EQ(QEL_PLAYER_DiskFileSeekByByte(f.file, 0, 2), TRUE);
  EXPECT_EQ(NextPosition(f.file), -1);
  EXPECT_EQ(QEL_PLAYER_DiskFileSeekByByte(f.file, 10 * kBlock, 2), FALSE);
}

TEST_F(DiskTest, SeeksByTimeThroughTheMinuteTable) {
  // 150 seconds fill minutes 0, 1 and 2 of the minute table (60 + 60 + 30 seconds).
  QEL_DISK_HANDLE disk = Open(Recs({Rec(1, 0, 150, "\"start\": [2024, 3, 1, 8, 0, 0]")}));
  ASSERT_NE(disk, nullptr);
  DiskCloser dc{disk};
  FileCloser f{QEL_PLAYER_DiskFileOpen(disk, 1000001)};
  ASSERT_NE(f.file, nullptr);
  struct {
    int64_t seconds;
    int origin;
    int ok;
    int position;
  } cases[] = {
      {0, 0, TRUE, 0},     {1, 0, TRUE, 1},     {59, 0, TRUE, 59},  {60, 0, TRUE, 60},
      {125, 0, TRUE, 125}, {149, 0, TRUE, 149}, {150, 0, TRUE, 0},  {151, 0, FALSE, -1},
      {-1, 0, FALSE, -1},  {10, 2, TRUE, 140},  {150, 2, TRUE, 0},  {0, 2, TRUE, 0},
      {10, 1, FALSE, -1},
  };
  // Seconds map one to one onto positions through the minute entries: 125 s is minute 2 second 5,
  // position 125. From the end, 10 s gives 150 - 10 = 140. Origin 1 is refused for time seeks.
  for (const auto& c : cases) {
    // Every case starts from position 7, so a refused seek must leave the next read at 7.
    ASSERT_EQ(QEL_PLAYER_DiskFileSeekByByte(f.file, 7 * kBlock, 0), TRUE);
    EXPECT_EQ(QEL_PLAYER_DiskFileSeekByTime(f.file, c.seconds, c.origin), c.ok)
        << c.seconds << "/" << c.origin;
    EXPECT_EQ(NextPosition(f.file), c.ok ? c.position : 7) << c.seconds << "/" << c.origin;
  }
}

struct EntryCase {
  const char* name;
  std::string patch;  // applied to file 1 of partition 1 part 0 or its minutes
};

class DiskEntryTest : public DiskTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(DiskEntryTest, DamagedEntriesDoNotOpen) {
  // File 1 (70 seconds, blocks 1-70, minutes 0 and 1) takes the patch, and file 2 must still open.
  QEL_DISK_HANDLE disk = Open("\"patches\": [" + GetParam().patch + "], " +
                              Recs({Rec(1, 0, 70), Rec(1, 0, 2)}));
  ASSERT_NE(disk, nullptr);
  DiskCloser dc{disk};
  // A damaged entry refuses both open and download. Worked values: state6 writes 48 = 6 << 3.
  // endBeforeStart writes 7864321 = 30 << 18 | 1, minute 1 second 30, past the recording's end at
  // minute 1 second 10. secondAbove59 writes 16252929 = 62 << 18 | 1. blocksReversed sets the
  // first block to 72, after the last block 70.
  EXPECT_EQ(QEL_PLAYER_DiskFileOpen(disk, 1000001), nullptr);
  EXPECT_EQ(QEL_PLAYER_DiskFileDown(disk, 1000001, (dir_ + "/x.zmp").c_str()), nullptr);
  FileCloser other{QEL_PLAYER_DiskFileOpen(disk, 1000002)};
  EXPECT_NE(other.file, nullptr);
}

// Flags: code bits 0-2, state 3-5, channel - 1 in 11-15. Positions: minute
// bits 0-17, second bits 18-23. The recording has minutes 0 and 1.
INSTANTIATE_TEST_SUITE_P(
    Entries, DiskEntryTest,
    ::testing::Values(
        EntryCase{"channel17", R"({"file": [1, 0, 1], "offset": 16, "value": 34816})"},
        EntryCase{"state6", R"({"file": [1, 0, 1], "offset": 16, "value": 48})"},
        EntryCase{"firstBlockZero", R"({"file": [1, 0, 1], "offset": 20, "value": 0})"},
        EntryCase{"lastBlockOffDrive", R"({"file": [1, 0, 1], "offset": 24, "value": 100000})"},
        EntryCase{"blocksReversed", R"({"file": [1, 0, 1], "offset": 20, "value": 72})"},
        EntryCase{"endBeforeStart", R"({"file": [1, 0, 1], "offset": 28, "value": 7864321})"},
        EntryCase{"endMinutePastTable", R"({"file": [1, 0, 1], "offset": 32, "value": 9})"},
        EntryCase{"secondAbove59", R"({"file": [1, 0, 1], "offset": 32, "value": 16252929})"},
        EntryCase{"usedEndAbove60", R"({"minute": [1, 0, 1], "offset": 6, "fmt": "B", "value": 61})"},
        EntryCase{"usedFirstAfterEnd", R"({"minute": [1, 0, 0], "offset": 7, "fmt": "B", "value": 61})"},
        EntryCase{"startMinuteOffDrive", R"({"minute": [1, 0, 0], "offset": 0, "value": 4000000000})"}),
    [](const ::testing::TestParamInfo<EntryCase>& i) { return std::string(i.param.name); });

TEST_F(DiskTest, BlockOutsideTheDriveEndsReadsEarly) {
  // The second minute names blocks far past the drive's end.
  QEL_DISK_HANDLE disk = Open(R"("patches": [{"minute": [1, 0, 1], "offset": 0, "value": 4000000000}], )" +
                              Recs({Rec(1, 0, 70)}));
  ASSERT_NE(disk, nullptr);
  DiskCloser dc{disk};
  FileCloser f{QEL_PLAYER_DiskFileOpen(disk, 1000001)};
  ASSERT_NE(f.file, nullptr);
  std::vector<uint8_t> buf(70 * kBlock);
  // The first minute's 60 blocks read; the read stops at the first block the second minute places
  // outside the drive.
  EXPECT_EQ(QEL_PLAYER_DiskFileRead(f.file, buf.data(), 70 * kBlock), 60 * kBlock);
  EXPECT_EQ(NextPosition(f.file), -1);  // position 61: also outside
}

// ---- Drives over 2 TB ----

TEST_F(DiskTest, DisksOverTwoTerabytesReadPastTheFirstTwo) {
  // Data starts 128 sectors before sector 2^32, so the blocks of the second
  // recording lie past 2 TB; the drive is 3 TB.
  const uint64_t size = 3ull << 40;
  // 4294967168 is 2^32 - 128.
  QEL_DISK_HANDLE disk = Open("\"size\": " + std::to_string(size) +
                              ", \"first_data_sector\": 4294967168, " +
                              Recs({Rec(1, 0, 1), Rec(1, 0, 4)}));
  ASSERT_NE(disk, nullptr);
  DiskCloser dc{disk};
  DISK_INFO infos[32] = {};
  ASSERT_EQ(QEL_PLAYER_DiskEnum(infos), 1u);
  // The size comes as two 32-bit halves. Recombined they must give 3 << 40 bytes, which is over
  // 2^32 and so needs sizeHigh.
  EXPECT_EQ((static_cast<uint64_t>(infos[0].sizeHigh) << 32) | infos[0].sizeLow, size);
  FileCloser f{QEL_PLAYER_DiskFileOpen(disk, 1000002)};
  ASSERT_NE(f.file, nullptr);
  std::vector<uint8_t> buf(4 * kBlock);
  ASSERT_EQ(QEL_PLAYER_DiskFileRead(f.file, buf.data(), 4 * kBlock), 4 * kBlock);
  for (int i = 0; i < 4; ++i) {
    BlockMark m{};
    ASSERT_TRUE(ReadMark(buf.data() + i * kBlock, &m));
    EXPECT_EQ(m.position, static_cast<uint32_t>(i));
    // The first recording holds block 1, so the second's positions 0-3 are blocks 2-5.
    EXPECT_EQ(m.block, static_cast<uint32_t>(2 + i));
  }
  // A seek by byte must also land on a block beyond 2 TB.
  ASSERT_EQ(QEL_PLAYER_DiskFileSeekByByte(f.file, 3 * kBlock, 0), TRUE);
  EXPECT_EQ(NextPosition(f.file), 3);
}

// ---- Download ----

std::vector<uint8_t> FileBytes(const std::string& path) {
  // Reads the whole file as bytes; a missing file gives an empty vector.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Polls the progress until it stops changing for good (1000 or a failure),
// recording every value seen. Progress is a plain number with nothing to wait
// on, so the poll sleeps a little between looks; a download that never ends
// fails the test after 60 s instead of hanging it.
int WaitDownload(QEL_DISK_FILE_HANDLE f, std::set<int>* seen) {
  // The deadline only guards against a hang; a normal download ends well before it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    const int pos = QEL_PLAYER_DiskFileGetDownPos(f);
    if (seen != nullptr) seen->insert(pos);
    // 1000 means complete. Any negative value ends the wait too, which the tests take as a failure
    // or a closed handle.
    if (pos == 1000 || pos < 0) return pos;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the download did not end within 60 s; progress " << pos;
      return pos;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST_F(DiskTest, DownloadWritesHeaderAndEveryBlock) {
  QEL_DISK_HANDLE disk = Open(Recs({Rec(1, 0, 10)}));
  ASSERT_NE(disk, nullptr);
  DiskCloser dc{disk};
  const std::string out = dir_ + "/rec.zmp";
  // 5,000,000 bytes of 'x' make the size check below prove that the download truncates the target
  // rather than writing over it.
  std::ofstream(out) << std::string(5000000, 'x');  // replaced
  // Each of these is refused before any copy starts: a null path, a file number with no recording
  // (index 9 of one), and a directory that does not exist.
  EXPECT_EQ(QEL_PLAYER_DiskFileDown(disk, 1000001, nullptr), nullptr);
  EXPECT_EQ(QEL_PLAYER_DiskFileDown(disk, 1000009, out.c_str()), nullptr);
  EXPECT_EQ(QEL_PLAYER_DiskFileDown(disk, 1000001, (dir_ + "/no/such/dir").c_str()), nullptr);
  FileCloser f{QEL_PLAYER_DiskFileDown(disk, 1000001, out.c_str())};
  ASSERT_NE(f.file, nullptr);
  std::set<int> seen;
  EXPECT_EQ(WaitDownload(f.file, &seen), 1000);
  // Every value seen must be a non-negative multiple of 100.
  for (int v : seen) EXPECT_TRUE(v >= 0 && v % 100 == 0) << v;
  EXPECT_EQ(QEL_PLAYER_DiskFileClose(f.file), TRUE);
  f.file = nullptr;

  const std::vector<uint8_t> bytes = FileBytes(out);
  // A 256-byte header and 10 blocks; nothing remains of the earlier 5,000,000 bytes.
  ASSERT_EQ(bytes.size(), 256u + 10 * kBlock);
  qel::player::StreamFormat format{};
  // The header a download writes passes the player's record-file check and names a program stream.
  EXPECT_TRUE(qel::player::CheckRecordFileHeader(bytes.data(), &format));
  EXPECT_EQ(format, qel::player::StreamFormat::ProgramStream);
  for (int i = 0; i < 10; ++i) {
    BlockMark m{};
    ASSERT_TRUE(ReadMark(bytes.data() + 256 + i * kBlock, &m));
    EXPECT_EQ(m.position, static_cast<uint32_t>(i));
  }
}

TEST_F(DiskTest, DownloadCopiesEveryReadableBlockAndReportsTheGap) {
  // Seconds 30-59 of the first minute name blocks past the drive's end; the
  // second minute (positions 60-69) is whole again.
  QEL_DISK_HANDLE disk = Open(
      R"("patches": [{"minute": [1, 0, 0], "offset": 68, "fmt": "<H", "value": 65473}], )" +
      Recs({Rec(1, 0, 70)}));
  // The failure is reported, yet the blocks after the gap are still copied: positions 0-29, then
  // 60-69.
  ASSERT_NE(disk, nullptr);
  DiskCloser dc{disk};
  const std::string out = dir_ + "/bad.zmp";
  FileCloser f{QEL_PLAYER_DiskFileDown(disk, 1000001, out.c_str())};
  ASSERT_NE(f.file, nullptr);
  EXPECT_EQ(WaitDownload(f.file, nullptr), QEL_PLAYER_DISK_DOWN_FAILED);
  EXPECT_EQ(QEL_PLAYER_DiskFileGetDownPos(f.file), QEL_PLAYER_DISK_DOWN_FAILED);
  EXPECT_EQ(QEL_PLAYER_DiskFileClose(f.file), TRUE);
  f.file = nullptr;
  const std::vector<uint8_t> bytes = FileBytes(out);
  ASSERT_EQ(bytes.size(), 256u + 40 * kBlock) << "the readable blocks after the damage are lost";
  for (int i = 0; i < 40; ++i) {
    BlockMark m{};
    ASSERT_TRUE(ReadMark(bytes.data() + 256 + i * kBlock, &m)) << i;
    // Output entry i holds position i for i < 30 and i + 30 after that, skipping 30-59.
    EXPECT_EQ(m.position, static_cast<uint32_t>(i < 30 ? i : i + 30)) << i;
  }
}

// Minute entries that name blocks of another recording: reading and
// downloading stay inside the recording's own first to last block.
TEST_F(DiskTest, ReadsAndDownloadsStayInsideTheRecordingsBlocks) {
  // Recording 1 has blocks 1-2, recording 2 blocks 3-72; the first's minute
  // entry is aimed at blocks 11 and 12.
  QEL_DISK_HANDLE disk = Open(R"("patches": [{"minute": [1, 0, 0], "offset": 0, "value": 10}], )" +
                              Recs({Rec(1, 0, 2), Rec(1, 0, 70)}));
  ASSERT_NE(disk, nullptr);
  DiskCloser dc{disk};
  FileCloser f{QEL_PLAYER_DiskFileOpen(disk, 1000001)};
  ASSERT_NE(f.file, nullptr);
  std::vector<uint8_t> buf(2 * kBlock);
  // A read that would leave the recording's own blocks returns nothing rather than another
  // recording's data.
  EXPECT_EQ(QEL_PLAYER_DiskFileRead(f.file, buf.data(), 2 * kBlock), 0) << "another recording's blocks were read";

  const std::string out = dir_ + "/other.zmp";
  FileCloser down{QEL_PLAYER_DiskFileDown(disk, 1000001, out.c_str())};
  ASSERT_NE(down.file, nullptr);
  EXPECT_EQ(WaitDownload(down.file, nullptr), QEL_PLAYER_DISK_DOWN_FAILED);
  EXPECT_EQ(QEL_PLAYER_DiskFileClose(down.file), TRUE);
  down.file = nullptr;
  // Only the header remains: the download stops at the first block outside the recording.
  EXPECT_EQ(FileBytes(out).size(), 256u) << "another recording's blocks were downloaded";
}

TEST_F(DiskTest, DownloadStopsAndReportsAFailedWrite) {
  QEL_DISK_HANDLE disk = Open(Recs({Rec(1, 0, 10)}));
  ASSERT_NE(disk, nullptr);
  DiskCloser dc{disk};
  // Files of this process may not grow past 3 blocks and the header.
  void (*old)(int) = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limit = saved;
  // The limit is exactly the header plus three blocks: three whole blocks fit and the fourth write
  // fails. SIGXFSZ is ignored, so that write fails with an error and does not end the process.
  limit.rlim_cur = 256 + 3 * kBlock;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const std::string out = dir_ + "/full.zmp";
  QEL_DISK_FILE_HANDLE f = QEL_PLAYER_DiskFileDown(disk, 1000001, out.c_str());
  int result = f != nullptr ? WaitDownload(f, nullptr) : 0;
  // The limit and the signal are restored before any ASSERT. A fatal failure returns from the test
  // and would otherwise leave the limit on for the rest of the process.
  QEL_PLAYER_DiskFileClose(f);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(result, QEL_PLAYER_DISK_DOWN_FAILED);
  // The file keeps the header and exactly the three blocks that fit.
  EXPECT_EQ(FileBytes(out).size(), 256u + 3 * kBlock);
}

TEST_F(DiskTest, DownloadAndReadsOfOtherFilesRunSideBySide) {
  // Two 40-second recordings: the first downloads while the second is read through its own handle.
  QEL_DISK_HANDLE disk = Open(Recs({Rec(1, 0, 40), Rec(1, 0, 40)}));
  ASSERT_NE(disk, nullptr);
  const std::string out = dir_ + "/side.zmp";
  QEL_DISK_FILE_HANDLE down = QEL_PLAYER_DiskFileDown(disk, 1000001, out.c_str());
  ASSERT_NE(down, nullptr);
  FileCloser other{QEL_PLAYER_DiskFileOpen(disk, 1000002)};
  ASSERT_NE(other.file, nullptr);
  // The disk leaves the table; its open files go on.
  EXPECT_EQ(QEL_PLAYER_DiskDeinit(disk), TRUE);
  // Closing the disk above neither stops the running download nor the reads of the other file.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(NextPosition(other.file), i);
  EXPECT_EQ(WaitDownload(down, nullptr), 1000);
  EXPECT_EQ(QEL_PLAYER_DiskFileClose(down), TRUE);
  const std::vector<uint8_t> bytes = FileBytes(out);
  ASSERT_EQ(bytes.size(), 256u + 40 * kBlock);
  for (int i = 0; i < 40; ++i) {
    BlockMark m{};
    ASSERT_TRUE(ReadMark(bytes.data() + 256 + i * kBlock, &m));
    EXPECT_EQ(m.fileNumber, 1000001u);
    EXPECT_EQ(m.position, static_cast<uint32_t>(i));
  }
}

TEST_F(DiskTest, ClosingADownloadStopsIt) {
  // 200 blocks, so closing right after the start can catch the copy midway; the checks hold either
  // way.
  QEL_DISK_HANDLE disk = Open(Recs({Rec(1, 0, 200)}));
  ASSERT_NE(disk, nullptr);
  DiskCloser dc{disk};
  const std::string out = dir_ + "/stop.zmp";
  QEL_DISK_FILE_HANDLE f = QEL_PLAYER_DiskFileDown(disk, 1000001, out.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(QEL_PLAYER_DiskFileClose(f), TRUE);
  // Whatever was copied is whole blocks after the header.
  const size_t size = FileBytes(out).size();
  EXPECT_GE(size, 256u);
  EXPECT_EQ((size - 256) % kBlock, 0u);
  // After close the handle reports -1.
  EXPECT_EQ(QEL_PLAYER_DiskFileGetDownPos(f), -1);
}

// ---- Small exports ----

TEST(DiskExports, DefaultFileHeaderAndReservedPlay) {
  uint8_t h[256];
  // The 0xEE fill shows any byte the header leaves unwritten; the zero check over 172-255 then
  // proves those bytes are written as zeros.
  std::memset(h, 0xEE, sizeof h);
  QEL_PLAYER_DiskMakeFileHeader(h);
  // A null destination is tolerated.
  QEL_PLAYER_DiskMakeFileHeader(nullptr);
  EXPECT_EQ(std::memcmp(h, "QORVINE\0\x01\x02\x00\x04", 12), 0);
  EXPECT_EQ(std::memcmp(h + 32, "ZMP\0\0\0\0\0\x01\x01\x19\x00\x90\x01\x00\x00", 16), 0);
  EXPECT_EQ(std::memcmp(h + 48, "\x02\x00\x20\x00\x40\x00\x00\x00\x7f\x00\x00\x01\x7f\x00\x00\x01", 16), 0);
  // A 16-bit value stored little-endian.
  EXPECT_EQ(h[64] | (h[65] << 8), 3722);
  EXPECT_EQ(h[66], 2);
  EXPECT_EQ(h[84], 2);
  // Strings are compared up to their terminators, so each must be zero-terminated inside its
  // field.
  EXPECT_STREQ(reinterpret_cast<char*>(h + 92), "127.0.0.1");
  EXPECT_STREQ(reinterpret_cast<char*>(h + 108), "vantorel");
  EXPECT_STREQ(reinterpret_cast<char*>(h + 124), "CHAN0");
  EXPECT_STREQ(reinterpret_cast<char*>(h + 156), "127.0.0.1");
  for (int i = 172; i < 256; ++i) ASSERT_EQ(h[i], 0) << i;
  EXPECT_TRUE(qel::player::CheckRecordFileHeader(h));
  // Disk play reports 0 on open and 1 on close with these arguments.
  EXPECT_EQ(QEL_PLAYER_OpenDiskPlay(nullptr, 1000001), 0);
  EXPECT_EQ(QEL_PLAYER_CloseDiskPlay(0), 1);
}

}  // namespace
