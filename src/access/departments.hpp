#pragma once
// The departments (navigation groups) of the interface and their pages, read from the
// table the web interface uses too, so that the pages and the native module check
// agree on what a granted key opens.
#include <string>
#include <string_view>
#include <vector>

namespace admin::departments {

struct Page {
    std::string path;
    std::string moduleKey;
};

struct Department {
    std::string id;
    std::string accessKey;
    std::vector<Page> pages;
};

// The table, in its order.
const std::vector<Department>& table();
// The key every account holds ("dashboard"): it opens its own page and no department.
const std::string& everyone_key();

// The keys a list of granted keys opens: first every department named by its id or
// access key (other than the key everyone holds) adds its access key and its pages' keys
// (keys added count for the departments after it), then every department with a page key
// in the set adds its access key and id. The granted keys come first, then the added ones
// in order. A list of the key everyone holds alone opens nothing more.
std::vector<std::string> expand_module_keys(const std::vector<std::string>& keys);

}  // namespace admin::departments
