#include "guards/arguments.hpp"

#include "bridge/bridge.hpp"
#include "guards/world.hpp"
#include "support/command_args.hpp"

namespace guards {

namespace js = boost::json;

namespace {

constexpr Override kOverrides[] = {
    {"admin_delete_local_company_cmd", "{}", "Cannot delete the company you are currently using"},
    {"audit_delete_old_audit_logs_cmd", R"({"beforeDateIso":"2000-01-01T00:00:00.000Z"})"},
    {"audit_get_audit_logs_by_date_range_cmd",
     R"({"startDateIso":"2000-01-01T00:00:00.000Z","endDateIso":"2999-01-01T00:00:00.000Z"})"},
    {"auth_login", R"({"identifier":"owner@alder.test","password":"alder-owner-pw"})"},
    {"auth_register_join",
     R"({"email":"new-joiner@alder.test","password":"new-joiner-pw","companyName":"Alder School"})"},
    {"auth_register_owner", R"({"email":"new-owner@cedar.test","password":"new-owner-pw","companyName":"Cedar"})"},
    {"backup_restore_server_cmd", R"({"payload":{"files":{}}})"},
    {"database_pull_cmd", "{}", "MongoDB sync is disabled in local-only mode"},
    {"database_push_cmd", "{}", "MongoDB sync is disabled in local-only mode"},
    {"database_sync_now_cmd", "{}", "MongoDB sync is disabled in local-only mode"},
    {"database_test_connection_cmd", "{}", "No MongoDB connection string configured"},
    // Asking to join another organisation is what the command is for.
    {"join_requests_create_cmd", R"({"input":{"orgId":"@orgB","userEmail":"x","userName":"Ada Alder"}})"},
    {"org_create_cmd", R"({"data":{"name":"Alder Annex"}})"},
    {"overrides_run_shell_command_cmd", "{}", "Shell commands are disabled in desktop app"},
    {"payroll_delete_leave_request_cmd", "{}", "Leave request not found"},
    {"payroll_delete_record_cmd", "{}", "Payroll record not found"},
    {"payroll_update_leave_request_cmd", "{}", "Leave request not found"},
    {"payroll_update_record_cmd", "{}", "Payroll record not found"},
    {"school_create_student_cmd", R"({"input":{"firstName":"Alma","lastName":"Ash"}})"},
    {"school_update_class_cmd", R"({"input":{"name":"Alder Elm Class"}})"},
    {"school_update_student_cmd", R"({"input":{"lastName":"Alderman"}})"},
    {"user_requests_update_user_request_cmd", R"({"data":{"status":"completed"}})"},
    {"write_collection",
     R"({"collection":"school_students","docs":[{"_id":"@studentA","orgId":"@orgA","firstName":"Rewritten"}]})"},
};

}  // namespace

const Override* override_of(std::string_view command) {
    for (const auto& o : kOverrides)
        if (o.command == command) return &o;
    return nullptr;
}

bool overrides_name_commands(std::string* unknown) {
    for (const auto& o : kOverrides) {
        if (!bridge::has_command(o.command)) {
            *unknown = std::string(o.command);
            return false;
        }
    }
    return true;
}

std::optional<js::value> pick_a(std::string_view command, std::string_view key, std::string_view field) {
    const World& w = World::get();
    const std::string_view name = field.empty() ? key : field;
    if (name == "orgId" || name == "companyId") return js::value(w.orgA);
    if (name == "userId") return js::value(w.memberA.id);
    if (name == "actorId" || name == "ownerId") return js::value(w.ownerA.id);
    if (name == "classId") return js::value(w.classA);
    if (name == "studentId" || name == "resourceId") return js::value(w.studentA);
    if (name == "logId") return js::value(w.logA);
    if (name == "requestId") return js::value(command.starts_with("user_requests_") ? w.userRequestA : w.joinRequestA);
    if (name == "path") return js::value(w.overridePathA);
    return std::nullopt;
}

js::object args_for(const std::string& command) {
    auto shape = testing_support::discover_shape(command);
    auto args = testing_support::valid_args(
        shape, [&](std::string_view k, std::string_view f) { return pick_a(command, k, f); });
    if (const auto* o = override_of(command)) {
        auto extra = substitute(js::parse(o->args), World::get().names());
        for (const auto& kv : extra.as_object()) args[kv.key()] = kv.value();
    }
    return args;
}

}  // namespace guards
