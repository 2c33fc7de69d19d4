#include "qn_render/png_io.hpp"

#include <spng.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "qn_ppu/png.hpp"
#include "qn_util/crc32.hpp"

namespace qn_render::png_io {

using qn_util::Bytes;
using qn_util::ByteView;

PngError PngError::unreadable(std::string text) {
  PngError e;
  e.kind = Kind::Unreadable;
  e.text = std::move(text);
  return e;
}

PngError PngError::encode_failed(std::string text) {
  PngError e;
  e.kind = Kind::EncodeFailed;
  e.text = std::move(text);
  return e;
}

PngError PngError::too_large(uint32_t width, uint32_t height) {
  PngError e;
  e.kind = Kind::TooLarge;
  e.width = width;
  e.height = height;
  return e;
}

PngError PngError::buffer_size(uint64_t expected, uint64_t actual) {
  PngError e;
  e.kind = Kind::BufferSize;
  e.expected = expected;
  e.actual = actual;
  return e;
}

PngError PngError::unsupported(std::string text) {
  PngError e;
  e.kind = Kind::Unsupported;
  e.text = std::move(text);
  return e;
}

std::string PngError::message() const {
  switch (kind) {
    case Kind::Unreadable: return "not a readable PNG: " + text;
    case Kind::EncodeFailed: return "PNG encode failed: " + text;
    case Kind::TooLarge:
      return "image is " + std::to_string(width) + "x" + std::to_string(height) + "; sheets may be at most " +
             std::to_string(MAX_DIMENSION) + "x" + std::to_string(MAX_DIMENSION);
    case Kind::BufferSize:
      return "RGBA buffer is " + std::to_string(actual) + " bytes, expected " + std::to_string(expected);
    case Kind::Unsupported: return "unsupported PNG layout: " + text;
  }
  return {};
}

uint32_t RgbaImage::pixel(uint32_t x, uint32_t y) const {
  if (x >= width || y >= height) qn_util::fatal("RgbaImage::pixel outside the image");
  const size_t at = (size_t{y} * width + x) * 4;
  return uint32_t{pixels[at]} | uint32_t{pixels[at + 1]} << 8 | uint32_t{pixels[at + 2]} << 16 |
         uint32_t{pixels[at + 3]} << 24;
}

namespace {

// The decoder's allocator has no context pointer, so its budget lives per thread; one decode
// runs at a time on a thread, and it is armed only for that decode's lifetime.
struct Budget {
  size_t live = 0;
  size_t limit = 0;
};
thread_local Budget t_budget;

// Each block starts with its size, padded so that the caller's part stays maximally aligned.
constexpr size_t kHeader = alignof(std::max_align_t);

bool budget_allows(size_t grow) { return grow <= t_budget.limit - t_budget.live; }

void* budget_malloc(size_t size) {
  if (!budget_allows(size)) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(kHeader + size));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  t_budget.live += size;
  return block + kHeader;
}

void* budget_calloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  void* p = budget_malloc(count * size);
  if (p) std::memset(p, 0, count * size);
  return p;
}

void budget_free(void* p) {
  if (!p) return;
  auto* block = static_cast<unsigned char*>(p) - kHeader;
  size_t size;
  std::memcpy(&size, block, sizeof size);
  t_budget.live -= size;
  std::free(block);
}

void* budget_realloc(void* p, size_t size) {
  if (!p) return budget_malloc(size);
  auto* block = static_cast<unsigned char*>(p) - kHeader;
  size_t old;
  std::memcpy(&old, block, sizeof old);
  if (size > old && !budget_allows(size - old)) return nullptr;
  auto* grown = static_cast<unsigned char*>(std::realloc(block, kHeader + size));
  if (!grown) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  t_budget.live = t_budget.live - old + size;
  return grown + kHeader;
}

struct BudgetScope {
  explicit BudgetScope(size_t limit) { t_budget = Budget{0, limit}; }
  ~BudgetScope() { t_budget = Budget{}; }
  BudgetScope(const BudgetScope&) = delete;
  BudgetScope& operator=(const BudgetScope&) = delete;
};

struct CtxFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxFree>;

std::string library_text(int rc) { return spng_strerror(rc); }

// The library stops at its size limit before it has checked the header's other fields or its
// CRC, and a header it would refuse for those makes the file unreadable, not too large. So they
// are checked here: the CRC directly, the fields by the library on a copy naming a 1x1 image.
// Only a signature and a complete 13-byte IHDR reach the size limit.
std::optional<PngError> oversize_header_fault(ByteView png) {
  constexpr size_t kHeaderEnd = 8 + 8 + 13 + 4;
  if (png.size() < kHeaderEnd) return PngError::unreadable(library_text(SPNG_EOF));
  if (qn_util::crc32(png.subspan(12, 17)) != qn_util::read_u32_be(&png[29]))
    return PngError::unreadable(library_text(SPNG_ECHUNK_CRC));
  Bytes fields(png.begin() + 16, png.begin() + 29);
  std::fill_n(fields.begin(), 8, 0);
  fields[3] = fields[7] = 1;
  Bytes head(png.begin(), png.begin() + 8);
  qn_ppu::png::png_chunk("IHDR", fields, head);
  const Ctx ctx(spng_ctx_new(0));
  if (!ctx) return PngError::unreadable(library_text(SPNG_EMEM));
  spng_ihdr ihdr{};
  int rc = spng_set_png_buffer(ctx.get(), head.data(), head.size());
  if (!rc) rc = spng_get_ihdr(ctx.get(), &ihdr);
  if (rc) return PngError::unreadable(library_text(rc));
  return std::nullopt;
}

// The signature, the header and every chunk before the image data, on a fresh context whose
// allocations the armed budget counts. Decoding and the header read share it, so a file whose
// header read passes can fail to decode only in its image data.
qn_util::Result<spng_ihdr, PngError> open_image(spng_ctx* ctx, ByteView png) {
  spng_set_image_limits(ctx, MAX_DIMENSION, MAX_DIMENSION);
  spng_set_chunk_limits(ctx, DECODE_ALLOC_LIMIT, DECODE_ALLOC_LIMIT);
  if (const int rc = spng_set_png_buffer(ctx, png.data(), png.size()))
    return qn_util::err(PngError::unreadable(library_text(rc)));

  int rc = spng_decode_chunks(ctx);
  if (rc == SPNG_EUSER_WIDTH || rc == SPNG_EUSER_HEIGHT) {
    if (auto fault = oversize_header_fault(png)) return qn_util::err(std::move(*fault));
    // The library refused the header without keeping it; it is always the first chunk.
    return qn_util::err(
        PngError::too_large(qn_util::read_u32_be(png.data() + 16), qn_util::read_u32_be(png.data() + 20)));
  }
  if (rc) return qn_util::err(PngError::unreadable(library_text(rc)));
  spng_ihdr ihdr{};
  if ((rc = spng_get_ihdr(ctx, &ihdr))) return qn_util::err(PngError::unreadable(library_text(rc)));
  if (ihdr.width > MAX_DIMENSION || ihdr.height > MAX_DIMENSION)
    return qn_util::err(PngError::too_large(ihdr.width, ihdr.height));

  // The library expands every layout straight to 8-bit RGBA, so its output is the result.
  size_t len = 0;
  if ((rc = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &len)))
    return qn_util::err(PngError::unreadable(library_text(rc)));
  if (len != size_t{ihdr.width} * ihdr.height * 4) {
    return qn_util::err(PngError::unreadable("decoded " + std::to_string(len) + " bytes for a " +
                                             std::to_string(ihdr.width) + "x" + std::to_string(ihdr.height) +
                                             " image"));
  }
  return ihdr;
}

}  // namespace

qn_util::Result<PngHeader, PngError> decode_png_header(ByteView png) {
  const BudgetScope budget(DECODE_ALLOC_LIMIT);  // outlives the context, whose frees it counts
  spng_alloc alloc{budget_malloc, budget_realloc, budget_calloc, budget_free};
  const Ctx ctx(spng_ctx_new2(&alloc, 0));
  if (!ctx) return qn_util::err(PngError::unreadable(library_text(SPNG_EMEM)));
  auto ihdr = open_image(ctx.get(), png);
  if (!ihdr) return qn_util::err(std::move(ihdr.error()));
  return PngHeader{ihdr->width, ihdr->height};
}

qn_util::Result<RgbaImage, PngError> decode_png_rgba(ByteView png) { return decode_png_rgba(png, nullptr, nullptr); }

qn_util::Result<RgbaImage, PngError> decode_png_rgba(ByteView png, RowFn finish_row, void* context) {
  const BudgetScope budget(DECODE_ALLOC_LIMIT);  // outlives the context, whose frees it counts
  spng_alloc alloc{budget_malloc, budget_realloc, budget_calloc, budget_free};
  const Ctx ctx(spng_ctx_new2(&alloc, 0));
  if (!ctx) return qn_util::err(PngError::unreadable(library_text(SPNG_EMEM)));
  auto opened = open_image(ctx.get(), png);
  if (!opened) return qn_util::err(std::move(opened.error()));
  const spng_ihdr& ihdr = *opened;
  const size_t len = size_t{ihdr.width} * ihdr.height * 4;
  int rc = 0;
  RgbaImage image{ihdr.width, ihdr.height, Bytes(len)};
  if (!finish_row) {
    if ((rc = spng_decode_image(ctx.get(), image.pixels.data(), len, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)))
      return qn_util::err(PngError::unreadable(library_text(rc)));
    return image;
  }
  // Row by row: each row of a plain image is final as soon as it is decoded; the passes of an
  // interlaced one fill every row seven times, so its rows are handed over at the end.
  const size_t stride = size_t{ihdr.width} * 4;
  if ((rc = spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE)))
    return qn_util::err(PngError::unreadable(library_text(rc)));
  const bool interlaced = ihdr.interlace_method != 0;
  for (;;) {
    spng_row_info row{};
    if ((rc = spng_get_row_info(ctx.get(), &row))) break;
    uint8_t* out = image.pixels.data() + size_t{row.row_num} * stride;
    if ((rc = spng_decode_row(ctx.get(), out, stride)) && rc != SPNG_EOI) break;
    if (!interlaced) finish_row({out, stride}, context);
    if (rc == SPNG_EOI) break;
  }
  if (rc != SPNG_EOI) return qn_util::err(PngError::unreadable(library_text(rc)));
  if (interlaced)
    for (uint32_t y = 0; y < ihdr.height; ++y) finish_row({image.pixels.data() + y * stride, stride}, context);
  return image;
}

namespace {

int append_to_bytes(spng_ctx*, void* user, void* src, size_t length) {
  const auto* p = static_cast<const uint8_t*>(src);
  static_cast<Bytes*>(user)->insert(static_cast<Bytes*>(user)->end(), p, p + length);
  return 0;
}

}  // namespace

qn_util::Result<Bytes, PngError> encode_png_rgba(uint32_t width, uint32_t height, ByteView rgba,
                                                 const std::vector<TextChunk>& texts) {
  const uint64_t expected = uint64_t{width} * height * 4;
  if (rgba.size() != expected) return qn_util::err(PngError::buffer_size(expected, rgba.size()));
  if (width > MAX_DIMENSION || height > MAX_DIMENSION) return qn_util::err(PngError::too_large(width, height));

  const Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return qn_util::err(PngError::encode_failed(library_text(SPNG_EMEM)));
  Bytes out;
  int rc = spng_set_png_stream(ctx.get(), append_to_bytes, &out);
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (!rc) rc = spng_set_ihdr(ctx.get(), &ihdr);
  // Sheets are enlarged tiles whose rows repeat, which the Up filter turns into zeros; trying
  // every filter on every row costs three times as long for a few percent.
  if (!rc) rc = spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP);

  // The library keeps pointers into these until the image is written.
  std::vector<std::string> bodies;
  std::vector<spng_text> chunks(texts.size());
  bodies.reserve(texts.size());
  for (size_t i = 0; !rc && i < texts.size(); ++i) {
    const auto& [keyword, text] = texts[i];
    if (keyword.size() >= sizeof chunks[i].keyword || keyword.find('\0') != std::string::npos) {
      rc = SPNG_ETEXT_KEYWORD;
      break;
    }
    // The library reads the text up to its first NUL and would drop the rest without a word.
    if (text.find('\0') != std::string::npos) {
      rc = SPNG_ETEXT;
      break;
    }
    std::memcpy(chunks[i].keyword, keyword.data(), keyword.size());
    bodies.push_back(text);
    chunks[i].type = SPNG_TEXT;
    chunks[i].length = text.size();
    chunks[i].text = bodies.back().data();
  }
  if (!rc && !chunks.empty()) rc = spng_set_text(ctx.get(), chunks.data(), static_cast<uint32_t>(chunks.size()));
  if (!rc) rc = spng_encode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  if (rc) return qn_util::err(PngError::encode_failed(library_text(rc)));
  return out;
}

}  // namespace qn_render::png_io
