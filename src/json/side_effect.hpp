#pragma once
// Steps that follow a command's main change and must never fail it (mirrored records,
// audit entries): a failure is written to standard error as one line,
// "<source prefix><what>: <error>", and the command's own result stands.
#include <iostream>
#include <string_view>

#include "json/result.hpp"

namespace side_effect {

template <class T>
void log_failure(const Result<T>& r, std::string_view source, std::string_view what) {
    if (r) return;
    std::string line;
    line.append(source).append(what).append(": ").append(r.error()).append("\n");
    std::cerr << line << std::flush;
}

}  // namespace side_effect
