#include "qn_util/secret.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "qn_util/bytes.hpp"
#include "qn_util/text.hpp"

namespace qn_util::secret {

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == ','; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
// What may stand around the "=" or ":" after a key: blanks, and the carriage return of a
// line of JSON or settings text.
bool is_space(char c) { return is_blank(c) || c == '\r'; }
bool is_quote(char c) { return c == '"' || c == '\''; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_scheme_char(char c) { return is_letter(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; }

// Where the scheme that ends a text starts: the run of letters, digits, "+", "-" and "."
// at its end, from the run's first letter on ("turn" of "x=turn", "ws" of "\"ws"). None when
// the text does not end in one, or the run follows an "@": that is a host before its port.
std::optional<size_t> scheme_start(std::string_view before_colon) {
  size_t start = before_colon.size();
  while (start > 0 && is_scheme_char(before_colon[start - 1])) --start;
  if (start > 0 && before_colon[start - 1] == '@') return std::nullopt;
  while (start < before_colon.size() && !is_letter(before_colon[start])) ++start;
  if (start == before_colon.size()) return std::nullopt;
  return start;
}

// A URL's user information ("scheme:[//]user:password@host"): where the part to hide
// starts and where its last "@" is.
std::optional<Span> user_info(std::string_view url) {
  const size_t colon = url.find(':');
  const size_t at = url.rfind('@');
  if (at == std::string_view::npos || at < colon) return std::nullopt;
  size_t start = colon + 1;
  if (url.substr(start).starts_with("//")) start += 2;
  return Span{start, at};
}

// The text with each "%" and two hex digits read as the byte they encode, and for each
// byte of it where it starts in the text (one more entry: the text's end).
struct Decoded {
  std::string text;
  std::vector<size_t> at;

  // The byte stands in the text as itself, not percent-encoded.
  bool literal(size_t i) const { return at[i + 1] - at[i] == 1; }
};
Decoded percent_decoded(std::string_view s) {
  Decoded d;
  d.text.reserve(s.size());
  d.at.reserve(s.size() + 1);
  for (size_t i = 0; i < s.size();) {
    d.at.push_back(i);
    if (s[i] == '%' && i + 2 < s.size()) {
      const auto hi = hex_digit_value(s[i + 1]), lo = hex_digit_value(s[i + 2]);
      if (hi && lo) {
        d.text.push_back(static_cast<char>(*hi << 4 | *lo));
        i += 3;
        continue;
      }
    }
    d.text.push_back(s[i]);
    ++i;
  }
  d.at.push_back(s.size());
  return d;
}

// Where a key's value starts, and whether the key is the quoted name of a JSON member.
struct ValueStart {
  size_t at = 0;
  bool member = false;
};

// A white-space character written as an escape of `run` backslashes at `pos` ("\n", "\t",
// "\r", "\u000a", "\u0020"), as JSON and quoted texts write one: the character and where the
// escape ends. None for anything else, a longer run of backslashes too.
struct Escape {
  char c = 0;
  size_t end = 0;
};
std::optional<Escape> escaped_space(std::string_view text, size_t pos, size_t run) {
  if (run == 0 || pos + run >= text.size()) return std::nullopt;
  for (size_t i = pos; i < pos + run; ++i)
    if (text[i] != '\\') return std::nullopt;
  const size_t at = pos + run;
  switch (text[at]) {
    case 'n': return Escape{'\n', at + 1};
    case 't': return Escape{'\t', at + 1};
    case 'r': return Escape{'\r', at + 1};
    case 'u': {
      if (at + 5 > text.size() || text.substr(at + 1, 2) != "00") return std::nullopt;
      const auto hi = hex_digit_value(text[at + 3]), lo = hex_digit_value(text[at + 4]);
      if (!hi || !lo) return std::nullopt;
      const auto c = static_cast<char>(*hi << 4 | *lo);
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return std::nullopt;
      return Escape{c, at + 5};
    }
    default: return std::nullopt;
  }
}

// A blank, tab, line feed or carriage return at `pos`, written as itself or escaped at any
// level of JSON inside a JSON string ("\\n", "\\\\u0020"): around a key's "=" or ":" the mask
// reads each so, since a value that starts later than the mask reads it could run on past
// where the mask ends it (a string after an escaped blank read as a word would end at its
// first blank).
std::optional<Escape> space_at(std::string_view text, size_t pos) {
  if (pos >= text.size()) return std::nullopt;
  if (is_space(text[pos])) return Escape{text[pos], pos + 1};
  size_t run = 0;
  while (pos + run < text.size() && text[pos + run] == '\\') ++run;
  return escaped_space(text, pos, run);
}

// Where the value after a key's "=" or ":" starts: past the blanks on the key's line, and on
// the lines after it while they are indented (a value written below its key, as YAML writes
// one). A line that is not indented starts something else, so a key with nothing after it on
// its line has no value there: its value is empty and ends at the line's end, and the line
// after it keeps its own key and value ("password:\ntoken: x").
size_t value_start(std::string_view text, size_t pos) {
  for (;;) {
    const auto space = space_at(text, pos);
    if (!space) return pos;
    if (space->c == '\n') {
      const auto next = space_at(text, space->end);
      if (!next || (next->c != ' ' && next->c != '\t')) return pos;
    }
    pos = space->end;
  }
}

// Past the whitespace JSON allows around a member's ":" and any "=" or ":" that may start a
// value: blanks, tabs, line feeds and carriage returns, wherever they stand, so a member's
// value may start on any line after its name; in JSON written inside a JSON string escaped
// ("\\n" one level down, "\\\\n" two levels down).
size_t skip_spaces(std::string_view text, size_t pos) {
  while (const auto space = space_at(text, pos)) pos = space->end;
  return pos;
}

// A character as a JSON string may write it: as itself, or as "\\u" and four hex digits (any
// case) for one below 0x80, its backslash doubled where the JSON stands inside a JSON string
// ("\\\\u0070" a level down). JSON reads "\\u0070assword" as "password", so the mask reads a
// key, the quote that closes its name and its "=" or ":" so too. A backslash run that no string
// asks for is read as an escape all the same: that hides more, never less.
struct Char {
  char c = 0;
  size_t end = 0;
  size_t backslashes = 0;  // 0: written as itself
};
Char char_at(std::string_view text, size_t pos) {
  size_t u = pos;
  while (u < text.size() && text[u] == '\\') ++u;
  if (u == pos || u + 5 > text.size() || text[u] != 'u') return Char{text[pos], pos + 1, 0};
  unsigned code = 0;
  for (size_t i = u + 1; i < u + 5; ++i) {
    const auto digit = hex_digit_value(text[i]);
    if (!digit) return Char{text[pos], pos + 1, 0};
    code = code << 4 | *digit;
  }
  if (code >= 0x80) return Char{text[pos], pos + 1, 0};
  return Char{static_cast<char>(code), u + 5, u - pos};
}

// An escaped character (`char_at`) that is one of `chars`.
std::optional<Char> escaped_one_of(std::string_view text, size_t pos, std::string_view chars) {
  if (pos >= text.size() || text[pos] != '\\') return std::nullopt;
  const Char c = char_at(text, pos);
  if (c.backslashes == 0 || chars.find(c.c) == std::string_view::npos) return std::nullopt;
  return c;
}

// The value of a secret key whose name ends at `key_end`: after a quote that closes the name
// (escaped, when the text is JSON inside a JSON string, as "\\"" or "\\u0022"), then "=" or ":"
// (either of them escaped too) with spaces on either side. None when no separator follows, so
// the key does not end its word ("tokens=3", "password_hint").
std::optional<ValueStart> value_after(std::string_view text, size_t key_end) {
  size_t pos = key_end;
  while (pos < text.size() && text[pos] == '\\') ++pos;
  bool member = pos < text.size() && is_quote(text[pos]);
  if (member) {
    pos = skip_spaces(text, pos + 1);
  } else if (const auto quote = escaped_one_of(text, key_end, "\"'")) {
    member = true;
    pos = skip_spaces(text, quote->end);
  } else {
    pos = skip_spaces(text, key_end);
  }
  if (pos == text.size()) return std::nullopt;
  size_t after = pos + 1;
  if (text[pos] != '=' && text[pos] != ':') {
    const auto separator = escaped_one_of(text, pos, "=:");
    if (!separator) return std::nullopt;
    after = separator->end;
  }
  return ValueStart{member ? skip_spaces(text, after) : value_start(text, after), member};
}

// The value of a secret key starting at `pos`; none when no key starts there. A key's letter
// may be escaped (`char_at`); an escape is read from the first backslash of its run, so a long
// run is read once.
std::optional<ValueStart> value_of_key_at(std::string_view text, size_t pos) {
  // Most characters start no key: only the first letters of `KEYS` and a backslash do.
  static constexpr std::array<bool, 256> STARTS = [] {
    std::array<bool, 256> starts{};
    for (std::string_view key : KEYS) {
      starts[static_cast<unsigned char>(key.front())] = true;
      starts[static_cast<unsigned char>(text::ascii_upper(key.front()))] = true;
    }
    starts['\\'] = true;
    return starts;
  }();
  if (!STARTS[static_cast<unsigned char>(text[pos])]) return std::nullopt;
  const bool escaped = text[pos] == '\\' && (pos == 0 || text[pos - 1] != '\\');
  const Char first = escaped ? char_at(text, pos) : Char{text[pos], pos + 1, 0};
  const char lower = text::ascii_lower(first.c);
  for (std::string_view key : KEYS) {
    if (lower != key.front()) continue;
    size_t end = first.end;
    for (size_t k = 1; k < key.size() && end != std::string_view::npos; ++k) {
      if (end == text.size()) {
        end = std::string_view::npos;
        break;
      }
      const Char c = text[end] == '\\' ? char_at(text, end) : Char{text[end], end + 1, 0};
      end = text::ascii_lower(c.c) == key[k] ? c.end : std::string_view::npos;
    }
    if (end == std::string_view::npos) continue;
    if (const auto value = value_after(text, end)) return value;
  }
  return std::nullopt;
}

// A quoted value whose opening quote stands at `start` after `escapes` backslashes: what
// stands between its quotes, or up to the text's end when it never closes. The closing quote
// carries as many backslashes as the opening one, and a quote inside carries more: at each
// level of JSON inside a JSON string the escapes double and gain one (0, 1, 3, ...), so a
// quote closes where its backslashes, counted modulo 2 × `escapes` + 2, are `escapes`.
Span quoted_value(std::string_view text, size_t start, size_t escapes) {
  const char quote = text[start];
  const size_t from = start + 1;
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] != quote) continue;
    size_t run = 0;
    while (i - run > from && text[i - run - 1] == '\\') ++run;
    if ((run & (2 * escapes + 1)) == escapes) return {from, i - escapes};
  }
  return {from, text.size()};
}

// A quoted value whose quote is escaped as "\\u0022" or "\\u0027" (`quote`, read by `char_at` at
// `start`), as JSON inside a JSON string may write one: what stands up to the same escape with
// as many backslashes, or up to the text's end when none follows. A quote inside it carries
// more backslashes.
Span escaped_quoted_value(std::string_view text, const Char& quote) {
  for (size_t i = quote.end; i < text.size(); ++i) {
    if (text[i] != '\\') continue;
    size_t run = i;
    while (run < text.size() && text[run] == '\\') ++run;
    if (run - i == quote.backslashes) {
      const Char c = char_at(text, i);
      if (c.backslashes > 0 && c.c == quote.c) return {quote.end, i};
    }
    i = run - 1;
  }
  return {quote.end, text.size()};
}

// The end of an object or a list that opens at `start`: past the bracket that closes it,
// brackets inside strings and escaped ones not counted.
size_t bracketed_end(std::string_view text, size_t start) {
  size_t depth = 0;
  for (size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      ++i;
    } else if (c == '"') {
      i = quoted_value(text, i, 0).second;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      return i + 1;
    }
  }
  return text.size();
}

// A quote opens where it starts a word: after no backslash, letter or digit, so the apostrophe
// of "it's" opens nothing.
bool opens_word(std::string_view text, size_t i) {
  const char before = i > 0 ? text[i - 1] : ' ';
  return before != '\\' && !is_letter(before) && !is_digit(before);
}

// The quote at `i` ends its word: closing brackets and one ".", ":" or ";" may follow it, then
// the text's end, a separator or a carriage return ("\"a b\": No such file", "{\"k\": \"a b\"}").
bool closes_word(std::string_view text, size_t i) {
  if (i > 0 && text[i - 1] == '\\') return false;
  size_t j = i + 1;
  while (j < text.size() && (text[j] == ')' || text[j] == ']' || text[j] == '}')) ++j;
  if (j < text.size() && (text[j] == '.' || text[j] == ':' || text[j] == ';')) ++j;
  return j == text.size() || is_separator(text[j]) || text[j] == '\r';
}

// The texts between quotes, backticks or apostrophes that hold blanks, as a message quotes a
// path ("create \"/My Games/x\": Not a directory"), which the word of a key forgets at its
// first blank. One opens where its quote opens a word, and closes at the same quote where
// that ends a word; a quote in between that does neither is part of it.
struct QuotedTexts {
  std::array<bool, 3> open{};

  static std::optional<size_t> which(char c) {
    switch (c) {
      case '"': return 0;
      case '\'': return 1;
      case '`': return 2;
      default: return std::nullopt;
    }
  }

  void take(std::string_view text, size_t i) {
    const auto k = which(text[i]);
    if (!k) return;
    open[*k] = open[*k] ? !closes_word(text, i) : opens_word(text, i);
  }

  // The character at `i` is the quote that closes one of these.
  bool closed_at(std::string_view text, size_t i) const {
    const auto k = which(text[i]);
    return k && open[*k] && closes_word(text, i);
  }

  bool covers(const QuotedTexts& other) const {
    for (size_t k = 0; k < open.size(); ++k)
      if (other.open[k] && !open[k]) return false;
    return true;
  }
};

// Where a value that is no string, object or list ends. A blank, tab, line feed or comma
// always ends it: the ICE server list splits there, so its credential never holds one. Any
// other character a person ends a value with ends it only where the word of its key (from
// the last of those separators on) has made that character a separator, so a password or a
// token that holds one ("ab/cd==" of base64) is hidden whole, and so is a credential after
// an ICE URL that holds one:
// - "/" where the key names a part of a path: a "/" came before it, and no "?" (a URL's
//   query) since;
// - ";" where one came before, "&" where one or a "?" came before: a list of such pairs;
// - a quote or backtick that is open, a bracket that is open;
// - the quote that closes a quoted text holding blanks that the key stands in (`QuotedTexts`),
//   so that quote and what follows it stay.
struct ValueEnds {
  bool double_quote = false, single_quote = false, backtick = false;
  size_t braces = 0, brackets = 0, parens = 0;
  bool semicolon = false, ampersand = false, path = false;
  QuotedTexts quoted;  // set where the key is read, not by `take`

  // Reads the character at `i`. A quote opens only where a word starts (`opens_word`).
  void take(std::string_view text, size_t i) {
    if (is_separator(text[i])) {
      *this = ValueEnds{};
      return;
    }
    const char before = i > 0 ? text[i - 1] : ' ';
    const bool opens = opens_word(text, i);
    const auto toggle = [&](bool& open) { open = open ? before == '\\' : opens; };
    const auto close = [](size_t& open) { open -= open > 0 ? 1 : 0; };
    switch (text[i]) {
      case '"': toggle(double_quote); break;
      case '`': toggle(backtick); break;
      case '\'': toggle(single_quote); break;
      case '{': ++braces; break;
      case '}': close(braces); break;
      case '[': ++brackets; break;
      case ']': close(brackets); break;
      case '(': ++parens; break;
      case ')': close(parens); break;
      case ';': semicolon = true; break;
      case '&': ampersand = true; break;
      case '?': ampersand = true; path = false; break;
      case '/': path = true; break;
      default: break;
    }
  }

  // The character at `i` ends the value.
  bool ends(std::string_view text, size_t i) const { return ends(text[i]) || quoted.closed_at(text, i); }
  bool ends(char c) const {
    if (is_separator(c)) return true;
    switch (c) {
      case '/': return path;
      case ';': return semicolon;
      case '&': return ampersand;
      case '"': return double_quote;
      case '`': return backtick;
      case '\'': return single_quote;
      case '}': return braces > 0;
      case ']': return brackets > 0;
      case ')': return parens > 0;
      default: return false;
    }
  }

  // Every character that ends a value under `other` ends one under these.
  bool ends_all_of(const ValueEnds& other) const {
    return (double_quote || !other.double_quote) && (single_quote || !other.single_quote) &&
           (backtick || !other.backtick) &&
           (braces > 0 || other.braces == 0) && (brackets > 0 || other.brackets == 0) &&
           (parens > 0 || other.parens == 0) && (semicolon || !other.semicolon) &&
           (ampersand || !other.ampersand) && (path || !other.path) && quoted.covers(other.quoted);
  }
};

// A value as it is read from where it starts: a quoted string (its quote after `escapes`
// backslashes, or escaped as "\\u0022"), an object or a list whole, or anything else up to what
// ends it.
struct ValueForm {
  enum class Kind : uint8_t { Quoted, EscapedQuoted, Bracketed, Plain };
  Kind kind = Kind::Plain;
  size_t at = 0;
  size_t quote = 0;
  ValueEnds ends;
  Char escaped;            // the quote of an `EscapedQuoted` value
  size_t bracket_end = 0;  // past the bracket that closes a `Bracketed` value

  bool quoted() const { return kind == Kind::Quoted || kind == Kind::EscapedQuoted; }
  // The length of the quote that closes a quoted value, its backslashes with it.
  size_t closing_quote_size() const { return kind == Kind::EscapedQuoted ? escaped.end - at : quote - at + 1; }
};

// How the value at `value.at` is read, `ends` read up to it. A JSON member's number or word
// ends where JSON ends it, at a comma or a closing bracket too.
ValueForm value_form(std::string_view text, ValueStart value, ValueEnds ends) {
  if (value.member) ends.braces = ends.brackets = 1;
  size_t quote = value.at;
  while (quote < text.size() && text[quote] == '\\') ++quote;
  if (quote < text.size() && is_quote(text[quote])) return {ValueForm::Kind::Quoted, value.at, quote, ends, {}, 0};
  if (const auto escaped = escaped_one_of(text, value.at, "\"'"))
    return {ValueForm::Kind::EscapedQuoted, value.at, value.at, ends, *escaped, 0};
  if (value.at < text.size() && (text[value.at] == '{' || text[value.at] == '['))
    return {ValueForm::Kind::Bracketed, value.at, 0, ends, {}, bracketed_end(text, value.at)};
  return {ValueForm::Kind::Plain, value.at, 0, ends, {}, 0};
}

// The carriage return of a line feed that ends a line of CRLF text, written as itself: it ends a
// value as the line feed does. A lone one is part of a value, as the ICE server list reads it.
bool line_end(const Decoded& d, size_t i) {
  return d.text[i] == '\r' && i + 1 < d.text.size() && d.text[i + 1] == '\n' && d.literal(i + 1);
}

// A line feed or tab escaped inside a text between double quotes or backticks ("\n", "\t",
// "\r\n", "\u000a"), the forms in which JSON and a message quote a text: it ends a value as
// the character itself does, so the mask reads a quoted text as it reads the text.
bool escaped_line_end(const Decoded& d, size_t i, const ValueEnds& ends) {
  if (!(ends.double_quote || ends.backtick) || !d.literal(i)) return false;
  const auto e = escaped_space(d.text, i, 1);
  if (!e || e->c == ' ') return false;
  if (e->c != '\r') return true;
  const auto after = escaped_space(d.text, e->end, 1);
  return after && after->c == '\n';
}

struct ValueRead {
  Span span;
  // What stands glued after the quote that closes a string: hidden too, the quote between shown.
  Span tail;
  size_t keys_from = 0;  // where the keys in it are read again: past a string, which is one value
};

// The value that reaches furthest so far, around the keys read inside it: where it starts, where
// its reading as a value that is no string started (past its object, list or string), where it
// ends, and what ends it. A value read with all that ends that one, from inside what it read,
// ends where that one ends or before: it adds nothing, and reading it would only make the scan
// slow.
struct Around {
  size_t at = 0, scan_from = 0, end = 0;
  ValueEnds ends;

  bool covers(size_t from, const ValueEnds& other) const {
    return from >= scan_from && from <= end && other.ends_all_of(ends);
  }
};

// The character at `i` ends a value that is no string, read with `ends` (a URL's user
// information aside).
bool ends_value_at(const Decoded& d, const ValueEnds& ends, size_t i) {
  if (d.text[i] == '\\') return escaped_line_end(d, i, ends);
  return d.literal(i) && (ends.ends(d.text, i) || line_end(d, i));
}

// Where a value that is no string ends, read from `from`: its start, or past the bracket or
// quote that closes the object, list or string it stands glued after.
size_t plain_end(const Decoded& d, const ValueEnds& ends, size_t from, const std::vector<Span>& urls) {
  const std::string_view text = d.text;
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == '\\') {
      if (escaped_line_end(d, i, ends)) return i;
      ++i;
    } else if (ends_value_at(d, ends, i)) {
      const auto url = std::upper_bound(urls.begin(), urls.end(), Span{i, SIZE_MAX});
      if (url != urls.begin() && i < std::prev(url)->second) {
        i = std::prev(url)->second - 1;
        continue;
      }
      return i;
    }
  }
  return text.size();
}

// The value: a quoted string between its quotes, an object or a list whole, anything else up
// to what ends it (`ValueEnds`). A backslash keeps the character after it in the value, and
// only a character written as itself ends it: a percent-encoded blank or "/" is part of an
// encoded value. A key word inside a value does not end it ("password=My/Passwd:Is/Long" is
// hidden whole).
//
// What stands glued after a string goes on as a value that is no string would, as after an
// object or a list: "password=\"a\"b" may be a shell's "password=ab".
//
// A quoted string that a secret key ends, followed by "=" or ":", is the next member's name,
// not a value: the key before it has an empty value, and the next one keeps its own. One whose
// key's "=" or ":" stands last in it, with text glued after it, may be both a value and a
// name: it is hidden, and so is the value of its key read from its closing quote on.
//
// What would end a value inside the user information of a URL (`urls`, in order) does not: the
// mask hides it, and the value goes on after the "@" ("password=ws://ana:pa,ss@host" is hidden
// whole), as the text masked again would read it.
ValueRead value_span(const Decoded& d, const ValueForm& form, const std::vector<Span>& urls, const Around& around) {
  const std::string_view text = d.text;
  const size_t start = form.at;
  switch (form.kind) {
    case ValueForm::Kind::Quoted:
    case ValueForm::Kind::EscapedQuoted: {
      const Span quoted = form.kind == ValueForm::Kind::Quoted ? quoted_value(text, form.quote, form.quote - start)
                                                               : escaped_quoted_value(text, form.escaped);
      const size_t after = quoted.second == text.size() ? text.size() : quoted.second + form.closing_quote_size();
      const bool glued = after < text.size() && !ends_value_at(d, form.ends, after);
      // A key inside whose value would start at the closing quote, where text stands glued
      // after it, may as well be the key of a string that quote opens ("'a password='x y'"):
      // the string's keys are read again, so that key's value is hidden too.
      bool ambiguous = false;
      for (size_t i = quoted.first; i < quoted.second; ++i) {
        const auto next = value_of_key_at(text, i);
        if (next && next->at > quoted.second) return {{start, start}, {}, start};
        ambiguous = ambiguous || (glued && next && next->at == quoted.second);
      }
      const Span tail{after, around.covers(after, form.ends) ? after : plain_end(d, form.ends, after, urls)};
      return {quoted, tail, ambiguous ? quoted.first : quoted.second};
    }
    // What stands glued after the closing bracket goes on as a value that is no string would.
    case ValueForm::Kind::Bracketed: return {{start, plain_end(d, form.ends, form.bracket_end, urls)}, {}, start};
    case ValueForm::Kind::Plain: break;
  }
  return {{start, plain_end(d, form.ends, start, urls)}, {}, start};
}

// The values of the secret keys in the text. A key inside a value that is no string, object
// or list is read as well: a key with no value of its own may be followed by the next key,
// which is then taken for its value ("credential = password = x", "password: my_token: x"),
// and a key in a value may start a string that goes on past it ("password=token:\"a b\"").
// Its value is hidden with the one around it, and what ends it is read from where that one
// starts, so the pair around it stays one word whatever blanks stand around its "=" or ":". A
// string, an object or a list is one value whole, and its keys are not read again, but what
// stands glued after it is read as any value is, its keys too ("password=[1,2]token: x"); nor
// is the value of a key inside a value that starts there and ends where that one does or
// before, which would only make the scan slow.
std::vector<Span> key_value_spans(const Decoded& d, const std::vector<Span>& urls) {
  const std::string_view text = d.text;
  std::vector<Span> spans;
  ValueEnds ends;
  QuotedTexts quoted;
  // The value that reaches furthest so far, and what ends a value in it: read from its start,
  // past the blanks, tabs and commas inside it that a backslash or an encoding keeps in it. And
  // the end of the strings, objects and lists read so far.
  Around around;
  ValueEnds in_around;
  size_t whole_end = 0;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    const bool inside = pos < around.end;
    const auto start = pos < whole_end ? std::nullopt : value_of_key_at(text, pos);
    if (start) {
      // The pair is one word, whatever blanks stand around its "=" or ":".
      ValueEnds at_value = inside && pos >= around.at ? in_around : ends;
      for (size_t i = pos; i < start->at; ++i)
        if (!is_space(text[i])) at_value.take(text, i);
      at_value.quoted = quoted;
      const ValueForm form = value_form(text, *start, at_value);
      const size_t plain_from = form.kind == ValueForm::Kind::Bracketed ? form.bracket_end : start->at;
      const bool adds_nothing =
          inside && !form.quoted() && start->at < around.end && around.covers(plain_from, form.ends);
      // The keys inside an object or a list are not read again: it is hidden whole.
      if (form.kind == ValueForm::Kind::Bracketed) whole_end = std::max(whole_end, form.bracket_end);
      if (!adds_nothing) {
        const ValueRead read = value_span(d, form, urls, around);
        Span value = read.span;
        // A string that a key inside a value starts in that value is hidden to its closing
        // quote: the quote is no part of the text around the value, and a quote left after
        // the mask would end the value around it where the text is masked again.
        if (inside && form.quoted() && form.quote < around.end && value.second < text.size())
          value.second += form.closing_quote_size();
        // An empty value still shows as masked, right after its "=" or ":": after the blanks it
        // would stand as a token of its own.
        if (value.first == value.second)
          while (value.first > pos && is_space(text[value.first - 1])) value.second = --value.first;
        spans.push_back(value);
        if (read.tail.first < read.tail.second) spans.push_back(read.tail);
        // Nor are the keys inside a string. What stands glued after a string, an object or a
        // list is read, as the keys of any other value are.
        if (form.quoted()) whole_end = std::max(whole_end, read.keys_from);
        const size_t end = std::max(value.second, read.tail.second);
        if (end > around.end) {
          around = {form.at, form.quoted() ? read.tail.first : plain_from, end, form.ends};
          in_around = form.ends;
        }
      }
    }
    ends.take(text, pos);
    quoted.take(text, pos);
    if (pos >= around.at && pos < around.end && !is_separator(text[pos])) in_around.take(text, pos);
  }
  return spans;
}

// `parts` in order, those that overlap or touch joined into one: two masks side by side would
// read as a value of their own.
std::vector<Span> joined(std::vector<Span> parts) {
  std::sort(parts.begin(), parts.end());
  std::vector<Span> out;
  for (const Span& part : parts) {
    if (!out.empty() && part.first <= out.back().second)
      out.back().second = std::max(out.back().second, part.second);
    else
      out.push_back(part);
  }
  return out;
}

// The tokens of the text, `after_key` not read.
std::vector<Token> split(std::string_view text) {
  std::vector<Token> tokens;
  size_t pos = 0;
  while (pos < text.size()) {
    if (is_separator(text[pos])) {
      ++pos;
      continue;
    }
    size_t end = pos;
    while (end < text.size() && !is_separator(text[end])) ++end;
    tokens.push_back(Token{text.substr(pos, end - pos), pos, tokens.size() + 1, false});
    pos = end;
  }
  return tokens;
}

// The parts of the text to hide as one reading finds them, in order, overlapping ones joined.
std::vector<Span> hidden_spans_once(std::string_view original) {
  const Decoded d = percent_decoded(original);
  const std::string_view text = d.text;
  const std::vector<Span> urls = user_info_spans(text);
  std::vector<Span> hidden = key_value_spans(d, urls);
  for (const Token& token : split(text)) {
    const size_t eq = token.text.find('=');
    if (!token.text.starts_with('-') || eq == std::string_view::npos) continue;
    const size_t from = token.offset + eq + 1;
    size_t to = token.offset + token.text.size();
    // An option named by a secret key, its value quoted: the key's value, between the quotes,
    // is all of it ("--password=\"a b\"").
    if (key_value(token.text) == eq + 1 && from < text.size() && is_quote(text[from])) continue;
    // The carriage return of a CRLF line end is no part of the value.
    if (to > from && line_end(d, to - 1)) {
      if (--to == from) continue;
    }
    hidden.emplace_back(from, to);
  }
  hidden.insert(hidden.end(), urls.begin(), urls.end());
  for (Span& part : hidden) part = {d.at[part.first], d.at[part.second]};
  return joined(std::move(hidden));
}

// The parts of `original` that the text as masked (`hidden`) finds to hide when read again,
// where they stand in `original`: a part inside a mask stands for all the mask hides.
std::vector<Span> hidden_again(std::string_view original, const std::vector<Span>& hidden) {
  std::string out;
  std::vector<std::pair<size_t, Span>> masks;  // where each mask starts in `out`, what it hides
  size_t copied = 0;
  for (const Span& s : hidden) {
    out.append(original, copied, s.first - copied);
    masks.emplace_back(out.size(), s);
    out += MASK;
    copied = s.second;
  }
  out.append(original, copied);
  const auto in_original = [&](size_t p, bool end) {
    const auto next = std::upper_bound(masks.begin(), masks.end(), std::pair{p, Span{SIZE_MAX, SIZE_MAX}});
    if (next == masks.begin()) return p;
    const auto& [at, part] = *std::prev(next);
    if (p >= at + MASK.size()) return part.second + (p - at - MASK.size());
    return end && p > at ? part.second : part.first;
  };
  std::vector<Span> again;
  for (const auto& [from, to] : hidden_spans_once(out))
    again.emplace_back(in_original(from, false), in_original(to, true));
  return again;
}

// The text masked with `hidden` and masked again is masked with `hidden`: each part found
// again lies in a part hidden, or touches it where it is empty.
bool covers(const std::vector<Span>& hidden, const std::vector<Span>& again) {
  for (const auto& [from, to] : again) {
    const auto next = std::upper_bound(hidden.begin(), hidden.end(), Span{from, SIZE_MAX});
    if (next == hidden.begin() || to > std::prev(next)->second) return false;
  }
  return true;
}

// The parts of the text to hide, in order, overlapping ones joined. A reading can end a value
// where the same text masked would read on: a mask glued to what follows it reads as one
// value with it ("password=***xyz"), and a mask holds no quote or bracket to end anything. So
// the text as masked is read again, and what that reading hides is hidden too, until a
// reading finds nothing more: a text masked again stays as it is. Where the readings do not
// settle in a few rounds, all from the first part on is hidden: more, never less.
std::vector<Span> hidden_spans(std::string_view original) {
  constexpr size_t MAX_READINGS = 8;
  std::vector<Span> hidden = hidden_spans_once(original);
  for (size_t reading = 1; !hidden.empty(); ++reading) {
    std::vector<Span> again = hidden_again(original, hidden);
    if (covers(hidden, again)) break;
    if (reading == MAX_READINGS) return {{hidden.front().first, original.size()}};
    again.insert(again.end(), hidden.begin(), hidden.end());
    hidden = joined(std::move(again));
  }
  return hidden;
}

std::string masked_range(std::string_view whole, size_t from, size_t to) {
  std::string out;
  size_t copied = from;
  for (const auto& [start, end] : hidden_spans(whole)) {
    if (end <= copied) continue;
    // A key with nothing after it ends the part with an empty value, still shown as masked.
    if (start > to || (start == to && end > start)) break;
    const size_t cut = std::max(start, copied);
    out.append(whole, copied, cut - copied);
    out += MASK;
    copied = std::min(end, to);
  }
  if (copied < to) out.append(whole, copied, to - copied);
  return out;
}

}  // namespace

std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> tokens = split(text);
  bool after_key = false;
  for (Token& token : tokens) {
    token.after_key = after_key;
    after_key = after_key || key_value(token.text).has_value();
  }
  return tokens;
}

std::optional<size_t> key_value(std::string_view token) {
  for (size_t pos = 0; pos < token.size(); ++pos)
    if (const auto value = value_of_key_at(token, pos)) return value->at;
  return std::nullopt;
}

std::vector<Span> user_info_spans(std::string_view text) {
  std::vector<Span> spans;
  for (size_t word = 0; word < text.size();) {
    size_t word_end = word;
    while (word_end < text.size() && !is_blank(text[word_end])) ++word_end;
    const std::string_view whole = text.substr(word, word_end - word);
    // Where a URL may start: at the scheme before any colon of the word. A password may
    // hold commas and colons, and a piece of it may look like a scheme ("pa,ss:x@h"); a
    // URL may stand inside other text ("{\"k\":\"ws://...\"}").
    std::vector<size_t> urls;
    for (size_t colon = whole.find(':'); colon != std::string_view::npos; colon = whole.find(':', colon + 1))
      if (const auto start = scheme_start(whole.substr(0, colon))) urls.push_back(word + *start);
    for (size_t i = 0; i < urls.size();) {
      // The URL runs on to the first URL after its first "@": each part of the word is
      // looked at once, however many pieces look like URLs.
      const size_t at = whole.find('@', urls[i] - word);
      const size_t j = at == std::string_view::npos
                           ? urls.size()
                           : static_cast<size_t>(std::upper_bound(urls.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                                                  urls.end(), word + at) -
                                                 urls.begin());
      const size_t bound = j < urls.size() ? urls[j] : word_end;
      if (const auto info = user_info(text.substr(urls[i], bound - urls[i])))
        spans.emplace_back(urls[i] + info->first, urls[i] + info->second);
      i = j;
    }
    word = word_end + 1;
  }
  return spans;
}

std::string masked(std::string_view text) { return masked_range(text, 0, text.size()); }

std::string masked_part(std::string_view whole, size_t from, size_t to) {
  to = std::min(to, whole.size());
  return masked_range(whole, std::min(from, to), to);
}

std::string shown(std::string_view text) { return text::quoted(masked(text)); }

std::string shown_part(std::string_view whole, std::string_view part) {
  const std::less_equal<const char*> le;
  if (!le(whole.data(), part.data()) || !le(part.data() + part.size(), whole.data() + whole.size()))
    return shown(part);
  const auto from = static_cast<size_t>(part.data() - whole.data());
  return text::quoted(masked_part(whole, from, from + part.size()));
}

}  // namespace qn_util::secret
