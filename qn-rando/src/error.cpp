/*
 * Builds the text of a RandoError. asm_line puts a line number before an assembly message, and
 * message() puts each kind's label before its text; NoValidSeed also reports the attempt count and
 * any cause.
 */
#include "qn_rando/error.hpp"

namespace qn_rando {

RandoError RandoError::asm_line(size_t line, std::string_view message) {
  return assembly("asm line " + std::to_string(line) + ": " + std::string(message));
}

std::string RandoError::message() const {
  switch (kind) {
    case Kind::Rom:
      return "ROM: " + text;
    case Kind::Retry:
      return "retry: " + text;
    case Kind::NoValidSeed:
      return "no valid seed after " + std::to_string(attempts) + " attempts (last: " + text + ")" +
             (cause.empty() ? "" : "; " + cause);
    case Kind::Asm:
      return "patch assembly: " + text;
    case Kind::Text:
      return "text: " + text;
    case Kind::Ips:
      return "IPS: " + text;
    case Kind::Other:
      return text;
  }
  return text;
}

}  // namespace qn_rando
