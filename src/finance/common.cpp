/*
 * Holds the rules the finance modules share for cleaning page payloads, reading amounts and times,
 * checking the organisation and placing records in a date range. The readers turn missing or
 * unreadable input into an empty optional; the callers above them decide what that means, which is
 * 0 for the amount helpers and "in range" for the date rules. Nothing is kept between calls, and
 * the current time comes in through the `Clock` argument. The templates are defined here and
 * instantiated explicitly for Boost.JSON and for stored documents, so use with another document
 * type needs its own instantiation line.
 */
#include "finance/common.hpp"

#include <charconv>
#include <cmath>

#include "db/ids.hpp"
#include "json/writer.hpp"
#include "store_util/records.hpp"

namespace finance::common {

namespace js = boost::json;

// ---- key removal --------------------------------------------------------------------------------

namespace {
// Finance documents keep their keys as boost::json::object::erase leaves them.
constexpr auto kOrder = store_util::KeyOrder::last_fills_gap;
}  // namespace

void remove_key(js::object& o, std::string_view key) { store_util::remove_key(o, key, kOrder); }

// The order of `keys` shows in the result, because each removal moves the last key. From a, b, c,
// d, removing a then b leaves d, c; removing b then a leaves c, d.
void remove_keys(js::object& o, std::initializer_list<std::string_view> keys) {
    store_util::remove_keys(o, std::span(keys.begin(), keys.size()), kOrder);
}

void drop_foreign_company(js::object& o, std::string_view org) { store_util::drop_foreign_company(o, org, kOrder); }

// Works on the payload in place. With `drop_created` false a `createdAt` sent by the page stays,
// and the date rules below may later read it.
void protect_created(js::object& payload, std::string_view org, bool drop_created) {
    remove_key(payload, "_id");
    if (drop_created) remove_key(payload, "createdAt");
    drop_foreign_company(payload, org);
}

void protect_patch(js::object& patch, std::string_view org) { store_util::drop_protected_keys(patch, org, kOrder); }

// ---- numbers ------------------------------------------------------------------------------------

std::optional<double> decimal_text(std::string_view s) {
    // from_chars takes no leading "+"; a sign must still be followed by the number itself.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        // Without this test "+-5" would read as -5, since from_chars itself accepts a minus. A
        // lone "+" ends here too.
        if (s.empty() || s.front() == '-' || s.front() == '+') return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    double d = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::general);
    // The three tests catch different inputs: `ec` a text with no number or one out of range such
    // as "1e999", `end` trailing characters as in "12 " or "12abc", and isfinite the words "inf"
    // and "nan", which from_chars accepts.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

template <class Value>
std::optional<double> amount_value(const Value& v) {
    if (v.is_string()) return decimal_text(v.get_string());
    return number_value(v);
}
template std::optional<double> amount_value(const js::value&);
template std::optional<double> amount_value(const json::doc::Value&);

// A missing key and an unreadable amount both give 0. Code that must tell them from a real 0 has
// to call `amount_value` itself.
template <class Doc>
double amount_or_zero(const Doc& doc, std::string_view key) {
    const auto v = doc.if_contains(key);
    return v ? amount_value(*v).value_or(0.0) : 0.0;
}
template double amount_or_zero(const js::object&, std::string_view);
template double amount_or_zero(const json::doc::Object&, std::string_view);

// Stricter than `amount_or_zero`: the text "350" counts as 0 here and as 350 there.
template <class Doc>
double number_or_zero(const Doc& doc, std::string_view key) {
    return number_of(doc, key).value_or(0.0);
}
template double number_or_zero(const js::object&, std::string_view);
template double number_or_zero(const json::doc::Object&, std::string_view);

std::string page_number_text(double d) {
    // The size limit must hold before the cast, as converting a double outside the int64_t range
    // is undefined. Below 1e15 a double also holds whole numbers exactly. So 350.0 gives "350",
    // while 12.5, 1e15 and non-finite values go to `format_double`.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<int64_t>(d));
    return json::format_double(d);
}

std::optional<int64_t> page_time_ms(std::string_view t) {
    if (auto ms = store_util::parse_iso_ms(t)) return ms;
    // Checks only the shape, and the length first so that the indexing stays in bounds. The digits
    // are left to the second parse, which sees "2026-03-05" as "2026-03-05T00:00:00".
    if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
    return store_util::parse_iso_ms(std::string(t) + "T00:00:00");
}

// ---- date ranges ----------------------------------------------------------------------------------

int64_t utc_year(int64_t ms) { return store_util::utc_date_of_ms(ms).year; }

}  // namespace finance::common

namespace finance::service {

namespace js = boost::json;

// ---- access and the organisation ----------------------------------------------------------------

Result<std::string> resolve_target_org(std::string_view session_org, std::optional<std::string_view> requested) {
    // The requested id is only checked; the value handed back is the session's own.
    if (auto ok = admin::access::check_org_arg(requested, session_org); !ok) return fail(std::move(ok.error()));
    return std::string(session_org);
}

Result<admin::access::OwnerContext> finance_org(const AppState& app, const SessionState& session,
                                                std::span<const std::string_view> modules,
                                                std::optional<std::string_view> requested) {
    auto ctx = admin::access::session_org_for_any_module(app, session, modules);
    if (!ctx) return ctx;
    // Needs the context from the rights check, whose company is the one compared. The resolved
    // text is used only for its refusal, because on success it equals `ctx->company_id`.
    auto org = resolve_target_org(ctx->company_id, requested);
    if (!org) return fail(std::move(org.error()));
    return ctx;
}

// ---- ids and list orders --------------------------------------------------------------------------

std::optional<std::string> as_id(const js::value& v) { return db::ids::value_as_id(v); }
std::optional<std::string> as_id(const json::doc::Value& v) { return db::ids::value_as_id(v); }

template <class Doc>
bool id_matches(const Doc& doc, std::string_view id, std::initializer_list<std::string_view> alternate_keys) {
    // An `_id` that is present but different does not end the search: the alternate keys are still
    // tried, and a match on any one of them is enough.
    if (const auto own = doc.if_contains("_id"))
        if (auto text = as_id(*own); text && *text == id) return true;
    for (auto key : alternate_keys)
        if (const auto v = doc.if_contains(key))
            if (auto text = as_id(*v); text && *text == id) return true;
    return false;
}
template bool id_matches(const js::object&, std::string_view, std::initializer_list<std::string_view>);
template bool id_matches(const json::doc::Object&, std::string_view, std::initializer_list<std::string_view>);

void sort_created_desc(std::vector<js::object>& docs) {
    json::sort_by_text_keys(docs, {"createdAt"}, json::Order::descending);
}

// Compares texts, not instants, so the order is by time only among texts of the same format. A
// bare "2026-03-05" comes after "2026-03-05T08:00:00" in this descending order.
void sort_date_desc(std::vector<js::object>& docs) { json::sort_by_text_keys(docs, {"date"}, json::Order::descending); }

// ---- the dated rules -------------------------------------------------------------------------------

namespace {
// The key's time when it is a text read above 0.
template <class Doc>
std::optional<int64_t> positive_time(const Doc& doc, std::string_view key) {
    // A time at or before the 1970 epoch is treated like a missing one, which lets `expense_time`
    // go on to its next key.
    auto text = common::opt_text_of(doc, key);
    if (!text) return std::nullopt;
    auto ms = store_util::parse_iso_ms(*text);
    if (!ms || *ms <= 0) return std::nullopt;
    return ms;
}
}  // namespace

template <class Doc>
std::optional<int64_t> expense_time(const Doc& expense, Clock clock) {
    // `createdAt` is consulted only when `date` gives no positive time. A `date` in 1999 is
    // therefore accepted here and then replaced by the clock, even if `createdAt` is in 2026; a
    // `date` in 1960 is negative and falls through to `createdAt`.
    auto when = positive_time(expense, "date");
    if (!when) when = positive_time(expense, "createdAt");
    if (!when) return std::nullopt;
    return common::utc_year(*when) < 2000 ? clock() : *when;
}
template std::optional<int64_t> expense_time(const js::object&, Clock);
template std::optional<int64_t> expense_time(const json::doc::Object&, Clock);

template <class Doc>
bool expense_in_date_range(const Doc& expense, std::optional<int64_t> lower, std::optional<int64_t> upper,
                           Clock clock) {
    // An expense dated before 2000 moves with the clock, so it matches only ranges that include
    // the present. A missing bound leaves that side open.
    auto t = expense_time(expense, clock);
    if (!t) return true;
    return (!lower || *t >= *lower) && (!upper || *t <= *upper);
}
template bool expense_in_date_range(const js::object&, std::optional<int64_t>, std::optional<int64_t>, Clock);
template bool expense_in_date_range(const json::doc::Object&, std::optional<int64_t>, std::optional<int64_t>, Clock);

template <class Doc>
std::optional<int64_t> cashier_time(const Doc& transaction, Clock clock) {
    auto text = common::opt_text_of(transaction, "createdAt");
    if (!text) return std::nullopt;
    auto ms = store_util::parse_iso_ms(*text);
    // Unlike `positive_time`, this drops only an exact 0 and lets negative times through.
    if (!ms || *ms == 0) return std::nullopt;
    int64_t t = *ms;
    // A `createdAt` in 1985 is positive and becomes now, whereas one in 1960 keeps its negative
    // value and is compared with the period as it stands.
    if (t > 0 && common::utc_year(t) < 2000) {
        t = clock();
        if (t == 0) return std::nullopt;
    }
    return t;
}

template std::optional<int64_t> cashier_time(const js::object&, Clock);
template std::optional<int64_t> cashier_time(const json::doc::Object&, Clock);

template <class Doc>
bool cashier_in_period(const Doc& transaction, int64_t start, int64_t end, Clock clock) {
    auto t = cashier_time(transaction, clock);
    // With `start` after `end` no dated transaction matches, but undated ones still do.
    return !t || (start <= *t && *t <= end);
}
template bool cashier_in_period(const js::object&, int64_t, int64_t, Clock);
template bool cashier_in_period(const json::doc::Object&, int64_t, int64_t, Clock);

}  // namespace finance::service
