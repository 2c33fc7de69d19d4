#include "qn_util/secret.hpp"

#include <algorithm>
#include <functional>

#include "qn_util/bytes.hpp"
#include "qn_util/text.hpp"

namespace qn_util::secret {

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == ','; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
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

// The parts of the text to hide, in order, overlapping ones joined.
std::vector<Span> hidden_spans(std::string_view original) {
  const Decoded d = percent_decoded(original);
  const std::string_view text = d.text;
  std::vector<Span> hidden;
  for (const Token& token : tokenize(text)) {
    const size_t end = token.offset + token.text.size();
    if (token.after_key) {
      hidden.emplace_back(token.offset, end);
    } else if (const auto value = key_value(token.text)) {
      hidden.emplace_back(token.offset + *value, end);
    } else if (const size_t eq = token.text.find('='); token.text.starts_with('-') && eq != std::string_view::npos) {
      hidden.emplace_back(token.offset + eq + 1, end);
    }
  }
  for (const Span& span : user_info_spans(text)) hidden.push_back(span);
  std::sort(hidden.begin(), hidden.end());
  std::vector<Span> joined;
  for (const auto& [from, to] : hidden) {
    const Span in_original{d.at[from], d.at[to]};
    if (!joined.empty() && in_original.first < joined.back().second)
      joined.back().second = std::max(joined.back().second, in_original.second);
    else
      joined.push_back(in_original);
  }
  return joined;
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
  std::vector<Token> tokens;
  bool after_key = false;
  size_t pos = 0;
  while (pos < text.size()) {
    if (is_separator(text[pos])) {
      ++pos;
      continue;
    }
    size_t end = pos;
    while (end < text.size() && !is_separator(text[end])) ++end;
    const std::string_view token = text.substr(pos, end - pos);
    tokens.push_back(Token{token, pos, tokens.size() + 1, after_key});
    after_key = after_key || key_value(token).has_value();
    pos = end;
  }
  return tokens;
}

std::optional<size_t> key_value(std::string_view token) {
  for (size_t sep = token.find_first_of("=:"); sep != std::string_view::npos; sep = token.find_first_of("=:", sep + 1)) {
    const std::string_view name = token.substr(0, sep);
    for (std::string_view key : KEYS)
      if (text::ends_with_ignore_ascii_case(name, key)) return sep + 1;
  }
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
