#pragma once
// A visitor made of lambdas, for std::visit over the model's tagged variants.

namespace tarnwick::core {

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace tarnwick::core
