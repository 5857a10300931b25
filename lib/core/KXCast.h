#pragma once
// dynamic_cast with its answer remembered. A cast between the component interfaces walks the
// whole class graph (hundreds of instructions, thousands when it fails), yet its answer is the
// same for every object reached through the same virtual table: that table fixes the object's
// class, where the pointer sits in it, and the class being constructed or destroyed while the
// object is not whole. So the distance from the pointer to the cast's result is kept per table,
// per thread and per pair of types, and a repeated cast costs a load and an addition.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

template <class T, class S>
T* KXCast(S* AObject) {
  static_assert(std::is_polymorphic_v<S>, "KXCast needs a class with a virtual table");
  if (!AObject) return nullptr;
  struct TKnown {
    const void* Table = nullptr;
    std::ptrdiff_t Offset = 0;   // from AObject to the result
    bool Found = false;
  };
  thread_local std::array<TKnown, 16> Known;
  const void* Table;
  std::memcpy(&Table, static_cast<const void*>(AObject), sizeof Table);
  TKnown& K = Known[(reinterpret_cast<std::uintptr_t>(Table) >> 3) % Known.size()];
  using TBytes = std::conditional_t<std::is_const_v<S>, const char, char>;
  auto* Bytes = reinterpret_cast<TBytes*>(AObject);
  if (K.Table != Table) {
    T* Cast = dynamic_cast<T*>(AObject);
    K = {Table, Cast ? reinterpret_cast<TBytes*>(Cast) - Bytes : 0, Cast != nullptr};
    return Cast;
  }
  return K.Found ? reinterpret_cast<T*>(Bytes + K.Offset) : nullptr;
}
