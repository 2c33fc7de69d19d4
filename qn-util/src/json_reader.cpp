/*
 * Parses JSON text into a Value tree and reads typed results from it, with errors that carry a
 * line and column. Parser walks the text once by recursive descent, keeps only the first failure
 * in error_ and unwinds by returning false, while containers gather their children on shared
 * stacks. Values keep numbers as their literal text, converted on demand by as_u64, as_i64 and
 * as_f64, and the read functions turn a wrong kind or range into an Error. Fields maps an object's
 * members or an array's items onto a fixed list of keys, and user text quoted in an error is
 * masked for secrets first.
 */
#include "qn_util/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <numeric>

#include "qn_util/secret.hpp"
#include "qn_util/text.hpp"

namespace qn_util::json {

namespace {

using text::append_utf8;

// Returned by reference when a Value holds no string, items or members, so the accessors can hand
// back a reference without building a temporary.
const std::string EMPTY_STRING;
const std::vector<Value> EMPTY_ITEMS;
const std::vector<Member> EMPTY_MEMBERS;

// At most `limit` characters of a text for a message: masked first (a value may be a secret
// typed under the wrong key, and only the whole text shows where a URL's password ends), then
// cut on a character boundary. `cut` when something was left out.
struct Excerpt {
  std::string text;
  bool cut = false;
};
// The limit counts decoded characters of the masked text, not bytes: with limit 48, a masked text
// of 50 two-byte characters keeps 96 of its 100 bytes and sets cut.
Excerpt excerpt(std::string_view s, size_t limit = 48) {
  std::string masked = secret::masked(s);
  size_t end = 0;
  for (size_t chars = 0; end < masked.size() && chars < limit; ++chars) end += text::decode(masked, end).length;
  const bool cut = end < masked.size();
  masked.resize(end);
  return {std::move(masked), cut};
}

// An excerpt where the message puts it between backticks: in the shell's one escaped form,
// so no control character, C1 included, and no bad byte reaches a terminal.
std::string escaped_excerpt(std::string_view s) {
  const Excerpt e = excerpt(s);
  // The dots are added after escaping, so they show as plain dots outside the escaped text.
  return text::escape_controls(e.text) + (e.cut ? "..." : "");
}

// An excerpt of a string value in the shell's quoted form, "..." inside the quotes.
std::string quoted_excerpt(std::string_view s) {
  const Excerpt e = excerpt(s);
  std::string q = text::quoted(e.text);
  // q.size() - 1 is the closing quote that quoted adds, so a cut string reads "abc..." with the
  // dots inside the quotes.
  if (e.cut) q.insert(q.size() - 1, "...");
  return q;
}

// Decimal exponent of the leading significant digit of a valid JSON number literal, e.g.
// 2 for "123.4" and -3 for "0.00123": tells an overflow from an underflow.
int64_t leading_exponent(std::string_view lit) {
  // For "-0.00123e2": the sign is skipped, the digits 0,0,0,1,2,3 give first = 3 and int_digits =
  // 1, so e = 1 - 1 - 3 = -3, and the exponent then adds 2 for -1.
  size_t i = lit[0] == '-' ? 1 : 0;
  int64_t int_digits = 0, index = 0, first = -1;
  bool fraction = false;
  for (; i < lit.size() && lit[i] != 'e' && lit[i] != 'E'; ++i) {
    if (lit[i] == '.') {
      fraction = true;
      continue;
    }
    if (first < 0 && lit[i] != '0') first = index;
    ++index;
    if (!fraction) ++int_digits;
  }
  if (first < 0) return 0;
  int64_t e = int_digits - 1 - first;
  if (i < lit.size()) {
    ++i;
    bool neg = false;
    // In a valid literal a digit follows the 'e' and its sign, so reading lit[i] here stays in
    // range.
    if (lit[i] == '+' || lit[i] == '-') neg = lit[i++] == '-';
    int64_t x = 0;
    // Saturates: any exponent this large over- or underflows whatever the digits are.
    for (; i < lit.size(); ++i) x = std::min<int64_t>(x * 10 + (lit[i] - '0'), int64_t{1} << 40);
    e += neg ? -x : x;
  }
  return e;
}

}  // namespace

// ---- Error --------------------------------------------------------------------------

Error Error::syntax(Pos pos, std::string what) {
  Error e;
  e.kind = Kind::Syntax;
  e.pos = pos;
  e.text = std::move(what);
  return e;
}

// Position and description come from the found value; describe shows strings and numbers as masked
// excerpts, so a secret under the wrong key stays hidden in the message.
Error Error::invalid_type(const Value& found, std::string expected) {
  Error e;
  e.kind = Kind::InvalidType;
  e.pos = found.pos();
  e.text = found.describe();
  e.expected = std::move(expected);
  return e;
}

// Same fields as invalid_type; only the kind differs, which changes the message's opening words.
Error Error::invalid_value(const Value& found, std::string expected) {
  Error e = invalid_type(found, std::move(expected));
  e.kind = Kind::InvalidValue;
  return e;
}

Error Error::invalid_length(Pos pos, size_t length, std::string expected) {
  Error e;
  e.kind = Kind::InvalidLength;
  e.pos = pos;
  e.length = length;
  e.expected = std::move(expected);
  return e;
}

// The key comes from the parsed text, so it is shown masked, cut and escaped.
Error Error::duplicate_field(Pos pos, std::string_view key) {
  Error e;
  e.kind = Kind::DuplicateField;
  e.pos = pos;
  e.text = escaped_excerpt(key);
  return e;
}

Error Error::missing_field(Pos pos, std::string_view key) {
  Error e;
  e.kind = Kind::MissingField;
  e.pos = pos;
  // This key comes from the caller's key list (see Fields::require), not from the text, so it is
  // shown as given.
  e.text = key;
  return e;
}

// The expected list holds the caller's own variant names whole, each in backticks; only the name
// read from the text is masked and cut.
Error Error::unknown_variant(Pos pos, std::string_view name, std::span<const std::string_view> names) {
  Error e;
  e.kind = Kind::UnknownVariant;
  e.pos = pos;
  e.text = escaped_excerpt(name);
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) e.expected += ", ";
    e.expected += "`" + std::string(names[i]) + "`";
  }
  return e;
}

Error Error::no_variant(const Value& found, std::string_view enum_name) {
  Error e;
  e.kind = Kind::NoVariant;
  e.pos = found.pos();
  e.text = enum_name;
  return e;
}

std::string Error::message() const {
  std::string m;
  switch (kind) {
    case Kind::Syntax:
      m = text;
      break;
    case Kind::TooDeep:
      m = "nesting deeper than " + std::to_string(MAX_DEPTH) + " levels";
      break;
    case Kind::TrailingCharacters:
      m = "trailing characters";
      break;
    case Kind::InvalidType:
      m = "invalid type: " + text + ", expected " + expected;
      break;
    case Kind::InvalidValue:
      m = "invalid value: " + text + ", expected " + expected;
      break;
    case Kind::InvalidLength:
      m = "invalid length " + std::to_string(length) + ", expected " + expected;
      break;
    case Kind::DuplicateField:
      m = "duplicate field `" + text + "`";
      break;
    case Kind::MissingField:
      m = "missing field `" + text + "`";
      break;
    case Kind::UnknownVariant:
      m = "unknown variant `" + text + "`, expected one of " + expected;
      break;
    case Kind::NoVariant:
      m = "data did not match any variant of untagged enum " + text;
      break;
  }
  return m + " at line " + std::to_string(pos.line) + " column " + std::to_string(pos.column);
}

// ---- Value --------------------------------------------------------------------------

bool Value::as_bool() const { return kind_ == Kind::Bool && bool_; }

// Numbers keep their literal text in data_ as well, so this returns a number's digits as well as a
// string's content; the other kinds get the shared empty string.
const std::string& Value::text() const {
  if (const auto* s = std::get_if<std::string>(&data_)) return *s;
  return EMPTY_STRING;
}

// from_chars must consume the whole literal and fit in 64 bits, so a literal above
// 18446744073709551615 gives nullopt rather than a wrapped value.
std::optional<uint64_t> Value::as_u64() const {
  if (kind_ != Kind::Unsigned) return std::nullopt;
  const std::string& t = text();
  uint64_t v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc{} || r.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

// An Unsigned literal above the int64 maximum is reported out of range by from_chars and gives
// nullopt here.
std::optional<int64_t> Value::as_i64() const {
  if (kind_ != Kind::Unsigned && kind_ != Kind::Signed) return std::nullopt;
  const std::string& t = text();
  int64_t v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc{} || r.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

std::optional<double> Value::as_f64() const {
  if (!is_number()) return std::nullopt;
  const std::string& t = text();
  const bool negative = t[0] == '-';
  // "-0" is an integer literal, but as a number it keeps its sign.
  double v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec == std::errc{} && r.ptr == t.data() + t.size()) return v;
  // When from_chars reports out of range, a negative leading exponent means underflow, as in
  // 1e-400, which reads as a zero of the literal's sign; 1e400 has a positive one and gives
  // nullopt.
  if (r.ec == std::errc::result_out_of_range && leading_exponent(t) < 0) return negative ? -0.0 : 0.0;
  return std::nullopt;
}

const std::vector<Value>& Value::items() const {
  if (const auto* v = std::get_if<std::vector<Value>>(&data_)) return *v;
  return EMPTY_ITEMS;
}

const std::vector<Member>& Value::members() const {
  if (const auto* m = std::get_if<std::vector<Member>>(&data_)) return *m;
  return EMPTY_MEMBERS;
}

// Linear scan returning the first member with the key; parse_object keeps duplicate keys, and only
// Fields refuses them.
const Value* Value::find(std::string_view key) const {
  for (const Member& m : members())
    if (m.key == key) return &m.value;
  return nullptr;
}

// Supplies the found text of invalid_type and invalid_value errors; strings and numbers appear as
// masked excerpts.
std::string Value::describe() const {
  switch (kind_) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return bool_ ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned:
    case Kind::Signed:
      return "integer `" + escaped_excerpt(text()) + "`";
    case Kind::Float:
      return "floating point `" + escaped_excerpt(text()) + "`";
    case Kind::String:
      return "string " + quoted_excerpt(text());
    case Kind::Array:
      return "array";
    case Kind::Object:
      return "object";
  }
  return {};
}

// bool_ is compared only for Bool values, where it carries the value; other kinds compare data_,
// which for numbers is literal text, so the Floats 1e2 and 100.0 are unequal.
bool operator==(const Value& a, const Value& b) {
  if (a.kind_ != b.kind_) return false;
  if (a.kind_ == Value::Kind::Bool) return a.bool_ == b.bool_;
  return a.data_ == b.data_;
}

// ---- Parser -------------------------------------------------------------------------

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  // Only one top-level value is read, and anything but white space after it is TrailingCharacters;
  // error_ is the result whenever it was set, since the parse functions fail only through fail_at.
  Result<Value, Error> run() {
    Value v;
    skip_ws();
    if (parse_value(v, 0)) {
      skip_ws();
      if (i_ < s_.size()) fail_at(i_, Error::Kind::TrailingCharacters, {});
    }
    if (error_) return err(std::move(*error_));
    return v;
  }

 private:
  // Columns count UTF-8 lead bytes, so a two-byte é counts once. The cache moves forward from
  // col_off_ and restarts at line_start_ when the offset lies behind it or the cache is on an
  // earlier line. Lines advance only in skip_ws, which holds because a raw line feed can stand
  // nowhere else: strings refuse raw control bytes.
  Pos pos_at(size_t off) {
    if (col_off_ < line_start_ || off < col_off_) {
      col_off_ = line_start_;
      col_ = 1;
    }
    for (; col_off_ < off && col_off_ < s_.size(); ++col_off_)
      if ((static_cast<uint8_t>(s_[col_off_]) & 0xC0) != 0x80) ++col_;
    return {line_, col_};
  }

  // Keeps only the first error; later calls made while unwinding return false without replacing
  // it.
  bool fail_at(size_t off, Error::Kind kind, std::string what) {
    if (!error_) {
      Error e = Error::syntax(pos_at(off), std::move(what));
      e.kind = kind;
      error_ = std::move(e);
    }
    return false;
  }
  bool fail(size_t off, std::string what) { return fail_at(off, Error::Kind::Syntax, std::move(what)); }

  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }

  // Skips only JSON's four white-space bytes; each line feed updates line_ and line_start_, the
  // state pos_at measures columns from.
  void skip_ws() {
    for (; i_ < s_.size(); ++i_) {
      const char c = s_[i_];
      if (c == '\n') {
        ++line_;
        line_start_ = i_ + 1;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        return;
      }
    }
  }

  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) {
      // Point at the first character that differs.
      size_t k = 0;
      while (i_ + k < s_.size() && k < word.size() && s_[i_ + k] == word[k]) ++k;
      // For "nul" at the end of the text this reports EOF at the missing fourth byte; for "nulx"
      // it reports expected value at the x.
      return i_ + k >= s_.size() ? fail(i_ + k, "EOF while parsing a value") : fail(i_ + k, "expected value");
    }
    i_ += word.size();
    return true;
  }

  bool parse_value(Value& out, size_t depth) {
    if (at_end()) return fail(i_, "EOF while parsing a value");
    // The position is taken before the value is read, so an error about the value points at its
    // first byte.
    out.pos_ = pos_at(i_);
    switch (peek()) {
      case 'n':
        out.kind_ = Value::Kind::Null;
        return literal("null");
      case 't':
        out.kind_ = Value::Kind::Bool;
        out.bool_ = true;
        return literal("true");
      case 'f':
        out.kind_ = Value::Kind::Bool;
        out.bool_ = false;
        return literal("false");
      case '"': {
        out.kind_ = Value::Kind::String;
        std::string s;
        if (!parse_string(s)) return false;
        out.data_ = std::move(s);
        return true;
      }
      case '[':
        // Depth counts enclosing containers from 0 for the top value, so MAX_DEPTH nested
        // containers parse and one more fails with TooDeep at its bracket.
        if (depth >= MAX_DEPTH) return fail_at(i_, Error::Kind::TooDeep, {});
        out.kind_ = Value::Kind::Array;
        return parse_array(out, depth);
      case '{':
        if (depth >= MAX_DEPTH) return fail_at(i_, Error::Kind::TooDeep, {});
        out.kind_ = Value::Kind::Object;
        return parse_object(out, depth);
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return parse_number(out);
        return fail(i_, "expected value");
    }
  }

  // Containers collect their elements on one shared stack (nested containers push above
  // and pop back before they return) and then take them in one exactly sized block, which
  // saves the repeated regrowth of a vector per container.
  bool parse_array(Value& out, size_t depth) {
    // base marks where this array's items start on the shared stack; items pushed by nested
    // containers are popped before they return, so the tail from base is this array's own.
    const size_t base = item_stack_.size();
    ++i_;
    skip_ws();
    if (!at_end() && peek() == ']') {
      ++i_;
      out.data_ = std::vector<Value>{};
      return true;
    }
    for (;;) {
      Value item;
      if (!parse_value(item, depth + 1)) return false;
      item_stack_.push_back(std::move(item));
      skip_ws();
      if (at_end()) return fail(i_, "EOF while parsing an array");
      if (peek() == ']') {
        ++i_;
        break;
      }
      if (peek() != ',') return fail(i_, "expected `,` or `]`");
      ++i_;
      skip_ws();
      // A comma must be followed by a value: [1,] fails here as a trailing comma, pointing at the
      // bracket.
      if (!at_end() && peek() == ']') return fail(i_, "trailing comma");
    }
    const auto first = item_stack_.begin() + static_cast<std::ptrdiff_t>(base);
    out.data_ = std::vector<Value>(std::make_move_iterator(first), std::make_move_iterator(item_stack_.end()));
    item_stack_.resize(base);
    return true;
  }

  bool parse_object(Value& out, size_t depth) {
    const size_t base = member_stack_.size();
    ++i_;
    skip_ws();
    if (!at_end() && peek() == '}') {
      ++i_;
      out.data_ = std::vector<Member>{};
      return true;
    }
    for (;;) {
      if (at_end()) return fail(i_, "EOF while parsing an object");
      if (peek() != '"') return fail(i_, "key must be a string");
      Member m;
      // The key's own position is kept for duplicate_field and unknown_variant errors, which point
      // at the key rather than the object.
      m.key_pos = pos_at(i_);
      if (!parse_string(m.key)) return false;
      skip_ws();
      if (at_end()) return fail(i_, "EOF while parsing an object");
      if (peek() != ':') return fail(i_, "expected `:`");
      ++i_;
      skip_ws();
      if (!parse_value(m.value, depth + 1)) return false;
      // Members are kept in text order with any duplicate keys; Fields reports repeats when it
      // reads the object.
      member_stack_.push_back(std::move(m));
      skip_ws();
      if (at_end()) return fail(i_, "EOF while parsing an object");
      if (peek() == '}') {
        ++i_;
        break;
      }
      if (peek() != ',') return fail(i_, "expected `,` or `}`");
      ++i_;
      skip_ws();
      if (!at_end() && peek() == '}') return fail(i_, "trailing comma");
    }
    const auto first = member_stack_.begin() + static_cast<std::ptrdiff_t>(base);
    out.data_ = std::vector<Member>(std::make_move_iterator(first), std::make_move_iterator(member_stack_.end()));
    member_stack_.resize(base);
    return true;
  }

  // Reads exactly four hex digits into out, moving i_ past each; the first non-hex character fails
  // as an invalid escape at its own offset.
  bool hex4(uint32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k, ++i_) {
      if (at_end()) return fail(i_, "EOF while parsing a string");
      const char c = peek();
      uint32_t d;
      if (c >= '0' && c <= '9') {
        d = static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        d = static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        d = static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return fail(i_, "invalid escape");
      }
      out = out << 4 | d;
    }
    return true;
  }

  // Called with i_ on the opening quote; on success i_ is past the closing quote and the decoded
  // text has been appended to out.
  bool parse_string(std::string& out) {
    ++i_;  // opening quote
    for (;;) {
      // Copy the plain run in one go.
      const size_t start = i_;
      while (i_ < s_.size()) {
        const auto c = static_cast<uint8_t>(s_[i_]);
        // The plain run stops at a quote, a backslash or a raw control byte; bytes of 0x80 and up
        // must decode as well-formed UTF-8 or the string fails.
        if (c == '"' || c == '\\' || c < 0x20) break;
        if (c < 0x80) {
          ++i_;
          continue;
        }
        const text::Scalar sc = text::decode(s_, i_);
        if (!sc.valid()) {
          out.append(s_.substr(start, i_ - start));
          return fail(i_, "invalid UTF-8 in string");
        }
        i_ += sc.length;
      }
      out.append(s_.substr(start, i_ - start));
      if (at_end()) return fail(i_, "EOF while parsing a string");
      const char c = peek();
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c != '\\') return fail(i_, "control character (\\u0000-\\u001F) found while parsing a string");
      const size_t esc = i_;
      ++i_;
      if (at_end()) return fail(i_, "EOF while parsing a string");
      switch (peek()) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          ++i_;
          uint32_t cp;
          if (!hex4(cp)) return false;
          // A trailing surrogate may only follow a leading one; both surrogate errors point at the
          // backslash of the first escape (esc).
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(esc, "lone trailing surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (s_.substr(i_, 2) != "\\u") return fail(esc, "lone leading surrogate in hex escape");
            i_ += 2;
            uint32_t lo;
            if (!hex4(lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF) return fail(esc, "lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          append_utf8(out, cp);
          continue;  // i_ is already past the escape
        }
        default:
          return fail(esc, "invalid escape");
      }
      ++i_;
    }
  }

  // Sets any to whether at least one digit was consumed; callers use it to refuse a '.' or
  // exponent with no digits after it.
  void digits(bool& any) {
    any = false;
    while (!at_end() && peek() >= '0' && peek() <= '9') {
      ++i_;
      any = true;
    }
  }

  bool parse_number(Value& out) {
    const size_t start = i_;
    bool is_float = false, any = false;
    const bool negative = peek() == '-';
    if (negative) ++i_;
    if (at_end() || peek() < '0' || peek() > '9') return fail(i_, "invalid number");
    // A leading 0 may not be followed by another digit, so 012 fails at the 1, while 0.5 and 0e1
    // pass.
    if (peek() == '0') {
      ++i_;
      if (!at_end() && peek() >= '0' && peek() <= '9') return fail(i_, "invalid number: leading zero");
    } else {
      digits(any);
    }
    if (!at_end() && peek() == '.') {
      is_float = true;
      ++i_;
      digits(any);
      if (!any) return fail(i_, "invalid number");
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      ++i_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++i_;
      digits(any);
      if (!any) return fail(i_, "invalid number");
    }
    // The kind comes from the literal's form alone: 1.0 is Float, -0 Signed and 5 Unsigned. The
    // whole literal is kept as text, so nothing is rounded while parsing.
    out.kind_ = is_float ? Value::Kind::Float : negative ? Value::Kind::Signed : Value::Kind::Unsigned;
    out.data_ = std::string(s_.substr(start, i_ - start));
    return true;
  }

  std::string_view s_;
  size_t i_ = 0;
  uint32_t line_ = 1;
  size_t line_start_ = 0;
  size_t col_off_ = 0;  // column cache: col_ is the column of offset col_off_ on the current line
  uint32_t col_ = 1;
  std::optional<Error> error_;
  // Shared child stacks for parse_array and parse_object, reused across nesting levels.
  std::vector<Value> item_stack_;
  std::vector<Member> member_stack_;
};

Result<Value, Error> parse(std::string_view text) { return Parser(text).run(); }

// The bytes are handed on without a UTF-8 check; parse_string checks inside strings, and elsewhere
// a byte of 0x80 or more is not JSON syntax.
Result<Value, Error> parse(ByteView bytes) {
  return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// ---- Typed reads --------------------------------------------------------------------

Result<bool, Error> read_bool(const Value& v) {
  if (v.kind() != Value::Kind::Bool) return err(Error::invalid_type(v, "a boolean"));
  return v.as_bool();
}

Result<std::string, Error> read_string(const Value& v) {
  if (v.kind() != Value::Kind::String) return err(Error::invalid_type(v, "a string"));
  return v.text();
}

namespace detail {

Result<uint64_t, Error> read_unsigned(const Value& v, uint64_t max, const char* type_name) {
  // A negative integer has the right type but the wrong value, so -1 for an unsigned field is
  // invalid_value, while a float such as 1.0 is invalid_type.
  if (v.kind() == Value::Kind::Signed) return err(Error::invalid_value(v, type_name));
  if (v.kind() != Value::Kind::Unsigned) return err(Error::invalid_type(v, type_name));
  const auto u = v.as_u64();
  if (!u || *u > max) return err(Error::invalid_value(v, type_name));
  return *u;
}

Result<int64_t, Error> read_signed(const Value& v, int64_t min, int64_t max, const char* type_name) {
  if (v.kind() != Value::Kind::Unsigned && v.kind() != Value::Kind::Signed)
    return err(Error::invalid_type(v, type_name));
  const auto i = v.as_i64();
  // An integer outside [min, max], or outside int64 where as_i64 gives nullopt, is reported as an
  // invalid value.
  if (!i || *i < min || *i > max) return err(Error::invalid_value(v, type_name));
  return *i;
}

}  // namespace detail

Result<float, Error> read_f32(const Value& v) {
  if (!v.is_number()) return err(Error::invalid_type(v, "f32"));
  const auto d = v.as_f64();
  // Halfway between the largest float and 2^128: from here on a double rounds to infinity.
  static const double F32_LIMIT = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
  // A finite double at or past the limit would round to float infinity, so 3.5e38 is refused while
  // 3.4e38 passes.
  if (!d || std::fabs(*d) >= F32_LIMIT) return err(Error::invalid_value(v, "a finite f32"));
  return static_cast<float>(*d);
}

Result<double, Error> read_f64(const Value& v) {
  if (!v.is_number()) return err(Error::invalid_type(v, "f64"));
  const auto d = v.as_f64();
  // as_f64 gives nullopt on overflow such as 1e400; an underflow has already read as a signed
  // zero.
  if (!d) return err(Error::invalid_value(v, "a finite f64"));
  return *d;
}

Result<size_t, Error> read_variant(const Value& v, std::string_view enum_name,
                                   std::span<const std::string_view> names) {
  const auto index_of = [&](std::string_view name) -> std::optional<size_t> {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return i;
    return std::nullopt;
  };
  // A string names the variant directly; an object must hold exactly one member, whose key names
  // the variant and whose value is null, as in {"Fast": null}.
  if (v.kind() == Value::Kind::String) {
    if (auto i = index_of(v.text())) return *i;
    return err(Error::unknown_variant(v.pos(), v.text(), names));
  }
  if (v.kind() == Value::Kind::Object) {
    if (v.members().size() != 1) return err(Error::invalid_value(v, "an object with a single key"));
    const Member& m = v.members()[0];
    const auto i = index_of(m.key);
    if (!i) return err(Error::unknown_variant(m.key_pos, m.key, names));
    if (!m.value.is_null()) return err(Error::invalid_type(m.value, "null"));
    return *i;
  }
  return err(Error::invalid_type(v, "enum " + std::string(enum_name)));
}

// ---- Fields -------------------------------------------------------------------------

namespace {

// The first member (in text order) whose key was already used, or nullptr.
const Member* first_repeat(const std::vector<Member>& ms) {
  // Up to 16 members, comparing pairs costs less than sorting; scanning later members in order
  // makes the first match the earliest repeat in text order.
  if (ms.size() <= 16) {
    for (size_t i = 1; i < ms.size(); ++i)
      for (size_t j = 0; j < i; ++j)
        if (ms[j].key == ms[i].key) return &ms[i];
    return nullptr;
  }
  // Large objects: sort instead of comparing every pair.
  std::vector<size_t> order(ms.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // stable_sort keeps equal keys in text order, so each later entry of a run is a repeat, and the
  // smallest such index is the first in text order: keys b,a,b,a give repeats at 3 and 2, and 2
  // wins.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ms[a].key < ms[b].key; });
  size_t best = ms.size();
  for (size_t k = 1; k < order.size(); ++k)
    if (ms[order[k]].key == ms[order[k - 1]].key) best = std::min(best, order[k]);
  return best < ms.size() ? &ms[best] : nullptr;
}

}  // namespace

// slots_[k] ends up pointing at the value for keys[k] or stays null: an object fills slots by key
// and ignores unknown keys, an array fills them by position. The pointers lead into v, so v must
// outlive this Fields.
Fields::Fields(const Value& v, std::string_view struct_name, std::span<const std::string_view> keys,
               size_t min_array_len)
    : v_(v), struct_name_(struct_name), keys_(keys), slots_(keys.size(), nullptr) {
  if (v.kind() == Value::Kind::Object) {
    const auto& ms = v.members();
    if (const Member* dup = first_repeat(ms)) {
      fail(Error::duplicate_field(dup->key_pos, dup->key));
      return;
    }
    for (const Member& m : ms)
      for (size_t k = 0; k < keys.size(); ++k)
        if (m.key == keys[k]) slots_[k] = &m.value;
    return;
  }
  if (v.kind() == Value::Kind::Array) {
    const auto& items = v.items();
    const size_t n = items.size();
    if (n > keys.size() || n < min_array_len) {
      std::string expected = std::string(struct_name);
      // With 3 keys: min_array_len 3 reads "with 3 elements"; min 1 and 4 items reads "at most 3"
      // and points at the fourth item; min 2 and 1 item reads "at least 2" and points at the
      // array.
      if (min_array_len == keys.size())
        expected += " with " + std::to_string(keys.size()) + " elements";
      else if (n > keys.size())
        expected += " with at most " + std::to_string(keys.size()) + " elements";
      else
        expected += " with at least " + std::to_string(min_array_len) + " elements";
      const Pos at = n > keys.size() ? items[keys.size()].pos() : v.pos();
      fail(Error::invalid_length(at, n, std::move(expected)));
      return;
    }
    for (size_t k = 0; k < n; ++k) slots_[k] = &items[k];
    return;
  }
  fail(Error::invalid_type(v, std::string(struct_name)));
}

const Value* Fields::get(size_t i) const {
  // After any failure every slot reads as absent, so callers get only the error.
  if (error_ || i >= slots_.size()) return nullptr;
  return slots_[i];
}

void Fields::require(size_t i) {
  // A missing key has no place in the text, so it is reported at the object's position; a slot
  // filled from an array counts as present.
  if (!error_ && i < slots_.size() && !slots_[i]) fail(Error::missing_field(v_.pos(), keys_[i]));
}

// Keeps the first failure; later ones, such as further missing fields, are dropped.
void Fields::fail(Error e) {
  if (!error_) error_ = std::move(e);
}

}  // namespace qn_util::json
