#pragma once
// Packed fields are compared by value: the test macros take references.
template <class T>
T Val(T value) {
  return value;
}
