/*
 * Stores, changes, lists and counts alumni records of several kinds held in one collection. The
 * public functions first obtain the organisation from the session and then pass its id to the
 * shared store helpers, so the caller never names an organisation. A create builds the document
 * key by key, with the checked keys of its kind going in before the unchecked optional ones.
 * Reading code goes through kind_of, so a record without a kind is treated as a profile in lists
 * and figures alike.
 */
#include "library/alumni.hpp"

#include <algorithm>
#include <iterator>

#include "access/rights.hpp"
#include "json/text.hpp"
#include "school/common.hpp"
#include "store_util/docs.hpp"

namespace school::alumni {

namespace js = boost::json;
using common::opt_text_of;
using common::text_of;

namespace {

constexpr std::string_view kModule = "alumni";
constexpr std::string_view kNotFound = "Alumni record not found";
// Copied from a create payload as sent, in this order, when not null and not set yet; the
// last six are the keys of the kinds, so a record carries another kind's keys untested.
constexpr std::string_view kOptionalKeys[] = {
    "studentId", "graduationYear", "program",   "employer",  "jobTitle", "email",
    "phone",     "eventDate",      "location",  "donationDate", "educationLevel", "notes",
    "title",     "donorName",      "firstName", "lastName",  "employmentStatus", "amount"};

// The match is exact, so "Event" is not "event"; the list length is deduced from the array.
template <std::size_t N>
bool is_one_of(std::string_view v, const std::string_view (&list)[N]) {
    return std::find(std::begin(list), std::end(list), v) != std::end(list);
}

// A stored record's kind: its `kind` text, "profile" without one.
template <class Doc>
std::string_view kind_of(const Doc& d) { return opt_text_of(d, "kind").value_or("profile"); }

// The group of keys only the record's own kind has, tested as the kind requires.
Result<void> put_kind_keys(js::object& doc, std::string_view kind, const js::object& in) {
    // The last branch takes whatever is neither event nor donation. create_alumni has already
    // reduced the kind to a listed one, so that means a profile. A failure can leave `doc` partly
    // filled, and the caller then drops it.
    if (kind == "event") {
        // The trimmed text is both tested and stored, so a title of spaces is refused and "
        // Reunion " is kept as "Reunion".
        auto title = text::trim(text_of(in, "title"));
        if (title.empty()) return fail("title is required for events");
        doc["title"] = title;
    } else if (kind == "donation") {
        auto amount = common::number_of(in, "amount");
        // Written as a negated `> 0` so that NaN, which compares false with everything, is refused
        // along with zero and negative amounts.
        if (!amount || !(*amount > 0)) return fail("amount must be greater than 0");
        doc["amount"] = *amount;
        doc["donorName"] = opt_text_of(in, "donorName").value_or("Anonymous");
    } else {
        auto first = text::trim(text_of(in, "firstName"));
        if (first.empty()) return fail("firstName is required");
        auto last = text::trim(text_of(in, "lastName"));
        if (last.empty()) return fail("lastName is required");
        doc["firstName"] = first;
        doc["lastName"] = last;
        auto status = opt_text_of(in, "employmentStatus");
        // A sent status outside the list is an error, while one that opt_text_of does not yield
        // becomes "unknown".
        if (status && !is_one_of(*status, EMPLOYMENT_STATUSES)) return fail("Invalid employmentStatus");
        doc["employmentStatus"] = status.value_or("unknown");
    }
    return {};
}

}  // namespace

Result<js::object> create_alumni(const AppState& app, const SessionState& session, const js::value& payload) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* in = payload.if_object();
    if (!in) return fail("Invalid alumni payload");
    auto sent_kind = opt_text_of(*in, "kind");
    // An unlisted kind is not an error here: "reunion" becomes "profile", and the payload must
    // then carry the profile's names.
    const std::string_view kind = sent_kind && is_one_of(*sent_kind, KINDS) ? *sent_kind : KINDS[0];

    js::object doc;
    // Boost.JSON objects keep insertion order, so the order of these assignments is the order of
    // keys in the stored document.
    doc["_id"] = "";  // insert_org_doc gives the new id in this place
    doc["orgId"] = ctx->company_id;
    doc["kind"] = kind;
    doc["recordedBy"] = ctx->user.id;
    common::stamp_created(doc);
    // Has to run before the optional keys are copied: the contains() test then protects what was
    // set here. A firstName of " Ana " stays "Ana" instead of being overwritten with the text as
    // sent.
    if (auto r = put_kind_keys(doc, kind, *in); !r) return fail(std::move(r.error()));
    for (auto key : kOptionalKeys)
        if (!doc.contains(key)) common::copy_unless_null(doc, *in, key);
    return store_util::insert_org_doc(app, COLLECTION, ctx->company_id, std::move(doc));
}

Result<js::object> update_alumni(const AppState& app, const SessionState& session, std::string_view record_id,
                                 const js::value& patch) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* in = patch.if_object();
    if (!in) return fail("Invalid patch");
    // Unlike a create, an update refuses an unlisted kind rather than turning it into a profile.
    // Both checks precede edit_org_doc, so a refused patch never reaches the record.
    if (auto kind = opt_text_of(*in, "kind"); kind && !is_one_of(*kind, KINDS)) return fail("Invalid alumni kind");
    if (auto status = opt_text_of(*in, "employmentStatus"); status && !is_one_of(*status, EMPLOYMENT_STATUSES))
        return fail("Invalid employmentStatus");
    const std::string& org = ctx->company_id;
    // The lambda holds references to the patch and to `ctx`, so it must run before this function
    // returns.
    return common::edit_org_doc(app, COLLECTION, org, record_id, kNotFound, [&](js::object& doc) -> Result<void> {
        common::merge_patch(doc, *in, org);
        return {};
    });
}

Result<void> delete_alumni(const AppState& app, const SessionState& session, std::string_view record_id) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    return common::delete_org_doc(app, COLLECTION, ctx->company_id, record_id, kNotFound);
}

Result<std::vector<js::object>> get_alumni(const AppState& app, const SessionState& session,
                                           std::optional<std::string_view> kind,
                                           std::optional<std::string_view> education_level) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    auto docs = store_util::read_org_docs(app, COLLECTION, ctx->company_id);
    if (!docs) return fail(std::move(docs.error()));
    // A record stays only if it passes both filters. Asking for "profile" also finds records that
    // have no kind text, because the comparison uses kind_of.
    std::erase_if(*docs, [&](const auto& d) {
        return (kind && *kind != "all" && kind_of(d) != *kind) ||
               !common::passes_text_filter(d, "educationLevel", education_level);
    });
    // Sorting follows the filtering, so dropped records cost no comparisons.
    common::sort_by_text_keys(*docs, {"updatedAt"}, common::Order::descending);
    return docs;
}

Result<js::object> get_alumni_stats(const AppState& app, const SessionState& session) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    int64_t records = 0, profiles = 0, events = 0, donations = 0, employed = 0;
    double total = 0;
    // The figures never fail: an unreadable collection counts as no records.
    (void)common::for_each_org_doc(app, COLLECTION, ctx->company_id, [&](const auto& d) {
        // Counted before the kind is looked at, so a record of an unlisted kind appears in "total"
        // and in none of the per-kind figures.
        ++records;
        const auto kind = kind_of(d);
        if (kind == "profile") {
            ++profiles;
            auto status = opt_text_of(d, "employmentStatus");
            // An empty optional equals no text, so a profile without a status is not counted as
            // employed.
            if (status == "employed" || status == "self_employed") ++employed;
        } else if (kind == "event") {
            ++events;
        } else if (kind == "donation") {
            ++donations;
            // A donation without a readable amount still counts as a donation and adds nothing to
            // the sum.
            if (auto amount = common::number_of(d, "amount")) total = common::saturating_add(total, *amount);
        }
    });
    // These start from zero, so an unreadable collection yields the full set of keys with zero
    // figures; only the access check makes this function fail.
    js::object stats;
    stats["alumni"] = profiles;
    stats["events"] = events;
    stats["donations"] = donations;
    stats["employed"] = employed;
    stats["donationTotal"] = total;
    stats["total"] = records;
    return stats;
}

}  // namespace school::alumni
