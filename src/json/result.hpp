#pragma once
// The one result type of every service: a value, or the plain English message
// that reaches the page ("Not signed in", "Invoice not found").
#include <expected>
#include <string>

template <class T>
using Result = std::expected<T, std::string>;

// Shorthand for the failure side: `return fail("Invoice not found");`
inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}
