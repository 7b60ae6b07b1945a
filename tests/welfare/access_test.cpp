/*
 * Checks who may call the commands of the four welfare modules. The same five calls are built for
 * each module and run first signed out, then as a member assigned only another module, and each
 * must name its own reason for refusal. A last test grants one module and shows that it opens no
 * other.
 */
#include "welfare_fixture.hpp"

namespace welfare_tests {
namespace {

class Access : public WelfareTest {
protected:
    Access() : WelfareTest("discipline", "school_discipline") {}

    // Every command of a module with arguments it can read.
    static std::vector<std::pair<std::string, object>> commands_of(std::string_view module) {
        // The module name is copied into a string because a string_view cannot be joined with + to
        // the command's suffix.
        const std::string m(module);
        return {
            {m + "_get_cmd", {}},
            {m + "_get_stats_cmd", {}},
            {m + "_create_cmd", {{"input", object{}}}},
            {m + "_update_cmd", {{"recordId", "x"}, {"input", object{}}}},
            {m + "_delete_cmd", {{"recordId", "x"}}},
        };
    }
};

constexpr std::string_view kModules[] = {"discipline", "health", "security", "communications"};

TEST_F(Access, EveryCommandChecksItsModuleFirst) {
    ok("auth_logout");
    for (auto module : kModules)
        for (const auto& [name, args] : commands_of(module)) EXPECT_EQ(error(name, args), "Not signed in") << name;

    // This member does have a module, just none of the four, so the refusal depends on which
    // module is assigned.
    testing_support::register_member(app_, session_, owner_, "bursar@school.test", {"finance"});
    for (auto module : kModules)
        for (const auto& [name, args] : commands_of(module))
            EXPECT_EQ(error(name, args),
                      "Access denied: you are not assigned the " + std::string(module) + " module")
                << name;
    // The refused creates did not even bring the collection's file into being.
    EXPECT_FALSE(std::filesystem::exists(file_of("school_discipline")));
}

TEST_F(Access, AGrantedModuleOpensOnlyItself) {
    auto nurse = testing_support::register_member(app_, session_, owner_, "nurse@school.test", {"health"});
    auto created = data("health_create_cmd", object{{"input", object{{"studentId", kTendai}, {"title", "Cough"}}}});
    // The record carries the nurse's id, not that of the owner who was registered earlier.
    EXPECT_EQ(created.at("recordedBy"), value(nurse.id));
    EXPECT_EQ(error("discipline_get_cmd"), "Access denied: you are not assigned the discipline module");
    EXPECT_EQ(error("communications_get_stats_cmd"), "Access denied: you are not assigned the communications module");
}

}  // namespace
}  // namespace welfare_tests
