#pragma once
// The communications log: announcements, SMS, e-mail and WhatsApp messages and templates,
// kept as records only. Nothing here delivers a message; a status of "sent" or "published"
// is what the school says it did. Every function checks module "communications" first and
// serves only the session's organisation.
#include <optional>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace school::communications {

inline constexpr std::string_view COLLECTION = "school_communications";

// In the order the statistics count them after "total".
inline constexpr std::string_view KINDS[] = {"announcement", "sms", "email", "whatsapp", "template"};
inline constexpr std::string_view STATUSES[] = {"draft", "scheduled", "sent", "published", "archived"};
inline constexpr std::string_view AUDIENCES[] = {"all", "staff", "class", "parents", "students"};

// The organisation's records passing the filters, most recently updated first.
Result<std::vector<boost::json::object>> get_communications(const AppState& app, const SessionState& session,
                                                            std::optional<std::string_view> kind,
                                                            std::optional<std::string_view> status);
// Logs a record; the stored document.
Result<boost::json::object> create_communication(const AppState& app, const SessionState& session,
                                                 const boost::json::value& input);
// Merges the patch; a record that is then "sent" or "published" without `sentAt` is stamped now.
Result<boost::json::object> update_communication(const AppState& app, const SessionState& session,
                                                 std::string_view record_id, const boost::json::value& patch);
Result<void> delete_communication(const AppState& app, const SessionState& session, std::string_view record_id);
// Counts by kind, and the records sent or published; a collection that cannot be read counts nothing.
Result<boost::json::object> get_communications_stats(const AppState& app, const SessionState& session);

}  // namespace school::communications
