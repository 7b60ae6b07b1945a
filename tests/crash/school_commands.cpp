/*
 * Sets up a small school on disk, runs one command at a time against it and reads the store back,
 * so that a test can compare what a command answered with what the files hold. plant opens and
 * drops its own AppState and hands back only the organisation's id, which run needs for a till
 * payment and tills needs to pick out its documents. look turns the collections into JSON text,
 * and the counts are substring searches in that text, so they depend on the exact form
 * json::to_string writes.
 */
#include "crash/school_commands.hpp"

#include <boost/json.hpp>

#include "app/startup.hpp"
#include "bridge/bridge.hpp"
#include "db/collections.hpp"
#include "db/store.hpp"
#include "json/writer.hpp"
#include "school/school_term.hpp"
#include "support/accounts.hpp"

namespace crash_school {

namespace fs = std::filesystem;
namespace js = boost::json;
using db::store::DB_NAME;

// Failures are gathered in `ok` rather than returned at once, so release_store at the end runs
// even when a write went wrong.
std::string plant(const fs::path& root) {
    if (!app::prepare_data_root(root)) return {};
    AppState app(root);
    SessionState session;
    auto owner = testing_support::register_owner(app, session);
    const std::string org = owner.companyId;
    bool ok = !org.empty();
    // After the first failed write the && skips the later ones, so one failure is enough to make
    // plant return "".
    auto put = [&](std::string_view name, js::array docs) {
        ok = ok && db::store::write_collection(app.db_dir(), DB_NAME, name, std::move(docs)).has_value();
    };
    // Gives a collection some content while the new organisation still owns nothing in it; tills
    // skips this document by its orgId.
    const js::object elsewhere{{"_id", "x0"}, {"orgId", "another"}};
    put("school_classes", {js::object{{"_id", "cls1"}, {"orgId", org}, {"name", "Grade 1"}, {"feesPerTerm", 150}}});
    js::array students;
    // id[3] is the digit of the id, so "stu1" gets the student number "ST261001A" and "stu2" gets
    // "ST261002A".
    for (auto id : {"stu1", "stu2"})
        students.push_back(js::object{{"_id", id}, {"orgId", org}, {"firstName", "Tendai"}, {"lastName", id},
                                      {"studentNumber", std::string("ST26100") + id[3] + "A"}, {"classId", "cls1"}});
    put("school_students", std::move(students));
    // The term is worked out from the clock, so the invoice falls in the current term whenever the
    // test runs.
    const auto current = school::school_term::resolve_school_term(nullptr, school::school_term::now_ms_pub());
    put("school_fee_invoices", {elsewhere, js::object{{"_id", "inv1"}, {"orgId", org}, {"studentId", "stu1"},
                                                      {"status", "pending"}, {"amount", 150.0}, {"paidAmount", 0.0},
                                                      {"termId", current.id}, {"dueDate", "2026-01-01"}}});
    for (auto name : {"school_attendance", "cashier_transactions", "journal_entries", "payments", "audit_logs",
                      "chart_of_accounts", "accounting_settings"})
        put(name, {elsewhere});
    ok = ok && db::store::settle(app.db_dir(), DB_NAME).has_value();  // at rest, as after a clean exit
    db::store::release_store(root);
    return ok ? org : std::string();
}

// Only Till uses `org` and only Register uses `day`. The first three commands go through the
// bridge and depend on `session`; Fold and Settle go straight to the store.
Answer run(AppState& app, SessionState& session, Command command, const std::string& org, std::string_view day) {
    // A call can fail in two ways: the bridge rejects it, with a string or some other JSON as the
    // reason, or it resolves with success false. A resolved value must be an object with a boolean
    // "success", otherwise the accessors throw.
    auto answered = [](const bridge::Reply& r) {
        if (!r.resolved) return Answer{false, r.value.is_string() ? std::string(r.value.get_string()) : json::to_string(r.value)};
        const auto& o = r.value.as_object();
        if (o.at("success").as_bool()) return Answer{true, {}};
        return Answer{false, o.contains("error") ? std::string(o.at("error").as_string()) : std::string("(no error)")};
    };
    auto stored = [](const Result<void>& r) { return r ? Answer{true, {}} : Answer{false, r.error()}; };
    switch (command) {
        case Command::Register: {
            js::array entries;
            for (auto id : {"stu1", "stu2"})
                entries.push_back(js::object{{"studentId", id}, {"classId", "cls1"}, {"date", day}, {"status", "present"}});
            return answered(bridge::dispatch(app, session, "attendance_bulk_upsert_cmd", js::object{{"entries", std::move(entries)}}));
        }
        case Command::Subject:
            return answered(bridge::dispatch(app, session, "academics_create_subject_cmd",
                                             js::object{{"input", js::object{{"name", "Mathematics"}, {"code", "MATH"}}}}));
        // The 75 is half of the 150 that plant left open on inv1 for stu1.
        case Command::Till:
            return answered(bridge::dispatch(
                app, session, "finance_create_cashier_transaction_cmd",
                js::object{{"data", js::object{{"orgId", org}, {"type", "sale"}, {"amount", 75}, {"paymentTypeId", "tuition-fees"},
                                               {"paymentType", "Tuition Fees"}, {"studentId", "stu1"}, {"studentName", "Tendai stu1"}}}}));
        case Command::Fold: return stored(db::store::fold(app.db_dir(), DB_NAME, "school_attendance"));
        case Command::Settle: return stored(db::store::settle(app.db_dir(), DB_NAME));
    }
    return {};
}

// The search moves on by one character, so overlapping matches count too: "aa" is found twice in
// "aaa". An empty needle would match at every position, hence the early 0.
size_t Found::count(std::string_view collection, std::string_view needle) const {
    auto it = text.find(std::string(collection));
    if (it == text.end() || needle.empty()) return 0;
    size_t c = 0;
    for (size_t at = it->second.find(needle); at != std::string::npos; at = it->second.find(needle, at + 1)) ++c;
    return c;
}

// One register puts two students on a day, so a register saved whole counts as 2 and a lost one as
// 0.
size_t Found::marks(std::string_view day) const {
    return count("school_attendance", "\"date\":\"" + std::string(day) + "\"");
}

// Parses the text again because the organisation has to be matched per document. Ids come in
// stored order, and a document without orgId or _id makes at() throw.
std::vector<std::string> Found::tills(const std::string& org) const {
    std::vector<std::string> ids;
    auto it = text.find("cashier_transactions");
    if (it == text.end()) return ids;
    const auto docs = js::parse(it->second);
    for (const auto& t : docs.as_array())
        if (t.at("orgId") == js::value(org)) ids.emplace_back(t.at("_id").as_string());
    return ids;
}

size_t Found::subjects() const { return count("school_subjects", "\"code\":\"MATH\""); }

// A collection that fails to open gets no entry in `text`, so its counts read 0; check `unopened`
// before taking a 0 to mean that nothing was saved.
Found look(const AppState& app) {
    Found found;
    for (auto name : db::collections::STORE_COLLECTIONS) {
        auto docs = db::store::read_collection(app.db_dir(), DB_NAME, name);
        if (!docs) {
            if (found.unopened.empty()) found.unopened = std::string(name) + ": " + docs.error();
            continue;
        }
        found.text[std::string(name)] = json::to_string(*docs);
    }
    return found;
}

}  // namespace crash_school
