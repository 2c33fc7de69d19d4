/*
 * Tests read_rom_file, check_file_size and checked_body on real files in a temporary directory.
 * The fixture writes buffers there. Helpers build a fixed iNES header and a headered copy of a
 * body. One test feeds paths that are not ROMs and checks each refusal's prefix while bounding
 * peak memory. Others cover the size notes and a round trip with a synthetic body whose expected
 * hashes are computed in the test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qn_assets/rom_file.hpp"
#include "qn_util/crc32.hpp"
#include "qn_util_testkit/temp_dir.hpp"

namespace qn_assets::rom {
namespace {

namespace fs = std::filesystem;
using qn_util::Bytes;

class RomFile : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const Bytes& bytes) { return tmp_.write(name, bytes).string(); }

  qn_util_testkit::TempDir tmp_{"qn-rom-file"};
  // This binds to tmp_, so it must stay declared after tmp_; members are initialised in
  // declaration order.
  const fs::path& dir_ = tmp_.path;
};

// Only the four magic bytes matter to the code under test. The remaining bytes declare 8 PRG and
// 16 CHR banks with mapper 1.
Bytes ines_header() { return {'N', 'E', 'S', 0x1A, 8, 16, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }

Bytes headered(const Bytes& body) {
  Bytes file = ines_header();
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// ru_maxrss is a peak in kibibytes on Linux, so a later difference shows only growth above the
// previous peak.
long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST_F(RomFile, EveryPathThatIsNoRomGetsAClearRefusal) {
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = write("huge.nes", {});
  // At 100 MiB, far over the cap, read_rom_file must refuse this from its size without loading it.
  fs::resize_file(huge, 100u << 20);  // sparse: costs no disk and no memory to make

  // Every size refusal must name both accepted sizes, whatever note it carries.
  const std::string tail = " want a 262144-byte body (headerless) or a 262160-byte file";
  struct Case {
    std::string path;
    std::string message;  // the start of the refusal, up to the wanted sizes
  };
  // The pagemap entry expects the "more than" form, which read_rom_file produces when the reader
  // reports too large without a size.
  const Case cases[] = {
      {(dir_ / "missing.nes").string(), "could not read ROM file: " + (dir_ / "missing.nes").string() +
                                            ": No such file or directory"},
      {dir_.string(), "could not read ROM file: " + dir_.string() + ": not a regular file (a directory)"},
      {fifo, "could not read ROM file: " + fifo + ": not a regular file (a FIFO)"},
      {"/dev/zero", "could not read ROM file: /dev/zero: not a regular file (a character device)"},
      {"/proc/self/pagemap", "ROM has unexpected size: got more than 262160 bytes,"},
      {write("empty.nes", {}), "ROM has unexpected size: got 0 bytes,"},
      {write("header-only.nes", ines_header()), "ROM has unexpected size: got 16 bytes,"},
      {write("no-magic.nes", Bytes(MAX_FILE_SIZE, 0x55)), "ROM has unexpected size: got 262160 bytes,"},
      {huge, "ROM has unexpected size: got 104857600 bytes,"},
      {"", "could not read ROM file: the path is empty"},
  };
  const long before = peak_rss_kib();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = read_rom_file(c.path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message().substr(0, c.message.size()), c.message);
    if (r.error().kind == RomError::Kind::WrongSize) {
      EXPECT_NE(r.error().message().find(tail), std::string::npos);
    }
  }
  // The bound is 8 MiB of peak growth across all cases; reading the 100 MiB file or /dev/zero in
  // full would break it.
  EXPECT_LT(peak_rss_kib() - before, 8 * 1024);
}

TEST_F(RomFile, SizeRefusalsNameTheFileAndNeverContradictThemselves) {
  auto no_magic = read_rom_file(write("no-magic.nes", Bytes(MAX_FILE_SIZE, 0x55)));
  ASSERT_FALSE(no_magic.ok());
  EXPECT_NE(no_magic.error().message().find("does not begin with the iNES magic"), std::string::npos);

  Bytes body_with_magic(BODY_SIZE, 0);
  // Copying only the magic makes a body-sized buffer look headered, so it is 16 bytes short after
  // stripping.
  std::copy_n(ines_header().begin(), 4, body_with_magic.begin());
  auto magic = check_file_size(body_with_magic);
  ASSERT_FALSE(magic.ok());
  EXPECT_EQ(magic.error().got_size, BODY_SIZE);
  EXPECT_NE(magic.error().message().find("its body behind the 16-byte header is 262128 bytes"), std::string::npos);

  // A trainer is refused by the size of the file as the user has it.
  Bytes trainer = ines_header();
  // This gives 16 + 512 + 262144 = 262672 bytes. That is headered and not body-sized, so the
  // refusal carries no note.
  trainer.insert(trainer.end(), 512 + BODY_SIZE, 0);
  auto t = check_file_size(trainer);
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().got_size, 262672u);
  EXPECT_EQ(t.error().size_note, RomError::SizeNote::None);
}

TEST_F(RomFile, ReadsAndChecksTheBodyWithOrWithoutHeader) {
  Bytes body(BODY_SIZE);
  // Any deterministic fill works, because the expected CRC32 and SHA1 are computed from this body
  // below.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 13 + (i >> 11));
  const std::string sha = sha1_hex(body);
  const ExpectedBody expected{qn_util::crc32(body), sha};

  // Both forms must read back byte for byte and give the same body after stripping.
  for (const Bytes& file : {body, headered(body)}) {
    auto read = read_rom_file(write("rom.nes", file));
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(*read, file);
    auto checked = checked_body(*read, expected);
    ASSERT_TRUE(checked.ok()) << checked.error().message();
    EXPECT_TRUE(std::equal(checked->begin(), checked->end(), body.begin(), body.end()));
  }
  Bytes other = body;
  // One flipped bit behind a header must be refused at CRC32, before SHA1 is reached.
  other[5] ^= 1;
  auto refused = checked_body(headered(other), expected);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().what, "CRC32");
}

}  // namespace
}  // namespace qn_assets::rom
