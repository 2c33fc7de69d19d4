#pragma once
// Names of the JSON reader and writer, for headers that declare JSON forms without
// pulling the reader into every file that includes them.

namespace qn_util::json {
class Value;
class Writer;
struct Error;
}  // namespace qn_util::json
