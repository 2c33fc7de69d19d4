/*
 * Assembles 6502 source text into chunks of bytes in two passes. parse turns each line into Items:
 * labels, "name = expr" constants, directives and instructions. size_items then walks the Items
 * from pc 0, fixing each one's size and binding every label and constant. A symbol not yet defined
 * counts as unknown there, so an instruction using it gets the absolute width. emit_items walks
 * the same Items again with every symbol required and must produce exactly the sizes the first
 * pass recorded; each .org starts a new chunk. Assembler copies its predefined symbols into the
 * symbol table before the first pass, so they are visible to both passes.
 */
#include "qn_rando/asm.hpp"

#include <algorithm>
#include <array>

#include "asm_internal.hpp"
#include "qn_util/text.hpp"

namespace qn_rando::asm6502 {

using qn_util::Bytes;
using qn_util::err;
using qn_util::hex_upper;
using qn_util::text::ascii_upper;
using qn_util::text::trim;
namespace utf8 = qn_util::text;

namespace {

// The highest address + 1: a program may end exactly at $FFFF.
constexpr uint32_t ADDRESS_END = 0x10000;

AsmError fail(uint32_t line, std::string message) { return AsmError{line, std::move(message)}; }

// Decodes UTF-8 scalar by scalar and drops every white-space scalar, copying the others' bytes
// unchanged. parse_operand relies on this so that "( $10 ) , y" matches the same suffixes as
// "($10),y".
std::string without_white_space(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const utf8::Scalar c = utf8::decode(s, i);
    if (!utf8::is_white_space(c.value)) out.append(s.substr(i, c.length));
    i += c.length;
  }
  return out;
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Sums of terms are exact: a term is at most a 64-bit number and there are fewer terms
// than characters, so 128 bits never overflow.
using Wide = __int128;

// Handles the 128-bit sums that std::to_string cannot. Negating through the unsigned type also
// covers the most negative value. Example: -300 gives u = 300, digits "003", then "-", and
// reversed "-300".
std::string to_decimal(Wide v) {
  const bool negative = v < 0;
  auto u = static_cast<unsigned __int128>(v);
  if (negative) u = ~u + 1;
  std::string digits;
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(u % 10)));
    u /= 10;
  } while (u != 0);
  if (negative) digits.push_back('-');
  std::reverse(digits.begin(), digits.end());
  return digits;
}

// Digits of one radix, as a non-negative 64-bit signed number.
std::optional<int64_t> parse_number(std::string_view digits, int radix) {
  // A bare prefix such as "$" or "%" has no digits and is rejected here.
  if (digits.empty()) return std::nullopt;
  int64_t v = 0;
  for (char ch : digits) {
    int d = 0;
    const char c = ascii_upper(ch);
    if (is_digit(c)) {
      d = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    // A digit at or above the radix fails, so "%102" and "$G0" are errors rather than shorter
    // numbers. Example: "$1F" gives 1 and then 1 * 16 + 15 = 31; a value past INT64_MAX returns
    // nothing.
    if (d >= radix) return std::nullopt;
    if (__builtin_mul_overflow(v, radix, &v) || __builtin_add_overflow(v, d, &v)) return std::nullopt;
  }
  return v;
}

// Reads one term of a sum. The tests run in this order: "*" for the current pc, "%" binary, "$"
// hex, a quoted ASCII character, decimal, and then a symbol. In the first pass an undefined symbol
// yields an empty value instead of an error, so forward references can be sized.
AsmResult<std::optional<int64_t>> term_value(std::string_view raw, const EvalEnv& env) {
  const std::string_view term = trim(raw);
  const std::string quoted(term);
  if (term == "*") return std::optional<int64_t>(env.pc);
  if (!term.empty() && term[0] == '%') {
    if (auto v = parse_number(term.substr(1), 2)) return std::optional<int64_t>(*v);
    return err(fail(env.line, "bad binary " + quoted));
  }
  if (!term.empty() && term[0] == '$') {
    if (auto v = parse_number(term.substr(1), 16)) return std::optional<int64_t>(*v);
    return err(fail(env.line, "bad hex number " + quoted));
  }
  // A character constant such as 'A' is the character's code, 65; only ASCII is accepted.
  if (term.size() == 3 && term[0] == '\'' && term[2] == '\'' && static_cast<uint8_t>(term[1]) < 0x80)
    return std::optional<int64_t>(term[1]);
  // A term starting with a digit is always decimal, because symbols cannot start with one, so
  // "1abc" is a bad number rather than an undefined symbol.
  if (!term.empty() && is_digit(term[0])) {
    if (auto v = parse_number(term, 10)) return std::optional<int64_t>(*v);
    return err(fail(env.line, "bad number " + quoted));
  }
  if (!is_symbol(term)) return err(fail(env.line, "cannot parse expression term '" + quoted + "'"));
  if (auto it = env.symbols.find(term); it != env.symbols.end()) return std::optional<int64_t>(it->second);
  if (env.unknown_is_error) return err(fail(env.line, "undefined symbol " + quoted));
  return std::optional<int64_t>();
}

// Evaluates an expression that must have a value (second pass).
AsmResult<uint16_t> known_value(std::string_view text, const EvalEnv& env) {
  auto v = eval(text, env);
  if (!v) return err(v.error());
  if (!v->has_value()) qn_util::fatal("assembler: unknown value where unknown symbols are errors");
  return **v;
}

// Gives the wider form that emit_instr falls back to when a first-pass forward reference turns out
// to fit zero page.
std::optional<Mode> absolute_counterpart(Mode m) {
  switch (m) {
    case Mode::ZeroPage:
      return Mode::Absolute;
    case Mode::ZeroPageX:
      return Mode::AbsoluteX;
    case Mode::ZeroPageY:
      return Mode::AbsoluteY;
    default:
      return std::nullopt;
  }
}

std::string no_mode(std::string_view mnemonic, Mode mode) {
  return std::string(mnemonic) + " has no " + std::string(qn_util::addr_mode_name(mode)) + " mode";
}

// The comment starts at a ";" outside both kinds of quotes.
std::string_view strip_comment(std::string_view line) {
  bool in_double = false;
  bool in_single = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"' && !in_single) {
      in_double = !in_double;
    } else if (c == '\'' && !in_double) {
      in_single = !in_single;
    } else if (c == ';' && !in_double && !in_single) {
      return line.substr(0, i);
    }
  }
  return line;
}

// Needs at least two characters, so a lone double quote is not an empty string.
bool is_quoted_arg(std::string_view arg) { return arg.size() >= 2 && arg.front() == '"' && arg.back() == '"'; }

// The first word, up to white space, chooses the statement. Directive names are matched
// case-insensitively, and a dotted word not listed here is an error before the mnemonic check.
// Mnemonics are stored upper-case for the opcode lookups.
AsmResult<std::monostate> parse_statement(std::string_view text, uint32_t line, std::vector<Item>& items) {
  const size_t ws = std::min(utf8::find_white_space(text), text.size());
  const std::string_view word = text.substr(0, ws);
  const std::string_view rest = trim(text.substr(ws));
  const std::string key = ascii_upper(word);
  Item item;
  item.line = line;
  if (key == ".ORG") {
    item.kind = Item::Kind::Org;
    item.expr = rest;
  } else if (key == ".BYTE" || key == ".BYT" || key == ".DB") {
    item.kind = Item::Kind::Bytes;
    item.args = split_args(rest);
  } else if (key == ".WORD" || key == ".ADDR" || key == ".DW") {
    item.kind = Item::Kind::Words;
    item.args = split_args(rest);
  } else if (key == ".RES" || key == ".DS") {
    std::vector<std::string> args = split_args(rest);
    // ".res 10" reserves ten bytes of 0; ".res 10, $EA" fills them with $EA; zero or more than two
    // arguments fail.
    if (args.empty() || args.size() > 2) return err(fail(line, ".res takes COUNT[, FILL]"));
    item.kind = Item::Kind::Res;
    item.expr = args[0];
    if (args.size() == 2) item.fill = args[1];
  } else if (!word.empty() && word[0] == '.') {
    return err(fail(line, "unknown directive " + std::string(word)));
  } else if (qn_util::is_mnemonic(key)) {
    item.kind = Item::Kind::Instr;
    item.name = key;
    auto operand = parse_operand(rest, line);
    if (!operand) return err(operand.error());
    item.operand = std::move(*operand);
  } else {
    return err(fail(line, "unknown mnemonic " + std::string(word)));
  }
  items.push_back(std::move(item));
  return std::monostate{};
}

// Blank lines and comment-only lines add no Item.
AsmResult<std::monostate> parse_line(std::string_view raw, uint32_t line, std::vector<Item>& items) {
  std::string_view text = trim(strip_comment(raw));
  // Labels, several allowed; "a:" stays free as the absolute prefix.
  while (true) {
    if (text.empty()) return std::monostate{};
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) break;
    const std::string_view name = text.substr(0, colon);
    // "a" is itself a valid symbol, so without this check "a:$10" would be read as a label a
    // followed by "$10".
    if (!is_symbol(name) || name == "a" || name == "A") break;
    Item label;
    label.kind = Item::Kind::Label;
    label.line = line;
    label.name = name;
    items.push_back(std::move(label));
    text = trim(text.substr(colon + 1));
  }
  // "NAME = expr" becomes a constant only when the left side is a symbol not starting with ".".
  // Any other line containing "=" is parsed as a statement.
  if (const size_t eq = text.find('='); eq != std::string_view::npos) {
    const std::string_view name = trim(text.substr(0, eq));
    if (is_symbol(name) && name[0] != '.') {
      Item c;
      c.kind = Item::Kind::Const;
      c.line = line;
      c.name = name;
      c.expr = trim(text.substr(eq + 1));
      items.push_back(std::move(c));
      return std::monostate{};
    }
  }
  return parse_statement(text, line, items);
}

// First pass: sizes and symbols.
AsmResult<std::vector<uint32_t>> size_items(const std::vector<Item>& items, SymbolTable& symbols) {
  std::vector<uint32_t> sizes(items.size(), 0);
  uint32_t pc = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    const EvalEnv env{symbols, pc, item.line, false};
    uint32_t size = 0;
    switch (item.kind) {
      case Item::Kind::Org: {
        auto v = eval(item.expr, env);
        if (!v) return err(v.error());
        pc = v->value_or(0);
        break;
      }
      case Item::Kind::Label:
      case Item::Kind::Const: {
        uint16_t value = 0;
        if (item.kind == Item::Kind::Label) {
          // A label after a program that fills $FFFF would name an address that does not exist.
          if (pc >= ADDRESS_END) return err(fail(item.line, "program counter passed $FFFF"));
          value = static_cast<uint16_t>(pc);
        } else {
          auto v = eval(item.expr, env);
          if (!v) return err(v.error());
          // Constants may not use symbols defined later, because their value could change the
          // sizes of items already counted.
          if (!v->has_value()) return err(fail(item.line, "constant " + item.name + " uses a symbol defined later"));
          value = **v;
        }
        // Predefined symbols are already in the table, so defining one of them in the source also
        // fails here.
        if (!symbols.emplace(item.name, value).second) return err(fail(item.line, "duplicate symbol " + item.name));
        break;
      }
      case Item::Kind::Instr: {
        // An operand with an unknown symbol resolves to the absolute or indexed-absolute width
        // here.
        auto r = resolve_mode(item.name, item.operand, env);
        if (!r) return err(r.error());
        size = qn_util::addr_mode_size(r->mode);
        break;
      }
      case Item::Kind::Bytes:
        for (const std::string& a : item.args) {
          const std::string_view arg = trim(a);
          // A quoted argument adds its characters between the quotes; any other argument adds one
          // byte.
          size += is_quoted_arg(arg) ? static_cast<uint32_t>(arg.size() - 2) : 1;
        }
        break;
      case Item::Kind::Words:
        size = static_cast<uint32_t>(item.args.size() * 2);
        break;
      case Item::Kind::Res: {
        // The count must already be known, because it sets every address after it.
        auto v = eval(item.expr, EvalEnv{symbols, pc, item.line, true});
        if (!v) return err(v.error());
        size = **v;
        break;
      }
    }
    sizes[i] = size;
    // Items may end exactly at $FFFF (pc + size = $10000), but not beyond.
    if (pc + size > ADDRESS_END) return err(fail(item.line, "program counter passed $FFFF"));
    pc += size;
  }
  return sizes;
}

// Collects the output as chunks, each a start address plus contiguous bytes. A chunk opened but
// never written to is dropped when it is closed.
struct Emitter {
  std::vector<Chunk> chunks;
  std::optional<Chunk> open;

  void close() {
    if (open && !open->bytes.empty()) chunks.push_back(std::move(*open));
    open.reset();
  }
  // pc matters only when no chunk is open, which happens before the first .org; that chunk then
  // starts at pc. Later items append to the open chunk, which stays contiguous because emit_items
  // advances pc by each item's recorded size.
  Bytes& out(uint32_t pc) {
    if (!open) open = Chunk{static_cast<uint16_t>(pc), {}};
    return open->bytes;
  }
};

// Resolves the mode again with every symbol known and writes the opcode and its operand. The size
// must match the first pass, because that pass already fixed the label addresses.
AsmResult<std::monostate> emit_instr(const Item& item, uint32_t recorded_size, const EvalEnv& env, Bytes& out) {
  const std::string& mn = item.name;
  auto r = resolve_mode(mn, item.operand, env);
  if (!r) return err(r.error());
  Mode mode = r->mode;
  if (qn_util::addr_mode_size(mode) != recorded_size) {
    // A forward reference counted as absolute in the first pass now fits zero page: keep
    // the absolute form so that every address stays as counted.
    const std::optional<Mode> wide = absolute_counterpart(mode);
    // Only the widening from zero page to absolute is allowed, and the mnemonic must have that
    // absolute form.
    if (!wide || !has_mode(mn, *wide) || qn_util::addr_mode_size(*wide) != recorded_size)
      return err(fail(item.line, "cannot keep size for " + mn));
    mode = *wide;
  }
  const qn_util::Opcode* op = qn_util::find_opcode(mn, mode);
  if (op == nullptr) return err(fail(item.line, no_mode(mn, mode)));
  out.push_back(op->byte);
  switch (mode) {
    case Mode::Implied:
    case Mode::Accumulator:
      break;
    case Mode::Immediate:
    case Mode::ZeroPage:
    case Mode::ZeroPageX:
    case Mode::ZeroPageY:
    case Mode::IndirectX:
    case Mode::IndirectY: {
      // resolve_mode returns no value for immediate and indirect modes, so those operands are
      // evaluated here. For example "#<label" takes the label's low byte.
      auto v = r->value ? AsmResult<uint16_t>(*r->value) : known_value(item.operand.expr, env);
      if (!v) return err(v.error());
      if (*v > 0xFF) return err(fail(item.line, mn + " operand $" + hex_upper(*v, 1) + " does not fit a byte"));
      out.push_back(static_cast<uint8_t>(*v));
      break;
    }
    case Mode::Absolute:
    case Mode::AbsoluteX:
    case Mode::AbsoluteY:
    case Mode::Indirect: {
      auto v = r->value ? AsmResult<uint16_t>(*r->value) : known_value(item.operand.expr, env);
      if (!v) return err(v.error());
      qn_util::push_u16_le(out, *v);
      break;
    }
    case Mode::Relative: {
      auto target = known_value(item.operand.expr, env);
      if (!target) return err(target.error());
      // The offset counts from the address after the two-byte branch. Example: a branch at $8000
      // to $7FF0 gives $7FF0 - $8002 = -18, written as $EE.
      const int64_t offset = static_cast<int64_t>(*target) - (static_cast<int64_t>(env.pc) + 2);
      if (offset < -128 || offset > 127)
        return err(fail(item.line, mn + " target out of range (" + std::to_string(offset) + ")"));
      out.push_back(static_cast<uint8_t>(offset & 0xFF));
      break;
    }
  }
  return std::monostate{};
}

// Second pass: bytes, with every symbol known.
AsmResult<std::vector<Chunk>> emit_items(const std::vector<Item>& items, const std::vector<uint32_t>& sizes,
                                         const SymbolTable& symbols) {
  Emitter em;
  uint32_t pc = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    const EvalEnv env{symbols, pc, item.line, true};
    // The first pass checked this with its own addresses; an origin that was a forward
    // reference there can move the second pass elsewhere.
    if (pc + sizes[i] > ADDRESS_END) return err(fail(item.line, "program counter passed $FFFF"));
    switch (item.kind) {
      case Item::Kind::Org: {
        // Each .org ends the current chunk and starts a new one at the origin, even if the origin
        // continues the previous chunk's addresses.
        em.close();
        auto v = known_value(item.expr, env);
        if (!v) return err(v.error());
        pc = *v;
        em.open = Chunk{*v, {}};
        break;
      }
      case Item::Kind::Label:
      case Item::Kind::Const:
        break;
      case Item::Kind::Instr: {
        auto ok = emit_instr(item, sizes[i], env, em.out(pc));
        if (!ok) return err(ok.error());
        break;
      }
      case Item::Kind::Bytes: {
        Bytes& out = em.out(pc);
        for (const std::string& a : item.args) {
          const std::string_view arg = trim(a);
          if (is_quoted_arg(arg)) {
            const std::string_view inner = arg.substr(1, arg.size() - 2);
            out.insert(out.end(), inner.begin(), inner.end());
            continue;
          }
          auto v = known_value(arg, env);
          if (!v) return err(v.error());
          // A value above $FF fails; "<" or ">" selects one byte of a wider value.
          if (*v > 0xFF) return err(fail(item.line, ".byte value $" + hex_upper(*v, 1) + " > $FF"));
          out.push_back(static_cast<uint8_t>(*v));
        }
        break;
      }
      case Item::Kind::Words: {
        Bytes& out = em.out(pc);
        for (const std::string& a : item.args) {
          auto v = known_value(a, env);
          if (!v) return err(v.error());
          qn_util::push_u16_le(out, *v);
        }
        break;
      }
      case Item::Kind::Res: {
        auto count = known_value(item.expr, env);
        if (!count) return err(count.error());
        // Only "*" can make the count differ from the first pass, and only after an
        // origin that was a forward reference there.
        if (*count != sizes[i]) return err(fail(item.line, "cannot keep size for .res"));
        uint16_t fill = 0;
        if (item.fill) {
          auto f = known_value(*item.fill, env);
          if (!f) return err(f.error());
          if (*f > 0xFF) return err(fail(item.line, ".res fill must be a byte"));
          fill = *f;
        }
        Bytes& out = em.out(pc);
        out.insert(out.end(), *count, static_cast<uint8_t>(fill));
        break;
      }
    }
    pc += sizes[i];
  }
  em.close();
  return std::move(em.chunks);
}

}  // namespace

// Symbols begin with a letter, "_", "." or "@", and digits may follow. This is why a number like
// "1abc" never becomes a symbol lookup.
bool is_symbol(std::string_view text) {
  if (text.empty()) return false;
  auto head = [](char c) { return is_letter(c) || c == '_' || c == '.' || c == '@'; };
  if (!head(text[0])) return false;
  return std::all_of(text.begin() + 1, text.end(), [&](char c) { return head(c) || is_digit(c); });
}

bool has_mode(std::string_view mnemonic, Mode mode) { return qn_util::find_opcode(mnemonic, mode) != nullptr; }

// Splits at commas outside double quotes and trims each argument. An empty final argument is
// dropped, so "1,2," gives two arguments, while "1,,2" keeps an empty middle one.
std::vector<std::string> split_args(std::string_view text) {
  std::vector<std::string> args;
  bool in_quote = false;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      in_quote = !in_quote;
    } else if (text[i] == ',' && !in_quote) {
      args.emplace_back(trim(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  const std::string_view last = trim(text.substr(start));
  if (!last.empty()) args.emplace_back(last);
  return args;
}

// Classifies the operand's syntax only; resolve_mode later decides between zero-page and absolute
// forms. Immediate expressions keep their inner white space, and the other forms have it removed
// first.
AsmResult<Operand> parse_operand(std::string_view text, uint32_t line) {
  const std::string_view t = trim(text);
  Operand op;
  if (t.empty()) return op;
  if (t == "a" || t == "A") {
    op.kind = Operand::Kind::Accumulator;
    return op;
  }
  if (t[0] == '#') {
    op.kind = Operand::Kind::Immediate;
    op.expr = trim(t.substr(1));
    return op;
  }
  const std::string s = without_white_space(t);
  if (s[0] == '(') {
    // Example: "($20),Y" becomes indirect-indexed with expression "$20", and "($20,X)" becomes
    // indexed-indirect with expression "$20"; the indexes are matched in either case.
    if (utf8::ends_with_ignore_ascii_case(s, ",X)")) {
      op.kind = Operand::Kind::IndexedIndirect;
      op.expr = s.substr(1, s.size() - 4);
    } else if (utf8::ends_with_ignore_ascii_case(s, "),Y")) {
      op.kind = Operand::Kind::IndirectIndexed;
      op.expr = s.substr(1, s.size() - 4);
    } else if (s.back() == ')') {
      op.kind = Operand::Kind::Indirect;
      op.expr = s.substr(1, s.size() - 2);
    } else {
      return err(fail(line, "bad indirect operand " + std::string(t)));
    }
    return op;
  }
  op.kind = Operand::Kind::Address;
  std::string_view e = s;
  if (utf8::ends_with_ignore_ascii_case(s, ",X") || utf8::ends_with_ignore_ascii_case(s, ",Y")) {
    op.index = ascii_upper(s.back());
    e = e.substr(0, e.size() - 2);
  }
  // An "a:" prefix followed by an expression forces the absolute form even for values below $100,
  // for example "lda a:$10".
  if (e.size() >= 3 && (e[0] == 'a' || e[0] == 'A') && e[1] == ':') {
    op.force_absolute = true;
    e = e.substr(2);
  }
  op.expr = e;
  return op;
}

// Evaluates a sum of terms joined by "+" and "-", with an optional leading sign. A leading "<" or
// ">" selects the low or high byte of the result. Signs inside single quotes do not split terms,
// so "'-'" stays one term, and "*+2" means pc plus 2.
AsmResult<std::optional<uint16_t>> eval(std::string_view text, const EvalEnv& env) {
  std::string_view t = trim(text);
  if (t.empty()) return err(fail(env.line, "empty expression"));
  char selector = 0;
  if (t[0] == '<' || t[0] == '>') {
    selector = t[0];
    t = trim(t.substr(1));
    if (t.empty()) return err(fail(env.line, "empty expression"));
  }
  Wide sum = 0;
  bool known = true;
  bool negative = false;
  size_t start = 0;
  if (t[0] == '+' || t[0] == '-') {
    negative = t[0] == '-';
    start = 1;
  }
  bool in_quote = false;
  for (size_t i = start;; ++i) {
    const bool at_end = i == t.size();
    if (!at_end && t[i] == '\'') in_quote = !in_quote;
    if (!at_end && (in_quote || (t[i] != '+' && t[i] != '-'))) continue;
    auto v = term_value(t.substr(start, i - start), env);
    if (!v) return err(v.error());
    if (v->has_value()) {
      sum += negative ? -static_cast<Wide>(**v) : static_cast<Wide>(**v);
    } else {
      // An unknown term makes the whole value unknown, and the selector is then ignored.
      known = false;  // the remaining terms are still checked
    }
    if (at_end) break;
    negative = t[i] == '-';
    start = i + 1;
  }
  if (!known) return std::optional<uint16_t>();
  // The byte selectors use the low bits of the two's complement value, so a negative sum is
  // allowed with them. Example: "<-1" gives $FF and ">$1234" gives $12, while a plain "-1" is out
  // of range.
  const auto bits = static_cast<uint64_t>(sum);  // two's complement low bits
  if (selector == '<') return std::optional<uint16_t>(static_cast<uint16_t>(bits & 0xFF));
  if (selector == '>') return std::optional<uint16_t>(static_cast<uint16_t>((bits >> 8) & 0xFF));
  if (sum < 0 || sum > 0xFFFF) return err(fail(env.line, "value " + to_decimal(sum) + " out of 16-bit range"));
  return std::optional<uint16_t>(static_cast<uint16_t>(sum));
}

// Picks the addressing mode for a mnemonic and operand. For a plain address it also returns the
// value when it is known.
AsmResult<ResolvedMode> resolve_mode(std::string_view mnemonic, const Operand& operand, const EvalEnv& env) {
  const std::string mn(mnemonic);
  auto fixed = [&](Mode m) -> AsmResult<ResolvedMode> {
    if (!has_mode(mn, m)) return err(fail(env.line, no_mode(mn, m)));
    return ResolvedMode{m, std::nullopt};
  };
  switch (operand.kind) {
    case Operand::Kind::None:
      // Implied is preferred, so a bare "asl" means the accumulator form only because ASL has no
      // implied form.
      if (has_mode(mn, Mode::Implied)) return ResolvedMode{Mode::Implied, std::nullopt};
      if (has_mode(mn, Mode::Accumulator)) return ResolvedMode{Mode::Accumulator, std::nullopt};
      return err(fail(env.line, mn + " needs an operand"));
    case Operand::Kind::Accumulator:
      return fixed(Mode::Accumulator);
    case Operand::Kind::Immediate:
      return fixed(Mode::Immediate);
    case Operand::Kind::Indirect:
      return fixed(Mode::Indirect);
    case Operand::Kind::IndexedIndirect:
      return fixed(Mode::IndirectX);
    case Operand::Kind::IndirectIndexed:
      return fixed(Mode::IndirectY);
    case Operand::Kind::Address:
      break;
  }
  // Branches always take the relative mode with no value here; emit_instr computes the offset from
  // the target.
  if (has_mode(mn, Mode::Relative)) {
    if (operand.index != 0) return err(fail(env.line, mn + " takes a plain branch target"));
    return ResolvedMode{Mode::Relative, std::nullopt};
  }
  auto v = eval(operand.expr, env);
  if (!v) return err(v.error());
  const Mode zp = operand.index == 'X' ? Mode::ZeroPageX : operand.index == 'Y' ? Mode::ZeroPageY : Mode::ZeroPage;
  const Mode abs = operand.index == 'X' ? Mode::AbsoluteX : operand.index == 'Y' ? Mode::AbsoluteY : Mode::Absolute;
  // Zero page is chosen only when the value is known, below $100, not forced absolute, and the
  // mnemonic has that form. An unknown value therefore falls through to the absolute form, which
  // is the first-pass guess that emit_instr keeps.
  if (v->has_value() && !operand.force_absolute && **v < 0x100 && has_mode(mn, zp)) return ResolvedMode{zp, *v};
  if (has_mode(mn, abs)) return ResolvedMode{abs, *v};
  // This is reached for a mnemonic that has only the zero-page form for this index, such as STX
  // with a Y index.
  if (has_mode(mn, zp))
    return err(fail(env.line, mn + " " + std::string(qn_util::addr_mode_name(zp)) + " operand must be < $100"));
  return err(fail(env.line, no_mode(mn, abs)));
}

AsmResult<std::vector<Item>> parse(std::string_view source) {
  std::vector<Item> items;
  uint32_t line = 0;
  size_t pos = 0;
  while (pos < source.size()) {
    const size_t nl = source.find('\n', pos);
    std::string_view text = source.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // A "\r" before the newline is removed, so CRLF source parses like LF source. Line numbers
    // count from 1 and go into every Item and error.
    if (nl != std::string_view::npos && !text.empty() && text.back() == '\r') text.remove_suffix(1);
    pos = nl == std::string_view::npos ? source.size() : nl + 1;
    auto ok = parse_line(text, ++line, items);
    if (!ok) return err(ok.error());
  }
  return items;
}

// Defining the same name again replaces the earlier value. The method returns the assembler so
// that calls can be chained.
Assembler& Assembler::define(std::string name, uint16_t value) {
  predefined_[std::move(name)] = value;
  return *this;
}

AsmResult<Assembled> Assembler::assemble(std::string_view source) const {
  auto items = parse(source);
  if (!items) return err(items.error());
  Assembled out;
  // The predefined symbols seed the table that both passes use, so the source may refer to them
  // but not redefine them.
  out.symbols = predefined_;
  auto sizes = size_items(*items, out.symbols);
  if (!sizes) return err(sizes.error());
  auto chunks = emit_items(*items, *sizes, out.symbols);
  if (!chunks) return err(chunks.error());
  out.chunks = std::move(*chunks);
  return out;
}

AsmResult<Assembled> assemble(std::string_view source) { return Assembler().assemble(source); }

// The prepended ".org __org" line places the source at the origin. Because of that line, error
// line numbers are one higher than in the given source, and the source cannot define __org itself.
AsmResult<Bytes> assemble_at(uint16_t origin, std::string_view source) {
  std::string text = ".org __org\n";
  text += source;
  auto a = Assembler().define("__org", origin).assemble(text);
  if (!a) return err(a.error());
  return a->bytes();
}

}  // namespace qn_rando::asm6502
