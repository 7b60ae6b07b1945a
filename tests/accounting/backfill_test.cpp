/*
 * Runs the command that creates journal entries for finance records that were stored without them.
 * Tests plant source documents, run the command and compare its count and the journal's source
 * references. The two answer different questions: the count covers each record that qualifies,
 * while the journal grows just by those with an amount to post and a reference not yet used. That
 * reference, made of source, event and id, is what makes a second run harmless.
 */
#include "accounting/posting.hpp"
#include "ledger_fixture.hpp"

namespace ledger_tests {
namespace {

namespace acc = accounting::service;

class Backfill : public LedgerTest {
protected:
    // Plants the documents (the organisation's unless they name one) as finance stores them.
    void plant(std::string_view collection, array docs) {
        // Fills in the organisation before the array is moved into the store. A document that
        // names its own organisation keeps it, which is how a foreign record gets planted.
        for (auto& d : docs) {
            auto& o = d.as_object();
            if (!o.contains("orgId")) o["orgId"] = org_;
        }
        put(collection, std::move(docs));
    }
    // The returned number counts qualifying records, not entries written, so tests check the
    // journal separately.
    int64_t run(value args = object{}) { return data("accounting_backfill_cmd", args).at("posted").as_int64(); }
    // In journal order, so comparing the list also checks the order of posting.
    std::vector<std::string> refs() { return field(journal(), "sourceRef"); }
};

TEST_F(Backfill, PostsWhatTheRulesCoverAndCountsEveryQualifyingRecord) {
    // The draft is the one record in this test that does not qualify.
    plant("invoices", array{object{{"_id", "i1"}, {"invoiceId", "INV-1"}, {"customerName", "Acme"}, {"total", 100}, {"status", "sent"}},
                            object{{"_id", "i2"}, {"invoiceId", "INV-2"}, {"total", 50.5}, {"status", "sent"}},
                            object{{"_id", "i3"}, {"invoiceId", "INV-3"}, {"total", 9}, {"status", "draft"}}});
    plant("payments", array{object{{"_id", "p1"}, {"amount", 30}, {"method", "check"}, {"status", "completed"}}});
    plant("cashier_transactions",
          array{object{{"_id", "t1"}, {"type", "sale"}, {"amount", 12}, {"description", "Snacks"}},
                object{{"_id", "t2"}, {"type", "refund"}, {"amount", -2}},
                object{{"_id", "t3"}, {"type", "sale"}, {"amount", 0}}});  // counts, posts nothing
    plant("pos_orders", array{object{{"_id", "o1"}, {"total", 25}, {"status", "completed"}}});

    // Two invoices, one payment, three cashier transactions and one POS order make 7. The journal
    // gets 6 entries because the sale of 0 has nothing to post.
    EXPECT_EQ(run(), 7);
    // Sources are worked through one collection after another: invoices, payments, cashier
    // transactions, POS orders. The refund of -2 gets its own reference type.
    EXPECT_EQ(refs(), (std::vector<std::string>{"invoice:issued:INV-1", "invoice:issued:INV-2", "payment:completed:p1",
                                                "cashier:sale:t1", "cashier:refund:t2", "pos:completed:o1"}));
    auto entries = journal();
    EXPECT_EQ(entries[0].at("memo"), value(std::string("Invoice issued") + kDash + "Acme"));
    // A payment by check goes to the bank account, while the POS sale below goes to cash on hand.
    EXPECT_EQ(entries[2].at("lines").at(0).at("accountCode"), "1010");
    const auto& pos = entries[5];
    EXPECT_EQ(pos.at("sourceType"), "pos");
    EXPECT_EQ(pos.at("sourceId"), "o1");
    EXPECT_EQ(pos.at("memo"), "POS sale");
    EXPECT_EQ(pos.at("lines"), value(array{line("1000", "Cash on hand", 25, 0), line("4100", "POS & cashier revenue", 0, 25)}));

    // A second run finds every reference posted and writes nothing.
    auto node = inode("journal_entries");
    EXPECT_EQ(run(), 7);
    EXPECT_EQ(journal().size(), 6u);
    // An unchanged inode shows that the journal file was not replaced, which equal contents alone
    // would not prove.
    EXPECT_EQ(inode("journal_entries"), node);
}

TEST_F(Backfill, WhichRecordsQualify) {
    // Sent, overdue and paid invoices count as issued. The status is compared with case, so "Sent"
    // fails, as do a missing status and another organisation's invoice.
    plant("invoices", array{object{{"_id", "i1"}, {"total", 1}, {"status", "overdue"}},
                            object{{"_id", "i2"}, {"total", 1}, {"status", "paid"}},
                            object{{"_id", "i3"}, {"total", 1}, {"status", "Sent"}},
                            object{{"_id", "i4"}, {"total", 1}},
                            object{{"_id", "i5"}, {"total", 1}, {"status", "sent"}, {"orgId", kOtherOrg}}});
    // Payments that stem from the cashier or POS are skipped, since those takings are posted from
    // their own collections and would be counted twice. A manual source is fine.
    plant("payments", array{object{{"_id", "p1"}, {"amount", 1}, {"status", "completed"}, {"sourceType", "cashier"}},
                            object{{"_id", "p2"}, {"amount", 1}, {"status", "completed"}, {"sourceType", "pos"}},
                            object{{"_id", "p3"}, {"amount", 1}, {"status", "completed"}, {"sourceType", "manual"}},
                            object{{"_id", "p4"}, {"amount", 1}, {"status", "pending"}}});
    // An approved expense that stems from payroll is left out in the same way.
    plant("expenses", array{object{{"_id", "e1"}, {"amount", 1}, {"status", "approved"}, {"category", "Rent"}},
                            object{{"_id", "e2"}, {"amount", 1}, {"status", "approved"}, {"sourceType", "payroll"}},
                            object{{"_id", "e3"}, {"amount", 1}, {"status", "pending"}}});
    plant("pos_orders", array{object{{"_id", "o1"}, {"total", 1}, {"status", "pending"}}});
    // Invoices i1 and i2, payment p3 and expense e1.
    EXPECT_EQ(run(), 4);
    EXPECT_EQ(refs(), (std::vector<std::string>{"invoice:issued:i1", "invoice:issued:i2", "payment:completed:p3",
                                                "expense:approved:e1"}));
}

TEST_F(Backfill, SourceIdsMatchWhatFinancePosts) {
    // The source id is invoiceId if that is text, otherwise _id: the numeric 7 gives way to "i2",
    // and an $oid object yields its hex text. With neither, the id is empty and the invoice is
    // still posted.
    plant("invoices", array{object{{"_id", "i1"}, {"invoiceId", "INV-1"}, {"total", 10}, {"status", "sent"}},
                            object{{"_id", "i2"}, {"invoiceId", 7}, {"total", 10}, {"status", "sent"}},
                            object{{"_id", object{{"$oid", "65a1b2c3d4e5f60718291111"}}}, {"total", 10}, {"status", "sent"}},
                            object{{"total", 10}, {"status", "sent"}}});
    plant("payments", array{object{{"_id", object{{"$oid", "65a1b2c3d4e5f60718292222"}}}, {"amount", 3},
                                   {"status", "completed"}}});
    // Finance already posted the first invoice as it was sent, with its amount then.
    ASSERT_TRUE(acc::try_post_invoice(app_, org_, "INV-1", 8));
    // All four invoices and the payment count, including INV-1, which was already in the journal.
    EXPECT_EQ(run(), 5);
    EXPECT_EQ(refs(), (std::vector<std::string>{"invoice:issued:INV-1", "invoice:issued:i2",
                                                "invoice:issued:65a1b2c3d4e5f60718291111", "invoice:issued:",
                                                "payment:completed:65a1b2c3d4e5f60718292222"}));
    // The earlier entry stands: its debit is still 8, although the stored invoice now says 10.
    EXPECT_EQ(journal()[0].at("lines").at(0).at("debit"), 8.0);
    EXPECT_EQ(journal()[3].at("sourceId"), "");
}

TEST_F(Backfill, WithAutomaticPostingOffNothingIsPostedButEverythingCounts) {
    set_auto_post(false);
    plant("invoices", array{object{{"_id", "i1"}, {"total", 1}, {"status", "sent"}}});
    plant("pos_orders", array{object{{"_id", "o1"}, {"total", 1}, {"status", "completed"}}});
    // The count ignores the setting, so 2 here does not mean that anything was posted.
    EXPECT_EQ(run(), 2);
    EXPECT_TRUE(journal().empty());
    set_auto_post(true);
    // The first run left no mark on the records, so they are picked up once posting is on again.
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(journal().size(), 2u);
}

TEST_F(Backfill, AnUnreadableSourceCountsNothingAndTheRestRuns) {
    plant("invoices", array{object{{"_id", "i1"}, {"total", 1}, {"status", "sent"}}});
    // Plain text where the store expects a sealed file makes this one collection fail to read. The
    // invoices are still posted.
    testing_support::write_file(file_of("pos_orders"), "not a sealed file");
    // A null orgId stands for the signed-in user's own organisation.
    EXPECT_EQ(run(object{{"orgId", nullptr}}), 1);
    EXPECT_EQ(refs(), (std::vector<std::string>{"invoice:issued:i1"}));
}

TEST_F(Backfill, NewEntriesQueueTheirChanges) {
    // Reading the settings seeds the chart and the settings before syncing starts. Otherwise their
    // changes would be queued too, ahead of the two entries expected below.
    data("accounting_get_settings_cmd");
    enable_sync();
    plant("expenses", array{object{{"_id", "e1"}, {"amount", 1}, {"status", "approved"}},
                            object{{"_id", "e2"}, {"amount", 2}, {"status", "approved"}}});
    run();
    auto items = queued();
    ASSERT_EQ(items.size(), 2u);
    // The queued payload is the complete entry as stored, in the same order as the journal.
    EXPECT_EQ(items[0].at("payload"), value(journal()[0]));
    EXPECT_EQ(items[1].at("payload"), value(journal()[1]));
}

TEST_F(Backfill, AnotherOrganisationOrAMemberWithoutFinanceChangesNothing) {
    plant("invoices", array{object{{"_id", "i1"}, {"total", 1}, {"status", "sent"}}});
    EXPECT_EQ(error("accounting_backfill_cmd", object{{"orgId", kOtherOrg}}), "Forbidden");
    testing_support::register_member(app_, session_, owner_, "teacher@school.test", {"school"});
    EXPECT_EQ(error("accounting_backfill_cmd"), "Access denied: you are not assigned the finance module");
    // Neither refused call got as far as seeding the chart, so access is checked before anything
    // is written.
    EXPECT_TRUE(file("journal_entries").empty());
    EXPECT_TRUE(file("chart_of_accounts").empty());
    // An admin needs no assigned module: the list is empty and the command still runs.
    testing_support::register_member(app_, session_, owner_, "admin@school.test", {}, "admin");
    EXPECT_EQ(run(), 1);
    ok("auth_logout");
    EXPECT_EQ(error("accounting_backfill_cmd"), "Not signed in");
}

}  // namespace
}  // namespace ledger_tests
