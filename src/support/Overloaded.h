#pragma once

namespace Support {

// Visits a std::variant with one lambda per case:
// std::visit(Overloaded{[](const A&) {...}, [](const B&) {...}}, value).
template <class... Cases> struct Overloaded : Cases... {
    using Cases::operator()...;
};

} // namespace Support
