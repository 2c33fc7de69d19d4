// The PPU's save chunk: every field that shapes future output, including the half-drawn line.
#include "qn_ppu/state.hpp"

namespace qn_ppu::state {

using qn_util::Bytes;
using qn_util::ByteView;

StateError StateError::size_mismatch(size_t found, size_t expected) {
  StateError e;
  e.kind = Kind::SizeMismatch;
  e.found = found;
  e.expected = expected;
  return e;
}

StateError StateError::invalid(std::string field) {
  StateError e;
  e.kind = Kind::InvalidField;
  e.field = std::move(field);
  return e;
}

std::string StateError::message() const {
  switch (kind) {
    case Kind::SizeMismatch:
      return "PPU state is " + std::to_string(found) + " bytes, expected " + std::to_string(expected);
    case Kind::InvalidField: return "PPU state has an invalid " + field;
  }
  return {};
}

void Ppu::write_state(Bytes& out) const {
  out.reserve(out.size() + STATE_BYTES);
  qn_util::fields::write_image(*this, out);
}

qn_util::Result<qn_util::Status, StateError> Ppu::read_state(ByteView bytes) {
  if (bytes.size() != STATE_BYTES) return qn_util::err(StateError::size_mismatch(bytes.size(), STATE_BYTES));
  // Read into a scratch unit first: on failure this one stays as it was.
  qn_util::fields::ImageReader r(bytes);
  Ppu p;
  visit(r, p);
  if (r.failure() != nullptr) return qn_util::err(StateError::invalid(r.failure()));
  copy_state_from(p);
  return qn_util::Status{};
}

}  // namespace qn_ppu::state
