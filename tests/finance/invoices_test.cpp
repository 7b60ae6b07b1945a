#include "finance_fixture.hpp"
#include "store_util/time.hpp"

namespace finance_tests {
namespace {

class Invoices : public FinanceTest {
protected:
    // What the receivables page sends.
    object page_invoice(double total = 250) {
        return object{{"orgId", org_},
                      {"customerName", "Acme Ltd"},
                      {"customerEmail", "ap@acme.test"},
                      {"lines", array{object{{"description", "Tuition"}, {"quantity", 1}, {"unitPrice", total}, {"total", total}}}},
                      {"total", total},
                      {"status", "draft"},
                      {"dueDate", "2026-02-01T00:00:00.000Z"}};
    }
    object pay(std::string_view ref, double amount, std::string_view status = "completed") {
        return create_payment(object{{"invoiceId", ref}, {"amount", amount}, {"method", "cash"}, {"status", status}});
    }
};

TEST_F(Invoices, CreateStoresThePagesKeysThenTheStampsInOrder) {
    auto before = store_util::iso_now();
    auto inv = create_invoice(page_invoice());
    EXPECT_EQ(keys(inv), (std::vector<std::string>{"orgId", "customerName", "customerEmail", "lines", "total", "status",
                                                   "dueDate", "createdAt", "invoiceId", "_id"}));
    EXPECT_EQ(inv.at("invoiceId").as_string().size(), 24u);
    EXPECT_NE(inv.at("invoiceId"), inv.at("_id"));
    EXPECT_GE(std::string(inv.at("createdAt").as_string()), before);
    EXPECT_EQ(value(stored("invoices").at(0)), value(inv));
    EXPECT_TRUE(journal().empty());  // a draft is not on the books
}

TEST_F(Invoices, CreateDropsWhatThePageMayNotChoose) {
    // `_id` and `createdAt` go (the last key takes their places), the organisation is the session's.
    auto inv = create_invoice(object{{"_id", "mine"},
                                     {"createdAt", "1999-01-01T00:00:00.000Z"},
                                     {"orgId", kOtherOrg},
                                     {"companyId", kOtherOrg},
                                     {"recordedBy", "someone-else"},
                                     {"total", 10},
                                     {"invoiceId", nullptr}});
    EXPECT_EQ(keys(inv), (std::vector<std::string>{"invoiceId", "total", "orgId", "recordedBy", "createdAt", "_id"}));
    EXPECT_NE(inv.at("_id"), value("mine"));
    EXPECT_EQ(inv.at("orgId"), value(org_));
    EXPECT_EQ(inv.at("recordedBy"), value(owner_.id));
    EXPECT_TRUE(inv.at("invoiceId").is_null());  // a sent invoiceId is kept, null included
    EXPECT_NE(inv.at("createdAt"), value("1999-01-01T00:00:00.000Z"));

    auto own = create_invoice(object{{"invoiceId", "INV-7"}, {"companyId", org_}});
    EXPECT_EQ(own.at("invoiceId"), "INV-7");
    EXPECT_EQ(own.at("companyId"), value(org_));  // the session's own organisation may stay

    for (value bad : {value(array{}), value("text"), value(nullptr), value(3)})
        EXPECT_EQ(error("finance_create_invoice_cmd", object{{"data", bad}}), "Invalid invoice payload");
    EXPECT_EQ(stored("invoices").size(), 2u);
}

TEST_F(Invoices, PostedOnceAtTheFirstSaveThatIsSentOrPaid) {
    auto inv = create_invoice(page_invoice(250));
    std::string number(inv.at("invoiceId").as_string());
    update_invoice(number, object{{"status", "sent"}});
    auto entries = posted("invoice:issued:" + number);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].at("memo"), value(std::string("Invoice issued") + kDash + "Acme Ltd"));
    EXPECT_EQ(entries[0].at("lines"),
              value(array{object{{"accountCode", "1100"}, {"accountName", "Accounts receivable"}, {"debit", 250.0}, {"credit", 0.0}},
                          object{{"accountCode", "4000"}, {"accountName", "Sales revenue"}, {"debit", 0.0}, {"credit", 250.0}}}));

    // Later totals, names and the move to "paid" change nothing on the books.
    update_invoice(number, object{{"status", "paid"}, {"total", 999}, {"customerName", "Other"}});
    EXPECT_EQ(journal().size(), 1u);

    // Created as "sent" without a customer: posted at once, memo without a dash.
    auto sent = create_invoice(object{{"total", 40}, {"status", "sent"}, {"invoiceId", nullptr}});
    auto by_id = posted("invoice:issued:" + id_of(sent));  // no number: its `_id`
    ASSERT_EQ(by_id.size(), 1u);
    EXPECT_EQ(by_id[0].at("memo"), "Invoice issued");
    // Status texts are exact.
    create_invoice(object{{"total", 5}, {"status", "Sent"}});
    EXPECT_EQ(journal().size(), 2u);
}

TEST_F(Invoices, AChangedNumberNeverPostsTheInvoiceAgain) {
    auto inv = create_invoice(page_invoice(250));
    std::string number(inv.at("invoiceId").as_string());
    update_invoice(number, object{{"status", "sent"}});
    ASSERT_EQ(journal().size(), 1u);

    // The number is the invoice's ledger reference: once posted it stays, also through a
    // detour back to draft.
    auto kept = update_invoice(number, object{{"invoiceId", "INV-NEW"}, {"notes", "renumbered"}});
    EXPECT_EQ(kept.at("data").at("invoiceId"), value(number));
    EXPECT_EQ(kept.at("data").at("notes"), "renumbered");
    update_invoice(number, object{{"status", "draft"}});
    update_invoice(number, object{{"invoiceId", "INV-NEW"}});
    update_invoice(number, object{{"status", "sent"}});
    EXPECT_EQ(journal().size(), 1u);
    EXPECT_EQ(data("accounting_backfill_cmd").at("posted"), 1);
    EXPECT_EQ(journal().size(), 1u);  // the back-fill finds it under the same number

    // Not yet on the books (a draft), the number may change; it is posted once, under the new one.
    auto draft = create_invoice(page_invoice(10));
    update_invoice(std::string(draft.at("invoiceId").as_string()), object{{"invoiceId", "INV-9"}});
    update_invoice("INV-9", object{{"status", "sent"}});
    EXPECT_EQ(posted("invoice:issued:INV-9").size(), 1u);

    // Posted under its `_id` (no number): setting a number later keeps the reference too.
    auto bare = create_invoice(object{{"total", 3}, {"status", "sent"}, {"invoiceId", nullptr}});
    auto renumbered = update_invoice(id_of(bare), object{{"invoiceId", "INV-10"}});
    EXPECT_TRUE(renumbered.at("data").at("invoiceId").is_null());
    EXPECT_EQ(journal().size(), 3u);
}

TEST_F(Invoices, FoundByIdOrNumberWithinTheOrganisation) {
    auto inv = create_invoice(object{{"invoiceId", "INV-1"}, {"total", 5}});
    EXPECT_EQ(invoice("INV-1"), value(inv));
    EXPECT_EQ(invoice(id_of(inv)), value(inv));
    EXPECT_TRUE(invoice("INV-2").is_null());
    EXPECT_EQ(error("finance_update_invoice_cmd", object{{"invoiceId", "INV-2"}, {"data", "not an object"}}),
              "Invoice not found");  // the reference is looked up before the patch
    EXPECT_EQ(error("finance_update_invoice_cmd", object{{"invoiceId", "INV-1"}, {"data", array{}}}),
              "Invalid invoice patch");
    EXPECT_EQ(error("finance_delete_invoice_cmd", object{{"invoiceId", "INV-2"}}), "Invoice not found");

    // Another organisation's invoice with the same number is not found, not changed, not removed.
    auto docs = file("invoices");
    docs.push_back(object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"invoiceId", "INV-3"}, {"total", 1}});
    put("invoices", docs);
    EXPECT_TRUE(invoice("INV-3").is_null());
    EXPECT_TRUE(invoice("theirs").is_null());
    EXPECT_EQ(error("finance_update_invoice_cmd", object{{"invoiceId", "theirs"}, {"data", object{}}}), "Invoice not found");
    EXPECT_EQ(error("finance_delete_invoice_cmd", object{{"invoiceId", "INV-3"}}), "Invoice not found");
    EXPECT_EQ(stored("invoices", kOtherOrg).size(), 1u);

    // An `_id` in the object form is found too.
    docs = file("invoices");
    docs.push_back(object{{"_id", object{{"$oid", "65a1b2c3d4e5f60718290099"}}}, {"orgId", org_}, {"total", 2}});
    put("invoices", docs);
    EXPECT_EQ(invoice("65a1b2c3d4e5f60718290099").at("total"), 2);

    EXPECT_EQ(data("finance_delete_invoice_cmd", object{{"invoiceId", id_of(inv)}}), true);
    EXPECT_TRUE(invoice("INV-1").is_null());
}

TEST_F(Invoices, UpdateMergesThePatchAndKeepsIdentity) {
    auto inv = create_invoice(object{{"invoiceId", "INV-1"}, {"status", "draft"}, {"total", 5}});
    auto updated = update_invoice("INV-1", object{{"_id", "x"},
                                                  {"orgId", kOtherOrg},
                                                  {"createdAt", "2000-01-01T00:00:00.000Z"},
                                                  {"companyId", kOtherOrg},
                                                  {"status", "overdue"},
                                                  {"memo", "new key"}})
                       .at("data")
                       .as_object();
    EXPECT_EQ(updated.at("_id"), inv.at("_id"));
    EXPECT_EQ(updated.at("orgId"), value(org_));
    EXPECT_EQ(updated.at("createdAt"), inv.at("createdAt"));
    EXPECT_FALSE(updated.contains("companyId"));
    EXPECT_EQ(updated.at("status"), "overdue");
    EXPECT_EQ(keys(updated), (std::vector<std::string>{"invoiceId", "status", "total", "orgId", "createdAt", "_id",
                                                       "memo", "updatedAt"}));
    EXPECT_EQ(value(stored("invoices").at(0)), value(updated));
}

TEST_F(Invoices, ListKeepsTheRangeAndUndatedInvoicesNewestFirst) {
    put("invoices", array{object{{"_id", "jan1"}, {"orgId", org_}, {"createdAt", "2026-01-01T00:00:00.000Z"}},
                          object{{"_id", "dec"}, {"orgId", org_}, {"createdAt", "2025-12-31T23:59:59.000Z"}},
                          object{{"_id", "jan31"}, {"orgId", org_}, {"createdAt", "2026-01-31T23:59:59.000Z"}},
                          object{{"_id", "feb"}, {"orgId", org_}, {"createdAt", "2026-02-01T00:00:00.000Z"}},
                          object{{"_id", "undated"}, {"orgId", org_}},
                          object{{"_id", "epoch"}, {"orgId", org_}, {"createdAt", "1970-01-01T00:00:00.000Z"}},
                          object{{"_id", "number"}, {"orgId", org_}, {"createdAt", 5}},
                          object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"createdAt", "2026-01-15T00:00:00.000Z"}},
                          object{{"_id", "nobody"}, {"createdAt", "2026-01-15T00:00:00.000Z"}}});
    auto list = [&](value range) {
        return field(data("finance_get_invoices_by_org_cmd", object{{"orgId", nullptr}, {"range", range}}), "_id");
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(list(object{{"startDate", "2026-01-01T00:00:00.000Z"}, {"endDate", "2026-01-31T00:00:00.000Z"}}),
              (V{"jan31", "jan1", "epoch", "undated", "number"}));
    EXPECT_EQ(list(nullptr), (V{"feb", "jan31", "jan1", "dec", "epoch", "undated", "number"}));
    EXPECT_EQ(list(object{}), list(nullptr));
    // A bare date has no bound; an array is start then end.
    EXPECT_EQ(list(object{{"startDate", "2026-01-01"}}), list(nullptr));
    EXPECT_EQ(list(array{"2026-02-01T00:00:00.000Z", nullptr}), (V{"feb", "epoch", "undated", "number"}));
}

TEST_F(Invoices, ACompletedPaymentMarksItsInvoicePaidOnceTheTotalIsReached) {
    auto inv = create_invoice(object{{"invoiceId", "INV-1"}, {"total", 100}, {"status", "sent"}});
    pay("INV-1", 60);
    EXPECT_EQ(invoice("INV-1").at("status"), "sent");
    auto pending = pay("INV-1", 40, "pending");
    EXPECT_EQ(invoice("INV-1").at("status"), "sent");
    update_payment(id_of(pending), object{{"status", "completed"}});
    auto paid = invoice("INV-1").as_object();
    EXPECT_EQ(paid.at("status"), "paid");
    EXPECT_TRUE(paid.contains("updatedAt"));

    // Within a tenth of a cent: 1.13 + 9.29 pays 10.42.
    create_invoice(object{{"invoiceId", "INV-2"}, {"total", 10.42}});
    pay("INV-2", 1.13);
    pay("INV-2", 9.29);
    EXPECT_EQ(invoice("INV-2").at("status"), "paid");

    // Payments naming the invoice by `_id` and by number are summed apart; a text amount adds nothing.
    create_invoice(object{{"invoiceId", "INV-3"}, {"total", 10}, {"status", "sent"}});
    auto three = invoice("INV-3").as_object();
    pay(id_of(three), 6);
    pay("INV-3", 6);
    create_payment(object{{"invoiceId", "INV-3"}, {"amount", "9"}, {"status", "completed"}});
    EXPECT_EQ(invoice("INV-3").at("status"), "sent");
    // The object form of the reference counts.
    create_payment(object{{"invoiceId", object{{"$oid", "INV-3"}}}, {"amount", 4}, {"status", "completed"}});
    EXPECT_EQ(invoice("INV-3").at("status"), "paid");

    // No total: paid at the first completed payment that is not negative.
    create_invoice(object{{"invoiceId", "INV-4"}});
    pay("INV-4", -1);
    EXPECT_FALSE(invoice("INV-4").as_object().contains("status"));
    pay("INV-4", 1);
    EXPECT_EQ(invoice("INV-4").at("status"), "paid");

    // Another organisation's invoice with that number is left alone.
    auto docs = file("invoices");
    docs.push_back(object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"invoiceId", "INV-9"}, {"total", 1}});
    put("invoices", docs);
    pay("INV-9", 5);
    EXPECT_FALSE(stored("invoices", kOtherOrg).at(0).contains("status"));
    // The paid rule marks without posting: INV-2 and INV-4 were never sent.
    EXPECT_TRUE(posted("invoice:issued:INV-2").empty());
    (void)inv;
}

TEST_F(Invoices, DeletingLeavesPaymentsAndTheLedgerEntry) {
    auto inv = create_invoice(object{{"invoiceId", "INV-1"}, {"total", 10}, {"status", "sent"}});
    pay("INV-1", 10);
    EXPECT_EQ(data("finance_delete_invoice_cmd", object{{"invoiceId", "INV-1"}}), true);
    EXPECT_EQ(stored("payments").size(), 1u);
    EXPECT_EQ(posted("invoice:issued:INV-1").size(), 1u);
    (void)inv;
}

}  // namespace
}  // namespace finance_tests
