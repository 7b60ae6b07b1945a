// The records other modules keep that also belong in the money book: the till's sales and
// deposits and the completed point-of-sale orders as payments, payroll records as expenses.
// Each source is mirrored once, found again by the mirror's `sourceRef`; a run reads its
// target collection once and writes all that is new in one write.
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <unordered_set>

#include "db/ids.hpp"
#include "finance/service.hpp"
#include "json/side_effect.hpp"
#include "store_util/docs.hpp"
#include "store_util/records.hpp"
#include "store_util/time.hpp"

namespace finance::service {

namespace js = boost::json;
using common::opt_text_of;
using common::text_of;

namespace {

constexpr std::string_view kLog = "[finance] ";

using Refs = std::unordered_set<std::string>;

// The `sourceRef` texts of the organisation's documents of a collection as it stands.
Refs source_refs(const json::doc::List& docs, std::string_view org) {
    Refs refs;
    refs.reserve(docs.size());
    for (const auto& d : docs)
        if (db::ids::org_id_matches(d, org))
            if (auto ref = opt_text_of(d.get_object(), "sourceRef")) refs.emplace(*ref);
    return refs;
}

// Of source_refs, the one reference when the organisation's documents hold it: found through the
// collection's index of references, for the saves that mirror one record.
Refs refs_holding(const json::doc::List& docs, std::string_view org, const std::string& ref) {
    Refs refs;
    for (size_t i : docs.where("sourceRef", ref))
        if (db::ids::org_id_matches(docs[i], org) && opt_text_of(docs[i].get_object(), "sourceRef") == ref) {
            refs.insert(ref);
            break;
        }
    return refs;
}

// The organisation's documents of a collection as it stands, without copying them.
std::vector<json::doc::Object> org_docs_in(const db::store::Snapshot& snap, std::string_view org) {
    std::vector<json::doc::Object> out;
    for (const auto& d : *snap)
        if (db::ids::org_id_matches(d, org)) out.push_back(d.get_object());
    return out;
}

template <class Doc>
void copy_text(js::object& to, std::string_view key, const Doc& from, std::string_view from_key) {
    if (auto t = opt_text_of(from, from_key)) to[key] = *t;
}

// ---- payment mirrors

// A cheque stays a cheque: the payments list names the method the money came by.
std::string cashier_method(std::string_view m) {
    if (m == "card" || m == "credit_card") return "credit_card";
    if (m == "check") return "check";
    if (m == "bank_transfer") return "bank_transfer";
    return "cash";
}

std::string pos_method(std::string_view m) {
    if (m == "card") return "credit_card";
    if (m == "check" || m == "bank_transfer") return "bank_transfer";
    return "cash";
}

std::string_view cashier_notes(std::string_view type) {
    if (type == "sale") return "Cashier sale";
    if (type == "refund") return "Cashier refund";
    if (type == "deposit") return "Cashier deposit";
    return "Cashier withdrawal";
}

// What one source contributes: a new mirror, nothing, or the source's error.
using Planned = Result<std::optional<js::object>>;

// A sale or deposit of the till not mirrored yet.
template <class Doc>
Planned plan_cashier_mirror(const Doc& tx, Refs& refs, const currencies::Converter& books) {
    auto id = db::ids::doc_id(tx);
    if (id && refs.contains("cashier:" + *id)) return std::nullopt;
    auto planned = cashier_payment_of(tx, books);
    if (planned && *planned) refs.insert("cashier:" + *id);
    return planned;
}

// A completed point-of-sale order with a positive total not mirrored yet.
template <class Doc>
Planned plan_pos_mirror(const Doc& order, Refs& refs) {
    if (text_of(order, "status") != "completed") return std::nullopt;
    auto id = db::ids::doc_id(order);
    if (!id) return fail("POS order id missing");
    auto ref = "pos:" + *id;
    if (refs.contains(ref)) return std::nullopt;
    const auto raw = order.if_contains("total");
    auto total = raw ? common::amount_value(*raw) : std::nullopt;
    if (!total || *total <= 0) return std::nullopt;
    js::object p{{"amount", *total},
                 {"method", pos_method(text_of(order, "paymentMethod"))},
                 {"status", "completed"},
                 {"sourceType", "pos"},
                 {"sourceRef", ref},
                 {"sourceId", *id}};
    copy_text(p, "transactionId", order, "orderId");
    copy_text(p, "reference", order, "paymentReference");
    p["notes"] = "POS sale";
    auto taker = order.if_contains("completedByName");
    if (!taker) taker = order.if_contains("createdByName");
    if (taker && taker->is_string()) p["receivedBy"] = taker->get_string();
    auto when = order.if_contains("completedAt");
    if (!when) when = order.if_contains("createdAt");
    if (when) p["createdAt"] = json::doc::json_of(*when);
    refs.insert(std::move(ref));
    return p;
}

// Plans every source in order; a source's error is one standard-error line. Gives how many failed.
template <class Plan>
size_t plan_all(const std::vector<json::doc::Object>& sources, Refs& refs, Plan plan, std::string_view what,
                Docs& out) {
    size_t failed = 0;
    for (const auto& source : sources) {
        Planned planned = plan(source, refs);
        if (!planned) {
            side_effect::log_failure(planned, kLog, what);
            ++failed;
        } else if (*planned) {
            out.push_back(std::move(**planned));
        }
    }
    return failed;
}

// The versions of the till, the point-of-sale orders and the payments when a run of an
// organisation found every source mirrored: while none of them changes, a run has nothing to
// do, and the finance pages ask for one with each list (years of till transactions walked and
// their references hashed each time).
struct MirroredAt {
    uint64_t orders = 0, till = 0, payments = 0;
    bool operator==(const MirroredAt&) const = default;
};
std::mutex g_mirrored_lock;
std::map<std::pair<std::string, std::string>, MirroredAt> g_mirrored;
// The same for the payroll's expense mirrors: the versions of the payroll records and the expenses
// when a run found every record mirrored and no mirror to date again.
struct PayrollMirroredAt {
    uint64_t records = 0, expenses = 0;
    bool operator==(const PayrollMirroredAt&) const = default;
};
std::map<std::pair<std::string, std::string>, PayrollMirroredAt> g_payroll_mirrored;

// ---- payroll mirror

// Plain decimal with two digits, the tie to the even digit.
std::string two_places(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// The record's mirror expense; none when its gross is missing, unreadable or not positive.
template <class Doc>
Planned plan_payroll_mirror(const Doc& record, Refs& refs, const std::string& now) {
    auto id = db::ids::doc_id(record);
    if (!id) return fail("Payroll record id missing");
    auto ref = "payroll:" + *id;
    if (refs.contains(ref)) return std::nullopt;
    const auto raw = record.if_contains("gross");
    auto gross = raw ? common::amount_value(*raw) : std::nullopt;
    if (!gross || !(*gross > 0)) return std::nullopt;
    auto employee = opt_text_of(record, "employeeName");
    if (!employee) employee = opt_text_of(record, "employeeId");
    auto period = opt_text_of(record, "payPeriod").value_or("Pay period");
    double net = record.contains("net") ? common::number_or_zero(record, "net") : common::number_or_zero(record, "netPay");
    std::string dash = " \u2014 ", dot = " \u00b7 ";
    std::string description = "Salary" + dash + std::string(employee.value_or("Employee")) + dash + std::string(period);
    std::string notes = "Zimbabwe payroll" + dot + "Gross " + two_places(*gross) + dot + "Net " + two_places(net) + dot +
                        "PAYE " + two_places(common::number_or_zero(record, "zwPaye")) + dot + "NSSA " +
                        two_places(common::number_or_zero(record, "zwNssaEmployee"));
    js::object e{{"amount", *gross},
                 {"category", "Payroll"},
                 {"status", "approved"},
                 {"sourceType", "payroll"},
                 {"sourceRef", ref},
                 {"sourceId", *id},
                 {"description", description},
                 {"notes", notes},
                 // The amount stays in the currency the record was paid in.
                 {"currency", opt_text_of(record, "currency").value_or("USD")},
                 {"date", now},
                 {"createdAt", now}};
    refs.insert(std::move(ref));
    return e;
}

// A payroll mirror without a readable date, or dated before 2000.
template <class Doc>
bool needs_redating(const Doc& expense) {
    auto time_of = [&](std::string_view key) -> std::optional<int64_t> {
        auto text = opt_text_of(expense, key);
        auto ms = text ? store_util::parse_iso_ms(*text) : std::nullopt;
        if (!ms || *ms <= 0) return std::nullopt;
        return ms;
    };
    auto when = time_of("date");
    if (!when) when = time_of("createdAt");
    return !when || common::utc_year(*when) < 2000;
}

}  // namespace

// ---- payment mirrors ------------------------------------------------------------------------------------------

Result<Docs> read_cashier_docs_for_org(const AppState& app, std::string_view org) {
    return store_util::read_org_docs(app, CASHIER_TRANSACTIONS, org);
}

Result<bool> payment_source_exists(const AppState& app, std::string_view org, std::string_view source_ref) {
    auto snap = store_util::read_shared(app, PAYMENTS);
    if (!snap) return fail(snap.error());
    return !refs_holding(**snap, org, std::string(source_ref)).empty();
}

// Refunds and withdrawals pay money out: they are no received payment.
template <class Doc>
Result<std::optional<js::object>> cashier_payment_of(const Doc& tx, const currencies::Converter& books) {
    auto type = text_of(tx, "type");
    if (type != "sale" && type != "deposit") return std::nullopt;
    auto id = db::ids::doc_id(tx);
    if (!id) return fail("Cashier transaction id missing");
    const auto raw = tx.if_contains("amount");
    auto amount = raw ? common::amount_value(*raw) : std::nullopt;
    if (!amount || *amount == 0) return std::nullopt;
    const auto taken_in = currencies::doc_currency_of(tx);
    // The mirror names the rate of its currency, so that a later change of the books' currency
    // converts it as it was taken: the transaction's own when it was taken in the books' currency.
    const bool as_taken = books.is_target(taken_in.code);
    js::object p{{"amount", books.convert(std::fabs(*amount), taken_in)},
                 {"currency", books.code()},
                 {"exchangeRateToUsd", as_taken && taken_in.rate_to_usd ? *taken_in.rate_to_usd : books.usd_per_unit()}};
    if (!as_taken) {
        p["originalAmount"] = std::fabs(*amount);
        p["originalCurrency"] = *taken_in.code;
    }
    p["method"] = cashier_method(text_of(tx, "paymentMethod"));
    p["status"] = "completed";
    p["sourceType"] = "cashier";
    p["sourceRef"] = "cashier:" + *id;
    p["sourceId"] = *id;
    copy_text(p, "transactionId", tx, "reference");
    copy_text(p, "reference", tx, "reference");
    p["notes"] = opt_text_of(tx, "description").value_or(cashier_notes(type));
    if (json::is_true(tx, "isSchoolPayment")) {
        p["isSchoolPayment"] = true;
        copy_text(p, "studentName", tx, "studentName");
        copy_text(p, "paymentType", tx, "paymentType");
    }
    copy_text(p, "receivedBy", tx, "cashierName");
    if (const auto when = tx.if_contains("createdAt")) p["createdAt"] = json::doc::json_of(*when);
    return std::optional<js::object>(std::move(p));
}
template Result<std::optional<js::object>> cashier_payment_of(const js::object&, const currencies::Converter&);
template Result<std::optional<js::object>> cashier_payment_of(const json::doc::Object&, const currencies::Converter&);

Result<void> record_cashier_payment(const AppState& app, std::string_view org, const js::object& transaction) {
    const auto books = currencies::load_org_currency(app, org);
    auto hold = store_util::open_collection(app, PAYMENTS);
    if (!hold) return fail(hold.error());
    const auto id = db::ids::doc_id(transaction);
    auto refs = id ? refs_holding(hold->docs(), org, "cashier:" + *id) : Refs{};
    auto planned = plan_cashier_mirror(transaction, refs, books);
    if (!planned) return fail(std::move(planned.error()));
    if (!*planned) return {};
    auto stored = store_util::insert_org_doc(app, PAYMENTS, org, std::move(**planned));
    if (!stored) return fail(std::move(stored.error()));
    return {};
}

Result<void> sync_ops_payments_for_org(const AppState& app, std::string_view org) {
    // Taken before the reads: a change made after them has the next run look again.
    const auto orders_at = store_util::collection_version(app, POS_ORDERS);
    const auto till_at = store_util::collection_version(app, CASHIER_TRANSACTIONS);
    const auto payments_at = store_util::collection_version(app, PAYMENTS);
    const auto key = std::make_pair(app.db_dir().string(), std::string(org));
    std::optional<MirroredAt> seen;
    if (orders_at && till_at && payments_at) seen = MirroredAt{*orders_at, *till_at, *payments_at};
    if (seen) {
        std::lock_guard lock(g_mirrored_lock);
        if (auto at = g_mirrored.find(key); at != g_mirrored.end() && at->second == *seen) return {};
    }

    const auto books = currencies::load_org_currency(app, org);
    auto orders_snap = store_util::read_shared(app, POS_ORDERS);
    if (!orders_snap) return fail(orders_snap.error());
    auto till_snap = store_util::read_shared(app, CASHIER_TRANSACTIONS);

    auto hold = store_util::open_collection(app, PAYMENTS);
    if (!hold) {
        // No mirror can be looked up or written this run.
        Result<void> failed = fail(hold.error());
        side_effect::log_failure(failed, kLog, "POS payment sync failed");
        side_effect::log_failure(failed, kLog, "cashier payment sync failed");
        if (!till_snap) return fail(till_snap.error());
        return {};
    }
    auto refs = source_refs(hold->docs(), org);
    Docs fresh;
    size_t failed = plan_all(org_docs_in(*orders_snap, org), refs, plan_pos_mirror<json::doc::Object>,
                             "POS payment sync failed", fresh);
    const size_t from_orders = fresh.size();
    Result<void> outcome;
    auto till_plan = [&](const auto& tx, Refs& r) { return plan_cashier_mirror(tx, r, books); };
    if (till_snap) failed += plan_all(org_docs_in(*till_snap, org), refs, till_plan, "cashier payment sync failed", fresh);
    else outcome = fail(till_snap.error());  // the order mirrors of this run are still written
    if (seen && till_snap && fresh.empty() && failed == 0) {
        std::lock_guard lock(g_mirrored_lock);
        g_mirrored[key] = *seen;
    }

    if (!fresh.empty()) {
        bool had_till = fresh.size() > from_orders;
        auto stored = store_util::insert_org_docs(app, PAYMENTS, org, std::move(fresh));
        if (!stored) {
            Result<void> failed = fail(std::move(stored.error()));
            if (from_orders > 0) side_effect::log_failure(failed, kLog, "POS payment sync failed");
            if (had_till) side_effect::log_failure(failed, kLog, "cashier payment sync failed");
        }
    }
    return outcome;
}

// ---- payroll expense mirror -------------------------------------------------------------------------------------

Result<void> record_payroll_expense(const AppState& app, std::string_view org, const js::object& record) {
    if (!db::ids::doc_id(record)) return fail("Payroll record id missing");
    auto hold = store_util::open_collection(app, EXPENSES);
    if (!hold) return fail(hold.error());
    auto refs = refs_holding(hold->docs(), org, "payroll:" + *db::ids::doc_id(record));
    auto planned = plan_payroll_mirror(record, refs, store_util::iso_now());
    if (!planned) return fail(std::move(planned.error()));
    if (!*planned) return {};
    auto stored = store_util::insert_org_doc(app, EXPENSES, org, std::move(**planned));
    if (!stored) return fail(std::move(stored.error()));
    return {};
}

Result<void> sync_payroll_expenses_for_org(const AppState& app, std::string_view org) {
    // Taken before the reads: a change made after them has the next run look again.
    const auto records_at = store_util::collection_version(app, PAYROLL_RECORDS);
    const auto expenses_at = store_util::collection_version(app, EXPENSES);
    const auto key = std::make_pair(app.db_dir().string(), std::string(org));
    std::optional<PayrollMirroredAt> seen;
    if (records_at && expenses_at) seen = PayrollMirroredAt{*records_at, *expenses_at};
    if (seen) {
        std::lock_guard lock(g_mirrored_lock);
        if (auto at = g_payroll_mirrored.find(key); at != g_payroll_mirrored.end() && at->second == *seen) return {};
    }

    auto records_snap = store_util::read_shared(app, PAYROLL_RECORDS);
    if (!records_snap) return fail(records_snap.error());
    auto records = org_docs_in(*records_snap, org);
    auto hold = store_util::open_collection(app, EXPENSES);
    if (!hold) return fail(hold.error());
    auto refs = source_refs(hold->docs(), org);
    Docs fresh;
    bool failed = false;
    for (const auto& record : records) {
        // Each new mirror takes its own reading of the clock, as one mirror after another would.
        auto planned = plan_payroll_mirror(record, refs, store_util::iso_now());
        if (!planned) {
            side_effect::log_failure(planned, kLog, "payroll expense sync failed");
            failed = true;
        } else if (*planned) {
            fresh.push_back(std::move(**planned));
        }
    }

    // The mirrors already stored whose date cannot place them get the time of this run.
    auto now = store_util::iso_now();
    std::vector<size_t> redate;
    const auto& docs = hold->docs();
    for (size_t i = 0; i < docs.size(); ++i) {
        if (!db::ids::org_id_matches(docs[i], org)) continue;
        const auto e = docs[i].get_object();
        if (text_of(e, "sourceType") == "payroll" && db::ids::doc_id(docs[i]) && needs_redating(e)) redate.push_back(i);
    }
    if (seen && fresh.empty() && redate.empty() && !failed) {
        std::lock_guard lock(g_mirrored_lock);
        g_payroll_mirrored[key] = *seen;
    }
    Docs redated;
    if (!redate.empty()) {
        for (size_t i : redate) {
            auto& e = hold->at(i).as_object();
            e["date"] = now;
            e["createdAt"] = now;
            e["updatedAt"] = now;
            redated.push_back(e);
        }
    }
    if (!fresh.empty()) {
        auto stored = store_util::insert_org_docs(app, EXPENSES, org, std::move(fresh));
        if (!stored) return fail(std::move(stored.error()));
        // The insert's write carries the re-dated mirrors too (one transaction of the collection).
        for (const auto& e : redated) store_util::record_saved(app, org, EXPENSES, e);
    } else if (!redated.empty()) {
        // A repair that cannot be written is dropped.
        (void)store_util::commit_saved(app, *hold, org, EXPENSES, redated);
    }
    return {};
}

}  // namespace finance::service
