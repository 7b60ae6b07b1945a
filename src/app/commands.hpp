#pragma once
// The program's commands: the one list of the domains whose commands the bridge answers.
namespace app {

// Builds the command table from every domain's commands and hands it to the bridge. Called
// once, before the first command: by the program's start-up, by the tests' main, and by each
// tool and benchmark that dispatches.
void install_commands();

}  // namespace app
