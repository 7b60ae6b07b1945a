#include "json/action_result.hpp"

boost::json::value ActionResult::to_json() const {
    boost::json::object o;
    o["success"] = success;
    if (data) o["data"] = *data;
    if (error) o["error"] = *error;
    return o;
}
