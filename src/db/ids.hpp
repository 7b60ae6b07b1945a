#pragma once
// Document ids: new ones, which document an id names and which organisation a document belongs to.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "json/doc.hpp"

namespace db::ids {

// A new document id: 24 lower-case hex digits from 12 bytes of the system's random source.
std::string make_object_id();

// ---- document matching ----------------------------------------------------------------
// Ids compare byte for byte; an id is a string or an object {"$oid": string}.

// The id text of a value: a string's text, or the string under "$oid" of an object.
std::optional<std::string> value_as_id(const boost::json::value& v);
std::optional<std::string> value_as_id(const json::doc::Value& v);
// The id text of a document's `_id`; none when it is no object or has no readable `_id`.
std::optional<std::string> doc_id(const boost::json::value& doc);
std::optional<std::string> doc_id(const json::doc::Value& doc);
std::optional<std::string> doc_id(const json::doc::Object& doc);
std::optional<std::string> doc_id(const boost::json::object& doc);
// True when the document's `orgId` (either id form) is `org`, or its `companyId` is the string `org`.
bool org_id_matches(const boost::json::value& doc, std::string_view org);
bool org_id_matches(const boost::json::object& doc, std::string_view org);
bool org_id_matches(const json::doc::Value& doc, std::string_view org);
bool org_id_matches(const json::doc::Object& doc, std::string_view org);
// True when the document's `_id` names `id`.
bool id_matches(const boost::json::value& doc, std::string_view id);
bool id_matches(const boost::json::object& doc, std::string_view id);
bool id_matches(const json::doc::Value& doc, std::string_view id);
// True when a `users` document is the user's: its "id" is the string `user_id`, or, when it
// has no "id", its "clerkId" is. A non-string "id" never matches.
bool member_id_matches(const boost::json::value& doc, std::string_view user_id);
bool member_id_matches(const json::doc::Value& doc, std::string_view user_id);
// Position of the first document whose `_id` names `id`.
std::optional<size_t> find_doc_index(const boost::json::array& docs, std::string_view id);
std::optional<size_t> find_doc_index(const json::doc::List& docs, std::string_view id);
std::optional<size_t> find_doc_index(const std::vector<boost::json::object>& docs, std::string_view id);
// The first document whose `_id` names `id`, in place; nullptr when none.
boost::json::object* find_doc_by_id(boost::json::array& docs, std::string_view id);
const boost::json::object* find_doc_by_id(const boost::json::array& docs, std::string_view id);
std::optional<json::doc::Object> find_doc_by_id(const json::doc::List& docs, std::string_view id);
boost::json::object* find_doc_by_id(std::vector<boost::json::object>& docs, std::string_view id);

}  // namespace db::ids
