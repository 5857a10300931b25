#pragma once
// An event handler that costs one pointer while it is not assigned. A control has many event
// properties, of which most are never set, and every session has its own controls: a handler
// kept in line would cost its full size on each of them.
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

template <class TSig>
class TKXLeanEvent;

template <class R, class... A>
class TKXLeanEvent<R(A...)> {
public:
  using TFunction = std::function<R(A...)>;

  TKXLeanEvent() = default;
  TKXLeanEvent(std::nullptr_t) {}
  template <class F, class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, TKXLeanEvent> &&
                                              std::is_constructible_v<TFunction, F&&>>>
  TKXLeanEvent(F&& AHandler) {
    Assign(std::forward<F>(AHandler));
  }
  TKXLeanEvent(const TKXLeanEvent& AOther) : FHandler(AOther.FHandler ? std::make_unique<TFunction>(*AOther.FHandler) : nullptr) {}
  TKXLeanEvent(TKXLeanEvent&&) noexcept = default;
  TKXLeanEvent& operator=(const TKXLeanEvent& AOther) {
    if (this != &AOther) FHandler = AOther.FHandler ? std::make_unique<TFunction>(*AOther.FHandler) : nullptr;
    return *this;
  }
  TKXLeanEvent& operator=(TKXLeanEvent&&) noexcept = default;
  TKXLeanEvent& operator=(std::nullptr_t) {
    FHandler.reset();
    return *this;
  }
  template <class F, class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, TKXLeanEvent> &&
                                              std::is_constructible_v<TFunction, F&&>>>
  TKXLeanEvent& operator=(F&& AHandler) {
    Assign(std::forward<F>(AHandler));
    return *this;
  }

  explicit operator bool() const { return FHandler && *FHandler; }
  // Throws std::bad_function_call when no handler is assigned, as an empty std::function does.
  R operator()(A... AArgs) const {
    if (!FHandler) throw std::bad_function_call();
    return (*FHandler)(std::forward<A>(AArgs)...);
  }

  // The handler as a std::function, made empty on first use (the stored-description binding
  // assigns through it).
  TFunction& Function() {
    if (!FHandler) FHandler = std::make_unique<TFunction>();
    return *FHandler;
  }
  template <class T>
  const T* target() const {
    return FHandler ? FHandler->template target<T>() : nullptr;
  }

private:
  template <class F>
  void Assign(F&& AHandler) {
    TFunction Handler(std::forward<F>(AHandler));
    FHandler = Handler ? std::make_unique<TFunction>(std::move(Handler)) : nullptr;
  }

  std::unique_ptr<TFunction> FHandler;
};
