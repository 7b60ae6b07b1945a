#pragma once
// Reading and writing the plain files of the "secrets" directory (the account file and
// the session file). Writes never leave a partial file: a temporary file beside the
// target is written, flushed, renamed over it and the directory flushed; the file is
// readable by its owner only.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "json/result.hpp"

namespace auth::files {

// The whole file as UTF-8 text; none when nothing exists at `path`. Fails with the
// system's message, or when the content is not UTF-8.
Result<std::optional<std::string>> read_text(const std::filesystem::path& path);

// Replaces the content of `path` (mode 0600). The directory is not created.
Result<void> write_private(const std::filesystem::path& path, std::string_view content);

}  // namespace auth::files
