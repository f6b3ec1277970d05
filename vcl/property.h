// Properties in the window library's style: `Label1->Caption = "x";` calls the
// component's setter, reading the property calls its getter.
#pragma once

#include <functional>
#include <utility>

template <class T>
class Property {
 public:
  Property(std::function<T()> get, std::function<void(const T&)> set) : get_(std::move(get)), set_(std::move(set)) {}
  Property(const Property&) = delete;

  Property& operator=(const T& value) {
    set_(value);
    return *this;
  }
  // Assigning one property to another copies the value, not the binding.
  Property& operator=(const Property& other) {
    set_(other.get_());
    return *this;
  }
  operator T() const { return get_(); }
  T Get() const { return get_(); }

 private:
  std::function<T()> get_;
  std::function<void(const T&)> set_;
};
