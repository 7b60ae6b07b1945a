#pragma once

namespace app {

// Restarts the program (same process, same arguments) with the C library's allocator on huge
// pages, unless it already is; the environment is then as it was, for the processes it starts.
// Call it first thing in main.
void start_on_huge_pages(char** argv);

}  // namespace app
