/*
 * Tests the PNG reader and writer. decode_png_rgba must expand each supported layout to 8-bit
 * RGBA, refuse oversize headers before touching image data, and report broken files as Unreadable.
 * decode_png_header and a per-row hook are checked against plain decoding. Encoded files are
 * round-tripped through the decoder, libpng and pngcheck, and files written by a Python script and
 * by netpbm are decoded against pixels worked out independently; each external tool's test is
 * skipped when that tool is absent. The helpers build or inspect files in memory, with png_craft
 * supplying hand-made chunks.
 */
#include "qn_render/png_io.hpp"

#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

#include "png_craft.hpp"
#include "qn_util_testkit/program.hpp"
#include "qn_util_testkit/temp_dir.hpp"

namespace qn_render::png_io {
namespace {

using qn_util::Bytes;
using qn_util::ByteView;
using qn_util_testkit::TempDir;
namespace fs = std::filesystem;
namespace craft = png_craft;

// A fixed seed gives the same bytes on every run, so failures reproduce; each generator output is
// cut to its low byte.
Bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // Reads the whole file; a file that cannot be opened gives an empty buffer.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& p, ByteView bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

using qn_util_testkit::have_program;
using qn_util_testkit::ProgramOptions;
using qn_util_testkit::run_program;
using qn_util_testkit::Stderr;

// Pixels from libpng's simplified reader: a second, independent decoder.
Bytes rgba_with_libpng(const Bytes& file) {
  png_image image;
  // libpng's simplified API needs the struct zeroed before the version is set.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // An empty result on failure makes the caller's comparison with the expected pixels fail rather
  // than crash.
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE depends on the format set just above, so the format must be set first.
  Bytes rgba(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows are packed back to back; no background or colour map is given.
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return {};
  return rgba;
}

// Cursor into the file for the libpng read callback.
struct MemoryReader {
  const Bytes* file;
  size_t at;
};

// The text chunks as libpng reads them, in file order.
std::vector<TextChunk> texts_with_libpng(const Bytes& file) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  MemoryReader reader{&file, 0};
  // Copies n bytes and advances the cursor. A short remainder raises png_error, which longjmps
  // back to the setjmp below.
  png_set_read_fn(png, &reader, [](png_structp p, png_bytep out, size_t n) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(p));
    if (r->file->size() - r->at < n) png_error(p, "truncated");
    std::memcpy(out, r->file->data() + r->at, n);
    r->at += n;
  });
  std::vector<TextChunk> texts;
  // setjmp returns 0 on the direct call; a libpng error comes back here with a nonzero value and
  // takes the else branch.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_read_info(png, info);
    png_textp text = nullptr;
    // png_read_info stops at the image data, so only text chunks placed before the first IDAT are
    // counted; the encoder's chunk order is checked separately.
    const int n = png_get_text(png, info, &text, nullptr);
    for (int i = 0; i < n; ++i) {
      // Only uncompressed tEXt chunks are expected from the encoder.
      EXPECT_EQ(text[i].compression, PNG_TEXT_COMPRESSION_NONE);
      // text_length is used so the text is taken at its full stored length.
      texts.emplace_back(text[i].key, std::string(text[i].text, text[i].text_length));
    }
  } else {
    ADD_FAILURE() << "libpng could not read the file";
  }
  // Reached on both the success and error paths, so the read structs are always freed.
  png_destroy_read_struct(&png, &info, nullptr);
  return texts;
}

// Chunk types in file order.
std::vector<std::string> chunk_types(const Bytes& file) {
  std::vector<std::string> types;
  // Starts after the 8-byte signature. Each chunk is a 4-byte length, a 4-byte type, its data and
  // a 4-byte CRC, hence 12 + len: an IHDR of 13 bytes puts the next chunk at 8 + 25 = 33. The walk
  // stops once fewer than 12 bytes remain.
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t len = qn_util::read_u32_be(&file[at]);
    types.emplace_back(reinterpret_cast<const char*>(&file[at + 4]), 4);
    at += 12 + size_t{len};
  }
  return types;
}

// Decoding with a row hook equals the plain decode with the hook run once over every row: the
// hook flips bits, so a row handed over twice (or never) shows.
void expect_row_hook_agrees(ByteView png) {
  struct Seen {
    size_t rows = 0;
  } seen;
  // XOR with 0x5A is its own inverse. Flipping the plain pixels once matches a row the hook saw
  // once, while a row seen twice would cancel back to the plain bytes.
  const auto flip = [](std::span<uint8_t> row, void* s) {
    for (uint8_t& b : row) b ^= 0x5A;
    ++static_cast<Seen*>(s)->rows;
  };
  auto plain = decode_png_rgba(png);
  const auto hooked = decode_png_rgba(png, flip, &seen);
  // The hook must not change whether decoding succeeds, or the error it gives.
  ASSERT_EQ(plain.ok(), hooked.ok());
  if (!plain.ok()) {
    EXPECT_EQ(plain.error().message(), hooked.error().message());
    return;
  }
  for (uint8_t& b : plain->pixels) b ^= 0x5A;
  EXPECT_EQ(*plain, *hooked);
  // Exactly one hook call per row.
  EXPECT_EQ(seen.rows, plain->height);
}

// The header read makes decoding's own checks up to the image data: a file it refuses, decoding
// refuses with the same error, and a file that decodes has the size it read.
void expect_header_agrees(ByteView png) {
  const auto header = decode_png_header(png);
  const auto decoded = decode_png_rgba(png);
  // A header refusal must also be a decoding refusal, with identical text.
  if (!header.ok()) {
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(header.error().message(), decoded.error().message());
  } else if (decoded.ok()) {
    EXPECT_EQ(header->width, decoded->width);
    EXPECT_EQ(header->height, decoded->height);
  }
}

TEST(PngDecode, ExpandsEveryLayoutToRgba) {
  using craft::Chunk;
  struct Case {
    const char* name;
    Bytes png;
    Bytes rgba;
  };
  // Each scanline starts with a filter byte, 0 here. The palette case has a one-entry tRNS, so
  // index 0 gets alpha 0 and index 1, beyond it, stays opaque. The 2-bit byte 0b00011011 packs the
  // values 0, 1, 2 and 3, which scale by 85 to 0, 85, 170 and 255. The 16-bit row is 1 filter byte
  // plus 2 pixels of 8 bytes, 17 in all.
  const Case cases[] = {
      {"grey 128", craft::png_file(craft::ihdr(1, 1, 8, 0), {}, Bytes{0, 128}), {128, 128, 128, 255}},
      {"grey with alpha", craft::png_file(craft::ihdr(1, 1, 8, 4), {}, Bytes{0, 200, 17}), {200, 200, 200, 17}},
      {"palette, entry 0 transparent",
       craft::png_file(craft::ihdr(3, 1, 8, 3), {Chunk{"PLTE", {10, 20, 30, 40, 50, 60}}, Chunk{"tRNS", {0}}},
                       Bytes{0, 0, 1, 0}),
       {10, 20, 30, 0, 40, 50, 60, 255, 10, 20, 30, 0}},
      // High bytes, not rounding: 0x12FF would round to 0x13.
      {"16-bit RGBA",
       craft::png_file(craft::ihdr(2, 1, 16, 6), {},
                       Bytes{0, 0x12, 0x34, 0xAB, 0xCD, 0xFF, 0xFF, 0x80, 0x00, 0x12, 0xFF, 0x00, 0x80, 0x7F, 0xFF,
                             0xFF, 0xFF}),
       {0x12, 0xAB, 0xFF, 0x80, 0x12, 0x00, 0x7F, 0xFF}},
      {"2-bit grey scaled", craft::png_file(craft::ihdr(4, 1, 2, 0), {}, Bytes{0, 0b00011011}),
       {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = decode_png_rgba(c.png);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->pixels, c.rgba);
    // The pixel buffer is width * height * 4 bytes.
    EXPECT_EQ(size_t{r->width} * r->height * 4, c.rgba.size());
  }
}

TEST(PngDecode, RefusesOversizeHeadersBeforeTheImageData) {
  // The image data is garbage: only the header may be looked at.
  const Bytes junk = random_bytes(64, 1);
  struct Case {
    uint32_t w, h;
  };
  // One past the limit on each side, on both, and at 0x7FFFFFFF, the largest dimension the PNG
  // format allows.
  for (const Case c : {Case{4097, 1}, Case{1, 4097}, Case{4097, 4097}, Case{0x7FFFFFFF, 0x7FFFFFFF}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Bytes png = craft::signature();
    qn_ppu::png::png_chunk("IHDR", craft::ihdr(c.w, c.h, 8, 6), png);
    // The IDAT holds raw noise rather than a zlib stream, so a decoder that read it would fail
    // with a different message.
    qn_ppu::png::png_chunk("IDAT", junk, png);
    const auto r = decode_png_rgba(png);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "image is " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                                       "; sheets may be at most 4096x4096");
  }
  // The largest size passes the header check and then fails on its missing data.
  const Bytes edge = craft::png_file(craft::ihdr(4096, 4096, 8, 6), {}, Bytes{0, 1, 2, 3, 4});
  const auto r = decode_png_rgba(edge);
  ASSERT_FALSE(r.ok());
  // rfind(prefix, 0) == 0 tests that the message starts with the prefix.
  EXPECT_EQ(r.error().message().rfind("not a readable PNG: ", 0), 0u) << r.error().message();
}

TEST(PngDecode, BrokenFilesAreUnreadable) {
  // A 2x2 8-bit RGB image needs two rows of 1 filter byte plus 6 sample bytes, 14 bytes in all.
  const Bytes good = craft::png_file(craft::ihdr(2, 2, 8, 2), {}, Bytes(14, 0));
  ASSERT_TRUE(decode_png_rgba(good).ok());
  Bytes bad_crc = good;
  // Offset 29 is 8 signature bytes + 4 length + 4 type + 13 header bytes, the first byte of IHDR's
  // CRC.
  bad_crc[29] ^= 1;  // IHDR's CRC
  // Filter types run from 0 to 4, so 5 is invalid.
  Bytes bad_filter = craft::png_file(craft::ihdr(2, 2, 8, 2), {}, Bytes{5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const Bytes no_plte = craft::png_file(craft::ihdr(1, 1, 8, 3), {}, Bytes{0, 0});
  const Bytes bad_depth = craft::png_file(craft::ihdr(1, 1, 3, 0), {}, Bytes{0, 0});
  const Bytes zero_width = craft::png_file(craft::ihdr(0, 1, 8, 0), {}, Bytes{0});
  // Nine bytes where the image needs 14.
  const Bytes short_data = craft::png_file(craft::ihdr(2, 2, 8, 2), {}, Bytes(9, 0));
  // A chunk that claims far more bytes than the file has.
  Bytes huge_chunk = craft::signature();
  qn_ppu::png::png_chunk("IHDR", craft::ihdr(1, 1, 8, 0), huge_chunk);
  // The length is followed only by a type and 3 data bytes, with no CRC.
  qn_util::push_u32_be(huge_chunk, 0x7FFFFFF0);
  huge_chunk.insert(huge_chunk.end(), {'z', 'T', 'X', 't', 'k', 0, 0});
  // A header naming an oversize image is still read in full first: if it is broken, the file
  // is unreadable rather than too large.
  Bytes oversize_bad_crc = craft::png_file(craft::ihdr(4097, 1, 8, 6), {}, Bytes{0});
  oversize_bad_crc[29] ^= 1;
  const Bytes oversize_bad_depth = craft::png_file(craft::ihdr(4097, 1, 3, 0), {}, Bytes{0});
  // Only interlace methods 0 and 1 exist.
  const Bytes oversize_bad_interlace = craft::png_file(craft::ihdr(1, 4097, 8, 6, 2), {}, Bytes{0});
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"text", {'t', 'e', 'x', 't', '\n'}},
      {"signature only", craft::signature()},
      {"truncated", Bytes(good.begin(), good.end() - 20)},
      {"header CRC", bad_crc},
      {"filter type 5", bad_filter},
      {"palette image without PLTE", no_plte},
      {"bit depth 3", bad_depth},
      {"zero width", zero_width},
      {"too little image data", short_data},
      {"oversized chunk length", huge_chunk},
      {"4097x1 header CRC", oversize_bad_crc},
      {"4097x1 bit depth 3", oversize_bad_depth},
      {"1x4097 interlace method 2", oversize_bad_interlace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = decode_png_rgba(c.bytes);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, PngError::Kind::Unreadable);
    EXPECT_EQ(r.error().message().rfind("not a readable PNG: ", 0), 0u) << r.error().message();
    // The prefix must be followed by some detail.
    EXPECT_GT(r.error().message().size(), std::strlen("not a readable PNG: "));
    expect_row_hook_agrees(c.bytes);
    expect_header_agrees(c.bytes);
  }
  // Faults in the image data are decoding's alone.
  EXPECT_TRUE(decode_png_header(bad_filter).ok());
  EXPECT_TRUE(decode_png_header(short_data).ok());
  EXPECT_FALSE(decode_png_header(bad_crc).ok());
}

TEST(PngDecode, DecompressionBombInAChunkIsRefused) {
  // Text beyond the memory limit squeezed into 150 KB (deflated piecewise from one small
  // buffer): the decoder must give up, not grow.
  z_stream z{};
  ASSERT_EQ(deflateInit(&z, 9), Z_OK);
  // One 1 MiB buffer of zeros is fed repeatedly, so the test never holds the inflated text in
  // memory.
  const Bytes zeros(1u << 20, 0);
  Bytes packed(1u << 20);
  z.next_out = packed.data();
  z.avail_out = static_cast<uInt>(packed.size());
  // Feeds DECODE_ALLOC_LIMIT plus 16 MiB of zeros in 1 MiB pieces, so the inflated text exceeds
  // the limit.
  for (size_t fed = 0; fed < DECODE_ALLOC_LIMIT + (16u << 20); fed += zeros.size()) {
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(zeros.size());
    ASSERT_EQ(deflate(&z, Z_NO_FLUSH), Z_OK);
  }
  // Z_STREAM_END here confirms the whole compressed stream fit the 1 MiB output buffer.
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  const size_t packed_len = z.total_out;
  deflateEnd(&z);
  // Keyword, its NUL terminator, then compression method 0, followed by the deflate stream.
  Bytes ztxt{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
  ztxt.insert(ztxt.end(), packed.begin(), packed.begin() + static_cast<long>(packed_len));
  // The image itself is a valid 1x1 grey file, so the refusal can only come from the zTXt chunk.
  const Bytes png = craft::png_file(craft::ihdr(1, 1, 8, 0), {craft::Chunk{"zTXt", ztxt}}, Bytes{0, 0});
  const auto r = decode_png_rgba(png);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message().rfind("not a readable PNG: ", 0), 0u) << r.error().message();
}

TEST(PngEncode, Errors) {
  struct Case {
    uint32_t w, h;
    size_t bytes;
    std::vector<TextChunk> texts;
    std::string message;  // exact, or a prefix when it ends in ": "
  };
  // 4097 pixels need 4097 * 4 = 16388 bytes. A 0x0 image and bad keywords, empty, 80 bytes or
  // containing a NUL, get past the wrapper's own checks and fail in the library.
  const Case cases[] = {
      {1, 1, 3, {}, "RGBA buffer is 3 bytes, expected 4"},
      {2, 2, 17, {}, "RGBA buffer is 17 bytes, expected 16"},
      // The buffer check comes first.
      {4097, 1, 3, {}, "RGBA buffer is 3 bytes, expected 16388"},
      {4097, 1, 16388, {}, "image is 4097x1; sheets may be at most 4096x4096"},
      {1, 4097, 16388, {}, "image is 1x4097; sheets may be at most 4096x4096"},
      {0, 0, 0, {}, "PNG encode failed: "},
      {1, 1, 4, {{"", "empty keyword"}}, "PNG encode failed: "},
      {1, 1, 4, {{std::string(80, 'k'), "keyword too long"}}, "PNG encode failed: "},
      {1, 1, 4, {{std::string("a\0b", 3), "keyword with NUL"}}, "PNG encode failed: "},
      // Cut short at the NUL by the library otherwise.
      {1, 1, 4, {{"Comment", std::string("before\0after", 12)}}, "PNG encode failed: invalid tEXt chunk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The buffer is filled with the byte 9 at the size given.
    const auto r = encode_png_rgba(c.w, c.h, Bytes(c.bytes, 9), c.texts);
    ASSERT_FALSE(r.ok());
    const std::string m = r.error().message();
    // For prefix cases the library's own explanation must follow the prefix.
    if (c.message.ends_with(": ")) {
      EXPECT_EQ(m.rfind(c.message, 0), 0u) << m;
      EXPECT_GT(m.size(), c.message.size()) << "the library's text is missing";
    } else {
      EXPECT_EQ(m, c.message);
    }
  }
}

TEST(PngRoundTrip, PixelsAndTextChunksSurvive) {
  const std::vector<TextChunk> one{{"Title", "qnrs sheet"}};
  const std::vector<TextChunk> two{{"Comment", "tiles 00-FF \xE9t\xE9"}, {"Source", "line 1\nline 2"}};
  struct Case {
    uint32_t w, h;
    std::vector<TextChunk> texts;
  };
  // Covers 4096 on each side alone, both at once, and an odd size.
  const Case cases[] = {{1, 1, {}}, {3, 7, one}, {4096, 1, two}, {1, 4096, {}}, {257, 129, two}, {4096, 4096, one}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    // Noise for the small images; the largest gets a pattern, since noise takes seconds to deflate.
    Bytes rgba = random_bytes(size_t{c.w} * c.h * 4 * (c.w < 4096 || c.h < 4096), c.w * 31 + c.h);
    if (rgba.empty()) {
      rgba.resize(size_t{c.w} * c.h * 4);
      for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<uint8_t>(((i >> 2) % c.w * 7) ^ ((i >> 2) / c.w * 3) ^ (i & 3) * 64);
    }
    const auto png = encode_png_rgba(c.w, c.h, rgba, c.texts);
    ASSERT_TRUE(png.ok()) << png.error().message();
    const auto back = decode_png_rgba(*png);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(back->width, c.w);
    EXPECT_EQ(back->height, c.h);
    // EXPECT_TRUE reports a mismatch without printing the buffers.
    EXPECT_TRUE(back->pixels == rgba);

    // Expected order: IHDR, one tEXt per text chunk in input order, IDAT, IEND, and nothing else.
    std::vector<std::string> order{"IHDR"};
    order.insert(order.end(), c.texts.size(), "tEXt");
    auto types = chunk_types(*png);
    // The image data may be split over several IDAT chunks.
    types.erase(std::unique(types.begin(), types.end(),
                            [](const std::string& a, const std::string& b) { return a == "IDAT" && b == "IDAT"; }),
                types.end());
    order.insert(order.end(), {"IDAT", "IEND"});
    EXPECT_EQ(types, order);
    // The libpng cross-check runs only up to 1 Mi pixels, which leaves out the 4096x4096 case.
    if (size_t{c.w} * c.h <= 1u << 20) {
      EXPECT_TRUE(rgba_with_libpng(*png) == rgba);
      EXPECT_EQ(texts_with_libpng(*png), c.texts);
    }
  }
}

TEST(PngImage, PixelPacksRgbaInMemoryOrder) {
  const RgbaImage img{2, 1, {1, 2, 3, 4, 0x10, 0x20, 0x30, 0xFF}};
  // Bytes R, G, B, A are packed little-endian, so R lands in the low byte.
  EXPECT_EQ(img.pixel(0, 0), 0x04030201u);
  EXPECT_EQ(img.pixel(1, 0), 0xFF302010u);
  // An x past the width aborts with a message containing "outside".
  EXPECT_DEATH((void)img.pixel(2, 0), "outside");
}

// Files written by Python's zlib, with the pixels worked out independently by the script.
TEST(PngOracle, PythonWrittenFixtures) {
  if (!have_program("python3")) GTEST_SKIP() << "python3 not found; Python-written fixtures not checked";
  const TempDir dir("qn-render-py-fixtures");
  const std::string script = std::string(QN_TEST_SOURCE_DIR) + "/png_fixtures.py";
  // The script writes the fixtures and a cases.txt manifest into the temporary directory.
  ASSERT_TRUE(run_program({"python3", script, dir.path.string()}).ok());
  std::ifstream manifest(dir.path / "cases.txt");
  std::string line;
  int count = 0;
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    std::string name, twin;
    uint32_t w = 0, h = 0;
    // Each manifest line holds a name, a width, a height, and a twin name or "-".
    fields >> name >> w >> h >> twin;
    SCOPED_TRACE(name);
    const auto img = decode_png_rgba(read_file(dir.path / (name + ".png")));
    ASSERT_TRUE(img.ok()) << img.error().message();
    EXPECT_EQ(img->width, w);
    EXPECT_EQ(img->height, h);
    EXPECT_EQ(img->pixels, read_file(dir.path / (name + ".rgba")));
    expect_row_hook_agrees(read_file(dir.path / (name + ".png")));
    expect_header_agrees(read_file(dir.path / (name + ".png")));
    // A twin is decoded separately and must give the same image as its interlaced counterpart.
    if (twin != "-") {
      const auto flat = decode_png_rgba(read_file(dir.path / (twin + ".png")));
      ASSERT_TRUE(flat.ok());
      EXPECT_EQ(*img, *flat) << "interlaced and non-interlaced twins differ";
    }
    ++count;
  }
  EXPECT_EQ(count, 130);  // 26 layouts, each at 7x5, at 10x9 and 3x2 interlaced, and their twins
}

// Files written by netpbm's encoders from PAM/PNM images made here.
TEST(PngOracle, NetpbmWrittenFiles) {
  if (!have_program("pamtopng") || !have_program("pnmtopng"))
    GTEST_SKIP() << "netpbm not found; netpbm-written files not checked";
  const TempDir dir("qn-render-netpbm");
  const uint32_t w = 13, h = 11;
  // Eight bytes per pixel covers the largest use below: 6 per pixel for 16-bit RGB.
  const Bytes px = random_bytes(size_t{w} * h * 8, 99);

  // RGBA at 8 bits.
  std::string pam = "P7\nWIDTH 13\nHEIGHT 11\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  Bytes rgba(px.begin(), px.begin() + w * h * 4);
  Bytes file(pam.begin(), pam.end());
  file.insert(file.end(), rgba.begin(), rgba.end());
  write_file(dir.path / "rgba.pam", file);
  // RGB at 16 bits: decodes to the high bytes.
  std::string ppm = "P6\n13 11\n65535\n";
  file.assign(ppm.begin(), ppm.end());
  Bytes rgb16_expected;
  for (size_t i = 0; i < size_t{w} * h; ++i) {
    file.insert(file.end(), px.begin() + static_cast<long>(6 * i), px.begin() + static_cast<long>(6 * i + 6));
    // PPM samples above 255 are big-endian, so the high bytes are those at offsets 0, 2 and 4 of
    // each pixel.
    rgb16_expected.insert(rgb16_expected.end(), {px[6 * i], px[6 * i + 2], px[6 * i + 4], 255});
  }
  write_file(dir.path / "rgb16.ppm", file);
  // 4-bit grey: scaled by 17.
  std::string pgm = "P5\n13 11\n15\n";
  file.assign(pgm.begin(), pgm.end());
  Bytes grey_expected;
  for (size_t i = 0; i < size_t{w} * h; ++i) {
    // The low four bits fit maxval 15; scaling by 17 maps 15 to 255.
    const uint8_t v = px[i] & 15;
    file.push_back(v);
    grey_expected.insert(grey_expected.end(), {static_cast<uint8_t>(v * 17), static_cast<uint8_t>(v * 17),
                                               static_cast<uint8_t>(v * 17), 255});
  }
  write_file(dir.path / "grey4.pgm", file);

  struct Case {
    std::vector<std::string> command;
    const char* png;
    // Refers to the buffers built above, which outlive the loop.
    const Bytes& rgba;
  };
  const Case cases[] = {
      {{"pamtopng", "rgba.pam"}, "rgba.png", rgba},
      {{"pnmtopng", "rgb16.ppm"}, "rgb16.png", rgb16_expected},
      {{"pnmtopng", "-interlace", "rgb16.ppm"}, "rgb16_adam7.png", rgb16_expected},
      {{"pnmtopng", "grey4.pgm"}, "grey4.png", grey_expected},
      {{"pnmtopng", "-interlace", "grey4.pgm"}, "grey4_adam7.png", grey_expected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.png);
    // Runs inside the directory with stdout written to the PNG file and stderr dropped.
    ASSERT_TRUE(run_program(c.command, ProgramOptions().at(dir.path).writing(dir.path / c.png).with(Stderr::Dropped)).ok());
    const auto img = decode_png_rgba(read_file(dir.path / c.png));
    ASSERT_TRUE(img.ok()) << img.error().message();
    EXPECT_EQ(img->width, w);
    EXPECT_EQ(img->height, h);
    EXPECT_EQ(img->pixels, c.rgba);
  }
}

TEST(PngOracle, PngcheckAcceptsWhatWeEncode) {
  if (!have_program("pngcheck")) GTEST_SKIP() << "pngcheck not found; encoder output not checked by it";
  const TempDir dir("qn-render-pngcheck");
  // An odd size and two text chunks; -t below makes pngcheck print the text chunks.
  const auto png = encode_png_rgba(33, 17, random_bytes(33 * 17 * 4, 5), {{"Title", "qnrs sheet"}, {"Page", "02"}});
  ASSERT_TRUE(png.ok());
  write_file(dir.path / "sheet.png", *png);
  const auto [status, out] = run_program({"pngcheck", "-t", (dir.path / "sheet.png").string()});
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Title:"), std::string::npos) << out;
  EXPECT_NE(out.find("qnrs sheet"), std::string::npos) << out;
  EXPECT_NE(out.find("Page:"), std::string::npos) << out;
  // "OK:" is pngcheck's summary for a file that passed.
  EXPECT_NE(out.find("OK:"), std::string::npos) << out;
}

}  // namespace
}  // namespace qn_render::png_io
