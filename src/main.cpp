#include "app/huge_pages.hpp"
#include "app/run.hpp"

int main(int, char** argv) {
    app::start_on_huge_pages(argv);
    return app::run();
}
