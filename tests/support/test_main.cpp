// The main of every test executable: the program's command table, then the tests.
#include <gtest/gtest.h>

#include "app/commands.hpp"

int main(int argc, char** argv) {
    app::install_commands();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
