/*
 * Serves the organisation's learning items: listing, creating, patching, deleting and counting
 * them in one stored collection. Each public function first passes the module check, which also
 * yields the organisation id that the later store calls are limited to. Input is then checked
 * against the fixed lists of kinds and statuses before anything is written. Reading, appending,
 * merging and deleting are left to the shared store helpers, so what is kept here is mainly the
 * rules for an item's fields.
 */
#include "teaching/lms.hpp"

#include <algorithm>

#include "access/rights.hpp"
#include "json/text.hpp"
#include "school/common.hpp"
#include "store_util/docs.hpp"

namespace school::lms {

namespace js = boost::json;
using common::opt_text_of;

namespace {

constexpr std::string_view kModule = "lms";
constexpr std::string_view kNotFound = "LMS item not found";
// The statistics loop over this list too, so a new kind gets its own count there, but the error
// text in create_lms_item spells the kinds out and must be changed by hand.
constexpr std::string_view kKinds[] = {"course", "assignment", "quiz", "forum", "material"};
constexpr std::string_view kStatuses[] = {"draft", "published", "closed"};
// Copied at a create when sent with a value, in this order.
constexpr std::string_view kOptionalKeys[] = {"description", "classId",  "className",  "subjectId",      "subjectName",
                                              "dueDate",     "maxScore", "contentUrl", "educationLevel", "notes"};

// The company_id in the result is the only organisation the callers use; none is accepted from
// input.
Result<admin::access::OwnerContext> lms_access(const AppState& app, const SessionState& session) {
    return admin::access::session_org_for_module(app, session, kModule);
}

// N is deduced from the array, so one helper serves lists of different lengths. The comparison is
// exact: "Quiz" is not "quiz".
template <size_t N>
bool is_one_of(std::string_view value, const std::string_view (&allowed)[N]) {
    return std::ranges::find(allowed, value) != std::end(allowed);
}

}  // namespace

Result<std::vector<js::object>> get_lms_items(const AppState& app, const SessionState& session,
                                              std::optional<std::string_view> kind,
                                              std::optional<std::string_view> status) {
    auto ctx = lms_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    auto items = store_util::read_org_docs(app, ITEMS, ctx->company_id);
    if (!items) return fail(std::move(items.error()));
    // An item must pass both filters to stay.
    std::erase_if(*items, [&](const auto& item) {
        return !common::passes_text_filter(item, "kind", kind) || !common::passes_text_filter(item, "status", status);
    });
    common::sort_by_text_keys(*items, {"updatedAt"}, common::Order::descending);
    return items;
}

Result<js::object> create_lms_item(const AppState& app, const SessionState& session, const js::value& input) {
    auto ctx = lms_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* in = input.if_object();
    if (!in) return fail("Invalid LMS payload");
    // Trimmed before the test, so a title of blanks only is refused, and the trimmed text is what
    // gets stored.
    auto title = text::trim(common::text_of(*in, "title"));
    if (title.empty()) return fail("title is required");
    auto kind = opt_text_of(*in, "kind");
    if (!kind || !is_one_of(*kind, kKinds)) return fail("kind must be course, assignment, quiz, forum, or material");
    // A missing or unknown status falls back to "draft" here, whereas update_lms_item refuses an
    // unknown text.
    auto status = opt_text_of(*in, "status");
    if (!status || !is_one_of(*status, kStatuses)) status = "draft";

    js::object doc;
    common::stamp_owner(doc, ctx->company_id);
    doc["title"] = title;
    doc["kind"] = *kind;
    doc["status"] = *status;
    doc["recordedBy"] = ctx->user.id;
    common::stamp_created(doc);
    // None of these keys is one set above, so the copy cannot replace a checked field.
    for (auto key : kOptionalKeys) common::copy_unless_null(doc, *in, key);
    return common::append_org_doc(app, ITEMS, ctx->company_id, std::move(doc));
}

Result<js::object> update_lms_item(const AppState& app, const SessionState& session, std::string_view item_id,
                                   const js::value& patch) {
    auto ctx = lms_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* p = patch.if_object();
    if (!p) return fail("Invalid patch");
    // A patch that leaves out kind or status passes these tests. Both run before the store is
    // touched, so a refused patch changes nothing.
    if (auto kind = opt_text_of(*p, "kind"); kind && !is_one_of(*kind, kKinds)) return fail("Invalid LMS kind");
    if (auto status = opt_text_of(*p, "status"); status && !is_one_of(*status, kStatuses))
        return fail("Invalid LMS status");
    return common::update_org_doc(app, ITEMS, ctx->company_id, item_id, *p, kNotFound);
}

Result<void> delete_lms_item(const AppState& app, const SessionState& session, std::string_view item_id) {
    auto ctx = lms_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    return common::delete_org_doc(app, ITEMS, ctx->company_id, item_id, kNotFound);
}

Result<js::object> get_lms_stats(const AppState& app, const SessionState& session) {
    auto ctx = lms_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    auto items = store_util::read_org_docs(app, ITEMS, ctx->company_id).value_or(std::vector<js::object>{});
    js::object out{{"total", static_cast<int64_t>(items.size())}};
    // An item without text under the key yields no value, which equals none of the values asked
    // for, so it adds to the total only.
    auto count = [&](std::string_view key, std::string_view value) {
        return static_cast<int64_t>(
            std::ranges::count_if(items, [&](const auto& item) { return opt_text_of(item, key) == value; }));
    };
    // A draft course, a published course and a published quiz give total 3, course 2, quiz 1,
    // published 2, and 0 for the other kinds.
    for (auto kind : kKinds) out[kind] = count("kind", kind);
    out["published"] = count("status", "published");
    return out;
}

}  // namespace school::lms
