/*
 * Builds the arguments a guard test sends with a command so that they name A's records, from two
 * tables and a set of naming rules. args_for starts from the command's discovered shape, lets
 * pick_a put A's ids where a name tells which record is meant, then lays at most one table row
 * over the result: the command's override, or failing that the step that made A's record with it.
 * Texts such as "@bookA" resolve through World::names, so the rows rely on the world having run
 * the steps of records_a. The matrix also reads an override for the failure A's owner is expected
 * to get.
 */
#include "guards/arguments.hpp"

#include <algorithm>

#include "bridge/bridge.hpp"
#include "guards/world.hpp"
#include "support/command_args.hpp"

namespace guards {

namespace js = boost::json;

namespace {

// A's records of the school modules, each named for the commands that take its id.
constexpr RecordStep kRecordsA[] = {
    // A second pupil, free for the commands that allow one record per student.
    {"@pupilA", "school_create_student_cmd", R"({"input":{"firstName":"Perrin","lastName":"Alderley","classId":"@classA"}})"},
    {"@subjectA", "academics_create_subject_cmd", R"({"input":{"name":"Alder Algebra"}})"},
    {"@programmeA", "academics_create_programme_cmd", R"({"input":{"name":"Alder Sciences","kind":"programme"}})"},
    {"@admissionA", "admissions_create_cmd", R"({"input":{"firstName":"Amara","lastName":"Applewood"}})"},
    {"", "admissions_update_cmd", R"({"admissionId":"@admissionA","input":{"status":"accepted"}})"},
    {"@alumnusA", "alumni_create_cmd", R"({"input":{"firstName":"Alba","lastName":"Oldfield"}})"},
    {"@attendanceA", "attendance_upsert_cmd", R"({"input":{"studentId":"@studentA","date":"2026-01-05","status":"present"}})"},
    {"@communicationA", "communications_create_cmd", R"({"input":{"title":"Alder notice","kind":"announcement"}})"},
    {"@disciplineA", "discipline_create_cmd", R"({"input":{"studentId":"@studentA","description":"Alder lateness"}})"},
    {"@examA", "exams_create_cmd", R"({"input":{"title":"Alder midterm","kind":"midterm","examDate":"2026-03-02"}})"},
    {"@resultA", "exams_upsert_result_cmd", R"({"input":{"examId":"@examA","studentId":"@studentA","score":71}})"},
    {"@feeStructureA", "fees_create_structure_cmd", R"({"input":{"name":"Alder tuition","feeType":"tuition","amount":300}})"},
    {"@feeInvoiceA", "fees_create_invoice_cmd", R"({"input":{"studentId":"@studentA","feeType":"tuition","amount":300}})"},
    {"@scholarshipA", "fees_create_scholarship_cmd", R"({"input":{"studentId":"@studentA","name":"Alder bursary","percent":10}})"},
    {"@invoiceA", "finance_create_invoice_cmd", R"({"data":{"description":"Alder stationery","amount":40}})"},
    {"@paymentA", "finance_create_payment_cmd", R"({"data":{"invoiceId":"@invoiceA","amount":10}})"},
    {"@expenseA", "finance_create_expense_cmd", R"({"data":{"description":"Alder chalk","amount":5}})"},
    {"@graduationA", "graduation_create_cmd", R"({"input":{"studentId":"@studentA"}})"},
    {"@healthA", "health_create_cmd", R"({"input":{"studentId":"@studentA","title":"Alder check-up"}})"},
    {"@roomA", "hostel_create_room_cmd", R"({"input":{"hostelName":"Alder House","roomNumber":"A1"}})"},
    {"@hostelAllocationA", "hostel_create_allocation_cmd", R"({"input":{"roomId":"@roomA","studentId":"@studentA"}})"},
    {"@bookA", "library_create_book_cmd", R"({"input":{"title":"Alder Atlas","copies":2}})"},
    {"@loanA", "library_create_loan_cmd", R"({"input":{"bookId":"@bookA","borrowerId":"@studentA","dueDate":"2026-02-01"}})"},
    {"@lmsItemA", "lms_create_cmd", R"({"input":{"title":"Alder course","kind":"course"}})"},
    {"@securityA", "security_create_cmd", R"({"input":{"kind":"gate_log"}})"},
    {"@slotA", "timetable_create_cmd", R"({"input":{"day":"monday","period":1,"classId":"@classA"}})"},
    {"@routeA", "transport_create_route_cmd", R"({"input":{"name":"Alder line"}})"},
    {"@transportAllocationA", "transport_create_allocation_cmd", R"({"input":{"routeId":"@routeA","studentId":"@studentA"}})"},
};

// A row of two fields leaves owner_failure empty, so the matrix expects A's owner not to be
// refused; a third field is the exact text the owner must get. The arguments "{}" merge nothing,
// which suits rows kept for their failure text alone. Several rows depend on what kRecordsA left
// behind: @hostelAllocationA puts @studentA in @roomA, so hostel_delete_room_cmd answers that the
// room has active residents, and graduation_create_cmd sends @pupilA because the step for
// @graduationA has already used @studentA.
constexpr Override kOverrides[] = {
    {"admin_delete_local_company_cmd", "{}", "Cannot delete the company you are currently using"},
    // The test world holds no asset, so an asset id names none.
    {"assets_assign_asset_to_user_cmd", "{}", "Asset not found"},
    {"assets_delete_asset_cmd", "{}", "Asset not found"},
    {"assets_update_asset_cmd", R"({"data":{"status":"maintenance"}})", "Asset not found"},
    {"audit_delete_old_audit_logs_cmd", R"({"beforeDateIso":"2000-01-01T00:00:00.000Z"})"},
    {"audit_get_audit_logs_by_date_range_cmd",
     R"({"startDateIso":"2000-01-01T00:00:00.000Z","endDateIso":"2999-01-01T00:00:00.000Z"})"},
    {"academics_delete_programme_cmd", R"({"programmeId":"@programmeA"})"},
    {"academics_delete_subject_cmd", R"({"subjectId":"@subjectA"})"},
    {"academics_update_programme_cmd", R"({"programmeId":"@programmeA"})"},
    {"academics_update_subject_cmd", R"({"subjectId":"@subjectA"})"},
    {"admissions_delete_cmd", R"({"admissionId":"@admissionA"})"},
    {"admissions_enroll_cmd", R"({"admissionId":"@admissionA"})"},
    {"admissions_update_cmd", R"({"admissionId":"@admissionA"})"},
    {"alumni_delete_cmd", R"({"recordId":"@alumnusA"})"},
    {"alumni_update_cmd", R"({"recordId":"@alumnusA"})"},
    {"attendance_delete_cmd", R"({"recordId":"@attendanceA"})"},
    // A mark names its student without looking it up, so A's student would only be copied
    // into B's own mark: the matrix sends an id of no one's.
    {"attendance_upsert_cmd", R"({"input":{"studentId":"pupil-of-no-record","date":"2026-01-06"}})"},
    {"auth_login", R"({"identifier":"owner@alder.test","password":"alder-owner-pw"})"},
    {"auth_register_join",
     R"({"email":"new-joiner@alder.test","password":"new-joiner-pw","companyName":"Alder School"})"},
    {"auth_register_owner", R"({"email":"new-owner@cedar.test","password":"new-owner-pw","companyName":"Cedar"})"},
    {"backup_restore_server_cmd", R"({"payload":{"files":{}}})"},
    {"backup_restore_server_text_cmd", R"({"text":"eyJmaWxlcyI6e319"})"},
    {"backup_start_desktop_cmd", R"({"payload":{}})",
     "This desktop already has accounts: sign in as the owner and restore the backup from the Backup card"},
    {"communications_delete_cmd", R"({"recordId":"@communicationA"})"},
    {"communications_update_cmd", R"({"recordId":"@communicationA"})"},
    {"currencies_convert_currency_cmd", R"({"amount":10,"fromCode":"USD","toCode":"EUR"})"},
    {"database_pull_cmd", "{}", "MongoDB sync is disabled in local-only mode"},
    {"database_push_cmd", "{}", "MongoDB sync is disabled in local-only mode"},
    {"database_sync_now_cmd", "{}", "MongoDB sync is disabled in local-only mode"},
    {"database_test_connection_cmd", "{}", "No MongoDB connection string configured"},
    {"discipline_delete_cmd", R"({"recordId":"@disciplineA"})"},
    {"discipline_update_cmd", R"({"recordId":"@disciplineA"})"},
    {"exams_delete_cmd", R"({"examId":"@examA"})"},
    {"exams_delete_result_cmd", R"({"resultId":"@resultA"})"},
    {"exams_update_cmd", R"({"examId":"@examA"})"},
    {"fees_delete_invoice_cmd", R"({"invoiceId":"@feeInvoiceA"})"},
    {"fees_delete_scholarship_cmd", R"({"scholarshipId":"@scholarshipA"})"},
    {"fees_delete_structure_cmd", R"({"structureId":"@feeStructureA"})"},
    {"fees_update_invoice_cmd", R"({"invoiceId":"@feeInvoiceA"})"},
    {"fees_update_scholarship_cmd", R"({"scholarshipId":"@scholarshipA"})"},
    {"fees_update_structure_cmd", R"({"structureId":"@feeStructureA"})"},
    // Likewise a payment keeps the invoice id it is sent.
    {"finance_create_payment_cmd", R"({"data":{"amount":10,"method":"cash"}})"},
    // The world holds no budget (nor in the update rows below).
    {"finance_delete_budget_cmd", "{}", "Budget not found"},
    {"finance_delete_expense_cmd", R"({"expenseId":"@expenseA"})"},
    {"finance_delete_invoice_cmd", R"({"invoiceId":"@invoiceA"})"},
    // A period is a month, a year or a term.
    {"finance_get_school_collections_cmd", R"({"period":{"kind":"month"},"limit":5})"},
    {"finance_update_budget_cmd", "{}", "Budget not found"},
    {"finance_update_budget_status_cmd", "{}", "Budget not found"},
    {"finance_update_expense_cmd", R"({"expenseId":"@expenseA"})"},
    {"finance_update_invoice_cmd", R"({"invoiceId":"@invoiceA"})"},
    {"finance_update_payment_cmd", R"({"paymentId":"@paymentA"})"},
    {"graduation_create_cmd", R"({"input":{"studentId":"@pupilA"}})"},
    {"graduation_delete_cmd", R"({"recordId":"@graduationA"})"},
    {"graduation_update_cmd", R"({"recordId":"@graduationA"})"},
    {"health_delete_cmd", R"({"recordId":"@healthA"})"},
    {"health_update_cmd", R"({"recordId":"@healthA"})"},
    {"hostel_create_allocation_cmd", R"({"input":{"roomId":"@roomA","studentId":"@pupilA"}})"},
    {"hostel_delete_allocation_cmd", R"({"allocationId":"@hostelAllocationA"})"},
    {"hostel_delete_room_cmd", R"({"roomId":"@roomA"})", "Cannot delete a room with active residents"},
    {"hostel_update_allocation_cmd", R"({"allocationId":"@hostelAllocationA"})"},
    {"hostel_update_room_cmd", R"({"roomId":"@roomA"})"},
    // Asking to join another organisation is what the command is for.
    {"join_requests_create_cmd", R"({"input":{"orgId":"@orgB","userEmail":"x","userName":"Ada Alder"}})"},
    {"library_delete_book_cmd", R"({"bookId":"@bookA"})", "Cannot delete a book with active loans"},
    {"library_delete_loan_cmd", R"({"loanId":"@loanA"})"},
    {"library_return_loan_cmd", R"({"loanId":"@loanA"})"},
    {"library_update_book_cmd", R"({"bookId":"@bookA"})"},
    {"lms_delete_cmd", R"({"itemId":"@lmsItemA"})"},
    {"lms_update_cmd", R"({"itemId":"@lmsItemA"})"},
    {"org_create_cmd", R"({"data":{"name":"Alder Annex"}})"},
    {"overrides_run_shell_command_cmd", "{}", "Shell commands are disabled in desktop app"},
    {"payroll_delete_leave_request_cmd", "{}", "Leave request not found"},
    {"payroll_delete_record_cmd", "{}", "Payroll record not found"},
    {"payroll_update_leave_request_cmd", "{}", "Leave request not found"},
    {"payroll_update_record_cmd", "{}", "Payroll record not found"},
    {"security_delete_cmd", R"({"recordId":"@securityA"})"},
    {"security_update_cmd", R"({"recordId":"@securityA"})"},
    {"school_create_student_cmd", R"({"input":{"firstName":"Alma","lastName":"Ash"}})"},
    // What the fees page sends: the one change a member of the fees page's module may make.
    {"school_update_class_cmd", R"({"input":{"feesPerTerm":420}})"},
    {"school_update_student_cmd", R"({"input":{"lastName":"Alderman"}})"},
    {"timetable_create_cmd", R"({"input":{"day":"monday","period":2,"classId":"@classA"}})"},
    {"timetable_delete_cmd", R"({"slotId":"@slotA"})"},
    {"timetable_update_cmd", R"({"slotId":"@slotA"})"},
    {"transport_create_allocation_cmd", R"({"input":{"routeId":"@routeA","studentId":"@pupilA"}})"},
    {"transport_delete_allocation_cmd", R"({"allocationId":"@transportAllocationA"})"},
    {"transport_delete_route_cmd", R"({"routeId":"@routeA"})", "Cannot delete a route with active student allocations"},
    {"transport_update_allocation_cmd", R"({"allocationId":"@transportAllocationA"})"},
    {"transport_update_route_cmd", R"({"routeId":"@routeA"})"},
    {"user_requests_update_user_request_cmd", R"({"data":{"status":"completed"}})"},
    {"write_collection",
     R"({"collection":"school_students","docs":[{"_id":"@studentA","orgId":"@orgA","firstName":"Rewritten"}]})"},
};

}  // namespace

// The order of the steps is part of the contract: the arguments of @resultA use @examA, so the
// exam's step has to come first. The span views an array with static storage and stays valid for
// the whole run.
std::span<const RecordStep> records_a() { return kRecordsA; }

// Null means the command has no row, so callers test the pointer before reading args or
// owner_failure. It points into kOverrides itself and is not to be freed.
const Override* override_of(std::string_view command) {
    // The first match wins, so a second row for the same command would have no effect.
    for (const auto& o : kOverrides)
        if (o.command == command) return &o;
    return nullptr;
}

// An override whose command was renamed would match nothing, and args_for would quietly go on
// without it; this check makes that visible, for the record steps as well. `unknown` must not be
// null: it is written on failure and left as it was when every name is registered.
bool overrides_name_commands(std::string* unknown) {
    auto registered = [&](std::string_view command) {
        if (bridge::has_command(command)) return true;
        *unknown = std::string(command);
        return false;
    };
    // all_of stops at the first false and && then skips the second table, so *unknown holds the
    // first unregistered name in table order, overrides before steps.
    return std::all_of(std::begin(kOverrides), std::end(kOverrides), [&](const auto& o) { return registered(o.command); }) &&
           std::all_of(std::begin(kRecordsA), std::end(kRecordsA), [&](const auto& r) { return registered(r.command); });
}

// Names match exactly, so an id such as bookId gets nothing here and reaches A's book through the
// row of library_update_book_cmd, which sets it to @bookA. The command matters for requestId
// alone.
std::optional<js::value> pick_a(std::string_view command, std::string_view key, std::string_view field) {
    const World& w = World::get();
    // Inside a record argument the field's name decides and the key is ignored: key "input" with
    // field "studentId" picks A's student, as does key "studentId" with an empty field.
    const std::string_view name = field.empty() ? key : field;
    if (name == "orgId" || name == "companyId") return js::value(w.orgA);
    if (name == "userId") return js::value(w.memberA.id);
    // These are the owner's id where userId is the member's, so a command that takes both an actor
    // and a user gets two different people of A.
    if (name == "actorId" || name == "ownerId") return js::value(w.ownerA.id);
    if (name == "classId") return js::value(w.classA);
    if (name == "studentId" || name == "resourceId") return js::value(w.studentA);
    if (name == "logId") return js::value(w.logA);
    // Two kinds of request share this name, so the command's prefix tells them apart:
    // user_requests_update_user_request_cmd gets userRequestA, and a command without the prefix
    // gets joinRequestA.
    if (name == "requestId") return js::value(command.starts_with("user_requests_") ? w.userRequestA : w.joinRequestA);
    if (name == "path") return js::value(w.overridePathA);
    // An empty optional, not a JSON null, so that having no id to offer stays distinct from a
    // value to send.
    return std::nullopt;
}

// The result names A's records whoever the caller will be, which is what lets the matrix send B's
// owner after them.
js::object args_for(const std::string& command) {
    auto shape = testing_support::discover_shape(command);
    // The lambda carries the command along, because valid_args passes only key and field while
    // pick_a needs the command to settle requestId.
    auto args = testing_support::valid_args(
        shape, [&](std::string_view k, std::string_view f) { return pick_a(command, k, f); });
    // Whole top-level values are replaced, and keys the row does not mention are kept. For
    // school_update_class_cmd the input becomes {"feesPerTerm":420} with no generated field left
    // in it, while a generated classId beside it keeps the id pick_a gave.
    auto merge = [&](std::string_view text) {
        // The names are replaced in the parsed value, not in the text, so an id cannot upset the
        // row's syntax. A row that is not valid JSON makes js::parse throw.
        auto extra = substitute(js::parse(text), World::get().names());
        for (const auto& kv : extra.as_object()) args[kv.key()] = kv.value();
    };
    // The override is looked up first because some commands stand in both tables. The step for
    // @slotA used monday, period 1; the override of timetable_create_cmd asks for period 2, so the
    // call does not repeat the slot that already exists.
    if (const auto* o = override_of(command)) {
        merge(o->args);
    } else if (auto it = std::ranges::find(kRecordsA, command, &RecordStep::command); it != std::end(kRecordsA)) {
        // Names in a step resolve here too: exams_upsert_result_cmd has no override, so it sends
        // the ids of @examA and @studentA with the score 71.
        merge(it->args);  // a create command: the arguments it made A's record with
    }
    return args;
}

}  // namespace guards
