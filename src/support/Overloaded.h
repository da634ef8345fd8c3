#pragma once

namespace quenmire::support {

// Visits a std::variant with one lambda per case:
// std::visit(Overloaded{[](const A&) {...}, [](const B&) {...}}, value).
template <class... Cases> struct Overloaded : Cases... { using Cases::operator()...; };
// Spelled out for compilers without aggregate deduction (clang before 17).
template <class... Cases> Overloaded(Cases...) -> Overloaded<Cases...>;

} // namespace quenmire::support
