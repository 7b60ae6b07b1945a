/*
 * Turns the departments JSON built into the program into a table, and uses it to complete a list
 * of module keys. The table is parsed on first use and stays unchanged until the program ends, so
 * the references handed out remain valid.
 */
#include "access/departments.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <boost/json.hpp>

#include "access/departments_data.hpp"
#include "json/reader.hpp"

namespace admin::departments {

namespace js = boost::json;

namespace {

// A missing or non-text field gives an empty string, so an incomplete entry still loads.
std::string text_at(const js::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

struct Table {
    std::string everyone;  // the key every account holds, which opens no department
    std::vector<Department> groups;
};

Table parse_table() {
    // The text is compiled in from the repository; a broken table is a build fault.
    js::error_code ec;
    js::value doc = json::parse(kDepartmentsJson, ec);
    const js::array* groups = nullptr;
    if (!ec && doc.is_object()) {
        if (const auto* g = doc.get_object().if_contains("groups"); g && g->is_array()) groups = &g->get_array();
    }
    if (!groups) {
        std::fprintf(stderr, "departments table is not valid JSON with \"groups\"\n");
        std::abort();
    }
    Table out{text_at(doc.get_object(), "everyoneKey"), {}};
    for (const auto& gv : *groups) {
        if (!gv.is_object()) continue;
        const auto& g = gv.get_object();
        Department d{text_at(g, "id"), text_at(g, "accessKey"), {}};
        if (const auto* pages = g.if_contains("pages"); pages && pages->is_array()) {
            for (const auto& pv : pages->get_array()) {
                if (pv.is_object()) d.pages.push_back({text_at(pv.get_object(), "path"), text_at(pv.get_object(), "moduleKey")});
            }
        }
        out.groups.push_back(std::move(d));
    }
    return out;
}

const Table& whole_table() {
    static const Table t = parse_table();
    return t;
}

}  // namespace

const std::vector<Department>& table() { return whole_table().groups; }

const std::string& everyone_key() { return whole_table().everyone; }

// Keeps the order of first appearance and drops duplicates. Pass it the assigned keys and not an
// earlier result: the second pass adds department keys, which a new call would read as whole
// departments.
std::vector<std::string> expand_module_keys(const std::vector<std::string>& keys) {
    std::vector<std::string> set;
    auto has = [&](std::string_view k) { return std::find(set.begin(), set.end(), k) != set.end(); };
    auto add = [&](const std::string& k) {
        if (!has(k)) set.push_back(k);
    };
    for (const auto& k : keys) add(k);
    // The key everyone holds names a department, yet grants none of it: it is no assignment.
    auto grants = [&](const std::string& k) { return k != everyone_key() && has(k); };
    // A department held by id or access key brings in all its pages.
    for (const auto& d : table()) {
        if (grants(d.id) || grants(d.accessKey)) {
            add(d.accessKey);
            for (const auto& p : d.pages) add(p.moduleKey);
        }
    }
    // Here one page is enough to add its department's two keys, but not the sibling pages. This
    // pass must come second: run first, it would turn a single page into the whole department.
    for (const auto& d : table()) {
        if (std::any_of(d.pages.begin(), d.pages.end(), [&](const Page& p) { return has(p.moduleKey); })) {
            add(d.accessKey);
            add(d.id);
        }
    }
    return set;
}

}  // namespace admin::departments
