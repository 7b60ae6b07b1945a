// A school's second desktop started the way a school starts one: on the first, the owner and a
// member, some records of several kinds and a synchronisation with the server, then the owner's
// backup; the second, a data root of its own under the same key and with no account, starts from
// that backup, the owner signs in and one run brings the school. Both desktops must then hold
// the same records, and what is done on the second must reach the first.
#include <gtest/gtest.h>

#include <map>

#include "app/startup.hpp"
#include "db/store.hpp"
#include "json/writer.hpp"
#include "store_util/time.hpp"
#include "sync_fixture.hpp"

namespace sync_tests {
namespace {

namespace js = boost::json;

constexpr const char* kRecords[] = {"school_classes", "school_students", "school_fee_invoices", "school_attendance"};
constexpr const char* kMember = "teacher@school.test";
constexpr const char* kMemberPassword = "member-password";

class SecondDesktop : public SyncTest {
protected:
    ~SecondDesktop() override { store_util::set_thread_clock_offset_ms(0); }

    // The school's documents of a collection on a desktop, by id, without the stamps a
    // receiving run puts on them.
    std::map<std::string, js::object> held(const AppState& app, std::string_view collection) {
        std::map<std::string, js::object> out;
        auto docs = db::store::read_collection(app.db_dir(), db::store::DB_NAME, collection);
        EXPECT_TRUE(docs) << docs.error();
        for (const auto& d : docs.value_or(js::array{})) {
            if (d.at("orgId") != js::value(org_)) continue;
            std::string id(d.at("_id").as_string());
            auto doc = d.as_object();
            doc.erase("syncStatus");
            doc.erase("lastSyncedAt");
            EXPECT_TRUE(out.emplace(id, std::move(doc)).second) << collection << " holds " << id << " twice";
        }
        return out;
    }
    void expect_same_records(const char* when) {
        for (const auto* collection : kRecords) {
            const auto first = held(app_, collection), second = held(second_app_, collection);
            EXPECT_FALSE(first.empty()) << collection;
            EXPECT_EQ(second.size(), first.size()) << when << ": " << collection;
            for (const auto& [id, doc] : first) {
                auto it = second.find(id);
                if (it == second.end()) {
                    ADD_FAILURE() << when << ": the second desktop lacks " << collection << " " << id;
                } else {
                    EXPECT_EQ(it->second, doc) << when << ": " << collection << " " << json::to_string(it->second)
                                               << " on the second desktop, " << json::to_string(doc) << " on the first";
                }
            }
        }
    }
    std::string device(AppState& app, SessionState& session) {
        auto settings = data_on(app, session, "database_get_settings_cmd");
        return settings.is_object() ? std::string(settings.at("deviceId").as_string()) : std::string();
    }
    js::value sync_on(AppState& app, SessionState& session) {
        auto counts = data_on(app, session, "database_sync_now_cmd");
        if (counts.is_object()) {
            EXPECT_EQ(counts.at("failed"), 0) << json::to_string(counts);
        }
        return counts;
    }

    testing_support::TempDir second_root_;
    AppState second_app_{second_root_.path()};
    SessionState second_session_;
};

TEST_F(SecondDesktop, StartsFromTheBackupHoldsTheSchoolsRecordsAndSendsItsOwnChanges) {
    testing_support::register_member(app_, session_, owner_, kMember, {"attendance"});
    testing_support::sign_in(app_, session_, owner_.email, owner_.password);
    auto cls = data("school_create_class_cmd", js::object{{"input", js::object{{"name", "Grade 4"}}}});
    ASSERT_TRUE(cls.is_object());
    const std::string class_id(cls.at("_id").as_string());
    std::vector<std::string> students;
    for (const auto* name : {"Rudo", "Farai", "Tendai"}) {
        auto made = data("school_create_student_cmd",
                         js::object{{"input", js::object{{"firstName", name}, {"lastName", "Dube"}, {"classId", class_id}}}});
        ASSERT_TRUE(made.is_object());
        students.emplace_back(made.at("_id").as_string());
    }
    data("fees_create_invoice_cmd",
         js::object{{"input", js::object{{"studentId", students[0]}, {"feeType", "tuition"}, {"amount", 150}}}});
    auto register_of = [&](std::string_view day) {
        js::array marks;
        for (const auto& id : students)
            marks.push_back(js::object{{"studentId", id}, {"classId", class_id}, {"date", day}, {"status", "present"}});
        return js::object{{"entries", std::move(marks)}};
    };
    data("attendance_bulk_upsert_cmd", register_of("2026-03-02"));
    configure();
    sync_on(app_, session_);
    auto backup = data("backup_export_server_cmd");
    ASSERT_TRUE(backup.is_object());

    // The second desktop's clock runs a minute ahead, so its changes are the later ones however
    // quickly this test goes.
    store_util::set_thread_clock_offset_ms(60 * 1000);
    ASSERT_TRUE(app::prepare_data_root(second_root_.path()));
    auto started = data_on(second_app_, second_session_, "backup_start_desktop_cmd", js::object{{"payload", backup}});
    EXPECT_EQ(started, (js::value{{"companyId", org_}, {"companyName", "Test School"}, {"accounts", 2}}));
    testing_support::sign_in(second_app_, second_session_, owner_.email, owner_.password);
    sync_on(second_app_, second_session_);
    store_util::set_thread_clock_offset_ms(0);
    expect_same_records("after the second desktop's first run");
    EXPECT_NE(device(second_app_, second_session_), device(app_, session_));

    // The member records a register there, the owner corrects a pupil's name.
    store_util::set_thread_clock_offset_ms(60 * 1000);
    auto member = testing_support::sign_in(second_app_, second_session_, kMember, kMemberPassword);
    EXPECT_EQ(member.companyId, org_);
    data_on(second_app_, second_session_, "attendance_bulk_upsert_cmd", register_of("2026-03-03"));
    // and corrects a mark of the first desktop's register
    data_on(second_app_, second_session_, "attendance_upsert_cmd",
            js::object{{"input", js::object{{"studentId", students[2]},
                                            {"classId", class_id},
                                            {"date", "2026-03-02"},
                                            {"status", "absent"}}}});
    testing_support::sign_in(second_app_, second_session_, owner_.email, owner_.password);
    data_on(second_app_, second_session_, "school_update_student_cmd",
            js::object{{"studentId", students[1]}, {"input", js::object{{"lastName", "Moyo"}}}});
    sync_on(second_app_, second_session_);
    store_util::set_thread_clock_offset_ms(0);
    sync_on(app_, session_);
    EXPECT_EQ(held(app_, "school_students").at(students[1]).at("lastName"), "Moyo");
    EXPECT_EQ(held(app_, "school_attendance").size(), 2 * students.size());
    for (const auto& [id, mark] : held(app_, "school_attendance")) {
        if (mark.at("studentId") == js::value(students[2]) && mark.at("date") == "2026-03-02") {
            EXPECT_EQ(mark.at("status"), "absent") << "the correction made on the second desktop";
        }
    }
    expect_same_records("after the second desktop's changes");
}

}  // namespace
}  // namespace sync_tests
