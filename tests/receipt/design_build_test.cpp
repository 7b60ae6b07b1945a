// Building a receipt design from an organisation document: the switches merged over their
// defaults, and the branding block with its fall-backs.
#include <gtest/gtest.h>

#include "json/writer.hpp"
#include "receipt/service.hpp"

namespace {

namespace js = boost::json;
using namespace receipt::service;

// The key order the merged settings must have. Tests compare it as a sequence, so moving a switch
// in the defaults means moving it here too.
const std::vector<std::string> kOrder = {
    "showLogo",      "showCompanyName", "showTagline",          "showPhone",         "showEmail",
    "showAddress",   "showTable",       "showReceiptId",        "showDate",          "showSubtotal",
    "showTax",       "showPaidAmount",  "showChange",           "showPaymentReference", "showPaynowNumber",
    "showCardReference", "showPaymentMethod", "showQrCode",     "showFooterMessage"};

// Returns the keys in insertion order, which comparing two objects with == would not check.
std::vector<std::string> keys(const js::object& o) {
    std::vector<std::string> out;
    for (const auto& kv : o) out.emplace_back(kv.key());
    return out;
}

TEST(ReceiptDesignSettings, DefaultsAreAllOnButEmailAndAddress) {
    for (const js::value& given :
         {js::value(nullptr), js::value(js::object{}), js::value(js::array{true}), js::value("showEmail")}) {
        // Anything but an object counts as no settings, so the bare text "showEmail" must not turn
        // that switch on.
        auto s = merge_receipt_design_settings(given);
        EXPECT_EQ(keys(s), kOrder);
        for (const auto& kv : s) {
            const bool off = kv.key() == "showEmail" || kv.key() == "showAddress";
            // The input is printed as well, because the same key is checked for each of the four
            // inputs.
            EXPECT_EQ(kv.value(), js::value(!off)) << kv.key() << " of " << json::to_string(given);
        }
    }
}

TEST(ReceiptDesignSettings, KnownKeysOverlayInTheirPlaceWhateverTheirValue) {
    // The keys are sent out of order to show that the result follows the defaults' order and not
    // the sender's.
    auto s = merge_receipt_design_settings(js::parse(
        R"({"showFooterMessage":false,"extra":true,"showEmail":true,"showTax":"no","showDate":1,"showLogo":null})"));
    EXPECT_EQ(keys(s), kOrder);
    EXPECT_EQ(s.at("showFooterMessage"), js::value(false));
    EXPECT_EQ(s.at("showEmail"), js::value(true));
    // Values are taken over without a type check, so readers of the settings can meet text,
    // numbers or null where the defaults hold booleans.
    EXPECT_EQ(s.at("showTax"), js::value("no"));
    EXPECT_EQ(s.at("showDate"), js::value(1));
    // A null that was sent replaces the default true; only a key left out keeps its default, as
    // showAddress does below.
    EXPECT_EQ(s.at("showLogo"), js::value(nullptr));
    EXPECT_EQ(s.at("showAddress"), js::value(false));
    // Unknown keys are dropped, not carried along.
    EXPECT_FALSE(s.contains("extra"));
}

TEST(ReceiptBranding, TrimmedTextsOrTheirFallBacks) {
    // Name, logo, tagline and footer fall back to a text, while phone, email and address become an
    // explicit null. The tagline is inserted as it is, so this matches only while it contains no
    // character that JSON escapes.
    const std::string defaults = std::string(R"({"companyName":"Quorin Zelk","logoUrl":"/logo.png","tagline":")") +
                                 std::string(kDefaultTagline) +
                                 R"(","phone":null,"email":null,"address":null,"footerText":"Thank you!"})";
    struct Case {
        const char* name;
        const char* doc;
        std::string branding;
    };
    // Tagline, phone and footer are read from orgSettings; name, logo, e-mail and address come
    // from the top level. Blank texts and values of another type fall back just like missing ones.
    // Trimming covers Unicode blanks too: the address loses a leading no-break space and a
    // trailing ideographic one.
    const Case cases[] = {
        {"no document", "null", defaults},
        {"empty document", "{}", defaults},
        {"blank texts, no orgSettings", R"({"name":"  ","logoUrl":"\t","email":"","address":" "})", defaults},
        {"non-text values", R"({"name":5,"logoUrl":true,"email":["a"],"orgSettings":"x"})", defaults},
        {"top-level phone is not the receipt's", R"({"phone":"+263 1"})", defaults},
        {"orgSettings without receiptFooter", R"({"orgSettings":{"tagline":"","phone":"  "}})", defaults},
        {"every text trimmed",
         R"({"name":"  Hill School ","logoUrl":" data:x ","email":" a@b ","address":"\u00a01 Main St\u3000",)"
         R"("phone":"ignored","orgSettings":{"tagline":" Learn ","phone":" 077 ","receiptFooter":" Bye "}})",
         R"({"companyName":"Hill School","logoUrl":"data:x","tagline":"Learn","phone":"077","email":"a@b",)"
         R"("address":"1 Main St","footerText":"Bye"})"},
    };
    for (const auto& c : cases) {
        auto b = build_receipt_branding(js::parse(c.doc));
        // Comparing the written text makes the key order part of the check.
        EXPECT_EQ(json::to_string(b), c.branding) << c.name;
    }
}

TEST(ReceiptDesignConfig, SettingsFromTheDocumentAndBranding) {
    auto config = build_receipt_design_config(
        js::parse(R"({"name":"Hill","receiptDesignSettings":{"showQrCode":false,"showTable":0}})"));
    EXPECT_EQ(keys(config), (std::vector<std::string>{"settings", "branding"}));
    const auto& s = config.at("settings").as_object();
    EXPECT_EQ(keys(s), kOrder);
    EXPECT_EQ(s.at("showQrCode"), js::value(false));
    // The number 0 is passed on as sent and is not turned into false.
    EXPECT_EQ(s.at("showTable"), js::value(0));
    EXPECT_EQ(s.at("showLogo"), js::value(true));
    EXPECT_EQ(config.at("branding").at("companyName"), js::value("Hill"));
    // A document without receiptDesignSettings gives the same switches as merging null, which is
    // the defaults.
    EXPECT_EQ(build_receipt_design_config(js::parse("{}")).at("settings"),
              js::value(merge_receipt_design_settings(nullptr)));
}

}  // namespace
