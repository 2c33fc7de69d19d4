// No library below the shell writes to standard error or standard output by itself. What a
// library has to tell goes to its caller, and the shell tells it through its sinks, where the
// secret mask stands and the log keeps a copy; a library's own write would pass both by. Two
// kinds of writing are a library's own by right: a developer's debug switch (OW_DEBUG, the
// overworld's diagnostics, which nobody sees who does not ask for them) and the last words
// before an abort (nothing runs after them that could pass them on). This test reads every
// library's sources for a writer outside those two.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The environment variables that are a developer's debug switch.
const std::set<std::string, std::less<>> DEBUG_SWITCHES = {"OW_DEBUG"};

// Names that write to standard error or output wherever they stand: the streams and their
// descriptors, the C calls that write to standard output or error alone, and the GLib,
// GStreamer, libsoup and SDL calls that print or turn printing on.
const std::set<std::string, std::less<>> WRITERS = {
    "cout", "cerr", "clog", "wcout", "wcerr", "wclog", "stdout", "stderr", "STDOUT_FILENO", "STDERR_FILENO",
    "printf", "vprintf", "puts", "putchar", "perror", "psignal", "psiginfo", "dprintf", "vdprintf",
    "__builtin_printf", "__builtin_puts", "__builtin_putchar",
    "g_print", "g_printerr", "g_message", "g_warning", "g_warning_once", "g_critical", "g_error", "g_info",
    "g_debug", "g_log", "g_logv", "g_log_structured", "g_log_structured_array", "g_log_default_handler",
    "g_return_if_fail", "g_return_val_if_fail", "g_warn_if_fail", "g_warn_if_reached", "g_on_error_query",
    "gst_print", "gst_println", "gst_printerr", "gst_printerrln", "gst_debug_set_active",
    "gst_debug_set_default_threshold", "gst_debug_set_threshold_for_name", "gst_debug_set_threshold_from_string",
    "gst_debug_add_log_function", "soup_logger_new", "nice_debug_enable"};

// Paths that are standard output or error (or the terminal) by another name.
const std::set<std::string, std::less<>> WRITER_PATHS = {"/dev/stdout", "/dev/stderr", "/dev/tty",
                                                         "/dev/fd/1", "/dev/fd/2", "/proc/self/fd/1",
                                                         "/proc/self/fd/2"};

bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A source as written, and the same with its comments and the insides of its literals blanked
// (line feeds kept, so an offset means the same place in both), with its string literals.
struct Source {
  std::string text;
  std::string code;
  struct Literal {
    size_t at;
    std::string value;
  };
  std::vector<Literal> strings;
};

Source read_source(std::string text) {
  Source s{text, text, {}};
  const size_t n = text.size();
  const auto blank = [&](size_t from, size_t to) {
    for (size_t k = from; k < std::min(to, n); ++k)
      if (s.code[k] != '\n') s.code[k] = ' ';
  };
  // The identifier or number just before `at`, digit separators included.
  const auto word_before = [&](size_t at) {
    size_t from = at;
    while (from > 0 && (ident_char(text[from - 1]) || text[from - 1] == '\'')) --from;
    return std::string_view(text).substr(from, at - from);
  };
  size_t i = 0;
  while (i < n) {
    const char c = text[i];
    const char next = i + 1 < n ? text[i + 1] : '\0';
    if (c == '/' && next == '/') {
      const size_t end = std::min(text.find('\n', i), n);
      blank(i, end);
      i = end;
    } else if (c == '/' && next == '*') {
      const size_t close = text.find("*/", i + 2);
      const size_t end = close == std::string::npos ? n : close + 2;
      blank(i, end);
      i = end;
    } else if (c == '"') {
      const std::string_view prefix = word_before(i);
      if (prefix == "R" || prefix == "u8R" || prefix == "uR" || prefix == "UR" || prefix == "LR") {
        const size_t paren = std::min(text.find('(', i), n);
        const std::string close = ")" + text.substr(i + 1, paren - i - 1) + "\"";
        const size_t end = std::min(text.find(close, paren), n);
        s.strings.push_back({i, text.substr(std::min(paren + 1, n), end - std::min(paren + 1, end))});
        blank(i + 1, end + close.size() - 1);
        i = std::min(end + close.size(), n);
      } else {
        size_t j = i + 1;
        while (j < n && text[j] != '"' && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
        j = std::min(j, n);
        s.strings.push_back({i, text.substr(i + 1, j - i - 1)});
        blank(i + 1, j);
        i = j + 1;
      }
    } else if (c == '\'') {
      const std::string_view before = word_before(i);
      if (!before.empty() && std::isdigit(static_cast<unsigned char>(before.front()))) {
        ++i;  // a digit separator
        continue;
      }
      size_t j = i + 1;
      while (j < n && text[j] != '\'' && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
      j = std::min(j, n);
      blank(i + 1, j);
      i = j + 1;
    } else {
      ++i;
    }
  }
  return s;
}

size_t skip_blanks(const std::string& code, size_t at) {
  while (at < code.size() && std::isspace(static_cast<unsigned char>(code[at]))) ++at;
  return at;
}

// The brace that opens the block holding `at`; npos at the top of the file.
size_t enclosing_open(const std::string& code, size_t at) {
  int depth = 0;
  for (size_t k = at; k-- > 0;) {
    if (code[k] == '}') ++depth;
    if (code[k] == '{' && depth-- == 0) return k;
  }
  return std::string::npos;
}

// The bracket that closes the one at `open`; the end of the code when none does.
size_t matching_close(const std::string& code, size_t open) {
  const char o = code[open], c = o == '{' ? '}' : ')';
  int depth = 0;
  for (size_t k = open; k < code.size(); ++k) {
    if (code[k] == o) ++depth;
    if (code[k] == c && --depth == 0) return k;
  }
  return code.size();
}

// Where the statement holding `at` starts, in its block: after the last ";", "{" or "}" that is
// not inside parentheses closed before `at`.
size_t statement_start(const std::string& code, size_t at) {
  int parens = 0;
  for (size_t k = at; k-- > 0;) {
    const char c = code[k];
    if (c == ')') ++parens;
    if (c == '(') --parens;
    if (parens <= 0 && (c == ';' || c == '{' || c == '}')) return skip_blanks(code, k + 1);
  }
  return skip_blanks(code, 0);
}

bool word_at(const std::string& code, size_t at, std::string_view word) {
  return code.compare(at, word.size(), word) == 0 && (at + word.size() >= code.size() || !ident_char(code[at + word.size()]));
}

std::string without_blanks(std::string_view text) {
  std::string out;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) out += c;
  return out;
}

// A condition that reads a debug switch: the variable itself, or a function of the file that
// returns no more than whether the variable is set.
bool reads_debug_switch(const Source& s, std::string_view condition) {
  const std::string cond = without_blanks(condition);
  const std::string whole = without_blanks(s.text);
  for (const std::string& name : DEBUG_SWITCHES) {
    const std::string read = "getenv(\"" + name + "\")";
    for (const std::string& form : {"std::" + read, read, "std::" + read + "!=nullptr", read + "!=nullptr"})
      if (cond == form) return true;
    static const std::regex call(R"(([A-Za-z_][A-Za-z0-9_]*)\(\))");
    std::smatch m;
    if (!std::regex_match(cond, m, call)) continue;
    for (const std::string& body : {"std::" + read + "!=nullptr", read + "!=nullptr", "std::" + read, read})
      if (whole.find("bool" + m[1].str() + "(){return" + body + ";}") != std::string::npos) return true;
  }
  return false;
}

// The writer at `at` runs only when a debug switch is on: the statement holding it, or one of
// the blocks around it, is an `if` on the switch whose own branch holds it.
bool behind_debug_switch(const Source& s, size_t at) {
  const std::string& code = s.code;
  for (size_t level = at; level != std::string::npos; level = enclosing_open(code, level)) {
    size_t start = statement_start(code, level);
    if (word_at(code, start, "else")) start = skip_blanks(code, start + 4);
    if (!word_at(code, start, "if")) continue;
    const size_t open = skip_blanks(code, start + 2);
    if (open >= code.size() || code[open] != '(') continue;
    const size_t close = matching_close(code, open);
    const size_t body = skip_blanks(code, close + 1);
    const size_t body_end = body < code.size() && code[body] == '{' ? matching_close(code, body)
                                                                    : std::min(code.find(';', body), code.size());
    if (at < body || at > body_end) continue;
    if (reads_debug_switch(s, std::string_view(s.text).substr(open + 1, close - open - 1))) return true;
  }
  return false;
}

// The writer at `at` is the last words before an abort: later in its block, with no way out
// of the block between, the process aborts.
bool before_abort(const std::string& code, size_t at) {
  const size_t open = enclosing_open(code, at);
  if (open == std::string::npos) return false;
  const size_t close = matching_close(code, open);
  int depth = 0;
  for (size_t k = at; k < close; ++k) {
    if (code[k] == '{') ++depth;
    if (code[k] == '}') --depth;
    if (!ident_char(code[k]) || (k > 0 && ident_char(code[k - 1]))) continue;
    for (std::string_view out : {"return", "throw", "break", "continue", "goto", "co_return"})
      if (word_at(code, k, out)) return false;
    if (depth == 0 && word_at(code, k, "abort") && code[skip_blanks(code, k + 5)] == '(') return true;
  }
  return false;
}

struct Finding {
  size_t at;
  std::string what;
};

// Every writer in the source, allowed or not.
std::vector<Finding> writers_in(const Source& s) {
  std::vector<Finding> found;
  const std::string& code = s.code;
  for (size_t i = 0; i < code.size();) {
    if (!ident_char(code[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < code.size() && ident_char(code[end])) ++end;
    const std::string name = code.substr(i, end - i);
    size_t before = i;
    while (before > 0 && std::isspace(static_cast<unsigned char>(code[before - 1]))) --before;
    const bool member = before > 0 && (code[before - 1] == '.' || (before > 1 && code.compare(before - 2, 2, "->") == 0));
    const bool in_std = before > 4 && code.compare(before - 5, 5, "std::") == 0;
    const size_t after = skip_blanks(code, end);
    const bool called = after < code.size() && code[after] == '(';
    if (std::isdigit(static_cast<unsigned char>(name.front())) || member) {
      // a number, or a member of something else
    } else if (WRITERS.contains(name) || name.starts_with("SDL_Log")) {
      found.push_back({i, name});
    } else if ((name == "print" || name == "println") && in_std) {
      found.push_back({i, "std::" + name});
    } else if (name == "write" && called) {
      const size_t fd = skip_blanks(code, after + 1);
      if (fd < code.size() && (code[fd] == '1' || code[fd] == '2') && code[skip_blanks(code, fd + 1)] == ',')
        found.push_back({i, "write to descriptor " + std::string(1, code[fd])});
    }
    i = end;
  }
  for (const Source::Literal& literal : s.strings)
    if (WRITER_PATHS.contains(literal.value)) found.push_back({literal.at, "\"" + literal.value + "\""});
  static const std::regex err_h(R"(#\s*include\s*<err\.h>)");
  for (auto it = std::sregex_iterator(code.begin(), code.end(), err_h); it != std::sregex_iterator(); ++it)
    found.push_back({static_cast<size_t>(it->position()), "<err.h>"});
  std::sort(found.begin(), found.end(), [](const Finding& a, const Finding& b) { return a.at < b.at; });
  return found;
}

bool allowed(const Source& s, const Finding& f) { return behind_debug_switch(s, f.at) || before_abort(s.code, f.at); }

// A writer as a fault is told: "{line}: {name}: {the line}".
std::string fault_line(const Source& s, const Finding& f) {
  const size_t line_start = s.text.rfind('\n', f.at) == std::string::npos ? 0 : s.text.rfind('\n', f.at) + 1;
  const size_t line_end = std::min(s.text.find('\n', f.at), s.text.size());
  const size_t line = static_cast<size_t>(std::count(s.text.begin(), s.text.begin() + static_cast<long>(f.at), '\n')) + 1;
  return std::to_string(line) + ": " + f.what + ": " + s.text.substr(line_start, line_end - line_start);
}

// The writers the rules do not allow.
std::vector<std::string> faults_in(const std::string& text) {
  const Source s = read_source(text);
  std::vector<std::string> faults;
  for (const Finding& f : writers_in(s))
    if (!allowed(s, f)) faults.push_back(fault_line(s, f));
  return faults;
}

const fs::path ROOT = fs::path(QN_TEST_SOURCE_DIR).parent_path().parent_path();

// A library's source of its own: under a src/ or include/ folder, and none of its tests, test
// kits, fuzz targets, benchmarks, test servers or tools.
bool library_source(const fs::path& relative) {
  static const std::set<std::string, std::less<>> extensions = {".cpp", ".cc", ".c", ".hpp", ".h", ".inl"};
  if (!extensions.contains(relative.extension().string())) return false;
  bool in_sources = false;
  for (const fs::path& part : relative.parent_path()) {
    const std::string p = part.string();
    if (p == "tests" || p == "testkit" || p == "fuzz" || p == "bench" || p == "alloc" || p == "server" || p == "tools")
      return false;
    in_sources = in_sources || p == "src" || p == "include";
  }
  return in_sources;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LibrarySinks, TheReaderFindsWritersAndAllowsOnlyTheDebugSwitchAndTheLastWords) {
  const std::string debug_fn = "bool debug() { return std::getenv(\"OW_DEBUG\") != nullptr; }\n";
  const struct {
    const char* what;
    std::string text;
    size_t faults;
  } cases[] = {
      {"a C write to standard error", "void f() { std::fprintf(stderr, \"x\\n\"); }", 1},
      {"a stream", "void f() { std::cerr << \"x\" << std::endl; }", 1},
      {"standard output by its descriptor", "void f() { ::write(1, \"x\", 1); ::write(STDERR_FILENO, \"x\", 1); }", 2},
      {"a file's descriptor, a member write", "void f(int fd) { ::write(fd, \"x\", 1); out.write(2, 1); }", 0},
      {"GLib, GStreamer, SDL", "void f() { g_warning(\"x\"); gst_debug_set_default_threshold(GST_LEVEL_WARNING); "
                               "SDL_LogError(0, \"x\"); }", 3},
      {"standard error by its path", "void f() { std::ofstream(\"/dev/stderr\") << 1; }", 1},
      {"the standard print, not a print of our own", "void f() { std::print(\"x\"); print(\"x\"); }", 1},
      {"BSD's err.h", "#include <err.h>\nvoid f() { warnx(\"x\"); }", 1},
      {"only words in comments and literals",
       "// std::cerr\n/* stderr */ const char* a = \"std::cerr\"; char b = '\"'; auto c = R\"x(stderr \")x\";", 0},
      {"a digit separator before a writer", "int n = 1'000'000; void f() { std::puts(\"x\"); }", 1},
      {"behind the debug switch's function", debug_fn + "void f() { if (debug()) std::fprintf(stderr, \"x\"); }", 0},
      {"a function not shown to read the switch", "void f() { if (debug()) std::fprintf(stderr, \"x\"); }", 1},
      {"in a block behind the switch",
       "void f() { if (std::getenv(\"OW_DEBUG\")) { std::string t = g(); for (int i = 0; i < 2; ++i) { h(); }\n"
       "  std::fputs(t.c_str(), stderr); } }",
       0},
      {"behind another variable", "void f() { if (std::getenv(\"HOME\")) { std::fputs(\"x\", stderr); } }", 1},
      {"in the switch's else branch",
       "void f() { if (std::getenv(\"OW_DEBUG\")) { g(); } else { std::fputs(\"x\", stderr); } }", 1},
      {"after the switch's statement", debug_fn + "void f() { if (debug()) g(); std::fputs(\"x\", stderr); }", 1},
      {"the last words before an abort",
       "void fatal(std::string_view m) { if (h) h(m); std::fprintf(stderr, \"x\"); std::fflush(stderr); std::abort(); }",
       0},
      {"words the abort may not follow",
       "void f(bool b) { std::fprintf(stderr, \"x\"); if (b) return; std::abort(); }", 1},
      {"an abort in a branch of its own", "void f(bool b) { std::fprintf(stderr, \"x\"); if (b) { abort(); } }", 1},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> faults = faults_in(c.text);
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    EXPECT_EQ(faults.size(), c.faults) << c.what << "\n" << all;
  }
}

TEST(LibrarySinks, NoLibraryWritesToStandardErrorOrOutputByItself) {
  std::set<std::string> libraries;
  size_t files = 0, allowed_writers = 0;
  for (const fs::directory_entry& dir : fs::directory_iterator(ROOT)) {
    const std::string name = dir.path().filename().string();
    if (!dir.is_directory() || !name.starts_with("qn-") || name == "qn-native") continue;
    libraries.insert(name);
    for (const fs::directory_entry& file : fs::recursive_directory_iterator(dir.path())) {
      const fs::path relative = file.path().lexically_relative(ROOT);
      if (!file.is_regular_file() || !library_source(relative)) continue;
      ++files;
      const Source s = read_source(read_text(file.path()));
      for (const Finding& f : writers_in(s)) {
        if (allowed(s, f))
          ++allowed_writers;
        else
          ADD_FAILURE() << relative.string() << ":" << fault_line(s, f);
      }
    }
  }
  for (const char* library : {"qn-util", "qn-assets", "qn-ppu", "qn-apu", "qn-content", "qn-core", "qn-render",
                              "qn-verify", "qn-rando", "qn-net", "qn-enh-ui"})
    EXPECT_TRUE(libraries.contains(library)) << library;
  EXPECT_GT(files, 300u);
  // The internal error's last words and the overworld's diagnostics are read, and allowed.
  EXPECT_GE(allowed_writers, 4u);
}

}  // namespace
