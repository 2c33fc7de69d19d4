#pragma once
// Strict JSON: a reader that builds a value tree with source positions, typed reads that
// report every problem (syntax, type, range, repeated key) with line and column, and a
// writer for compact or indented output.
//
// Strictness is the point: a repeated key is an error rather than a silent overwrite,
// numbers keep the kind they were written in ("2.0" is not an integer), and nesting is
// bounded so that hostile input cannot exhaust the stack.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "qn_util/bytes.hpp"
#include "qn_util/json_fwd.hpp"
#include "qn_util/result.hpp"

namespace qn_util::json {

// Arrays and objects nested deeper than this are refused.
inline constexpr size_t MAX_DEPTH = 128;

// Line and column are 1-based; the column counts characters, not bytes.
struct Pos {
  uint32_t line = 1;
  uint32_t column = 1;
  friend bool operator==(const Pos&, const Pos&) = default;
};

struct Error {
  enum class Kind : uint8_t {
    Syntax,              // text: what is wrong
    TooDeep,             //
    TrailingCharacters,  //
    InvalidType,         // text: the value found; expected
    InvalidValue,        // text: the value found; expected
    InvalidLength,       // length; expected
    DuplicateField,      // text: the key
    MissingField,        // text: the key
    UnknownVariant,      // text: the name found; expected: the list of names
    NoVariant,           // text: the enumeration's name
  };

  Kind kind = Kind::Syntax;
  Pos pos;
  std::string text;
  std::string expected;
  size_t length = 0;

  static Error syntax(Pos pos, std::string what);
  static Error invalid_type(const Value& found, std::string expected);
  static Error invalid_value(const Value& found, std::string expected);
  static Error invalid_length(Pos pos, size_t length, std::string expected);
  static Error duplicate_field(Pos pos, std::string_view key);
  static Error missing_field(Pos pos, std::string_view key);
  static Error unknown_variant(Pos pos, std::string_view name, std::span<const std::string_view> names);
  static Error no_variant(const Value& found, std::string_view enum_name);

  // One sentence ending in " at line L column C".
  std::string message() const;
  friend bool operator==(const Error&, const Error&) = default;
};

struct Member;

class Value {
 public:
  enum class Kind : uint8_t {
    Null,
    Bool,
    Unsigned,  // an integer literal without a minus sign
    Signed,    // an integer literal with a minus sign, "-0" included
    Float,     // a literal with a fraction or an exponent
    String,
    Array,
    Object,
  };

  Kind kind() const { return kind_; }
  Pos pos() const { return pos_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_number() const { return kind_ == Kind::Unsigned || kind_ == Kind::Signed || kind_ == Kind::Float; }

  bool as_bool() const;
  // The decoded text of a string, or a number's literal exactly as written.
  const std::string& text() const;
  // A number written as an integer whose value fits; none for fractions and exponents.
  std::optional<uint64_t> as_u64() const;
  std::optional<int64_t> as_i64() const;
  // Any number whose magnitude fits a double ("-0" gives -0.0); none on overflow, which
  // would otherwise turn into an infinity.
  std::optional<double> as_f64() const;

  const std::vector<Value>& items() const;
  // In the order written, repeated keys kept: typed readers decide what a repeat means.
  const std::vector<Member>& members() const;
  // The first member with this key, or nullptr (also for a value that is no object).
  const Value* find(std::string_view key) const;

  // "integer `300`", "string \"x\"", "array", ... for messages. A text in it, as any text an
  // error repeats, is cut to 48 characters after the secret mask (`qn_util::secret`) and
  // shown in the escaped form of `qn_util::text::quoted`.
  std::string describe() const;

  // Same kind and content; positions are not compared.
  friend bool operator==(const Value& a, const Value& b);

 private:
  friend class Parser;
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  Pos pos_;
  std::variant<std::monostate, std::string, std::vector<Value>, std::vector<Member>> data_;
};

struct Member {
  std::string key;
  Pos key_pos;
  Value value;
  friend bool operator==(const Member& a, const Member& b) { return a.key == b.key && a.value == b.value; }
};

// One complete text: a value, then only whitespace. Strings must be valid UTF-8.
Result<Value, Error> parse(std::string_view text);
Result<Value, Error> parse(ByteView bytes);

// ---- Typed reads ------------------------------------------------------------------

Result<bool, Error> read_bool(const Value& v);
Result<std::string, Error> read_string(const Value& v);
// Integers of the given width; fractions, exponents and "-0" for unsigned types are refused.
template <class T>
requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)Result<T, Error> read_int(const Value& v);
// Any number, provided it is finite in the target type: a value that would become an
// infinity is refused, so nothing read can fail to be written back.
Result<float, Error> read_f32(const Value& v);
Result<double, Error> read_f64(const Value& v);
// A unit enumeration value: one of `names` as a string, or an object whose single key is
// one of them with the value null. Returns the index into `names`.
Result<size_t, Error> read_variant(const Value& v, std::string_view enum_name, std::span<const std::string_view> names);

// The fields of a record written either as an object with named keys or as an array of
// its values in declaration order. Reads stop at the first error, which `finish` returns,
// so no partial record escapes:
//
//   Fields f(v, "struct QolOpts", KEYS);
//   f.read(0, o.continue_from, read_continue_from);
//   f.read(1, o.gameover_keep_xp_pct);
//   return f.finish(o);
class Fields {
 public:
  // Any key given twice is an error; keys not in `keys` are skipped with their values.
  // An array may hold from `min_array_len` up to keys.size() values.
  Fields(const Value& v, std::string_view struct_name, std::span<const std::string_view> keys,
         size_t min_array_len = 0);

  bool ok() const { return !error_; }
  // The value of field i, or nullptr when absent (or after an error).
  const Value* get(size_t i) const;
  // Records a missing-field error when field i is absent.
  void require(size_t i);
  void fail(Error e);

  // Leaves `out` unchanged when field i is absent.
  template <class T>
  void read(size_t i, T& out);
  // With a reader `const Value& -> Result<T, Error>` of its own (enumerations, nested records).
  template <class T, class Reader>
  void read(size_t i, T& out, Reader&& reader) {
    const Value* v = get(i);
    if (!v) return;
    auto r = reader(*v);
    if (!r) return fail(std::move(r.error()));
    out = std::move(*r);
  }

  template <class T>
  Result<T, Error> finish(T value) {
    if (error_) return err(std::move(*error_));
    return value;
  }

 private:
  const Value& v_;
  std::string_view struct_name_;
  std::span<const std::string_view> keys_;
  std::vector<const Value*> slots_;
  std::optional<Error> error_;
};

template <class T>
void Fields::read(size_t i, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    read(i, out, read_bool);
  } else if constexpr (std::is_same_v<T, float>) {
    read(i, out, read_f32);
  } else if constexpr (std::is_same_v<T, double>) {
    read(i, out, read_f64);
  } else if constexpr (std::is_same_v<T, std::string>) {
    read(i, out, read_string);
  } else {
    static_assert(std::is_integral_v<T>, "no built-in JSON reader for this type");
    read(i, out, read_int<T>);
  }
}

namespace detail {
Result<uint64_t, Error> read_unsigned(const Value& v, uint64_t max, const char* type_name);
Result<int64_t, Error> read_signed(const Value& v, int64_t min, int64_t max, const char* type_name);

template <class T>
constexpr const char* int_type_name() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1:
      return s ? "i8" : "u8";
    case 2:
      return s ? "i16" : "u16";
    case 4:
      return s ? "i32" : "u32";
    default:
      return s ? "i64" : "u64";
  }
}
}  // namespace detail

template <class T>
requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)Result<T, Error> read_int(const Value& v) {
  if constexpr (std::is_signed_v<T>) {
    auto r = detail::read_signed(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                                 detail::int_type_name<T>());
    if (!r) return err(std::move(r.error()));
    return static_cast<T>(*r);
  } else {
    auto r = detail::read_unsigned(v, std::numeric_limits<T>::max(), detail::int_type_name<T>());
    if (!r) return err(std::move(r.error()));
    return static_cast<T>(*r);
  }
}

// ---- Writing ----------------------------------------------------------------------

// Shortest text that reads back to the same value: "1.0", "0.25", "100000.0", "1e-6",
// "3.4028235e38". Only for finite values.
std::string format_f32(float v);
std::string format_f64(double v);

// Streams JSON text. Indented output uses two spaces per level and "key": value, one per
// line; empty containers stay "{}" and "[]". A value that JSON cannot hold (a non-finite
// number, a string that is not UTF-8) is written as null and marks the writer failed.
class Writer {
 public:
  explicit Writer(bool indent = false) : indent_(indent) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);

  void null_value();
  void bool_value(bool b);
  void uint_value(uint64_t v);
  void int_value(int64_t v);
  void f32_value(float v);
  void f64_value(double v);
  void string_value(std::string_view s);
  // A number literal that is already valid JSON (as kept by a parsed value).
  void number_literal(std::string_view literal);

  bool ok() const { return ok_; }
  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline();
  void write_quoted(std::string_view s);

  struct Level {
    bool object;
    size_t count;
  };
  bool indent_;
  bool ok_ = true;
  bool after_key_ = false;
  std::vector<Level> stack_;
  std::string out_;
};

// Writes a parsed value back; numbers keep their literals.
void write_value(Writer& w, const Value& v);

}  // namespace qn_util::json
