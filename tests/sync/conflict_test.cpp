/*
 * Checks three pieces of the sync code with tables of inputs and expected results: which id a
 * document carries, which of two copies survives a conflict, and how a prefix is put before a
 * collection name. Documents are written as JSON text and parsed in the loop, and failure messages
 * carry the inputs so that the failing row can be found. The conflict tests lean on each other:
 * one compares winners with the output of the stamping function, and the next pins that output
 * down literally. No store or server is involved.
 */
#include <gtest/gtest.h>

#include "json/writer.hpp"
#include "sync/collections.hpp"
#include "sync/conflict.hpp"

namespace {

using syncing::conflict::doc_id;
using syncing::conflict::resolve_conflict;
using syncing::conflict::stamp_synced;

// Passed in as the current time, so the stamps are predictable. The stamped texts expected further
// down repeat this value literally and have to change with it.
constexpr const char* kNow = "2024-05-01T10:00:00.000Z";

// The presence of "_id" decides, not its usefulness: {"_id":null,"id":"a"} has no id at all,
// because the null is not passed over in favour of "id". An empty string, a number or an object
// still counts as an id and comes back as it is.
TEST(DocId, TakesUnderscoreIdThenIdAndNeverNull) {
    struct Case {
        const char* doc;
        const char* id;  // nullptr: none
    };
    const Case cases[] = {
        {R"({"_id":"a","id":"b"})", R"("a")"},
        {R"({"id":"a"})", R"("a")"},
        {R"({"_id":null,"id":"a"})", nullptr},
        {R"({"id":null})", nullptr},
        {R"({"_id":{"$oid":"5f1d7a2b9c8e4f3a2b1c0d9e"}})", R"({"$oid":"5f1d7a2b9c8e4f3a2b1c0d9e"})"},
        {R"({"_id":7})", "7"},
        {R"({"_id":""})", R"("")"},
        {R"({"name":"x"})", nullptr},
        {R"(["_id","a"])", nullptr},
        {R"("a")", nullptr},
        {R"(null)", nullptr},
    };
    for (const auto& c : cases) {
        auto id = doc_id(boost::json::parse(c.doc));
        if (!c.id) {
            EXPECT_FALSE(id) << c.doc;
        } else {
            // ASSERT rather than EXPECT, since the next line dereferences the id and an empty
            // optional must end the test first.
            ASSERT_TRUE(id) << c.doc;
            EXPECT_EQ(*id, boost::json::parse(c.id)) << c.doc;
        }
    }
}

TEST(ResolveConflict, NewerTimeTextThenGreaterVersionWins) {
    struct Case {
        const char* local;
        const char* remote;
        bool remote_won;
    };
    // The two largest versions differ by one at the top of the unsigned 64-bit range; as doubles
    // both would round to the same number and the remote would not win. A local version of 1.5
    // loses to 1 because a non-integer does not count as a version.
    const Case cases[] = {
        // times: "updatedAt" first, then "createdAt"; compared as text
        {R"({"updatedAt":"2024-03-02T00:00:00.000Z"})", R"({"updatedAt":"2024-03-01T00:00:00.000Z"})", false},
        {R"({"updatedAt":"2024-03-01T00:00:00.000Z"})", R"({"updatedAt":"2024-03-02T00:00:00.000Z"})", true},
        {R"({"createdAt":"2024-03-01T00:00:00.000Z"})", R"({"createdAt":"2024-03-02T00:00:00.000Z"})", true},
        {R"({"updatedAt":"2024-03-01T00:00:00.000Z","createdAt":"2025-01-01T00:00:00.000Z"})",
         R"({"createdAt":"2024-06-01T00:00:00.000Z"})", true},
        // a present "updatedAt" that is no text is the empty text; "createdAt" is not consulted
        {R"({"updatedAt":null,"createdAt":"2024-03-01T00:00:00.000Z"})", R"({"updatedAt":"2000-01-01T00:00:00.000Z"})", true},
        {R"({"updatedAt":5,"createdAt":"2024-03-01T00:00:00.000Z"})", R"({"createdAt":"0"})", true},
        {R"({"updatedAt":"2024-01-01"})", R"({"updatedAt":{"t":1},"version":9})", false},
        // octet order: a proper prefix is smaller, bytes above 0x7f are large
        {R"({"updatedAt":"2024"})", R"({"updatedAt":"2024-"})", true},
        {R"({"updatedAt":"z"})", R"({"updatedAt":"é"})", true},
        // equal texts (empty ones too): the remote needs a strictly greater non-negative integer version
        {R"({})", R"({"version":2})", true},
        {R"({})", R"({"version":2.0})", false},
        {R"({})", R"({"version":-1})", false},
        {R"({})", R"({"version":"3"})", false},
        {R"({})", R"({"version":0})", false},
        {R"({"version":2})", R"({"version":2})", false},
        {R"({"version":3})", R"({"version":2})", false},
        {R"({"version":-3})", R"({"version":1})", true},
        {R"({"version":1.5})", R"({"version":1})", true},
        {R"({"version":18446744073709551614})", R"({"version":18446744073709551615})", true},
        {R"({"updatedAt":"2024-03-01T00:00:00.000Z","version":1})",
         R"({"updatedAt":"2024-03-01T00:00:00.000Z","version":1})", false},
        {R"({"updatedAt":"2024-03-01T00:00:00.000Z","version":1})",
         R"({"updatedAt":"2024-03-01T00:00:00.000Z","version":4})", true},
        // a newer time beats a greater version
        {R"({"updatedAt":"2024-03-02T00:00:00.000Z"})", R"({"updatedAt":"2024-03-01T00:00:00.000Z","version":99})", false},
    };
    for (const auto& c : cases) {
        const auto local = boost::json::parse(c.local), remote = boost::json::parse(c.remote);
        const auto r = resolve_conflict(local, remote, kNow);
        EXPECT_EQ(r.remote_won, c.remote_won) << c.local << " vs " << c.remote;
        // The expected winner is built with stamp_synced itself, so this checks which copy was
        // chosen, not whether the stamp is right. Object equality in Boost.JSON ignores key order.
        EXPECT_EQ(r.winner, stamp_synced(c.remote_won ? remote : local, kNow)) << c.local << " vs " << c.remote;
    }
}

// A stamp key already present keeps its position and gets a new value; a missing one is appended.
// In the third row "lastSyncedAt" stays first while "syncStatus" goes to the end.
TEST(ResolveConflict, StampsTheWinnerInPlaceOrAtTheEnd) {
    struct Case {
        const char* doc;
        const char* stamped;
    };
    const Case cases[] = {
        {R"({"_id":"a","name":"x"})",
         R"({"_id":"a","name":"x","syncStatus":"synced","lastSyncedAt":"2024-05-01T10:00:00.000Z"})"},
        {R"({"syncStatus":"pending","_id":"a","lastSyncedAt":"old"})",
         R"({"syncStatus":"synced","_id":"a","lastSyncedAt":"2024-05-01T10:00:00.000Z"})"},
        {R"({"lastSyncedAt":"old","_id":"a"})",
         R"({"lastSyncedAt":"2024-05-01T10:00:00.000Z","_id":"a","syncStatus":"synced"})"},
    };
    for (const auto& c : cases) {
        const auto doc = boost::json::parse(c.doc);
        // local and remote equal: the local copy wins and comes back stamped
        const auto r = resolve_conflict(doc, doc, kNow);
        EXPECT_FALSE(r.remote_won);
        // Compared as text because key order matters here, which comparing the values would not
        // notice.
        EXPECT_EQ(json::to_string(r.winner), c.stamped);
    }
    // only objects are stamped
    for (const char* other : {"[1]", R"("x")", "null", "3"}) {
        EXPECT_EQ(stamp_synced(boost::json::parse(other), kNow), boost::json::parse(other)) << other;
    }
    // the arguments are left as they were
    const auto local = boost::json::parse(R"({"_id":"a"})");
    // Neither copy has a time, so version 1 against none makes the remote win. The stamped winner
    // therefore comes from the remote, which must itself stay unstamped.
    const auto remote = boost::json::parse(R"({"_id":"a","version":1})");
    const auto r = resolve_conflict(local, remote, kNow);
    EXPECT_TRUE(r.remote_won);
    EXPECT_EQ(json::to_string(local), R"({"_id":"a"})");
    EXPECT_EQ(json::to_string(remote), R"({"_id":"a","version":1})");
}

TEST(CollectionWithPrefix, TrimsThePrefixAndJoinsWithAnUnderscore) {
    struct Case {
        const char* name;
        const char* prefix;
        const char* server;
    };
    // Trimming covers the no-break space and the ideographic space too, and a prefix that trims to
    // nothing adds no underscore. Spaces inside the prefix stay, and the name is not trimmed: "
    // users " with "x" gives "x_ users ".
    const Case cases[] = {
        {"users", "", "users"},
        {"users", "   ", "users"},
        {"users", "\t\u00a0\u3000", "users"},
        {"users", " school ", "school_users"},
        {"users", "a b", "a b_users"},
        {" users ", "x", "x_ users "},
        {"school_students", "qz", "qz_school_students"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(syncing::collections::collection_with_prefix(c.name, c.prefix), c.server)
            << "[" << c.name << "] [" << c.prefix << "]";
    }
}

}  // namespace
