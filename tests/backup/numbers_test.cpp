// A number that leaves in an export or a backup comes back bit for bit in its import or restore,
// through the text the page keeps and sends back.
#include <gtest/gtest.h>

#include "backup_fixture.hpp"
#include "db/store.hpp"
#include "json/writer.hpp"

namespace {

namespace js = boost::json;

class CarriedNumbers : public backup_test::OwnerFixture {
protected:
    // Stores amounts, takes them out with `out` and brings them into the fresh data root with `in`;
    // gives the amounts as the fresh root holds them after a restart.
    std::vector<double> carried(std::string_view out, std::string_view in) {
        js::array docs;
        for (size_t i = 0; i < kAmounts.size(); ++i) {
            auto doc = mine("b" + std::to_string(i), "budget");
            doc["amount"] = kAmounts[i];
            docs.push_back(std::move(doc));
        }
        put(app_, "budgets", docs);
        auto taken = answer(out);
        EXPECT_EQ(taken.at("success"), true) << taken;
        open_fresh_root();
        // Sent back as the page sends it: as text, read by the channel.
        auto brought = answer_on(fresh_app_, fresh_session_, in, {{"payload", taken.at("data")}});
        EXPECT_EQ(brought.at("success"), true) << brought;
        db::store::release_store(fresh_root_.path());
        std::vector<double> got;
        for (const auto& d : stored_in(fresh_app_, "budgets")) got.push_back(d.at("amount").get_double());
        return got;
    }

    static inline const std::vector<double> kAmounts = {110299.76999999999, 42907.549999999996, 914941.0700000001,
                                                        95930.59199999999, 35127.49 + 75172.28};
};

TEST_F(CarriedNumbers, ThroughAnExportAndItsImport) {
    EXPECT_EQ(carried("database_export_local_cmd", "database_import_local_cmd"), kAmounts);
}

TEST_F(CarriedNumbers, ThroughABackupAndItsRestore) {
    EXPECT_EQ(carried("backup_export_server_cmd", "backup_restore_server_cmd"), kAmounts);
}

}  // namespace
