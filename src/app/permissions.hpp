#pragma once
// The permission set of the shell's own page operations ("plugin:window|title").
// The application's named commands are not guarded by it.
#include <string>
#include <string_view>
#include <vector>

#include "json/result.hpp"

namespace app::permissions {

// Every allowed operation in page-side form, plugin by plugin in the order of the
// default sets: "plugin:path|resolve_directory", ...
const std::vector<std::string>& allowed_operations();

// A page-side call of a shell operation proceeds only when the operation is
// granted, the window matches the grant's pattern ("*") and the page is local.
// Refusal: "Command {operation} not allowed by ACL".
Result<void> check(std::string_view window_label, bool local_page, std::string_view operation);

}  // namespace app::permissions
