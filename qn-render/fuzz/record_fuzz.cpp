// The record a template pack keeps of what recordings wrote, as a directory may hold it: any
// bytes are a record whole or none, and one read writes back to a text that reads as itself.
#include <cstddef>
#include <cstdint>

#include "qn_render/template_dir.hpp"

namespace {

void require(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace dir = qn_render::template_dir;
  const auto record = dir::read_record(qn_util::ByteView(data, size));
  if (!record) return 0;
  require(record->files.size() <= dir::RECORD_FILES_LIMIT);
  const auto again = dir::read_record(dir::record_json(*record));
  require(again && *again == *record);
  return 0;
}
