#pragma once

// std::expected for compilers whose standard library hides it: clang-14 (the
// fuzzing build) reads libstdc++ 12's <expected> but lacks the language
// feature that header asks for. g++ builds never use this file's definitions.
// Only what the project uses is here; semantics follow the standard's.

#include <expected>

#if !defined(__cpp_lib_expected)

#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

namespace std {

template <typename E>
class unexpected {
 public:
  template <typename G = E>
  requires(!is_same_v<remove_cvref_t<G>, unexpected> &&
           is_constructible_v<E, G>) constexpr explicit unexpected(G&& e)
      : e_(std::forward<G>(e)) {}
  constexpr const E& error() const& noexcept { return e_; }
  constexpr E& error() & noexcept { return e_; }
  constexpr E&& error() && noexcept { return std::move(e_); }
  template <typename G>
  friend constexpr bool operator==(const unexpected& a, const unexpected<G>& b) {
    return a.error() == b.error();
  }

 private:
  E e_;
};
template <typename E>
unexpected(E) -> unexpected<E>;

struct unexpect_t {
  explicit unexpect_t() = default;
};
inline constexpr unexpect_t unexpect{};

template <typename E>
class bad_expected_access : public exception {
 public:
  explicit bad_expected_access(E e) : e_(std::move(e)) {}
  const char* what() const noexcept override { return "bad access to std::expected"; }
  const E& error() const& noexcept { return e_; }

 private:
  E e_;
};

template <typename T, typename E>
class expected {
  using Value = conditional_t<is_void_v<T>, monostate, T>;

 public:
  using value_type = T;
  using error_type = E;
  using unexpected_type = unexpected<E>;

  constexpr expected() requires(is_void_v<T> || is_default_constructible_v<Value>)
      : v_(in_place_index<0>) {}
  template <typename U = Value>
  requires(!is_void_v<T> && !is_same_v<remove_cvref_t<U>, expected> &&
           !is_same_v<remove_cvref_t<U>, in_place_t> &&
           is_constructible_v<Value, U>) constexpr expected(U&& v)
      : v_(in_place_index<0>, std::forward<U>(v)) {}
  template <typename U, typename G>
  requires(!is_same_v<expected<U, G>, expected> &&
           (is_void_v<T> == is_void_v<U>)) constexpr expected(expected<U, G> o)
      : v_(in_place_index<1>, E{}) {
    if (o.has_value()) {
      if constexpr (is_void_v<T>) {
        v_.template emplace<0>();
      } else {
        v_.template emplace<0>(std::move(*o));
      }
    } else {
      v_.template emplace<1>(std::move(o).error());
    }
  }
  template <typename G>
  constexpr expected(const unexpected<G>& e) : v_(in_place_index<1>, e.error()) {}
  template <typename G>
  constexpr expected(unexpected<G>&& e) : v_(in_place_index<1>, std::move(e).error()) {}
  template <typename... A>
  constexpr explicit expected(in_place_t, A&&... a)
      : v_(in_place_index<0>, std::forward<A>(a)...) {}
  template <typename... A>
  constexpr explicit expected(unexpect_t, A&&... a)
      : v_(in_place_index<1>, std::forward<A>(a)...) {}

  template <typename U = Value>
  requires(!is_void_v<T> && !is_same_v<remove_cvref_t<U>, expected> &&
           !requires { typename remove_cvref_t<U>::unexpected_type; } &&
           is_constructible_v<Value, U>) constexpr expected&
  operator=(U&& v) {
    v_.template emplace<0>(std::forward<U>(v));
    return *this;
  }
  template <typename G>
  constexpr expected& operator=(const unexpected<G>& e) {
    v_.template emplace<1>(e.error());
    return *this;
  }
  template <typename G>
  constexpr expected& operator=(unexpected<G>&& e) {
    v_.template emplace<1>(std::move(e).error());
    return *this;
  }

  constexpr bool has_value() const noexcept { return v_.index() == 0; }
  constexpr explicit operator bool() const noexcept { return has_value(); }

  template <typename U = T>
  requires(!is_void_v<U>) constexpr U& operator*() & { return std::get<0>(v_); }
  template <typename U = T>
  requires(!is_void_v<U>) constexpr const U& operator*() const& { return std::get<0>(v_); }
  template <typename U = T>
  requires(!is_void_v<U>) constexpr U&& operator*() && { return std::move(std::get<0>(v_)); }
  template <typename U = T>
  requires(!is_void_v<U>) constexpr U* operator->() { return &std::get<0>(v_); }
  template <typename U = T>
  requires(!is_void_v<U>) constexpr const U* operator->() const { return &std::get<0>(v_); }
  constexpr void operator*() const requires(is_void_v<T>) {}

  constexpr decltype(auto) value() & {
    if (!has_value()) throw bad_expected_access<E>(error());
    if constexpr (!is_void_v<T>) return std::get<0>(v_);
  }
  constexpr decltype(auto) value() const& {
    if (!has_value()) throw bad_expected_access<E>(error());
    if constexpr (!is_void_v<T>) return std::get<0>(v_);
  }
  constexpr decltype(auto) value() && {
    if (!has_value()) throw bad_expected_access<E>(error());
    if constexpr (!is_void_v<T>) return std::move(std::get<0>(v_));
  }
  template <typename U>
  constexpr Value value_or(U&& d) const& {
    return has_value() ? std::get<0>(v_) : static_cast<Value>(std::forward<U>(d));
  }
  template <typename U>
  constexpr Value value_or(U&& d) && {
    return has_value() ? std::move(std::get<0>(v_)) : static_cast<Value>(std::forward<U>(d));
  }

  constexpr E& error() & { return std::get<1>(v_); }
  constexpr const E& error() const& { return std::get<1>(v_); }
  constexpr E&& error() && { return std::move(std::get<1>(v_)); }

  template <typename... A>
  constexpr Value& emplace(A&&... a) {
    return v_.template emplace<0>(std::forward<A>(a)...);
  }

  template <typename T2, typename E2>
  friend constexpr bool operator==(const expected& a, const expected<T2, E2>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a.has_value()) return a.error() == b.error();
    if constexpr (is_void_v<T>) {
      return true;
    } else {
      return *a == *b;
    }
  }
  template <typename U>
  requires(!is_void_v<T> && !requires { typename U::unexpected_type; }) friend constexpr bool
  operator==(const expected& a, const U& v) {
    return a.has_value() && *a == v;
  }
  template <typename G>
  friend constexpr bool operator==(const expected& a, const unexpected<G>& e) {
    return !a.has_value() && a.error() == e.error();
  }

 private:
  variant<Value, E> v_;
};

}  // namespace std

#endif
