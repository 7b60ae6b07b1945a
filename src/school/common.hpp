#pragma once
// What every school module needs, in one place. A module is a service (src/<domain>/<name>.cpp,
// namespace school::<name>) that returns Result<T>, and adapters in a commands file that read
// the arguments with the bridge and these readers and answer through bridge::action.
//
//   Reading stored documents   text_of, opt_text_of, number_of, int64_of, is_true, array_of,
//                              object_of: a value of the wrong type reads as absent, nothing throws.
//   Totals                     saturating_add: counts and sums that stop at the largest value.
//   The orgId argument         check_org_arg: absent/null or the session's id passes, any other
//                              id is "Cannot access another organization" before anything is read.
//   Page input                 drop_untrusted_keys (a create stored as sent), drop_protected_keys
//                              and merge_patch (updates), copy_if_present, copy_unless_null,
//                              copy_trimmed_if_present, trim_patch_field. Trimming is text::trim
//                              (Unicode white space).
//   Create stamping            stamp_owner + stamp_created, or stamp_new_record for both; today.
//   A record's student         student_copy + put_student_copy: the name and number a record
//                              keeps of the organisation's student it names.
//   Creating a record          append_org_doc: at the end of the whole collection.
//   Lists                      passes_text_filter ("all" is any); sort_by_text_keys: stable,
//                              byte order, missing key = ""; read_org_docs_where and
//                              count_org_docs for a few of many documents.
//   Reading without a copy     for_each_org_doc: the organisation's documents, for figures, or
//                              those a Narrow finds through the collection's indexes.
//   By id in the organisation  find_org_doc_by_id, get_org_doc, update_org_doc, edit_org_doc,
//                              delete_org_doc: the id and the organisation must both match, so
//                              another organisation's id answers the module's "... not found";
//                              delete_org_doc_guarded when other records may forbid the delete.
//   Command arguments          read_text_filters (a filter record), read_input (any JSON value
//                              without a non-finite number).
//   Money                      SchoolCurrency: an amount taken in another currency, in the
//                              school's own (the document's exchangeRateToUsd, then the rates).
//   Allocations                school/allocations.hpp: one student in one room or on one route,
//                              one active allocation per student, a place kept while in use.
//   Module access is admin::access::session_org_for_module(app, session, "<module>").
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json.hpp>

#include "access/rights.hpp"
#include "bridge/record_fields.hpp"
#include "currencies/convert.hpp"
#include "json/fields.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"
#include "store_util/docs.hpp"
#include "store_util/records.hpp"

namespace school::common {

// ---- reading stored documents and the orgId argument (shared with every family) ------------

using json::array_of;
using json::int64_of;
using json::is_true;
using json::number_of;
using json::object_of;
using json::opt_text_of;
using json::text_of;
using admin::access::check_org_arg;
using admin::access::kOtherOrganization;

// ---- totals ---------------------------------------------------------------------------------

// a + b, held at the largest or smallest int64 instead of overflowing.
int64_t saturating_add(int64_t a, int64_t b);
// a + b for finite a and b, held at the largest finite double of its sign instead of
// reaching infinity (which no JSON answer can carry).
double saturating_add(double a, double b);

// ---- page input ------------------------------------------------------------------------------

// Removes what the page may not choose on a record it creates: a `companyId` other than
// `org` (the page never names the owner), and who created, recorded, approved or changed it
// (`createdBy`, `recordedBy`, `approvedBy`, `updatedBy`: the service stamps the signed-in
// user when the record carries them). The other keys keep their order.
void drop_untrusted_keys(boost::json::object& input, std::string_view org);
// drop_untrusted_keys, and the keys that never change after a create: `_id`, `orgId`, `createdAt`,
// and the module's own (`also_protected`). The other keys keep their order.
void drop_protected_keys(boost::json::object& patch, std::string_view org,
                         std::span<const std::string_view> also_protected = {});
// Sets every key of the patch on the document (in place when present, else appended, in the
// patch's order; null included), except the keys drop_protected_keys removes and `also_protected`.
void merge_patch(boost::json::object& doc, const boost::json::object& patch, std::string_view org,
                 std::span<const std::string_view> also_protected = {});
// When the input has the key, stores a copy of its value (any JSON value, null included).
void copy_if_present(boost::json::object& target, const boost::json::object& input, std::string_view key);
// The same for a value other than null: a key sent as null is left out.
void copy_unless_null(boost::json::object& target, const boost::json::object& input, std::string_view key);
// When the input's value is text that is not blank, stores it trimmed.
void copy_trimmed_if_present(boost::json::object& target, const boost::json::object& input, std::string_view key);
// When the patch's value is text, replaces it by its trimmed form ("" for a blank one).
void trim_patch_field(boost::json::object& patch, std::string_view key);

// ---- create stamping -------------------------------------------------------------------------

// `_id` (a new id), `orgId` = org, and `recordedBy` = the signed-in user when given;
// each in place when the key is there, else appended.
void stamp_owner(boost::json::object& doc, std::string_view org,
                 std::optional<std::string_view> recorded_by = std::nullopt);
// `createdAt` and `updatedAt` = now (two readings of the clock), in place or appended.
using store_util::stamp_created;
// stamp_owner then stamp_created: the standard keys of a new record.
void stamp_new_record(boost::json::object& doc, std::string_view org,
                      std::optional<std::string_view> recorded_by = std::nullopt);

// The current UTC date, year-month-day: the first ten characters of store_util::iso_now.
std::string today();

// ---- a record's student ------------------------------------------------------------------------

// What a record keeps of the student it names; "" where the student's value is missing or not text.
struct StudentCopy {
    std::string first_name;     // firstName
    std::string last_name;      // lastName
    std::string student_number; // studentNumber
    std::optional<std::string> class_id;  // classId, only when it is text
};
// The organisation's student with this `_id` ("$oid" form too); none when there is none or
// `school_students` cannot be read (the callers answer "Student not found").
std::optional<StudentCopy> student_copy(const AppState& app, std::string_view org, std::string_view student_id);
// "first last", trimmed: the name a record shows of its student.
std::string full_name(const StudentCopy& student);
// Sets `studentFirstName`, `studentLastName` and `studentNumber`, each in place or appended.
void put_student_copy(boost::json::object& doc, const StudentCopy& student);
// The three keys, which a record takes only from the student, never from the page.
inline constexpr std::string_view kStudentCopyKeys[] = {"studentFirstName", "studentLastName", "studentNumber"};

// ---- lists -------------------------------------------------------------------------------------

// A list filter on one text key: none passes every document, and so does "all" when
// `all_is_any`; otherwise the document's key must be text equal to the filter byte for byte
// (a missing or non-text key fails, an empty filter matches only "").
bool passes_text_filter(const boost::json::object& doc, std::string_view key, std::optional<std::string_view> filter,
                        bool all_is_any = true);
bool passes_text_filter(const json::doc::Object& doc, std::string_view key, std::optional<std::string_view> filter,
                        bool all_is_any = true);

using json::Order;
using json::sort_by_text_keys;

// The organisation's documents that `keep` passes, in file order; only those are copied, so a
// few of many thousands are read cheaply.
Result<std::vector<boost::json::object>> read_org_docs_where(const AppState& app, std::string_view collection,
                                                             std::string_view org,
                                                             const std::function<bool(const json::doc::Object&)>& keep);
// How many documents the organisation has in the collection; 0 when it cannot be read.
size_t count_org_docs(const AppState& app, std::string_view collection, std::string_view org);

// ---- by id, in the organisation --------------------------------------------------------------

// Calls `visit` with each of the organisation's documents, in file order, without copying
// them (the figures of a large collection); the store's error when it cannot be read.
Result<void> for_each_org_doc(const AppState& app, std::string_view collection, std::string_view org,
                              const std::function<void(const json::doc::Object&)>& visit);
// The same over the documents a Narrow picks: a window of a large collection.
using store_util::Narrow;
using store_util::for_each_org_doc;
// A copy of the organisation's first document with this `_id` ("$oid" form too); none when
// there is none or the collection cannot be read.
std::optional<boost::json::object> find_org_doc_by_id(const AppState& app, std::string_view collection,
                                                      std::string_view org, std::string_view id);
// The same, failing with `not_found` or the store's error.
Result<boost::json::object> get_org_doc(const AppState& app, std::string_view collection, std::string_view org,
                                        std::string_view id, std::string_view not_found);
// Appends a new document (already stamped) to the whole collection, every stored document
// keeping its place, writes, queues the change; the stored document.
Result<boost::json::object> append_org_doc(const AppState& app, std::string_view collection, std::string_view org,
                                           boost::json::object doc);
// Merges the patch (merge_patch's rules, `also_protected` too) into the organisation's document with this `_id`,
// sets `updatedAt` = now, writes, queues the change; the updated document, or `not_found`.
Result<boost::json::object> update_org_doc(const AppState& app, std::string_view collection, std::string_view org,
                                           std::string_view id, boost::json::object patch,
                                           std::string_view not_found,
                                           std::span<const std::string_view> also_protected = {});
// One read-change-write of the organisation's document with this `_id`: `not_found` when there
// is none; else a copy goes to `change`, which checks and edits it (its failure is the answer and
// nothing is written), then `updatedAt` = now (in place or appended), the collection is written
// and the change queued. The updated document.
Result<boost::json::object> edit_org_doc(const AppState& app, std::string_view collection, std::string_view org,
                                         std::string_view id, std::string_view not_found,
                                         const std::function<Result<void>(boost::json::object&)>& change);
// Removes the organisation's documents with this `_id`, writes, queues the deletion; `not_found`
// when there was none (nothing written).
Result<void> delete_org_doc(const AppState& app, std::string_view collection, std::string_view org,
                            std::string_view id, std::string_view not_found);
// delete_org_doc once `guard` passes (no active record names the document, say). The guard runs
// first, under the store lock that the delete then takes, and its failure is the answer:
// a guard that cannot read what it checks must fail, so that nothing is deleted.
Result<void> delete_org_doc_guarded(const AppState& app, std::string_view collection, std::string_view org,
                                    std::string_view id, std::string_view not_found,
                                    const std::function<Result<void>()>& guard);

// ---- money in the school's currency ---------------------------------------------------------

// The currency a payment was taken in, as the till stamps it on a cashier transaction.
using PaymentCurrency = currencies::DocCurrency;
inline PaymentCurrency payment_currency_of(const boost::json::object& doc) { return currencies::doc_currency_of(doc); }
inline PaymentCurrency payment_currency_of(const json::doc::Object& doc) { return currencies::doc_currency_of(doc); }
// The school's currency, with the installation's rate table: the one converter of currencies.
using SchoolCurrency = currencies::Converter;

// The installation's rate table (units of a currency per US dollar).
std::map<std::string, double> read_usd_rates(const AppState& app);
// The currency of the organisation's school settings (`currency`, trimmed; "USD" when it has
// none or they cannot be read), with the rate table.
SchoolCurrency load_school_currency(const AppState& app, std::string_view org);

// ---- command arguments -----------------------------------------------------------------------

using bridge::read_input;
using bridge::read_text_filters;
using bridge::TextFilters;

}  // namespace school::common
