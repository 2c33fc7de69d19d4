#include "qn_core/enh/run_state.hpp"

#include <algorithm>

#include "qn_util/fnv1a.hpp"

namespace qn_core::enh {

namespace {

using qn_util::fields::ImageReader;
using qn_util::fields::Range;

// Reads an image that may end early: field by field, as long as the whole field is there. An
// image that ends at a field boundary leaves the rest as it was (zero); one that ends inside
// a field is truncated.
class PrefixReader {
 public:
  explicit PrefixReader(qn_util::ByteView in) : in_(in), inner_(in) {}

  bool truncated() const { return truncated_; }
  const char* failure() const { return inner_.failure(); }

  template <class C>
  void bytes(const char* name, C& c) {
    if (room(c.size())) inner_.bytes(name, c);
  }
  template <class T>
  void value(const char* name, T& x) {
    if (room(sizeof(T))) inner_.value(name, x);
  }
  template <class A>
  void values(const char* name, A& a) {
    if (room(a.size() * sizeof(a[0]))) inner_.values(name, a);
  }
  template <class T>
  void checked(const char* name, Range range, T& x) {
    if (room(sizeof(T))) inner_.checked(name, range, x);
  }

 private:
  bool room(size_t width) {
    if (stopped_) return false;
    const size_t left = in_.size() - inner_.position();
    if (left >= width && left > 0) return true;
    stopped_ = true;
    truncated_ = left > 0;
    return false;
  }

  qn_util::ByteView in_;
  ImageReader inner_;
  bool stopped_ = false;
  bool truncated_ = false;
};

size_t image_size() {
  qn_util::Bytes image;
  qn_util::fields::write_image(EnhState{}, image);
  return image.size();
}

}  // namespace

std::string_view field_name(EnhStateError e) {
  return e == EnhStateError::BadFlag ? EnhState::PLACE_SAVED.what : "enhancement state";
}

void EnhState::write(qn_util::Bytes& out) const {
  out.reserve(out.size() + IMAGE_SIZE);
  qn_util::fields::write_image(*this, out);
}

qn_util::Result<EnhState, EnhStateError> EnhState::read(qn_util::ByteView bytes) {
  // The field list is the program's own: no image changes its size, so only a field added
  // without its bytes in IMAGE_SIZE reaches this, on the first read.
  static const size_t size = image_size();
  if (size != IMAGE_SIZE) qn_util::fatal("EnhState: the field list and IMAGE_SIZE disagree");
  EnhState s;
  PrefixReader r(bytes.first(std::min(bytes.size(), IMAGE_SIZE)));
  visit(r, s);
  // A bad flag lies before the point where the image ended, so it is the first failure.
  if (r.failure()) return qn_util::err(EnhStateError::BadFlag);
  if (r.truncated()) return qn_util::err(EnhStateError::Truncated);
  return s;
}

uint64_t EnhState::hash() const {
  qn_util::Bytes image;
  write(image);
  return qn_util::fnv1a64(image);
}

}  // namespace qn_core::enh
