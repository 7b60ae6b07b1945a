#include "fees/fee_balances.hpp"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "db/ids.hpp"
#include "fees/fees.hpp"
#include "json/fields.hpp"
#include "json/text.hpp"
#include "school/school_term.hpp"
#include "school/service.hpp"
#include "store_util/docs.hpp"

namespace school::fees {

namespace js = boost::json;
using common::opt_text_of;
using common::text_of;
using service::CASHIER_TRANSACTIONS;
using service::CLASSES;
using service::STUDENTS;
using service::load_school_settings;
using service::resolve_education_level;
using service::school_org;
using service::school_org_for;
using school_term::BalanceLabels;
using school_term::StudentTermFeeBalance;

namespace {

// The pages that show a student's term fee position besides the school's own: the cash
// office's payment dialog and receipt, the fees page's debtors and the accounts page's
// school fee views.
constexpr std::string_view kTillReaders[] = {"school", "cashier"};
constexpr std::string_view kDebtorReaders[] = {"school", "finance", "fees"};

std::optional<std::string> opt_string(std::optional<std::string_view> v) {
    return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

// First and last name joined by a blank and trimmed; none when that is empty.
std::optional<std::string> student_name(const js::object& student) {
    std::string joined = std::string(text_of(student, "firstName")) + " " + std::string(text_of(student, "lastName"));
    auto trimmed = text::trim(joined);
    return trimmed.empty() ? std::nullopt : std::optional<std::string>(std::string(trimmed));
}

template <class Doc>
std::optional<std::string> id_text(const Doc& doc, std::string_view key) {
    const auto v = json::member(doc, key);
    return v ? db::ids::value_as_id(*v) : std::nullopt;
}

// The positions of the organisation's documents of a collection that are the student's, in
// stored order.
std::vector<size_t> students_positions(const db::store::Snapshot& snap, std::string_view org,
                                       std::string_view student_id) {
    std::vector<size_t> out;
    // Through the index of studentId: the student's documents, not the school's years of them.
    for (size_t i : snap->where("studentId", student_id)) {
        const auto d = (*snap)[i].if_object();
        if (!d) continue;
        // The student first: it rules out nearly every document at once.
        const auto sid = json::member(*d, "studentId");
        if (!sid) continue;
        if (const auto s = sid->if_string(); s && std::string_view(*s) != student_id) continue;
        if (auto id = db::ids::value_as_id(*sid); id && *id == student_id && db::ids::org_id_matches(*d, org))
            out.push_back(i);
    }
    return out;
}

std::vector<json::doc::Object> students_docs(const db::store::Snapshot& snap, std::string_view org,
                                             std::string_view student_id) {
    std::vector<json::doc::Object> out;
    for (size_t i : students_positions(snap, org, student_id)) out.push_back((*snap)[i].get_object());
    return out;
}

// The student's invoices as a payment that pays only invoices of its own kind leaves them: its
// shares, by the allocation's own rule, added to what each had paid.
std::vector<js::object> invoices_after(const db::store::Snapshot& invoices, std::string_view org,
                                       std::string_view student_id, double amount, std::string_view term_id,
                                       const js::object& payment) {
    const auto shares = plan_invoice_shares(*invoices, org, student_id, amount, term_id, payment);
    std::vector<js::object> out;
    for (size_t i : students_positions(invoices, org, student_id)) {
        auto inv = (*invoices)[i].get_object().json();
        for (const auto& s : shares)
            if (s.index == i) inv["paidAmount"] = s.already + s.share;
        out.push_back(std::move(inv));
    }
    return out;
}

// A student's balance for the term, by the one rule every page follows: the student's fee
// invoices of the term when there are any, else the school payments at the cashier against the
// class fee per term. `invoices` are those the term may hold; `all_invoices` is asked for only
// when none is the term's, and `payments` only when the invoices give nothing.
template <class AllInvoices, class Payments>
Result<StudentTermFeeBalance> term_balance(const std::vector<json::doc::Object>& invoices, AllInvoices&& all_invoices,
                                           Payments&& payments, std::string_view student_id,
                                           const school_term::SchoolTerm& term, double fees_per_term, double extra,
                                           std::optional<std::string_view> exclude_tx_id, const BalanceLabels& labels,
                                           const common::SchoolCurrency& currency) {
    if (auto from_invoices = school_term::balance_from_invoices(invoices, all_invoices, student_id, term, extra, labels))
        return std::move(*from_invoices);
    auto txs = payments();
    if (!txs) return fail(std::move(txs.error()));
    return school_term::compute_term_fee_balance(*txs, student_id, term, fees_per_term, extra, exclude_tx_id, labels,
                                                 currency);
}

}  // namespace

Result<std::optional<js::object>> build_school_fee_snapshot(const AppState& app, std::string_view org,
                                                            std::string_view student_id, double additional_payment,
                                                            std::optional<std::string_view> exclude_tx_id,
                                                            const common::PaymentCurrency& additional_currency,
                                                            const js::object* payment) {
    auto student = common::find_org_doc_by_id(app, STUDENTS, org, student_id);
    if (!student) return std::optional<js::object>();
    auto settings = load_school_settings(app, org);  // unreadable settings count as none
    const auto term = school_term::resolve_school_term(settings ? &*settings : nullptr, school_term::now_ms_pub());
    const auto currency = common::load_school_currency(app, org);
    double extra = currency.convert(additional_payment, additional_currency);

    BalanceLabels labels{opt_string(opt_text_of(*student, "className")), student_name(*student),
                         opt_string(opt_text_of(*student, "studentNumber"))};
    double fees_per_term = 0;
    if (auto class_id = id_text(*student, "classId"))
        if (auto klass = common::find_org_doc_by_id(app, CLASSES, org, *class_id)) {
            fees_per_term = common::number_of(*klass, "feesPerTerm").value_or(0);
            if (auto name = opt_text_of(*klass, "name")) labels.className = std::string(*name);
        }

    // An unreadable invoice collection is an error, never a balance of nothing owed.
    auto invoices = store_util::read_shared(app, INVOICES);
    if (!invoices) return fail(std::move(invoices.error()));
    auto own_invoices = students_docs(*invoices, org, student_id);
    // A payment that does not count whole counts by what it will pay of the term's invoices.
    std::vector<js::object> after;
    if (payment && !school_term::school_payment_counts_for_term_balance(*payment)) {
        after = invoices_after(*invoices, org, student_id, extra, term.id, *payment);
        own_invoices.clear();
        for (const auto& inv : after) own_invoices.push_back(json::doc::Object::of(inv));
        extra = 0;
    }
    auto balance = term_balance(
        own_invoices, [&] { return own_invoices; },
        [&]() -> Result<std::vector<json::doc::Object>> {
            auto txs = store_util::read_shared(app, CASHIER_TRANSACTIONS);
            if (!txs) return fail(std::move(txs.error()));
            return students_docs(*txs, org, student_id);
        },
        student_id, term, fees_per_term, extra, exclude_tx_id, labels, currency);
    if (!balance) return fail(std::move(balance.error()));
    return std::optional<js::object>(js::object{{"schoolTermId", balance->termId},
                                                {"schoolTermLabel", balance->termLabel},
                                                {"termFeesTotal", balance->feesPerTerm},
                                                {"termFeesPaid", balance->paidThisTerm},
                                                {"termFeesRemaining", balance->remainingBalance},
                                                {"fromInvoices", balance->fromInvoices},
                                                {"balance", balance->to_json()}});
}

Result<js::value> get_school_fee_snapshot(const AppState& app, const SessionState& session, std::string_view org_id,
                                          std::string_view student_id, double additional_payment,
                                          std::optional<std::string_view> exclude_tx_id) {
    auto org = school_org(app, session);
    if (!org) return fail(std::move(org.error()));
    if (org_id != *org) return fail(std::string(common::kOtherOrganization));
    auto snapshot = build_school_fee_snapshot(app, *org, student_id, additional_payment, exclude_tx_id);
    if (!snapshot) return fail(std::move(snapshot.error()));
    if (!*snapshot) return js::value(nullptr);
    return js::value(std::move(**snapshot));
}

ActionResult get_school_receipt_fee_info(const AppState& app, const SessionState& session, std::string_view student_id) {
    auto org = school_org_for(app, session, kTillReaders);
    if (!org) return ActionResult::err(std::move(org.error()));
    auto snapshot = build_school_fee_snapshot(app, *org, student_id, 0, std::nullopt);
    if (!snapshot) return ActionResult::err(std::move(snapshot.error()));
    const auto none = ActionResult{true, std::nullopt, std::nullopt};
    if (!*snapshot) return none;
    const auto& s = **snapshot;
    if (!(common::number_of(s, "termFeesTotal").value_or(0) > 0)) return none;
    js::object info;
    for (std::string_view key : {"schoolTermId", "schoolTermLabel", "termFeesTotal", "termFeesPaid", "termFeesRemaining"}) {
        const auto* v = s.if_contains(key);
        info[key] = v ? *v : js::value(nullptr);
    }
    return ActionResult::ok(std::move(info));
}

Result<js::object> get_student_term_fee_balance(const AppState& app, const SessionState& session,
                                                std::string_view student_id, double additional_payment,
                                                const js::object* payment) {
    auto org = school_org_for(app, session, kTillReaders);
    if (!org) return fail(std::move(org.error()));
    auto snapshot = build_school_fee_snapshot(app, *org, student_id, additional_payment, std::nullopt, {}, payment);
    if (!snapshot) return fail(std::move(snapshot.error()));
    if (!*snapshot) return fail("Student not found");
    const auto* balance = common::object_of(**snapshot, "balance");
    return balance ? *balance : js::object{};
}

Result<std::vector<js::object>> get_school_students_with_balances(const AppState& app, const SessionState& session,
                                                                  std::optional<std::string_view> org_id) {
    auto org = school_org_for(app, session, kDebtorReaders);
    if (!org) return fail(std::move(org.error()));
    if (auto same = common::check_org_arg(org_id, *org); !same) return fail(std::move(same.error()));
    auto students = store_util::read_org_docs(app, STUDENTS, *org);
    if (!students) return fail(std::move(students.error()));
    common::sort_by_text_keys(*students, {"lastName", "firstName"});
    auto classes = store_util::read_shared(app, CLASSES);
    if (!classes) return fail(std::move(classes.error()));
    auto invoices = store_util::read_shared(app, INVOICES);
    if (!invoices) return fail(std::move(invoices.error()));
    auto txs = store_util::read_shared(app, CASHIER_TRANSACTIONS);
    if (!txs) return fail(std::move(txs.error()));

    // One pass over the classes; each student then looks up its own.
    std::unordered_map<std::string, json::doc::Object> class_by_id;
    for (const auto& v : **classes) {
        const auto c = v.if_object();
        if (!c || !db::ids::org_id_matches(*c, *org)) continue;
        if (auto id = id_text(*c, "_id")) class_by_id.insert_or_assign(*id, *c);  // a later class of the same id wins
    }
    // The school's own current term (semesters, or its own terms), as the snapshot takes it.
    auto settings = load_school_settings(app, *org);  // unreadable settings count as none
    const auto term = school_term::resolve_school_term(settings ? &*settings : nullptr, school_term::now_ms_pub());
    const auto currency = common::load_school_currency(app, *org);
    // The invoices the term may hold, found through the indexes, by student: a student's other
    // invoices and payments are read, through the index of students, only when the term has none
    // of its invoices.
    const auto term_invoices_of =
        school_term::group_by_student(**invoices, school_term::invoices_maybe_in_term(**invoices, term), *org);
    static const std::vector<json::doc::Object> kNone;

    for (auto& student : *students) {
        std::optional<json::doc::Object> klass;
        if (auto class_id = id_text(student, "classId"))
            if (auto it = class_by_id.find(*class_id); it != class_by_id.end()) klass = it->second;
        auto level = opt_text_of(student, "educationLevel");
        if (!level && klass) level = opt_text_of(*klass, "educationLevel");
        const std::string resolved(resolve_education_level(level, "primary"));

        const std::string sid = id_text(student, "_id").value_or("");
        BalanceLabels labels{std::nullopt, student_name(student), opt_string(opt_text_of(student, "studentNumber"))};
        if (klass) labels.className = opt_string(opt_text_of(*klass, "name"));
        if (!labels.className) labels.className = opt_string(opt_text_of(student, "className"));
        const double fees = klass ? common::number_of(*klass, "feesPerTerm").value_or(0) : 0;
        const auto term_invoices = term_invoices_of.find(sid);
        auto balance = term_balance(
            term_invoices == term_invoices_of.end() ? kNone : term_invoices->second,
            [&] { return students_docs(*invoices, *org, sid); },
            [&]() -> Result<std::vector<json::doc::Object>> { return students_docs(*txs, *org, sid); }, sid, term,
            fees, 0, std::nullopt, labels, currency);
        student["educationLevel"] = resolved;
        student["feeBalance"] = balance->to_json();  // the payments were read above: no failure is left
    }
    return students;
}

Result<js::object> get_debtors_window(const AppState& app, const SessionState& session,
                                      std::optional<std::string_view> org_id, uint64_t limit) {
    auto students = get_school_students_with_balances(app, session, org_id);
    if (!students) return fail(std::move(students.error()));
    double due = 0, billed = 0, paid = 0;
    int64_t owing = 0;
    std::vector<std::pair<double, const js::object*>> kept;
    for (const auto& s : *students) {
        const auto* balance = common::object_of(s, "feeBalance");
        if (!balance || !common::is_true(*balance, "hasClassFees")) continue;
        const double fees = common::number_of(*balance, "feesPerTerm").value_or(0);
        if (!(fees > 0)) continue;
        const double remaining = common::number_of(*balance, "remainingBalance").value_or(0);
        billed += fees;
        paid += common::number_of(*balance, "paidThisTerm").value_or(0);
        if (!(remaining > 0)) continue;
        ++owing;
        due += remaining;
        kept.emplace_back(remaining, &s);
    }
    std::ranges::stable_sort(kept, std::greater<>{}, &std::pair<double, const js::object*>::first);
    js::array rows;
    for (size_t i = 0; i < kept.size() && i < limit; ++i) rows.push_back(*kept[i].second);
    return js::object{{"rows", std::move(rows)},
                      {"total", static_cast<int64_t>(kept.size())},
                      {"figures", js::object{{"outstandingCount", owing},
                                             {"totalDue", due},
                                             {"totalBilled", billed},
                                             {"totalPaid", paid},
                                             {"collectionRate", billed > 0 ? paid / billed * 100 : 0.0}}}};
}

}  // namespace school::fees
