#pragma once
// What the analytics figures share inside the folder: reading an organisation's documents of
// any module, an unreadable collection counting as empty, and the dashboards' choice of
// organisation.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json.hpp>

#include "access/rights.hpp"
#include "access/session.hpp"
#include "json/result.hpp"
#include "school/common.hpp"
#include "store_util/app_state.hpp"

namespace analytics::service {

// Hands each of the organisation's documents to `visit`, in stored order, without a copy; a
// collection that cannot be read has none.
template <class Visit>
void each_org_doc(const AppState& app, std::string_view collection, std::string_view org, Visit&& visit) {
    (void)school::common::for_each_org_doc(app, collection, org, visit);
}

// Nobody signed in, or an account without an organisation: the figures that answer such a caller
// are the empty ones, while a member of an organisation still needs the module of their pages.
inline bool no_session_org(const AppState& app, const SessionState& session) {
    return !admin::access::session_org(app, session);
}

inline int64_t count_org_docs(const AppState& app, std::string_view collection, std::string_view org) {
    return static_cast<int64_t>(school::common::count_org_docs(app, collection, org));
}

}  // namespace analytics::service
