#include "fees/fees.hpp"

#include <algorithm>
#include <numeric>

#include "access/rights.hpp"
#include "db/ids.hpp"
#include "json/text.hpp"
#include "school/school_term.hpp"
#include "school/service.hpp"
#include "store_util/docs.hpp"
#include "store_util/records.hpp"
#include "store_util/time.hpp"

namespace school::fees {

namespace js = boost::json;
using common::number_of;
using common::opt_text_of;
using common::text_of;

namespace {

constexpr std::string_view kModule = "fees";
constexpr std::string_view kStudents = "school_students";
constexpr std::string_view kSettings = "school_settings";
constexpr std::string_view kClasses = "school_classes";

constexpr std::string_view kInvoiceNotFound = "Invoice not found";
constexpr std::string_view kStructureNotFound = "Fee structure not found";
constexpr std::string_view kScholarshipNotFound = "Scholarship not found";
// Keys an update never sets: an invoice keeps its student and number, a scholarship its student.
constexpr std::string_view kInvoiceOwnKeys[] = {"studentId", "invoiceNumber"};
constexpr std::string_view kScholarshipOwnKeys[] = {"studentId"};

Result<admin::access::OwnerContext> fees_access(const AppState& app, const SessionState& session) {
    return admin::access::session_org_for_module(app, session, kModule);
}

bool no_filter(std::optional<std::string_view> v) { return !v || *v == "all"; }

// Keeps the documents whose text `key` equals the filter (none, or "all", keeps every one).
void filter_text(std::vector<js::object>& docs, std::string_view key, std::optional<std::string_view> value) {
    if (no_filter(value)) return;
    std::erase_if(docs, [&](const auto& d) {
        auto v = opt_text_of(d, key);
        return !v || *v != *value;
    });
}

// Copies each key the input holds with a value other than null.
void copy_present(js::object& doc, const js::object& input, std::initializer_list<std::string_view> keys) {
    for (auto key : keys)
        if (const auto* v = input.if_contains(key); v && !v->is_null()) doc[key] = *v;
}

std::string_view trimmed_name(const js::object& input) { return text::trim(text_of(input, "name")); }

// A patch whose text `feeType` is outside the vocabulary.
bool bad_fee_type_patch(const js::object& patch) {
    auto t = opt_text_of(patch, "feeType");
    return t && !is_fee_type(*t);
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

template <class Doc>
double amount_or_zero(const Doc& doc, std::string_view key) { return number_of(doc, key).value_or(0); }

void set_status(js::object& doc) {
    doc["status"] = recompute_invoice_status(opt_text_of(doc, "dueDate"), amount_or_zero(doc, "amount"),
                                             amount_or_zero(doc, "paidAmount"));
}

// The current term on an invoice that names none: its `id` and `label` from the school's
// settings. An unreadable settings collection leaves the invoice as sent.
void stamp_term(const AppState& app, std::string_view org, js::object& doc) {
    auto sent = opt_text_of(doc, "termId");
    if (sent && !sent->empty()) return;
    auto settings = store_util::read_org_docs(app, kSettings, org);
    if (!settings) return;
    auto term = school_term::resolve_school_term(settings->empty() ? nullptr : &settings->front(),
                                                 school_term::now_ms_pub());
    doc["termId"] = term.id;
    doc["termLabel"] = term.label;
}

}  // namespace

bool is_fee_type(std::string_view key) {
    return std::any_of(std::begin(FEE_TYPES), std::end(FEE_TYPES), [&](const FeeType& t) { return t.key == key; });
}

// ---- the invoice status rule and the student snapshot ----------------------------------------

std::string_view recompute_invoice_status(std::optional<std::string_view> due_date, double amount, double paid) {
    if (paid <= 0) {
        if (due_date && !due_date->empty() && *due_date < std::string_view(store_util::iso_now()).substr(0, 10))
            return "overdue";
        return "pending";
    }
    if (amount <= paid + kPaidTolerance) return "paid";
    return "partial";
}

std::optional<js::object> student_snapshot(const AppState& app, std::string_view org, std::string_view student_id) {
    auto student = common::find_org_doc_by_id(app, kStudents, org, student_id);
    if (!student) return std::nullopt;
    js::object out;
    out["studentFirstName"] = text_of(*student, "firstName");
    out["studentLastName"] = text_of(*student, "lastName");
    out["studentNumber"] = text_of(*student, "studentNumber");
    common::copy_if_present(out, *student, "classId");
    common::copy_if_present(out, *student, "className");
    return out;
}

// ---- fee invoices -------------------------------------------------------------------------------

Result<std::vector<js::object>> get_fee_invoices(const AppState& app, const SessionState& session,
                                                 std::optional<std::string_view> status,
                                                 std::optional<std::string_view> student_id,
                                                 std::optional<std::string_view> level,
                                                 const store_util::ListSearch& search) {
    auto ctx = fees_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    auto docs = common::read_org_docs_where(app, INVOICES, ctx->company_id, [&](const auto& d) {
        if (!common::passes_text_filter(d, "status", status) || !common::passes_text_filter(d, "studentId", student_id))
            return false;
        if (const auto named = d.if_contains("educationLevel"); level && named && !named->is_null()) {
            auto own = named->is_string() ? std::optional<std::string_view>(named->get_string()) : std::nullopt;
            if (service::resolve_education_level(own, "primary") != *level) return false;
        }
        if (search.empty()) return true;
        const std::string name = std::string(text_of(d, "studentFirstName")) + " " + std::string(text_of(d, "studentLastName"));
        return search.in({name, text_of(d, "invoiceNumber"), text_of(d, "studentNumber")});
    });
    if (!docs) return fail(std::move(docs.error()));
    common::sort_by_text_keys(*docs, {"dueDate"}, common::Order::descending);
    return docs;
}

Result<js::object> create_fee_invoice(const AppState& app, const SessionState& session, const js::value& input) {
    auto ctx = fees_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    const auto* in = input.if_object();
    if (!in) return fail("Invalid invoice payload");
    auto student_id = opt_text_of(*in, "studentId");
    if (!student_id || student_id->empty()) return fail("studentId is required");
    auto fee_type = opt_text_of(*in, "feeType");
    if (!fee_type || !is_fee_type(*fee_type)) return fail("feeType is required");
    auto amount = number_of(*in, "amount");
    if (!amount || !(*amount > 0)) return fail("amount must be > 0");
    const double paid = std::max(number_of(*in, "paidAmount").value_or(0), 0.0);
    auto due = opt_text_of(*in, "dueDate");
    std::string_view status;
    if (auto sent = opt_text_of(*in, "status");
        sent && (*sent == "paid" || *sent == "cancelled" || *sent == "pending" || *sent == "partial" ||
                 *sent == "overdue"))
        status = *sent;
    else
        status = recompute_invoice_status(due, *amount, paid);
    auto snapshot = student_snapshot(app, org, *student_id);
    if (!snapshot) return fail("Student not found");

    js::object doc;
    common::stamp_owner(doc, org);
    doc["studentId"] = *student_id;
    doc["feeType"] = *fee_type;
    doc["amount"] = *amount;
    doc["paidAmount"] = paid;
    doc["status"] = status;
    doc["invoiceNumber"] = "FEE-" + upper(std::string_view(doc["_id"].get_string()).substr(0, 8));
    doc["recordedBy"] = ctx->user.id;
    common::stamp_created(doc);
    for (auto& kv : *snapshot) doc[kv.key()] = std::move(kv.value());
    if (due) doc["dueDate"] = *due;
    copy_present(doc, *in, {"termId", "termLabel", "description", "notes", "structureId", "educationLevel"});
    stamp_term(app, org, doc);
    return common::append_org_doc(app, INVOICES, org, std::move(doc));
}

Result<js::object> update_fee_invoice(const AppState& app, const SessionState& session, std::string_view invoice_id,
                                      const js::value& patch) {
    auto ctx = fees_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* p = patch.if_object();
    if (!p) return fail("Invalid patch");
    if (bad_fee_type_patch(*p)) return fail("Invalid feeType");
    const bool sends_status = p->contains("status");
    const auto& org = ctx->company_id;
    return common::edit_org_doc(app, INVOICES, org, invoice_id, kInvoiceNotFound, [&](js::object& doc) -> Result<void> {
        common::merge_patch(doc, *p, org, kInvoiceOwnKeys);
        if (!sends_status) set_status(doc);
        return {};
    });
}

Result<void> delete_fee_invoice(const AppState& app, const SessionState& session, std::string_view invoice_id) {
    auto ctx = fees_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    return common::delete_org_doc(app, INVOICES, ctx->company_id, invoice_id, kInvoiceNotFound);
}

// ---- allocation of a school payment ---------------------------------------------------------

std::vector<InvoiceShare> plan_invoice_shares(const json::doc::List& docs, std::string_view org_id,
                                              std::string_view student_id, double amount,
                                              std::optional<std::string_view> term_id, const js::object& payment) {
    std::vector<InvoiceShare> shares;
    if (!(amount > 0)) return shares;
    struct Candidate {
        size_t index;
        std::string due;
    };
    std::vector<Candidate> candidates;
    // The student's invoices only, by the list's index of studentId.
    for (size_t i : docs.where("studentId", student_id)) {
        const auto d = docs[i].if_object();
        if (!d || !db::ids::org_id_matches(*d, org_id)) continue;
        auto sid = opt_text_of(*d, "studentId");
        if (!sid || *sid != student_id) continue;
        auto status = opt_text_of(*d, "status");
        if (!status || (*status != "pending" && *status != "partial" && *status != "overdue")) continue;
        if (!school_term::payment_pays_invoice(payment, *d)) continue;
        if (term_id)
            if (auto own = opt_text_of(*d, "termId"); own && *own != *term_id) continue;
        candidates.push_back({i, std::string(opt_text_of(*d, "dueDate").value_or("9999"))});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.due < b.due; });
    double remaining = amount;
    for (const auto& c : candidates) {
        if (remaining <= kPaidTolerance) break;
        const auto seen = docs[c.index].get_object();
        const double already = amount_or_zero(seen, "paidAmount");
        const double due = amount_or_zero(seen, "amount") - already;
        if (due <= kPaidTolerance) continue;
        const double share = std::min(remaining, due);
        shares.push_back({c.index, already, share});
        remaining -= share;
    }
    return shares;
}

Result<js::object> apply_payment_to_student_invoices(const AppState& app, std::string_view org_id,
                                                     std::string_view student_id, double amount,
                                                     std::optional<std::string_view> payment_id,
                                                     std::optional<std::string_view> term_id,
                                                     const common::PaymentCurrency& currency,
                                                     const js::object& payment) {
    auto answer = [](double applied, double unapplied, js::array ids) {
        return js::object{{"applied", applied}, {"unapplied", unapplied}, {"invoiceIds", std::move(ids)}};
    };
    if (!(amount > 0)) return answer(0.0, 0.0, {});
    if (currency.code) amount = common::load_school_currency(app, org_id).convert(amount, currency);

    std::vector<js::object> paid_docs;
    js::array ids;
    double remaining = amount, applied = 0;
    {
        auto txn = store_util::open_collection(app, INVOICES);
        if (!txn) return fail(std::move(txn.error()));
        // The shares are positions in the list read, so they land in the list written.
        const auto shares = plan_invoice_shares(txn->docs(), org_id, student_id, amount, term_id, payment);
        const auto now = store_util::iso_now();
        for (const auto& s : shares) {
            auto& inv = txn->at(s.index).as_object();
            inv["paidAmount"] = s.already + s.share;
            inv["status"] = recompute_invoice_status(opt_text_of(inv, "dueDate"), amount_or_zero(inv, "amount"),
                                                     s.already + s.share);
            inv["updatedAt"] = now;
            if (payment_id) {
                js::array trail;
                if (const auto* old = common::array_of(inv, "paymentIds")) trail = *old;
                trail.emplace_back(*payment_id);
                inv["paymentIds"] = std::move(trail);
                inv["lastPaymentId"] = *payment_id;
            }
            if (const auto* id = inv.if_contains("_id"))
                if (auto text = db::ids::value_as_id(*id)) ids.emplace_back(*text);
            remaining -= s.share;
            applied += s.share;
            paid_docs.push_back(inv);
        }
        if (!paid_docs.empty())
            if (auto w = store_util::commit_saved(app, *txn, org_id, INVOICES, paid_docs); !w)
                return fail(std::move(w.error()));
    }
    return answer(applied, remaining > 0 ? remaining : 0.0, std::move(ids));
}

// ---- fee structures -------------------------------------------------------------------------------

Result<std::vector<js::object>> get_fee_structures(const AppState& app, const SessionState& session,
                                                   std::optional<std::string_view> education_level) {
    auto ctx = fees_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    auto docs = store_util::read_org_docs(app, STRUCTURES, ctx->company_id);
    if (!docs) return fail(std::move(docs.error()));
    filter_text(*docs, "educationLevel", education_level);
    common::sort_by_text_keys(*docs, {"name"});
    return docs;
}

Result<js::object> create_fee_structure(const AppState& app, const SessionState& session, const js::value& input) {
    auto ctx = fees_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* in = input.if_object();
    if (!in) return fail("Invalid fee structure payload");
    auto name = trimmed_name(*in);
    if (name.empty()) return fail("name is required");
    auto fee_type = opt_text_of(*in, "feeType");
    if (!fee_type || !is_fee_type(*fee_type)) return fail("feeType is required");
    auto amount = number_of(*in, "amount");
    if (!amount || !(*amount >= 0)) return fail("amount must be >= 0");
    const auto* active = in->if_contains("active");

    js::object doc;
    common::stamp_owner(doc, ctx->company_id);
    doc["name"] = name;
    doc["feeType"] = *fee_type;
    doc["amount"] = *amount;
    doc["active"] = active && active->is_bool() ? active->get_bool() : true;
    doc["recordedBy"] = ctx->user.id;
    common::stamp_created(doc);
    copy_present(doc, *in, {"educationLevel", "classId", "className", "term", "notes", "frequency"});
    return common::append_org_doc(app, STRUCTURES, ctx->company_id, std::move(doc));
}

Result<js::object> update_fee_structure(const AppState& app, const SessionState& session,
                                        std::string_view structure_id, const js::value& patch) {
    auto ctx = fees_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* p = patch.if_object();
    if (!p) return fail("Invalid patch");
    if (bad_fee_type_patch(*p)) return fail("Invalid feeType");
    return common::update_org_doc(app, STRUCTURES, ctx->company_id, structure_id, *p, kStructureNotFound);
}

Result<void> delete_fee_structure(const AppState& app, const SessionState& session, std::string_view structure_id) {
    auto ctx = fees_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    return common::delete_org_doc(app, STRUCTURES, ctx->company_id, structure_id, kStructureNotFound);
}

// ---- scholarships ---------------------------------------------------------------------------------

namespace {

bool is_scholarship_status(std::string_view s) { return s == "active" || s == "expired" || s == "revoked"; }

}  // namespace

Result<std::vector<js::object>> get_scholarships(const AppState& app, const SessionState& session,
                                                 std::optional<std::string_view> status) {
    auto ctx = fees_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    auto docs = store_util::read_org_docs(app, SCHOLARSHIPS, ctx->company_id);
    if (!docs) return fail(std::move(docs.error()));
    filter_text(*docs, "status", status);
    common::sort_by_text_keys(*docs, {"studentLastName"});
    return docs;
}

Result<js::object> create_scholarship(const AppState& app, const SessionState& session, const js::value& input) {
    auto ctx = fees_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    const auto* in = input.if_object();
    if (!in) return fail("Invalid scholarship payload");
    auto student_id = opt_text_of(*in, "studentId");
    if (!student_id || student_id->empty()) return fail("studentId is required");
    auto name = trimmed_name(*in);
    if (name.empty()) return fail("name is required");
    auto sent_status = opt_text_of(*in, "status");
    auto percent = number_of(*in, "percent");
    auto amount = number_of(*in, "amount");
    if (!percent && !amount) return fail("percent or amount is required");
    auto snapshot = student_snapshot(app, org, *student_id);
    if (!snapshot) return fail("Student not found");

    js::object doc;
    common::stamp_owner(doc, org);
    doc["studentId"] = *student_id;
    doc["name"] = name;
    doc["status"] = sent_status && is_scholarship_status(*sent_status) ? *sent_status : "active";
    doc["recordedBy"] = ctx->user.id;
    common::stamp_created(doc);
    for (auto& kv : *snapshot) doc[kv.key()] = std::move(kv.value());
    if (percent) doc["percent"] = *percent;
    if (amount) doc["amount"] = *amount;
    copy_present(doc, *in, {"startDate", "endDate", "sponsor", "notes", "educationLevel"});
    return common::append_org_doc(app, SCHOLARSHIPS, org, std::move(doc));
}

Result<js::object> update_scholarship(const AppState& app, const SessionState& session,
                                      std::string_view scholarship_id, const js::value& patch) {
    auto ctx = fees_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* p = patch.if_object();
    if (!p) return fail("Invalid patch");
    if (auto s = opt_text_of(*p, "status"); s && !is_scholarship_status(*s)) return fail("Invalid scholarship status");
    return common::update_org_doc(app, SCHOLARSHIPS, ctx->company_id, scholarship_id, *p, kScholarshipNotFound,
                                  kScholarshipOwnKeys);
}

Result<void> delete_scholarship(const AppState& app, const SessionState& session, std::string_view scholarship_id) {
    auto ctx = fees_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    return common::delete_org_doc(app, SCHOLARSHIPS, ctx->company_id, scholarship_id, kScholarshipNotFound);
}

// ---- figures ----------------------------------------------------------------------------------------

Result<js::object> get_fees_stats(const AppState& app, const SessionState& session) {
    auto ctx = fees_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    // Each collection is walked in place; one that cannot be read counts as empty.
    auto each = [&](std::string_view collection, auto&& visit) {
        auto snap = store_util::read_shared(app, collection);
        if (!snap) return;
        for (const auto& v : **snap)
            if (const auto d = v.if_object(); d && db::ids::org_id_matches(*d, org)) visit(*d);
    };
    int64_t structures = 0, invoices = 0, overdue = 0, scholarships = 0, active = 0, classes_with_fees = 0;
    double billed = 0, collected = 0, outstanding = 0;
    each(STRUCTURES, [&](const auto&) { ++structures; });
    each(INVOICES, [&](const auto& d) {
        ++invoices;
        auto amount = number_of(d, "amount");
        auto paid = number_of(d, "paidAmount");
        if (amount) billed += *amount;
        if (paid) collected += *paid;
        if (double owed = amount.value_or(0) - paid.value_or(0); owed > 0) outstanding += owed;
        if (text_of(d, "status") == "overdue") ++overdue;
    });
    each(SCHOLARSHIPS, [&](const auto& d) {
        ++scholarships;
        if (text_of(d, "status") == "active") ++active;
    });
    each(kClasses, [&](const auto& d) {
        if (number_of(d, "feesPerTerm").value_or(0) > 0) ++classes_with_fees;
    });
    return js::object{{"structures", structures},   {"invoices", invoices},
                      {"billed", billed},           {"collected", collected},
                      {"outstanding", outstanding}, {"overdue", overdue},
                      {"scholarships", scholarships}, {"activeScholarships", active},
                      {"classesWithFees", classes_with_fees}};
}

}  // namespace school::fees
