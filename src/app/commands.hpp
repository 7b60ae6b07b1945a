#pragma once
// The program's commands: the one list of the domains whose commands the bridge answers.
namespace app {

// Builds the command table from every domain's commands and hands it to the bridge, and
// installs the change hook the commands' writes go through. Called once, before the first
// command: by the program's start-up, by the tests' main, and by each tool and benchmark that
// dispatches.
void install_commands();

// Points the records kit's change hook at the synchronisation queue: every record change a
// command writes is queued for the server once it is written; and the store's watcher at the
// synchronisation's fingerprints, which every commit carries on.
void install_change_hook();

}  // namespace app
