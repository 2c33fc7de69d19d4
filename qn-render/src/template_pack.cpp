/*
 * Builds the pieces a template pack is written from: readable messages for each kind of template
 * error, a bare manifest carrying only format, version, name and scale, one sheet entry per CHR
 * page whose file name encodes the page and optional three colour bytes, and the manifest encoded
 * as newline-terminated bytes ready to be stored as pack.json.
 */
#include "qn_render/template_pack.hpp"

#include <cstdio>

namespace qn_render::template_pack {

// Only Png and Encode take their wording from `text`; the others build it from `value` and
// `chr_size`. ChrTooShort reports the end of the requested page, so page 2 needs 2 * 4096 + 4096 =
// 12288 bytes. A kind outside the switch yields an empty message.
std::string TemplateError::message() const {
  switch (kind) {
    case Kind::Png: return text;
    case Kind::Scale:
      return "scale " + std::to_string(value) + " out of range (1..=" + std::to_string(MAX_SCALE) + ")";
    case Kind::Empty: return "nothing to write: no pages selected / recorded";
    case Kind::Page: return "CHR page " + std::to_string(value) + " out of range (0..=31)";
    case Kind::ChrTooShort:
      return "CHR image is " + std::to_string(chr_size) + " bytes; page " + std::to_string(value) + " needs " +
             std::to_string(value * 4096 + 4096) + " bytes";
    case Kind::Encode: return "pack.json encode failed: " + text;
  }
  return {};
}

manifest::PackManifest empty_manifest(const std::string& name, uint32_t scale) {
  manifest::PackManifest m;
  m.format = std::string(manifest::FORMAT_NAME);
  m.version = 1;
  m.name = name;
  m.scale = scale;
  return m;
}

// With colors {0x0F, 0x16, 0x30} page 3 becomes "sheets/page03.c0F-16-30.png", and without them
// "sheets/page03.png", so each colouring of a page gets its own file; both formats fit well inside
// the 64-byte buffer.
manifest::SheetEntry page_sheet_entry(uint8_t page, const std::optional<std::array<uint8_t, 3>>& colors) {
  char name[64];
  if (colors) {
    std::snprintf(name, sizeof name, "sheets/page%02u.c%02X-%02X-%02X.png", unsigned{page}, unsigned{(*colors)[0]},
                  unsigned{(*colors)[1]}, unsigned{(*colors)[2]});
  } else {
    std::snprintf(name, sizeof name, "sheets/page%02u.png", unsigned{page});
  }
  manifest::SheetEntry e;
  e.file = name;
  e.layout = "page";
  e.page = page;
  if (colors) e.colors = std::vector<uint64_t>(colors->begin(), colors->end());
  return e;
}

// An encoder failure becomes an Encode error carrying the encoder's message; on success a newline
// is appended so the stored file ends in one.
qn_util::Result<qn_util::Bytes, TemplateError> manifest_json(const manifest::PackManifest& m) {
  auto text = manifest::write_manifest(m);
  if (!text) return qn_util::err(TemplateError{TemplateError::Kind::Encode, text.error().message(), 0, 0});
  text->push_back('\n');
  return qn_util::Bytes(text->begin(), text->end());
}

}  // namespace qn_render::template_pack
