#ifndef BASE_SCOPED_GENERIC_H_
#define BASE_SCOPED_GENERIC_H_

namespace base {

// Owns one resource of the system (a handle, a search, a module, a socket)
// and gives it back when it goes out of scope. |Traits| says what no
// resource looks like and how one is given back:
//   static T InvalidValue();
//   static bool IsValid(T value);
//   static void Free(T value);  // only called for a valid value
template <typename T, typename Traits>
class ScopedGeneric {
 public:
  explicit ScopedGeneric(T value = Traits::InvalidValue()) : value_(value) {}
  ~ScopedGeneric() { Close(); }

  T get() const { return value_; }
  bool IsValid() const { return Traits::IsValid(value_); }

  // Gives the resource up without freeing it.
  T Release() {
    T value = value_;
    value_ = Traits::InvalidValue();
    return value;
  }

  // Frees what is held and holds |value| instead.
  void Reset(T value) {
    if (value == value_) return;
    Close();
    value_ = value;
  }

  void Close() {
    if (Traits::IsValid(value_)) Traits::Free(value_);
    value_ = Traits::InvalidValue();
  }

 private:
  T value_;

  ScopedGeneric(const ScopedGeneric&) = delete;
  ScopedGeneric& operator=(const ScopedGeneric&) = delete;
};

}  // namespace base

#endif  // BASE_SCOPED_GENERIC_H_
