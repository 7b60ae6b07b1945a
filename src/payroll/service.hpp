#pragma once
// Payroll records (`payroll_records`) and the staff list. A record is one employee's pay for
// one period: created with its Zimbabwean statutory figures (payroll/zw.hpp), mirrored in
// finance as an approved "Payroll" expense and posted to the ledger as an accrual; updates
// and deletes touch only the record. Every function checks module "payroll" first and serves
// only the session's organisation.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "access/offline_user.hpp"
#include "access/session.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace payroll::service {

inline constexpr std::string_view RECORDS = "payroll_records";
inline constexpr size_t kDefaultRecordLimit = 500;

// ---- payroll records ----------------------------------------------------------------------------

// Stores the payload with its statutory figures, then mirrors it (a failure is logged) and posts
// the accrual max(employer cost, net). The stored record.
Result<boost::json::object> create_payroll_record(const AppState& app, const SessionState& session,
                                                  const boost::json::value& data);
// The organisation's record with this `_id`, or null (also when the collection cannot be read).
Result<boost::json::value> get_payroll_record(const AppState& app, const SessionState& session,
                                              std::string_view record_id);
// Merges the patch (never `_id`, `orgId`, `createdAt`, another organisation's `companyId`) and
// stamps `updatedAt`; a changed gross or country computes the statutory figures again.
Result<boost::json::object> update_payroll_record(const AppState& app, const SessionState& session,
                                                  std::string_view record_id, const boost::json::value& patch);
// Removes the record; its expense and ledger entry stay.
Result<bool> delete_payroll_record(const AppState& app, const SessionState& session, std::string_view record_id);

// The organisation's records (orgId must be the session's), newest period first, then newest created.
Result<std::vector<boost::json::object>> get_payroll_records_by_org(const AppState& app, const SessionState& session,
                                                                    std::string_view org_id);
// The records of one period, in stored order.
Result<std::vector<boost::json::object>> get_payroll_records_by_period(const AppState& app,
                                                                       const SessionState& session,
                                                                       std::string_view org_id,
                                                                       std::string_view pay_period);
// One employee's records, newest period first (stored order within a period).
Result<std::vector<boost::json::object>> get_payroll_records_by_employee(const AppState& app,
                                                                         const SessionState& session,
                                                                         std::string_view employee_id);
// The first `limit` (500 when none) of the by-organisation order.
Result<std::vector<boost::json::object>> get_payroll_records_for_current_org(const AppState& app,
                                                                             const SessionState& session,
                                                                             std::optional<uint64_t> limit);

// ---- the staff list ------------------------------------------------------------------------------

// One person of the organisation, as the payroll and HR pages pick employees.
struct HrEmployee {
    std::string id;
    std::string email;
    std::string name;
    std::optional<std::string> role;
    std::optional<std::string> department;
};
void tag_invoke(boost::json::value_from_tag, boost::json::value& jv, const HrEmployee& e);

// An entry of a `users` document, whatever its keys hold.
HrEmployee hr_employee_from_member(const boost::json::object& member);
// The entry of the signed-in account, for an organisation without member documents.
HrEmployee hr_employee_from_account(const OfflineUser& account);
// One entry per member document of the organisation, in stored order; the signed-in user
// alone when there is none.
Result<std::vector<HrEmployee>> get_org_members_for_hr(const AppState& app, const SessionState& session);

}  // namespace payroll::service
