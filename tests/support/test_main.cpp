// The main of every test executable: the program's command table, then the tests.
#include <gtest/gtest.h>

#include "app/commands.hpp"
#include "support/answers.hpp"

int main(int argc, char** argv) {
    app::install_commands();
    testing::InitGoogleTest(&argc, argv);
    testing_support::dump_answers_if_asked(argv[0]);
    return RUN_ALL_TESTS();
}
