// Writes the names of every registered command, sorted, as the JSON list the web client's
// test reads (web/data/commands.json): `zelk_commands_list <file>`, or to standard output.
#include <cstdio>
#include <fstream>

#include "app/commands.hpp"
#include "bridge/bridge.hpp"
#include "json/writer.hpp"

int main(int argc, char** argv) {
    app::install_commands();
    boost::json::array names;
    for (const auto& n : bridge::command_names()) names.emplace_back(n);
    const std::string text = json::to_pretty_string(names) + "\n";
    if (argc < 2) {
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        std::fprintf(stderr, "zelk_commands_list: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
