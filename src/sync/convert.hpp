#pragma once
// The conversion between the store's JSON documents and the server's BSON documents.
#include <boost/json.hpp>

#include "json/result.hpp"
#include "sync/bson_doc.hpp"

namespace syncing::engine {

// A JSON object as a BSON document, keys in the same order. Integers become 64-bit
// integers (one above 2^63-1 fails), other numbers doubles, texts stay texts (also 24 hex
// digits). An object that has the form of an Extended JSON wrapper ({"$oid": ...},
// {"$date": ...}, {"$numberLong": ...} and the others of that standard) becomes that BSON
// type. Fails with "Expected document" when the value is not an object or is itself a wrapper.
Result<BsonDoc> value_to_bson(const boost::json::value& value);

// A BSON document as a JSON object: 32- and 64-bit integers as integers, ObjectIds as
// {"$oid": hex}, dates as {"$date": {"$numberLong": ms}}, every other type (and a double
// that is not finite) as its canonical Extended JSON wrapper. A document that cannot be
// read (bad structure, a text that is not UTF-8) gives an empty object.
boost::json::value bson_to_value(const bson_t& doc);

}  // namespace syncing::engine
