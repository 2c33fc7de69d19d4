#include <gtest/gtest.h>

#include "qn_assets/ines.hpp"

namespace qn_assets::rom {
namespace {

using qn_util::Bytes;

// The header written out by hand, as the file form lays it down.
TEST(Ines, HeaderBytes) {
  const InesHeader plain = {'N', 'E', 'S', 0x1A, 8, 16, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ines_header({8, 16}), plain);
  const InesHeader flagged = {'N', 'E', 'S', 0x1A, 16, 0, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ines_header({16, 0, true, true}), flagged);
  EXPECT_EQ(ines_header({1, 2, true, false})[6], 0x11);
  EXPECT_EQ(ines_header({1, 2, false, true})[6], 0x14);
}

// What the builder writes the reader reads back, the banks where the layout puts them.
TEST(Ines, ReadsBackWhatItBuilds) {
  const InesLayout layouts[] = {{8, 16}, {16, 16}, {1, 0}, {2, 1, true, false}, {1, 2, false, true}, {3, 1, true, true}};
  for (const InesLayout& layout : layouts) {
    SCOPED_TRACE(std::to_string(layout.prg_banks) + " PRG, " + std::to_string(layout.chr_banks) + " CHR");
    const InesHeader header = ines_header(layout);
    Bytes file(header.begin(), header.end());
    if (layout.trainer) file.insert(file.end(), INES_TRAINER_SIZE, 0xEA);
    const size_t prg = layout.prg_banks * INES_PRG_BANK_SIZE, chr = layout.chr_banks * INES_CHR_BANK_SIZE;
    file.insert(file.end(), prg, 0x11);
    file.insert(file.end(), chr, 0x22);
    file.push_back(0x33);  // past the declared banks: ignored

    auto image = read_ines(file);
    ASSERT_TRUE(image.ok()) << image.error().message();
    EXPECT_EQ(image->layout, layout);
    EXPECT_EQ(image->prg.size(), prg);
    EXPECT_EQ(image->chr.size(), chr);
    EXPECT_EQ(image->prg.data(), file.data() + file.size() - 1 - chr - prg);
    EXPECT_EQ(strip_ines_header(file).size(), file.size() - INES_HEADER_SIZE);
    // The body alone, with the layout already read, gives the same banks.
    auto body = read_ines_body(strip_ines_header(file), layout);
    ASSERT_TRUE(body.ok()) << body.error().message();
    EXPECT_EQ(body->layout, layout);
    EXPECT_EQ(body->prg.data(), image->prg.data());
    EXPECT_EQ(body->prg.size(), prg);
    EXPECT_EQ(body->chr.data(), image->chr.data());
    EXPECT_EQ(body->chr.size(), chr);

    file.resize(file.size() - 2);  // one byte short of the banks
    ASSERT_FALSE(read_ines(file).ok());
    EXPECT_EQ(read_ines(file).error(), InesError{InesError::Kind::Truncated});
    EXPECT_EQ(read_ines_body(strip_ines_header(file), layout).error(), InesError{InesError::Kind::Truncated});
  }
  EXPECT_EQ(read_ines_body(Bytes(INES_PRG_BANK_SIZE), {0, 0}).error(), InesError{InesError::Kind::ZeroPrg});
}

}  // namespace
}  // namespace qn_assets::rom
