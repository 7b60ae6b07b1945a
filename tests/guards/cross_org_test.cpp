// No command writes into another organisation's books because the page named it: A's owner
// calls every registered command with the matrix's arguments, every record argument naming
// B's organisation under each key a document could be claimed by, and B's documents in every
// collection are the same afterwards.
#include <gtest/gtest.h>

#include <set>

#include "access/matching.hpp"
#include "db/collections.hpp"
#include "db/store.hpp"
#include "guards/arguments.hpp"
#include "guards/world.hpp"
#include "json/writer.hpp"

namespace {

namespace fs = std::filesystem;
namespace js = boost::json;
using guards::DataRoot;
using guards::World;

// Commands whose purpose is to reach the organisation the page names.
const std::set<std::string_view> kReachOut = {
    "join_requests_create_cmd",  // asking to join B lands in B's requests
};

constexpr std::string_view kClaims[] = {"orgId", "companyId", "organizationId"};

void claim_for(js::object& record, std::string_view org) {
    for (auto key : kClaims) record[key] = org;
}

// The arguments with every record argument (and every record of a list) naming `org`.
js::object naming(js::object args, std::string_view org) {
    for (auto& kv : args) {
        if (auto* o = kv.value().if_object()) claim_for(*o, org);
        if (auto* a = kv.value().if_array())
            for (auto& e : *a)
                if (auto* o = e.if_object()) claim_for(*o, org);
    }
    return args;
}

// B's documents of the collections named, as text: those that B's organisation owns by
// `orgId` or `companyId`, and B's organisation document itself.
using Documents = std::map<std::string, std::vector<std::string>>;
Documents documents_of(const AppState& app, const std::set<std::string>& collections, const std::string& org) {
    Documents out;
    for (const auto& name : collections) {
        auto docs = db::store::read_collection(app.db_dir(), db::store::DB_NAME, name);
        if (!docs) continue;
        for (const auto& d : *docs)
            if (admin::access::org_id_matches(d, org) || admin::access::doc_id(d) == org)
                out[name].push_back(json::to_string(d));
    }
    return out;
}

// The collection a file of the store directory belongs to: the one whose file name it is or
// begins with (a collection's side files), else its name before ".collection.json".
std::string collection_of_file(const std::string& file) {
    std::string best;
    size_t best_length = 0;
    for (auto name : db::collections::STORE_COLLECTIONS) {
        const auto own = db::collections::collection_file(name);
        if (file.starts_with(own) && own.size() > best_length) {
            best = std::string(name);
            best_length = own.size();
        }
    }
    if (!best.empty()) return best;
    constexpr std::string_view kSuffix = ".collection.json";
    const auto at = file.find(kSuffix);
    return at == std::string::npos ? file : file.substr(0, at);
}

// The world's template, read once: its files' bytes and B's documents in every collection.
struct Template {
    std::map<std::string, std::string> files;
    Documents of_b;
};
const Template& template_of(const World& w) {
    static const Template t = [&] {
        DataRoot run(w);
        std::set<std::string> all(db::collections::STORE_COLLECTIONS.begin(), db::collections::STORE_COLLECTIONS.end());
        for (const auto& [path, bytes] : run.files())
            if (path.starts_with("db/")) all.insert(collection_of_file(fs::path(path).filename().string()));
        return Template{run.files(), documents_of(run.app, all, w.orgB)};
    }();
    return t;
}

class CrossOrganisation : public ::testing::TestWithParam<std::string> {};

TEST_P(CrossOrganisation, LeavesTheOtherOrganisationsDocumentsAlone) {
    const std::string& command = GetParam();
    if (kReachOut.contains(command)) GTEST_SKIP() << "reaching the named organisation is what it is for";
    const World& w = World::get();
    const js::object args = naming(guards::args_for(command), w.orgB);
    SCOPED_TRACE(command + " " + json::to_string(args));
    const Template& before = template_of(w);
    DataRoot run(w);
    run.sign_in(w.ownerA);
    auto r = run.call(command, args);
    // Only the collections whose files the call wrote can hold a change.
    std::set<std::string> written;
    auto after_files = run.files();
    for (const auto& [path, bytes] : after_files) {
        auto it = before.files.find(path);
        if (path.starts_with("db/") && (it == before.files.end() || it->second != bytes))
            written.insert(collection_of_file(fs::path(path).filename().string()));
    }
    for (const auto& [path, bytes] : before.files)
        if (path.starts_with("db/") && !after_files.contains(path))
            written.insert(collection_of_file(fs::path(path).filename().string()));
    const auto after = documents_of(run.app, written, w.orgB);
    for (const auto& name : written) {
        auto was = before.of_b.find(name);
        auto now = after.find(name);
        const bool same = (was == before.of_b.end() && now == after.end()) ||
                          (was != before.of_b.end() && now != after.end() && was->second == now->second);
        EXPECT_TRUE(same) << "A's owner changed B's " << name << ": " << (r.resolved ? "" : "rejected ")
                          << json::to_string(r.value);
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, CrossOrganisation, ::testing::ValuesIn(bridge::command_names()),
                         [](const auto& info) { return info.param; });

}  // namespace
