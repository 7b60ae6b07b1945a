/*
 * Keeps the shared currency documents and the single rate table that lives inside the one coded
 * "USD". Reads work on a shared snapshot, while writes check the finance right, open the
 * collection, edit it and commit. Creating or deleting a currency does this twice, first for the
 * document and then for its rate, and the second step may fail without undoing the first.
 * Conversion and the rate listing seed an empty catalogue before they read, so they can write on
 * first use.
 */
#include "currencies/service.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "access/rights.hpp"
#include "db/ids.hpp"
#include "json/fields.hpp"
#include "json/text.hpp"
#include "store_util/docs.hpp"
#include "store_util/records.hpp"
#include "store_util/time.hpp"

namespace currencies::service {

namespace js = boost::json;
using json::opt_text_of;

namespace {

// The catalogue and the rate table belong to the installation; changing them is a money write.
constexpr std::string_view kModule = "finance";

// Only the success of the lookup counts. The organisation it finds is dropped, because the
// documents changed afterwards belong to no single organisation.
Result<void> may_change(const AppState& app, const SessionState& session) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    return {};
}

// A template because snapshots and open transactions hold different document types. The comparison
// is exact: "usd", a missing code and a non-object element are all not the base.
template <class Doc>
bool is_base(const Doc& doc) {
    const auto o = doc.if_object();
    return o && opt_text_of(*o, "code") == BASE;
}

// The first document whose code is exactly "USD"; nullptr when there is none.
js::object* base_doc(js::array& docs) {
    // The pointer leads into the array itself, so it must not be kept across an insertion or
    // removal.
    for (auto& d : docs)
        if (is_base(d)) return &d.as_object();
    return nullptr;
}
// The read-only counterpart for snapshots, where absence is an empty optional instead of a null
// pointer.
std::optional<json::doc::Object> base_doc(const json::doc::List& docs) {
    for (const auto& d : docs)
        if (is_base(d)) return d.get_object();
    return std::nullopt;
}

// Only a text `_id` can match; an element that is not an object or has an id of another type is
// passed over.
template <class Doc>
bool id_is(const Doc& doc, std::string_view id) {
    const auto o = doc.if_object();
    if (!o) return false;
    const auto v = o->if_contains("_id");
    return v && v->is_string() && v->get_string() == id;
}

// The one place that fixes the shape of the stored table, which get_usd_rates_map and
// get_usd_exchange_rates take apart again by the same key names.
js::object rate_table(js::object rates, std::string_view base, const std::string& now) {
    return js::object{{"base", base}, {"rates", std::move(rates)}, {"lastUpdated", now}};
}

// A new US-dollar document carrying the table.
js::object new_base_doc(js::object table, const std::string& now) {
    return js::object{{"_id", db::ids::make_object_id()},
                      {"code", BASE},
                      {"symbol", "$"},
                      {"decimals", 2},
                      {"exchangeRates", std::move(table)},
                      {"createdAt", now},
                      {"updatedAt", now}};
}

// Sets the table on the US-dollar document (its other keys stay), or appends one.
void put_table(js::array& docs, js::object table, const std::string& now) {
    // An update replaces the whole table, so codes absent from the new one are gone. Callers that
    // change one rate must pass all the others too.
    if (auto* usd = base_doc(docs)) {
        (*usd)["exchangeRates"] = std::move(table);
        (*usd)["updatedAt"] = now;
    } else {
        docs.push_back(new_base_doc(std::move(table), now));
    }
}

// with_rates is set for the US dollar alone, since readers look for the table only on that
// document.
js::object seed_doc(std::string_view code, std::string_view symbol, const std::string& now, bool with_rates) {
    js::object d{{"_id", db::ids::make_object_id()}, {"code", code}, {"symbol", symbol}, {"decimals", 2}};
    if (with_rates) d["exchangeRates"] = rate_table(default_rate_map(), BASE, now);
    d["createdAt"] = now;
    d["updatedAt"] = now;
    return d;
}

}  // namespace

// ---- rate table ----------------------------------------------------------------------------------

js::object default_rate_map() { return js::object{{"USD", 1.0}, {"EUR", 0.92}, {"GBP", 0.79}, {"ZAR", 18.5}}; }

// A failed read, a missing US-dollar document and a missing level inside it all leave the map
// empty and so lead to the built-in rates. A stored rate that is not a number becomes 0, which the
// positive-rate checks in the converter then treat as no rate.
RateMap get_usd_rates_map(const AppState& app) {
    RateMap map;
    if (auto snap = store_util::read_shared(app, CURRENCIES)) {
        if (const auto usd = base_doc(**snap))
            if (const auto table = json::object_of(*usd, "exchangeRates"))
                if (const auto rates = json::object_of(*table, "rates"))
                    for (const auto& kv : *rates) map[std::string(kv.key())] = json::number_value(kv.value()).value_or(0.0);
    }
    // as_double throws on an integer, so the built-in rates must be written as floating-point
    // literals: 1.0, not 1.
    if (map.empty())
        for (const auto& kv : default_rate_map()) map[std::string(kv.key())] = kv.value().as_double();
    return map;
}

// Makes no check of the session, so a caller acting for a user must have passed may_change first.
Result<void> set_usd_rates(const AppState& app, const RateMap& rates) {
    auto txn = store_util::open_collection(app, CURRENCIES);
    if (!txn) return fail(txn.error());
    auto now = store_util::iso_now();
    js::object ordered;
    for (const auto& [code, rate] : rates) ordered[code] = rate;
    put_table(txn->edit(), rate_table(std::move(ordered), BASE, now), now);
    return txn->commit();
}

// ---- catalogue -------------------------------------------------------------------------------------

Result<void> ensure_default_currencies(const AppState& app) {
    auto txn = store_util::open_collection(app, CURRENCIES);
    if (!txn) return fail(txn.error());
    // One document of whatever code is enough to stop the seeding. Leaving here without a commit
    // writes nothing.
    if (!txn->docs().empty()) return {};
    auto now = store_util::iso_now();
    auto& docs = txn->edit();
    docs.push_back(seed_doc("USD", "$", now, true));
    docs.push_back(seed_doc("EUR", "\u20ac", now, false));
    docs.push_back(seed_doc("GBP", "\u00a3", now, false));
    docs.push_back(seed_doc("ZAR", "R", now, false));
    return txn->commit();
}

// Elements that are not objects are left out of the list but stay in the collection.
Result<std::vector<js::object>> get_all_currencies(const AppState& app) {
    if (auto seeded = ensure_default_currencies(app); !seeded) return fail(std::move(seeded.error()));
    auto snap = store_util::read_shared(app, CURRENCIES);
    if (!snap) return fail(snap.error());
    std::vector<js::object> docs;
    docs.reserve((*snap)->size());
    for (const auto& d : **snap)
        if (d.is_object()) docs.push_back(d.get_object().json());
    json::sort_by_text_keys(docs, {"code"});
    return docs;
}

// An unknown id is a success holding null; a failure means that the collection could not be read.
Result<js::value> get_currency(const AppState& app, std::string_view currency_id) {
    auto snap = store_util::read_shared(app, CURRENCIES);
    if (!snap) return fail(snap.error());
    for (const auto& d : **snap)
        if (id_is(d, currency_id)) return d.json();
    return js::value(nullptr);
}

Result<js::value> get_currency_by_code(const AppState& app, std::string_view code) {
    auto snap = store_util::read_shared(app, CURRENCIES);
    if (!snap) return fail(snap.error());
    // Only the wanted code is folded, and it is not trimmed: "eur" finds a stored "EUR", but "
    // eur" finds nothing.
    auto wanted = text::ascii_upper(code);
    for (const auto& d : **snap)
        if (const auto o = d.if_object(); o && opt_text_of(*o, "code") == wanted) return d.json();
    return js::value(nullptr);
}

Result<js::object> create_currency(const AppState& app, const SessionState& session, const CurrencyInput& input) {
    if (auto ok = may_change(app, session); !ok) return fail(std::move(ok.error()));
    js::object doc;
    {
        // The block ends this transaction before set_usd_rates opens its own on the same
        // collection.
        auto txn = store_util::open_collection(app, CURRENCIES);
        if (!txn) return fail(txn.error());
        // Trimming comes before the empty check, so " eur " becomes "EUR" and a code made only of
        // spaces is refused.
        auto code = text::ascii_upper(text::trim(input.code));
        if (code.empty()) return fail("Currency code is required");
        auto now = store_util::iso_now();
        doc = js::object{{"_id", db::ids::make_object_id()},
                         {"code", code},
                         {"symbol", input.symbol},
                         {"decimals", input.decimals},
                         {"createdAt", now},
                         {"updatedAt", now}};
        txn->push_back(doc);
        if (auto w = txn->commit(); !w) return fail(std::move(w.error()));
    }
    auto rates = get_usd_rates_map(app);
    // try_emplace leaves an existing rate alone: creating a currency coded "EUR" while the table
    // has 0.92 keeps 0.92, and only a code new to the table gets 1.
    rates.try_emplace(std::string(doc.at("code").as_string()), 1.0);
    (void)set_usd_rates(app, rates);  // the currency stands even when its rate cannot be stored
    return doc;
}

// The order of the checks decides the answer: an unknown id gives null even when the payload is
// not an object. All payload checks come before the first edit, so a refused patch changes
// nothing.
Result<js::value> update_currency(const AppState& app, const SessionState& session, std::string_view currency_id,
                                  const js::value& data) {
    if (auto ok = may_change(app, session); !ok) return fail(std::move(ok.error()));
    auto txn = store_util::open_collection(app, CURRENCIES);
    if (!txn) return fail(txn.error());
    const auto& docs = txn->docs();
    auto it = std::find_if(docs.begin(), docs.end(), [&](const auto& d) { return id_is(d, currency_id); });
    if (it == docs.end()) return js::value(nullptr);
    if (!data.is_object()) return fail("Invalid currency payload");
    const auto& patch = data.get_object();
    if (const auto* table = patch.if_contains("exchangeRates")) {
        if (!table->is_object()) return fail("Invalid currency payload");
        // A table without a base passes, while "EUR" or a null base is refused because the key is
        // present and is not the text "USD".
        if (const auto* b = table->get_object().if_contains("base"); b && !(b->is_string() && b->get_string() == BASE))
            return fail("Invalid base currency");
    }
    // The search ran over the read-only view, so its position is turned into an index to reach the
    // editable document.
    auto& doc = txn->at(static_cast<size_t>(it - docs.begin())).as_object();
    // The currency is every organisation's: no patch makes it one's own.
    for (const auto& kv : patch)
        if (!store_util::is_shared_identity_key(kv.key())) doc[kv.key()] = kv.value();
    // Set after the merge, so an `updatedAt` sent in the patch does not survive. The merge is by
    // top-level key: a sent `exchangeRates` replaces the whole stored table.
    doc["updatedAt"] = store_util::iso_now();
    // Copied before the commit, so the answer does not depend on the transaction's own document
    // afterwards.
    js::value updated = doc;
    if (auto w = txn->commit(); !w) return fail(std::move(w.error()));
    return updated;
}

Result<bool> delete_currency(const AppState& app, const SessionState& session, std::string_view currency_id) {
    if (auto ok = may_change(app, session); !ok) return fail(std::move(ok.error()));
    std::optional<std::string> code;
    bool still_held = false;
    {
        auto txn = store_util::open_collection(app, CURRENCIES);
        if (!txn) return fail(txn.error());
        const auto& docs = txn->docs();
        auto it = std::find_if(docs.begin(), docs.end(), [&](const auto& d) { return id_is(d, currency_id); });
        if (it == docs.end()) return false;
        // The rate table is stored inside this document, so removing it would take every rate
        // along.
        if (is_base(*it)) return fail("Cannot delete base currency (USD)");
        // The code is copied out because the document that holds the text is erased below.
        if (auto c = opt_text_of((*it).get_object(), "code")) code = std::string(*c);
        auto& list = txn->edit();
        list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& d) { return id_is(d, currency_id); }),
                   list.end());
        if (auto w = txn->commit(); !w) return fail(std::move(w.error()));
        // A code another currency still holds keeps its rate.
        if (code)
            still_held = std::any_of(list.begin(), list.end(), [&](const auto& d) {
                // With two documents coded "EUR", deleting one still finds the other here, and the
                // rate of 0.92 stays for it.
                return d.is_object() && opt_text_of(d.get_object(), "code") == *code;
            });
    }
    // A document without a text code has no rate to remove. The rate step runs after the block,
    // when the first transaction has ended.
    if (code && !still_held) {
        auto rates = get_usd_rates_map(app);
        rates.erase(*code);
        (void)set_usd_rates(app, rates);  // the deletion stands even when the table cannot be stored
    }
    return true;
}

// ---- exchange rates and conversion ---------------------------------------------------------------

Result<js::object> update_exchange_rates(const AppState& app, const SessionState& session, const js::value& rates,
                                         std::optional<std::string_view> base) {
    if (auto ok = may_change(app, session); !ok) return fail(std::move(ok.error()));
    // Seeding has to come before the table is stored. On an empty catalogue put_table would append
    // the US dollar alone, and the catalogue, no longer empty, would then not receive EUR, GBP and
    // ZAR.
    if (auto seeded = ensure_default_currencies(app); !seeded) return fail(std::move(seeded.error()));
    // Every reader takes the rates as units per US dollar: a table on another base would be misread.
    auto base_code = text::ascii_upper(text::trim(base.value_or(BASE)));
    if (base_code != BASE) return fail("Invalid base currency");
    js::object table_rates;
    if (const auto* sent = rates.if_object())
        for (const auto& kv : *sent)
            table_rates[text::ascii_upper(kv.key())] = json::number_value(kv.value()).value_or(0.0);
    // Set after the loop so that it overrides whatever was sent for the dollar: {"usd": 1.1,
    // "eur": 0.9} is stored as USD 1 and EUR 0.9. Sent codes that differ only in case share one
    // entry, and the later one wins.
    table_rates[base_code] = 1.0;

    auto txn = store_util::open_collection(app, CURRENCIES);
    if (!txn) return fail(txn.error());
    auto now = store_util::iso_now();
    auto& docs = txn->edit();
    put_table(docs, rate_table(std::move(table_rates), base_code, now), now);
    if (auto w = txn->commit(); !w) return fail(std::move(w.error()));
    // put_table has just updated or appended a document coded "USD", so the lookup cannot come
    // back null.
    return *base_doc(docs);
}

Result<js::object> get_usd_exchange_rates(const AppState& app) {
    if (auto seeded = ensure_default_currencies(app); !seeded) return fail(std::move(seeded.error()));
    auto snap = store_util::read_shared(app, CURRENCIES);
    if (!snap) return fail(snap.error());
    // The built-in rates stand only when no `rates` key is stored. A stored value is returned
    // whatever its type, which is why convert_currency checks for an object. `lastUpdated` stays
    // null when there is none.
    js::value rates = default_rate_map();
    js::value last_updated = nullptr;
    if (const auto usd = base_doc(**snap))
        if (const auto table = json::object_of(*usd, "exchangeRates")) {
            if (const auto stored = table->if_contains("rates")) rates = stored->json();
            if (const auto when = table->if_contains("lastUpdated")) last_updated = when->json();
        }
    return js::object{{"rates", std::move(rates)}, {"lastUpdated", std::move(last_updated)}};
}

// Stricter than Converter::convert, which counts a missing source rate as 1: here both codes need
// a positive rate or the call fails. That includes "USD", whose entry must be present although its
// value is not used in the arithmetic. With the built-in rates, 185 ZAR to EUR is 185 / 18.5 = 10
// dollars, then 10 * 0.92 = 9.2.
Result<js::object> convert_currency(const AppState& app, std::string_view from, std::string_view to, double amount) {
    auto table = get_usd_exchange_rates(app);
    if (!table) return fail(std::move(table.error()));
    // This points into the result held by `table`, which therefore has to outlive every lookup
    // below.
    const auto* rates = table->at("rates").if_object();
    if (!rates) return fail("Exchange rates not available");
    auto from_code = text::ascii_upper(from);
    auto to_code = text::ascii_upper(to);
    auto rate_of = [&](const std::string& code) -> std::optional<double> {
        const auto* v = rates->if_contains(code);
        if (!v) return std::nullopt;
        return json::number_value(*v);
    };
    // A missing source becomes 0, so it fails the positive check below with the same message as a
    // missing target.
    double from_rate = rate_of(from_code).value_or(0.0);
    auto to_rate = rate_of(to_code);
    if (!to_rate) return fail("Currency not found in rate table");
    if (!(from_rate > 0) || !(*to_rate > 0)) return fail("Currency not found in rate table");
    double value = amount;
    if (from_code != BASE) value = value / from_rate;
    if (to_code != BASE) value = value * *to_rate;
    // JSON has no infinity or NaN, so an amount that overflows, such as 1e308 USD to ZAR, is
    // answered as null.
    js::value out_amount = std::isfinite(value) ? js::value(value) : js::value(nullptr);
    return js::object{{"amount", std::move(out_amount)}, {"from", from_code}, {"to", to_code}};
}

}  // namespace currencies::service
