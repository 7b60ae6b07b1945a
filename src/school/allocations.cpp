/*
 * Places students in rooms, routes or similar places and deletes places that are no longer in use.
 * A Kind supplies the collection names, the place key and the test for an active allocation; Rules
 * supplies the module's limits and extra fields as callbacks. create keeps the allocations open
 * while it counts them, checks and writes. delete_place works from the other side: the places are
 * held while its guard looks for active allocations.
 */
#include "school/allocations.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "db/ids.hpp"
#include "school/common.hpp"
#include "store_util/docs.hpp"
#include "store_util/records.hpp"

namespace school::allocations {

namespace js = boost::json;
using common::opt_text_of;

namespace {

// A non-empty text, as sent (not trimmed).
std::optional<std::string_view> required_id(const js::object& input, std::string_view key) {
    // The view points into `input`, so the input must outlive the id.
    auto id = opt_text_of(input, key);
    if (!id || id->empty()) return std::nullopt;
    return id;
}

}  // namespace

// An allocation without text under the key gives an empty optional, which equals no id, not even
// an empty one.
bool names_place(const Kind& kind, const js::object& allocation, std::string_view place_id) {
    return opt_text_of(allocation, kind.place_key) == place_id;
}
bool names_place(const Kind& kind, const json::doc::Object& allocation, std::string_view place_id) {
    return opt_text_of(allocation, kind.place_key) == place_id;
}

Result<js::object> create(const AppState& app, const Kind& kind, const admin::access::OwnerContext& ctx,
                          const js::value& input, const Rules& rules) {
    const auto& org = ctx.company_id;
    const auto* in = input.if_object();
    if (!in) return fail("Invalid allocation payload");
    auto place_id = required_id(*in, kind.place_key);
    if (!place_id) return fail(std::string(kind.place_key) + " is required");
    auto student_id = required_id(*in, "studentId");
    if (!student_id) return fail("studentId is required");

    js::object doc;
    {
        // Held from the checks to the write, so no other write takes the place in between.
        auto txn = store_util::open_collection(app, kind.allocations);
        auto places = store_util::read_org_docs(app, kind.places, org);
        if (!places) return fail(std::move(places.error()));
        auto at = db::ids::find_doc_index(*places, *place_id);
        if (!at) return fail(std::string(rules.place_not_found));
        const auto& place = (*places)[*at];

        // Unreadable allocations count as none here; the write below answers their error.
        static const json::doc::List kNone;
        Taken taken;
        // Student and place are counted independently, so one allocation can count for both. If
        // this student and one other each hold an active allocation in the wanted room, student is
        // true and place is 2.
        for (const auto& v : txn ? txn->docs() : kNone) {
            const auto a = v.if_object();
            if (!a || !db::ids::org_id_matches(*a, org) || !kind.is_active(*a)) continue;
            if (opt_text_of(*a, "studentId") == *student_id) taken.student = true;
            if (names_place(kind, *a, *place_id)) ++taken.place;
        }
        // The counts leave out the allocation being made: a room named by 3 active ones gives
        // place 3, not 4.
        if (auto allowed = rules.check(place, taken); !allowed) return fail(std::move(allowed.error()));
        auto student = common::student_copy(app, org, *student_id);
        if (!student) return fail("Student not found");

        common::stamp_owner(doc, org);
        doc[kind.place_key] = *place_id;
        rules.place_fields(doc, place);
        doc["studentId"] = *student_id;
        doc["studentName"] = common::full_name(*student);
        doc["studentNumber"] = student->student_number;
        doc["status"] = "active";
        // The callback runs before `recordedBy` is set, so a value it puts there is overwritten by
        // the signed-in user's id.
        rules.own_fields(doc, *in);
        doc["recordedBy"] = ctx.user.id;
        common::stamp_created(doc);
        common::copy_unless_null(doc, *in, "notes");

        // Without a transaction the counts above came from the empty list, so the function must
        // stop here before anything is written.
        if (!txn) return fail(std::move(txn.error()));
        txn->push_back(doc);
        // The block ends before the return, which closes the transaction first.
        if (auto w = store_util::commit_saved(app, *txn, org, kind.allocations, doc); !w)
            return fail(std::move(w.error()));
    }
    return doc;
}

Result<void> delete_place(const AppState& app, const Kind& kind, std::string_view org, std::string_view place_id,
                          std::string_view not_found, std::string_view in_use) {
    return common::delete_org_doc_guarded(app, kind.places, org, place_id, not_found, [&]() -> Result<void> {
        // An unreadable collection refuses the delete; treating it as empty could remove a place
        // that is still occupied.
        auto allocations = store_util::read_org_docs(app, kind.allocations, org);
        if (!allocations) return fail(std::move(allocations.error()));
        if (std::ranges::any_of(*allocations,
                                [&](const auto& a) {
                                    // Inactive allocations do not block the delete, so they may go
                                    // on naming a place that is gone. The name test comes first,
                                    // and only matching allocations are wrapped for is_active.
                                    return names_place(kind, a, place_id) && kind.is_active(json::doc::Object::of(a));
                                }))
            return fail(std::string(in_use));
        return {};
    });
}

}  // namespace school::allocations
