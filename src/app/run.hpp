#pragma once

namespace app {
// Builds the application context, then runs the shell until the window closes.
int run();
}
