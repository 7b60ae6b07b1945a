/*
 * Turns an ActionResult into its JSON envelope; the copying form copies itself and then moves.
 */
#include "json/action_result.hpp"

boost::json::value ActionResult::to_json() const& { return ActionResult(*this).to_json(); }

boost::json::value ActionResult::to_json() && {
    boost::json::object o;
    o["success"] = success;
    if (data) o["data"] = std::move(*data);
    if (error) o["error"] = std::move(*error);
    return o;
}
