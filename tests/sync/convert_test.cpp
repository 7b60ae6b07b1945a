// The JSON <-> BSON conversion, checked against libbson's own Extended JSON reader and
// writer rather than against itself.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "json/writer.hpp"
#include "support/mongo_peer.hpp"
#include "sync/convert.hpp"

namespace {

using syncing::BsonDoc;
using syncing::engine::bson_to_value;
using syncing::engine::value_to_bson;

// In this file it only feeds failure messages. The canonical form wraps numbers with their BSON
// type, so an int32 1 and an int64 1 print differently when a byte comparison fails.
std::string canonical(const bson_t& doc) { return testing_support::canonical_json(doc); }
// A document as libbson reads Extended JSON: the oracle for expected BSON.
BsonDoc from_ejson(std::string_view text) { return testing_support::bson_from_json(text); }

// Equal bytes mean equal key order, number widths and subtypes, which a comparison field by field
// could let pass. The lengths are compared first, so memcmp never reads past the end of the
// shorter document.
bool same_bytes(const bson_t& a, const bson_t& b) {
    return a.len == b.len && std::memcmp(bson_get_data(&a), bson_get_data(&b), a.len) == 0;
}

// A missing key gives BSON_TYPE_EOD, which no real element has, so a check against an expected
// type fails for a lost field just as it does for a wrong type.
bson_type_t type_of(const bson_t& doc, const char* key) {
    bson_iter_t it;
    return bson_iter_init_find(&it, &doc, key) ? bson_iter_type(&it) : BSON_TYPE_EOD;
}

// One conversion: json goes through Boost.JSON and value_to_bson, expected_ejson through libbson's
// reader, and the two results must be the same bytes.
struct ToBsonCase {
    const char* json;
    const char* expected_ejson;
};

// The ASSERT returns from this helper alone, so the calling loop still runs its remaining cases
// after a conversion that fails.
void expect_converts(const ToBsonCase& c) {
    auto got = value_to_bson(boost::json::parse(c.json));
    ASSERT_TRUE(got) << c.json << ": " << got.error();
    auto want = from_ejson(c.expected_ejson);
    EXPECT_TRUE(same_bytes(got->get(), want.get()))
        << c.json << "\n  got  " << canonical(got->get()) << "\n  want " << canonical(want.get());
}

TEST(ValueToBson, PlainValuesKeepTheirKindAndOrder) {
    // Numbers on the expected side are wrapped because libbson's reader turns a bare 3 into an
    // int32, while value_to_bson must give an int64. The "lo" and "hi" values are the two ends of
    // the int64 range. 2.0 has no fraction but must stay a double, since the kind follows how the
    // number was parsed and not its value.
    const ToBsonCase cases[] = {
        // a 24-hex text stays a text; whole numbers are 64-bit, others doubles
        {R"({"_id":"0123456789abcdef01234567","n":3,"x":1.5})",
         R"({"_id":"0123456789abcdef01234567","n":{"$numberLong":"3"},"x":{"$numberDouble":"1.5"}})"},
        {R"({"lo":-9223372036854775808,"hi":9223372036854775807,"z":0,"neg":-1})",
         R"({"lo":{"$numberLong":"-9223372036854775808"},"hi":{"$numberLong":"9223372036854775807"},
             "z":{"$numberLong":"0"},"neg":{"$numberLong":"-1"}})"},
        {R"({"d":2.0,"e":1e300,"m":-0.5})",
         R"({"d":{"$numberDouble":"2.0"},"e":{"$numberDouble":"1e+300"},"m":{"$numberDouble":"-0.5"}})"},
        {R"({"t":true,"f":false,"u":null,"s":""})", R"({"t":true,"f":false,"u":null,"s":""})"},
        {R"({"a":[1,"s",[],{}],"o":{"k":{"m":null}}})",
         R"({"a":[{"$numberLong":"1"},"s",[],{}],"o":{"k":{"m":null}}})"},
        {R"({"b":1,"a":2,"c":3})",
         R"({"b":{"$numberLong":"1"},"a":{"$numberLong":"2"},"c":{"$numberLong":"3"}})"},
        // keys travel as they are, the server decides what it accepts
        {R"({"dotted.key":"v","$dollar":"w"})", R"({"dotted.key":"v","$dollar":"w"})"},
        {R"({"s":"with\u0000nul é ✓"})", R"({"s":"with\u0000nul é ✓"})"},
        {R"({})", R"({})"},
    };
    for (const auto& c : cases) expect_converts(c);
}

TEST(ValueToBson, ExtendedJsonWrappersBecomeTheirTypes) {
    // Several spellings lead to one stored form. 12:30:15.250+02:00 is 10:30:15.250 UTC, so it
    // gives the same 1709202615250 ms as the next row, which writes the fraction as .25. Times
    // before 1970 become negative. A subtype of one digit, "4", is read as 04, and the older pair
    // of "$binary" and "$type" gives the same element as the nested form. The contents of "$scope"
    // follow the rules for any document, so its 1 becomes an int64.
    const ToBsonCase cases[] = {
        {R"({"v":{"$oid":"5f1d7a2b9c8e4f3a2b1c0d9e"}})", R"({"v":{"$oid":"5f1d7a2b9c8e4f3a2b1c0d9e"}})"},
        {R"({"v":{"$oid":"5F1D7A2B9C8E4F3A2B1C0D9E"}})", R"({"v":{"$oid":"5f1d7a2b9c8e4f3a2b1c0d9e"}})"},
        {R"({"v":{"$date":{"$numberLong":"1700000000000"}}})", R"({"v":{"$date":{"$numberLong":"1700000000000"}}})"},
        {R"({"v":{"$date":{"$numberLong":"-5"}}})", R"({"v":{"$date":{"$numberLong":"-5"}}})"},
        {R"({"v":{"$date":"1970-01-01T00:00:00Z"}})", R"({"v":{"$date":{"$numberLong":"0"}}})"},
        {R"({"v":{"$date":"2024-02-29T12:30:15.250+02:00"}})", R"({"v":{"$date":{"$numberLong":"1709202615250"}}})"},
        {R"({"v":{"$date":"2024-02-29T10:30:15.25Z"}})", R"({"v":{"$date":{"$numberLong":"1709202615250"}}})"},
        {R"({"v":{"$date":"1969-12-31T23:59:59.000Z"}})", R"({"v":{"$date":{"$numberLong":"-1000"}}})"},
        {R"({"v":{"$date":"9999-12-31T23:59:59.999-0000"}})", R"({"v":{"$date":{"$numberLong":"253402300799999"}}})"},
        {R"({"v":{"$date":-1000}})", R"({"v":{"$date":{"$numberLong":"-1000"}}})"},
        {R"({"v":{"$date":{"$numberInt":"6"}}})", R"({"v":{"$date":{"$numberLong":"6"}}})"},
        {R"({"v":{"$numberLong":"-42"}})", R"({"v":{"$numberLong":"-42"}})"},
        {R"({"v":{"$numberInt":"7"}})", R"({"v":{"$numberInt":"7"}})"},
        {R"({"v":{"$numberInt":"-2147483648"}})", R"({"v":{"$numberInt":"-2147483648"}})"},
        {R"({"v":{"$numberDouble":"1.5"}})", R"({"v":{"$numberDouble":"1.5"}})"},
        {R"({"v":{"$numberDouble":"-Infinity"}})", R"({"v":{"$numberDouble":"-Infinity"}})"},
        {R"({"v":{"$numberDouble":"NaN"}})", R"({"v":{"$numberDouble":"NaN"}})"},
        {R"({"v":{"$numberDecimal":"1.10"}})", R"({"v":{"$numberDecimal":"1.10"}})"},
        {R"({"v":{"$binary":{"base64":"AQID","subType":"00"}}})", R"({"v":{"$binary":{"base64":"AQID","subType":"00"}}})"},
        {R"({"v":{"$binary":{"subType":"80","base64":""}}})", R"({"v":{"$binary":{"base64":"","subType":"80"}}})"},
        {R"({"v":{"$binary":{"base64":"AQI=","subType":"4"}}})", R"({"v":{"$binary":{"base64":"AQI=","subType":"04"}}})"},
        {R"({"v":{"$binary":"AQID","$type":"5"}})", R"({"v":{"$binary":{"base64":"AQID","subType":"05"}}})"},
        {R"({"v":{"$uuid":"00112233-4455-6677-8899-aabbccddeeff"}})",
         R"({"v":{"$binary":{"base64":"ABEiM0RVZneImaq7zN3u/w==","subType":"04"}}})"},
        {R"({"v":{"$symbol":"sym"}})", R"({"v":{"$symbol":"sym"}})"},
        {R"({"v":{"$code":"f();"}})", R"({"v":{"$code":"f();"}})"},
        {R"({"v":{"$code":"f();","$scope":{"n":1}}})", R"({"v":{"$code":"f();","$scope":{"n":{"$numberLong":"1"}}}})"},
        {R"({"v":{"$timestamp":{"t":4294967295,"i":2}}})", R"({"v":{"$timestamp":{"t":4294967295,"i":2}}})"},
        {R"({"v":{"$regularExpression":{"pattern":"^a.c","options":"i"}}})",
         R"({"v":{"$regularExpression":{"pattern":"^a.c","options":"i"}}})"},
        {R"({"v":{"$regex":"^a","$options":"m"}})", R"({"v":{"$regularExpression":{"pattern":"^a","options":"m"}}})"},
        {R"({"v":{"$dbPointer":{"$ref":"coll","$id":{"$oid":"5f1d7a2b9c8e4f3a2b1c0d9e"}}}})",
         R"({"v":{"$dbPointer":{"$ref":"coll","$id":{"$oid":"5f1d7a2b9c8e4f3a2b1c0d9e"}}}})"},
        {R"({"v":{"$minKey":1},"w":{"$maxKey":1},"x":{"$undefined":true}})",
         R"({"v":{"$minKey":1},"w":{"$maxKey":1},"x":{"$undefined":true}})"},
        // wrappers inside arrays and documents; query operators are plain documents
        {R"({"_id":{"$in":["a",{"$oid":"5f1d7a2b9c8e4f3a2b1c0d9e"}]}})",
         R"({"_id":{"$in":["a",{"$oid":"5f1d7a2b9c8e4f3a2b1c0d9e"}]}})"},
    };
    for (const auto& c : cases) expect_converts(c);
}

TEST(ValueToBson, ObjectsThatOnlyLookLikeWrappersStayDocuments) {
    // Each row misses a wrapper by one detail, and none of them may be an error. The second "$oid"
    // has 23 digits and the third ends in "g"; 2023 has no 29 February; a date without a zone is
    // not accepted. 2147483648 is one more than an int32 holds, and 4294967296 one more than the
    // unsigned 32 bits of a timestamp. "AQJ" lacks its padding, and "AQJ=" has it but leaves the
    // two spare low bits of "J" (001001) set. "$in" and "$ref" are ordinary keys here.
    const char* cases[] = {
        R"({"$oid":"xyz"})",
        R"({"$oid":"5f1d7a2b9c8e4f3a2b1c0d9"})",
        R"({"$oid":"5f1d7a2b9c8e4f3a2b1c0d9g"})",
        R"({"$oid":123})",
        R"({"$oid":"5f1d7a2b9c8e4f3a2b1c0d9e","x":1})",
        R"({"$date":"2023-02-29T00:00:00Z"})",
        R"({"$date":"yesterday"})",
        R"({"$date":"2024-01-01T00:00:00"})",
        R"({"$date":1.5})",
        R"({"$date":{"$numberLong":"1","x":2}})",
        R"({"$numberLong":"12x"})",
        R"({"$numberLong":"+12"})",
        R"({"$numberLong":"99999999999999999999"})",
        R"({"$numberLong":5})",
        R"({"$numberInt":"2147483648"})",
        R"({"$numberDouble":"inf"})",
        R"({"$numberDecimal":"abc"})",
        R"({"$binary":{"base64":"AQI=","subType":"zz"}})",
        R"({"$binary":{"base64":"AQJ","subType":"00"}})",
        R"({"$binary":{"base64":"AQJ=","subType":"00"}})",
        R"({"$binary":{"base64":"AQID"}})",
        R"({"$uuid":"00112233445566778899aabbccddeeff"})",
        R"({"$timestamp":{"t":-1,"i":0}})",
        R"({"$timestamp":{"t":4294967296,"i":0}})",
        R"({"$minKey":2})",
        R"({"$undefined":false})",
        R"({"$regex":"a"})",
        R"({"$in":[1,2]})",
        R"({"$ref":"coll","$id":1})",
    };
    for (const char* inner : cases) {
        // The object is placed under "v" because a field value is where a true wrapper would turn
        // into a BSON type; the same shape at the top level is tried separately below.
        const std::string json = std::string(R"({"v":)") + inner + "}";
        auto got = value_to_bson(boost::json::parse(json));
        ASSERT_TRUE(got) << json << ": " << got.error();
        // Only the type is checked, not the contents. A wrapper recognised by mistake would show
        // its own type here, for example BSON_TYPE_OID.
        EXPECT_EQ(type_of(got->get(), "v"), BSON_TYPE_DOCUMENT) << json << " -> " << canonical(got->get());
        // and a top-level object of that shape is a document, not a wrapper
        EXPECT_TRUE(value_to_bson(boost::json::parse(inner))) << inner;
    }
}

TEST(ValueToBson, RefusesWhatIsNoDocumentOrDoesNotFit) {
    struct Case {
        const char* json;
        bool expected_document_text;  // fails with exactly "Expected document"
    };
    // The first seven have a top level that is no document; a valid wrapper counts as one of
    // these, because it stands for an id, a date or a number. In the others the value does not
    // fit: 9223372036854775808 is one above the int64 maximum, and a BSON key ends at its first
    // NUL, so a key cannot contain one, though a text value can. An oversized number inside
    // "$scope" fails the whole conversion and does not turn the object into a plain document.
    const Case cases[] = {
        {R"([1,2])", true},
        {R"("text")", true},
        {R"(null)", true},
        {R"(5)", true},
        {R"({"$oid":"5f1d7a2b9c8e4f3a2b1c0d9e"})", true},
        {R"({"$date":{"$numberLong":"1"}})", true},
        {R"({"$numberLong":"1"})", true},
        {R"({"n":18446744073709551615})", false},
        {R"({"n":9223372036854775808})", false},
        {R"({"a":[{"n":18446744073709551615}]})", false},
        {R"({"a\u0000b":1})", false},
        {R"({"v":{"$code":"x","$scope":{"n":18446744073709551615}}})", false},
    };
    for (const auto& c : cases) {
        auto got = value_to_bson(boost::json::parse(c.json));
        ASSERT_FALSE(got) << c.json;
        // The exact text is fixed for the first group only. The others may word their error
        // freely, as long as it differs from this one and is not empty.
        if (c.expected_document_text) EXPECT_EQ(got.error(), "Expected document") << c.json;
        else EXPECT_NE(got.error(), "Expected document") << c.json;
        EXPECT_FALSE(got.error().empty()) << c.json;
    }
}

// Here libbson reads the input and the expected side is compared as text, so key order and the
// spelling of numbers count: 2.0 must not come out as 2.
struct ToJsonCase {
    const char* ejson;
    const char* expected_json;
};

// Two tests read this table, one for the JSON text and one for the way back to BSON, so a new row
// has to hold in both directions unless it contains "$numberInt". The 2.0 must keep its point, or
// reading it back would give an int64, and -0.0 must keep its sign.
const ToJsonCase kToJson[] = {
    {R"({"d":{"$numberDouble":"1.5"},"w":{"$numberDouble":"2.0"},"z":{"$numberDouble":"-0.0"}})",
     R"({"d":1.5,"w":2.0,"z":-0.0})"},
    {R"({"i":{"$numberInt":"-7"},"l":{"$numberLong":"9223372036854775807"}})", R"({"i":-7,"l":9223372036854775807})"},
    {R"({"s":"x\u0000y","b":true,"f":false,"n":null})", R"({"s":"x\u0000y","b":true,"f":false,"n":null})"},
    {R"({"z":{"$numberInt":"1"},"a":[{"$numberInt":"1"},{"b":[]}],"o":{}})", R"({"z":1,"a":[1,{"b":[]}],"o":{}})"},
    {R"({"o":{"$oid":"5F1D7A2B9C8E4F3A2B1C0D9E"}})", R"({"o":{"$oid":"5f1d7a2b9c8e4f3a2b1c0d9e"}})"},
    {R"({"t":{"$date":{"$numberLong":"1700000000000"}},"u":{"$date":{"$numberLong":"-1"}}})",
     R"({"t":{"$date":{"$numberLong":"1700000000000"}},"u":{"$date":{"$numberLong":"-1"}}})"},
    {R"({"x":{"$numberDecimal":"1.10"}})", R"({"x":{"$numberDecimal":"1.10"}})"},
    {R"({"x":{"$timestamp":{"t":1,"i":2}}})", R"({"x":{"$timestamp":{"t":1,"i":2}}})"},
    {R"({"x":{"$binary":{"base64":"AQID","subType":"80"}}})", R"({"x":{"$binary":{"base64":"AQID","subType":"80"}}})"},
    {R"({"x":{"$binary":{"base64":"ABEiM0RVZneImaq7zN3u/w==","subType":"04"}}})",
     R"({"x":{"$binary":{"base64":"ABEiM0RVZneImaq7zN3u/w==","subType":"04"}}})"},
    {R"({"x":{"$symbol":"s"},"y":{"$code":"f();"}})", R"({"x":{"$symbol":"s"},"y":{"$code":"f();"}})"},
    {R"({"x":{"$code":"f();","$scope":{"n":{"$numberInt":"1"}}}})", R"({"x":{"$code":"f();","$scope":{"n":1}}})"},
    {R"({"x":{"$regularExpression":{"pattern":"^a","options":"im"}}})",
     R"({"x":{"$regularExpression":{"pattern":"^a","options":"im"}}})"},
    {R"({"x":{"$dbPointer":{"$ref":"c","$id":{"$oid":"5f1d7a2b9c8e4f3a2b1c0d9e"}}}})",
     R"({"x":{"$dbPointer":{"$ref":"c","$id":{"$oid":"5f1d7a2b9c8e4f3a2b1c0d9e"}}}})"},
    {R"({"x":{"$undefined":true},"y":{"$minKey":1},"z":{"$maxKey":1}})",
     R"({"x":{"$undefined":true},"y":{"$minKey":1},"z":{"$maxKey":1}})"},
    // JSON has no number for these, so they keep their wrapper
    {R"({"a":{"$numberDouble":"NaN"},"b":{"$numberDouble":"Infinity"},"c":{"$numberDouble":"-Infinity"}})",
     R"({"a":{"$numberDouble":"NaN"},"b":{"$numberDouble":"Infinity"},"c":{"$numberDouble":"-Infinity"}})"},
};

TEST(BsonToValue, MapsEveryBsonType) {
    for (const auto& c : kToJson) {
        auto doc = from_ejson(c.ejson);
        // The conversion returns a plain value with no error to test; a document it cannot read
        // would show up here as "{}".
        EXPECT_EQ(json::to_string(bson_to_value(doc.get())), c.expected_json) << c.ejson;
    }
}

TEST(BsonToValue, ConvertingBackGivesTheSameBson) {
    for (const auto& c : kToJson) {
        auto doc = from_ejson(c.ejson);
        // 32-bit integers come back as 64-bit ones; everything else byte for byte
        if (std::string_view(c.ejson).find("$numberInt") != std::string_view::npos) continue;
        // A row with even one int32 has been skipped whole, its other fields included. An int32 -7
        // takes 4 bytes, but comes back from plain JSON as an int64 of 8 bytes, so such a row
        // could never match byte for byte.
        auto back = value_to_bson(bson_to_value(doc.get()));
        ASSERT_TRUE(back) << c.ejson << ": " << back.error();
        EXPECT_TRUE(same_bytes(back->get(), doc.get())) << c.ejson << "\n  got " << canonical(back->get());
    }
}

TEST(BsonToValue, AServerObjectIdRoundTripsThroughTheStore) {
    // A document made on the server arrives with {"$oid"} and finds the same ObjectId again.
    auto server = from_ejson(R"({"_id":{"$oid":"65a1b2c3d4e5f60718293a4b"},"name":"x"})");
    auto local = bson_to_value(server.get());
    const auto stored = boost::json::parse(json::to_string(local));  // as the store writes and reads it
    auto back = value_to_bson(stored);
    ASSERT_TRUE(back);
    // If the wrapper were taken for a plain object on the way back, this would be
    // BSON_TYPE_DOCUMENT, and a filter on that value would not find the server's document.
    EXPECT_EQ(type_of(back->get(), "_id"), BSON_TYPE_OID);
    EXPECT_TRUE(same_bytes(back->get(), server.get()));
}

// bson_to_value has no way to report an error, so unreadable input must give "{}" and not part of
// the fields.
TEST(BsonToValue, AnUnreadableDocumentGivesAnEmptyObject) {
    BsonDoc bad_text;
    // The byte 0xff never occurs in UTF-8. The append stores it unchecked, so the fault is first
    // met by the conversion.
    BSON_APPEND_UTF8(&bad_text.get(), "s", "bad \xff byte");
    EXPECT_EQ(json::to_string(bson_to_value(bad_text.get())), "{}");

    BsonDoc nested;
    bson_t child;
    // The bad text now sits one level down, as an overlong form of "/". The result must still be
    // "{}" for the whole document, not {"o":{}}. The child has to be closed before the parent is
    // read.
    BSON_APPEND_DOCUMENT_BEGIN(&nested.get(), "o", &child);
    BSON_APPEND_UTF8(&child, "s", "\xc0\xaf");
    bson_append_document_end(&nested.get(), &child);
    EXPECT_EQ(json::to_string(bson_to_value(nested.get())), "{}");

    // a string whose length runs past the end of the document
    static const uint8_t corrupt[] = {14, 0, 0, 0, 0x02, 's', 0, 100, 0, 0, 0, 'x', 0, 0};
    bson_t view;
    // The view borrows the static array and owns nothing. It is accepted because the outer frame
    // is right: the length says 14, the array has 14 bytes and the last is zero. The text inside
    // claims 100 bytes where 3 are left, which only shows when the elements are walked.
    ASSERT_TRUE(bson_init_static(&view, corrupt, sizeof corrupt));
    EXPECT_EQ(json::to_string(bson_to_value(view)), "{}");
}

}  // namespace
