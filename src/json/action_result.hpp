#pragma once
// The response envelope of most commands: {"success":..,"data":..,"error":..},
// members in that order, an unset one left out.
#include <optional>
#include <string>

#include <boost/json.hpp>

#include "json/result.hpp"

struct ActionResult {
    bool success = false;
    std::optional<boost::json::value> data;
    std::optional<std::string> error;

    static ActionResult ok(boost::json::value payload) {
        return ActionResult{true, std::move(payload), std::nullopt};
    }
    // A success whose payload is nothing: data is written as null.
    static ActionResult ok_nothing() { return ok(nullptr); }
    static ActionResult err(std::string message) {
        return ActionResult{false, std::nullopt, std::move(message)};
    }
    // A value becomes the success form, a message the failure form, unchanged.
    template <class T>
    static ActionResult from(Result<T> r) {
        if (!r) return err(std::move(r.error()));
        return ok(boost::json::value_from(std::move(*r)));
    }
    static ActionResult from(Result<void> r) { return r ? ok_nothing() : err(std::move(r.error())); }

    boost::json::value to_json() const&;
    // The same, moving the payload out instead of copying it.
    boost::json::value to_json() &&;
};
