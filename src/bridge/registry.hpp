#pragma once
// Every subsystem's command registration, called once to build the table.
namespace bridge {
class Table;

void register_root_commands(Table& t);  // bridge/root_commands.cpp
void register_root_store_commands(Table& t);  // bridge/root_commands.cpp
void register_auth_commands(Table& t);  // auth/commands.cpp
void register_database_commands(Table& t);  // database/commands.cpp

inline void register_all(Table& t) {
    register_root_commands(t);
    register_root_store_commands(t);
    register_auth_commands(t);
    register_database_commands(t);
}

}  // namespace bridge
