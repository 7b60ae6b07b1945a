// The main of every test executable: the program's command table, then the tests.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/commands.hpp"
#include "db/store.hpp"
#include "support/answers.hpp"

int main(int argc, char** argv) {
    app::install_commands();
    testing::InitGoogleTest(&argc, argv);
    testing_support::dump_answers_if_asked(argv[0]);
    // ZELK_TEST_IMAGE_FLOOR=0 gives every collection file of a data root an image, and a file
    // opened again opens from it: a run whose answers compare with a run without images.
    if (const char* floor = std::getenv("ZELK_TEST_IMAGE_FLOOR"); floor && *floor)
        db::store::tuning().image_floor = std::strtoull(floor, nullptr, 10);
    return RUN_ALL_TESTS();
}
