// Any bytes give either a value or an error with a position; a value written back (compact
// and indented) reads back to the same tree.
#include <cstdint>
#include <cstdlib>

#include "qn_util/json.hpp"

namespace json = qn_util::json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto v = json::parse(qn_util::ByteView(data, size));
  if (!v) {
    const json::Error& e = v.error();
    if (e.pos.line < 1 || e.pos.column < 1 || e.message().empty()) std::abort();
    return 0;
  }
  for (bool indent : {false, true}) {
    json::Writer w(indent);
    json::write_value(w, *v);
    if (!w.ok()) std::abort();
    auto back = json::parse(w.text());
    if (!back || !(*back == *v)) std::abort();
  }
  // Typed reads of whatever came out never fail without a message.
  const json::Value& root = *v;
  for (const json::Value* x : {&root, root.items().empty() ? &root : &root.items()[0]}) {
    (void)json::read_f32(*x);
    (void)json::read_int<uint8_t>(*x);
    (void)x->describe();
  }
  return 0;
}
