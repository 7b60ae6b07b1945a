// The payroll commands: payroll records, leave requests and the staff list. Every service
// failure travels inside the ActionResult; only unreadable arguments reject.
#include "bridge/bridge.hpp"
#include "payroll/leave_service.hpp"
#include "payroll/service.hpp"

namespace bridge {

namespace records = payroll::service;
namespace leave = payroll::leave_service;

// Adds one table entry per command. Each handler reads its arguments into locals, hands them with
// the app and session to one service function, and wraps that function's result with action. The
// module text of an entry names the same modules that the service function checks for itself, so a
// change on one side needs the same change on the other.
void register_payroll_commands(Table& t) {
    // ---- payroll records
    t.add("payroll_create_record_cmd", "module:payroll|finance", [](Call& c) -> Reply {
        // The payload is passed on as it came. The service turns down anything but a JSON object,
        // and that failure comes back inside the result, not as a rejected call.
        auto data = c.json("data");
        return action(records::create_payroll_record(c.app, c.session, data));
    });
    t.add("payroll_get_record_cmd", "module:payroll", [](Call& c) -> Reply {
        // The service matches this against the document's `_id`, not against its `recordId` field;
        // `requestId` in the leave commands works the same way.
        auto id = c.text("recordId");
        return action(records::get_payroll_record(c.app, c.session, id));
    });
    t.add("payroll_update_record_cmd", "module:payroll|finance", [](Call& c) -> Reply {
        // Separate locals fix the reading order, id before data; written as call arguments, C++
        // would leave that order open.
        auto id = c.text("recordId");
        auto data = c.json("data");
        return action(records::update_payroll_record(c.app, c.session, id, data));
    });
    t.add("payroll_delete_record_cmd", "module:payroll|finance", [](Call& c) -> Reply {
        auto id = c.text("recordId");
        return action(records::delete_payroll_record(c.app, c.session, id));
    });
    t.add("payroll_get_records_by_org_cmd", "module:payroll|audit", [](Call& c) -> Reply {
        auto org = c.text("orgId");
        return action(records::get_payroll_records_by_org(c.app, c.session, org));
    });
    // Only "payroll" is named here, because the service passes that module alone for a single
    // period, while the list above also admits "audit".
    t.add("payroll_get_records_by_period_cmd", "module:payroll", [](Call& c) -> Reply {
        auto org = c.text("orgId");
        auto period = c.text("payPeriod");
        return action(records::get_payroll_records_by_period(c.app, c.session, org, period));
    });
    t.add("payroll_get_records_by_employee_cmd", "module:payroll", [](Call& c) -> Reply {
        auto employee = c.text("employeeId");
        return action(records::get_payroll_records_by_employee(c.app, c.session, employee));
    });
    t.add("payroll_get_records_for_current_org_cmd", "module:payroll|finance", [](Call& c) -> Reply {
        // Without a limit the service falls back to its own default, 500 records here and 300 in
        // the leave list below.
        auto limit = c.opt_count("limit");
        return action(records::get_payroll_records_for_current_org(c.app, c.session, limit));
    });

    // ---- leave requests
    t.add("payroll_create_leave_request_cmd", "module:hr", [](Call& c) -> Reply {
        auto data = c.json("data");
        return action(leave::create_leave_request(c.app, c.session, data));
    });
    t.add("payroll_get_leave_request_cmd", "module:hr", [](Call& c) -> Reply {
        auto id = c.text("requestId");
        return action(leave::get_leave_request(c.app, c.session, id));
    });
    t.add("payroll_update_leave_request_cmd", "module:hr", [](Call& c) -> Reply {
        auto id = c.text("requestId");
        auto data = c.json("data");
        return action(leave::update_leave_request(c.app, c.session, id, data));
    });
    t.add("payroll_delete_leave_request_cmd", "module:hr", [](Call& c) -> Reply {
        auto id = c.text("requestId");
        return action(leave::delete_leave_request(c.app, c.session, id));
    });
    t.add("payroll_get_leave_requests_by_org_cmd", "module:hr", [](Call& c) -> Reply {
        auto org = c.text("orgId");
        return action(leave::get_leave_requests_by_org(c.app, c.session, org));
    });
    t.add("payroll_get_leave_requests_by_status_cmd", "module:hr", [](Call& c) -> Reply {
        auto org = c.text("orgId");
        auto status = c.text("status");
        return action(leave::get_leave_requests_by_status(c.app, c.session, org, status));
    });
    t.add("payroll_get_leave_requests_by_employee_cmd", "module:hr", [](Call& c) -> Reply {
        // No orgId is asked for: the service takes the organisation from the session, then filters
        // its documents by employee.
        auto employee = c.text("employeeId");
        return action(leave::get_leave_requests_by_employee(c.app, c.session, employee));
    });
    t.add("payroll_get_leave_requests_for_current_org_cmd", "module:hr", [](Call& c) -> Reply {
        auto limit = c.opt_count("limit");
        return action(leave::get_leave_requests_for_current_org(c.app, c.session, limit));
    });

    // ---- the staff list
    t.add("payroll_get_org_members_for_hr_cmd", "module:payroll|finance", [](Call& c) -> Reply {
        // With no arguments to read, each failure of this command travels in the ActionResult.
        return action(records::get_org_members_for_hr(c.app, c.session));
    });
}

}  // namespace bridge
