#pragma once
// What the WebAssembly build's C++ library (libc++ 13) lacks of C++20 and
// the engine uses; included ahead of every source of that build only.
// Each piece stands aside once the library has its own.

#include <bit>
#include <type_traits>

#if !defined(__cpp_lib_bit_cast)
namespace std {
// The compiler's own bit cast, which libc++ 14 wraps the same way.
template <class To, class From>
requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
         is_trivially_copyable_v<From>) constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
