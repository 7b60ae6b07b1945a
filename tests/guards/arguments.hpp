#pragma once
// The arguments the guards call each command with: what its readers ask for (found by
// testing_support::discover_shape), with A's ids where an argument's name says which record
// it names, and the command's own argument set below where names cannot say enough.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/json.hpp>

namespace guards {

// Arguments of commands whose readers take JSON the names cannot fill, or whose ids are
// not the ones their names suggest; "@name" texts are A's and B's ids (World::names).
// `owner_failure`: the answer A's owner gets when success is not possible in this world.
struct Override {
    std::string_view command;
    std::string_view args;
    std::string_view owner_failure = {};
};

const Override* override_of(std::string_view command);

// One record of A that the world makes before any test, in this order, by A's owner:
// `name` ("@bookA") becomes its id in World::names for the steps after it and for the
// overrides; a step without a name only changes a record. The step of a create command is
// also that command's arguments in the matrix.
struct RecordStep {
    std::string_view name;
    std::string_view command;
    std::string_view args;
};

std::span<const RecordStep> records_a();
// Every command named by the overrides, for the test that they are registered.
bool overrides_name_commands(std::string* unknown);

// A's id for an argument, or a field of a record argument, whose name says which record it names.
std::optional<boost::json::value> pick_a(std::string_view command, std::string_view key, std::string_view field);

// Valid arguments of the command, naming A's records.
boost::json::object args_for(const std::string& command);

}  // namespace guards
