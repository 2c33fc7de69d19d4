/*
 * Builds JSON text in an internal string. Writer keeps a stack of open objects and arrays, each
 * counting the items written so far, plus a flag that is set between a key and its value. Every
 * value call goes through before_value, which adds the comma and, when indenting, the line break;
 * key does the same for members, so inside an object each value must follow a key. Floats go
 * through format_float, and non-finite floats and non-UTF-8 strings write null and clear ok_.
 * write_value walks a Value tree recursively onto a Writer.
 */
#include <charconv>
#include <cmath>

#include "qn_util/json.hpp"
#include "qn_util/text.hpp"

namespace qn_util::json {

// ---- Writer -------------------------------------------------------------------------

namespace {

// Shortest round-trip digits, laid out the way people write numbers: plain decimals with at
// least one fraction digit for exponents -5..15, otherwise "1.5e-7", "1e20".
template <class F>
std::string format_float(F v) {
  if (!std::isfinite(v)) return v != v ? "nan" : v < 0 ? "-inf" : "inf";
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  const size_t e_at = sci.find('e');
  std::string out = sci[0] == '-' ? "-" : "";
  std::string digits;
  for (char c : sci.substr(0, e_at))
    if (c >= '0' && c <= '9') digits += c;
  int exp = 0;
  // std::from_chars rejects a leading '+', so it is skipped: in "1.5e+07" only "07" is parsed,
  // giving 7.
  std::from_chars(sci.data() + e_at + (sci[e_at + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
  const int n = static_cast<int>(digits.size());
  if (exp >= 0 && exp < 16) {
    if (n <= exp + 1) {
      // All digits fall before the point: 1e2 gives digits "1" and exp 2, so two zeros are padded,
      // giving "100.0".
      out += digits + std::string(static_cast<size_t>(exp + 1 - n), '0') + ".0";
    } else {
      out += digits.substr(0, static_cast<size_t>(exp + 1)) + "." + digits.substr(static_cast<size_t>(exp + 1));
    }
  } else if (exp < 0 && exp >= -5) {
    // 0.00012 is "1.2e-04": exp -4 gives "0.", then three zeros, then "12".
    out += "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  } else {
    out += digits.substr(0, 1);
    if (n > 1) out += "." + digits.substr(1);
    out += "e" + std::to_string(exp);
  }
  return out;
}

}  // namespace

std::string format_f32(float v) { return format_float(v); }
std::string format_f64(double v) { return format_float(v); }

void Writer::newline() {
  out_ += '\n';
  // Two spaces per open level; the end calls pop the stack first, so a closing bracket lines up
  // with its opener.
  out_.append(2 * stack_.size(), ' ');
}

void Writer::before_value() {
  // A value right after key() already has its comma and line break, so only the flag is cleared.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Level& l = stack_.back();
  if (l.object) fatal("json::Writer: object member without a key");
  // The post-increment means the first item gets no comma and each later item gets one before it.
  if (l.count++) out_ += ',';
  if (indent_) newline();
}

void Writer::begin_object() {
  before_value();
  out_ += '{';
  stack_.push_back({true, 0});
}

void Writer::begin_array() {
  before_value();
  out_ += '[';
  stack_.push_back({false, 0});
}

void Writer::end_object() {
  if (stack_.empty() || !stack_.back().object || after_key_) fatal("json::Writer: unbalanced end_object");
  const size_t count = stack_.back().count;
  stack_.pop_back();
  // An empty container stays "{}" or "[]", with no line break inside.
  if (count && indent_) newline();
  out_ += '}';
}

void Writer::end_array() {
  if (stack_.empty() || stack_.back().object) fatal("json::Writer: unbalanced end_array");
  const size_t count = stack_.back().count;
  stack_.pop_back();
  if (count && indent_) newline();
  out_ += ']';
}

void Writer::key(std::string_view k) {
  if (stack_.empty() || !stack_.back().object || after_key_) fatal("json::Writer: key outside an object");
  Level& l = stack_.back();
  if (l.count++) out_ += ',';
  if (indent_) newline();
  write_quoted(k);
  out_ += indent_ ? ": " : ":";
  after_key_ = true;
}

void Writer::null_value() {
  before_value();
  out_ += "null";
}

void Writer::bool_value(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::uint_value(uint64_t v) {
  before_value();
  out_ += std::to_string(v);
}

void Writer::int_value(int64_t v) {
  before_value();
  out_ += std::to_string(v);
}

void Writer::f32_value(float v) {
  before_value();
  // JSON has no NaN or infinity, so null is written and ok_ records that.
  if (!std::isfinite(v)) {
    ok_ = false;
    out_ += "null";
    return;
  }
  out_ += format_f32(v);
}

void Writer::f64_value(double v) {
  before_value();
  if (!std::isfinite(v)) {
    ok_ = false;
    out_ += "null";
    return;
  }
  out_ += format_f64(v);
}

void Writer::string_value(std::string_view s) {
  before_value();
  write_quoted(s);
}

void Writer::number_literal(std::string_view literal) {
  before_value();
  out_ += literal;
}

void Writer::write_quoted(std::string_view s) {
  // Text that is not UTF-8 becomes null and clears ok_. Bytes of valid multibyte sequences are
  // copied unescaped below.
  if (!text::is_utf8(s)) {
    ok_ = false;
    out_ += "null";
    return;
  }
  static const char HEX[] = "0123456789abcdef";
  out_ += '"';
  for (char c : s) {
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\f':
        out_ += "\\f";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\r':
        out_ += "\\r";
        break;
      case '\t':
        out_ += "\\t";
        break;
      default:
        if (static_cast<uint8_t>(c) < 0x20) {
          out_ += "\\u00";
          out_ += HEX[static_cast<uint8_t>(c) >> 4];
          out_ += HEX[c & 0xF];
        } else {
          out_ += c;
        }
    }
  }
  out_ += '"';
}

void write_value(Writer& w, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return w.null_value();
    case Value::Kind::Bool:
      return w.bool_value(v.as_bool());
    case Value::Kind::Unsigned:
    case Value::Kind::Signed:
    case Value::Kind::Float:
      // Numbers are copied from the value's own text, so their spelling is kept rather than
      // reformatted.
      return w.number_literal(v.text());
    case Value::Kind::String:
      return w.string_value(v.text());
    case Value::Kind::Array:
      w.begin_array();
      for (const Value& item : v.items()) write_value(w, item);
      return w.end_array();
    case Value::Kind::Object:
      w.begin_object();
      for (const Member& m : v.members()) {
        w.key(m.key);
        write_value(w, m.value);
      }
      return w.end_object();
  }
}

}  // namespace qn_util::json
