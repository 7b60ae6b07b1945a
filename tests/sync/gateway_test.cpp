// The gateway over the MongoDB C driver, against the real server (FerretDB) on a free loopback
// port, and against the wire peer where a test looks at the commands that were sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/ferret_server.hpp"
#include "support/mongo_peer.hpp"
#include "sync/gateway.hpp"

namespace {

using testing_support::bson_from_json;
using testing_support::canonical_json;
using testing_support::FerretServer;
using testing_support::MongoPeer;
using syncing::BsonDoc;
namespace gw = syncing::gateway;
using Clock = std::chrono::steady_clock;

constexpr const char* kDb = "school";

// An ASSERT cannot be used in a function that returns a value, so a failed connect is recorded
// with ADD_FAILURE and gives a null pointer. Connecting does not contact the server, so a null
// here points to the URI or the options and not to a server that is down.
std::unique_ptr<gw::Client> connect_to(const std::string& uri, uint64_t timeout_ms = 5000) {
    auto client = gw::connect({uri, timeout_ms});
    if (!client) {
        ADD_FAILURE() << client.error();
        return nullptr;
    }
    // The client is held by a unique_ptr, so it has to be moved out of the result.
    return std::move(*client);
}

// The "_id" values of documents, as canonical Extended JSON of {"_id": ...}.
std::vector<std::string> ids_of(const std::vector<BsonDoc>& docs) {
    std::vector<std::string> out;
    for (const auto& d : docs) {
        bson_iter_t it;
        BsonDoc holder;
        // Appending through the iterator keeps the id's BSON type, so a text and an ObjectId of
        // the same digits stay distinct. A document without "_id" adds an entry for an empty
        // document, which keeps the result as long as the input.
        if (bson_iter_init_find(&it, &d.get(), "_id")) bson_append_iter(&holder.get(), "_id", 3, &it);
        out.push_back(canonical_json(holder.get()));
    }
    return out;
}

// The order of documents the server was not asked to sort is its own (a back end may move a
// replaced document): such lists compare sorted.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The argument is a JSON value and not a bare id, so a text id brings its own quotes, as in
// id_json(R"("a")"). The result has the form that ids_of returns, and the two can be compared as
// strings.
std::string id_json(std::string_view ejson_value) {
    return canonical_json(bson_from_json("{\"_id\":" + std::string(ejson_value) + "}").get());
}

// Whole milliseconds, cut and not rounded: 999.9 ms gives 999.
long long ms_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The same fixture over either server type, which needs a default constructor and uri().
// googletest builds a new fixture object for each test, so every test gets its own peer and its
// own client.
template <class Server>
class GatewayTestOn : public ::testing::Test {
protected:
    std::unique_ptr<gw::Collection> coll(std::string_view name = "students") { return client_->collection(kDb, name); }

    // The order of these two members matters. The initialiser of client_ calls peer_.uri(), so the
    // peer must exist first, and since members are destroyed in reverse, the client goes away
    // while its server is still there.
    Server peer_;
    std::unique_ptr<gw::Client> client_ = connect_to(peer_.uri());
};

using GatewayTest = GatewayTestOn<FerretServer>;
// The commands that were sent, and the cursors left open: the wire peer records them.
using PeerGatewayTest = GatewayTestOn<MongoPeer>;

TEST_F(PeerGatewayTest, PingAnswersOnAdmin) {
    ASSERT_TRUE(client_->ping());
    auto names = peer_.received_names();
    ASSERT_FALSE(names.empty());
    // Only the last name is compared, because the driver sends commands of its own, such as its
    // handshake, before the ping.
    EXPECT_EQ(names.back(), "ping");
    // The command is held in a local because the iterator below reads straight from its buffer.
    auto last = std::move(peer_.received().back());
    bson_iter_t db;
    ASSERT_TRUE(bson_iter_init_find(&db, &last.get(), "$db"));
    EXPECT_STREQ(bson_iter_utf8(&db, nullptr), "admin");
}

TEST_F(GatewayTest, ReplaceInsertsThenReplaces) {
    auto c = coll();
    // No document matches the first two filters, so these calls insert. The third finds "a" and
    // puts the new document in its place, with the added field "w".
    ASSERT_TRUE(c->replace_one(bson_from_json(R"({"_id":"a"})").get(), bson_from_json(R"({"_id":"a","v":1})").get()));
    ASSERT_TRUE(c->replace_one(bson_from_json(R"({"_id":"b"})").get(), bson_from_json(R"({"_id":"b","v":1})").get()));
    ASSERT_TRUE(c->replace_one(bson_from_json(R"({"_id":"a"})").get(),
                               bson_from_json(R"({"_id":"a","v":2,"w":"x"})").get()));
    // Bare numbers in the inputs are read by libbson as int32, which the wrappers here spell out.
    const std::vector<std::string> want = {
        canonical_json(bson_from_json(R"({"_id":"a","v":{"$numberInt":"2"},"w":"x"})").get()),
        canonical_json(bson_from_json(R"({"_id":"b","v":{"$numberInt":"1"}})").get()),
    };
    EXPECT_EQ(sorted(peer_.canonical_json(kDb, "students")), sorted(want));
}

// MongoDB takes keys with "." in a replacement; FerretDB 1.24 refuses them ("invalid key"), so
// this runs on the wire peer, which follows MongoDB.
TEST_F(PeerGatewayTest, KeysWithDotsTravelUnchecked) {
    // Dotted keys at every depth: at the top, in a nested document, in a document inside that one,
    // and in an array element. A client-side check of keys at any of these levels would make the
    // replace fail.
    const char* doc = R"({"_id":"k","a.b":"dotted","nested":{"c.d":{"e.f":true}},"list":[{"g.h":null}]})";
    ASSERT_TRUE(coll()->replace_one(bson_from_json(R"({"_id":"k"})").get(), bson_from_json(doc).get()));
    EXPECT_EQ(peer_.canonical_json(kDb, "students"), std::vector<std::string>{canonical_json(bson_from_json(doc).get())});
}

// MongoDB holds an ObjectId and a text of the same hex digits as two ids; FerretDB 1.24 stores
// both as the same text, on either back end, and refuses the second, so this runs on the wire peer.
TEST_F(PeerGatewayTest, ObjectIdAndTextIdsAreDifferentDocuments) {
    auto c = coll();
    // The same 24 digits serve as an ObjectId and as a text. The second replace filters by the
    // text, so it must insert a new document and not overwrite the first, which gives the count of
    // 2.
    const char* oid = R"({"$oid":"65a1b2c3d4e5f60718293a4b"})";
    ASSERT_TRUE(c->replace_one(bson_from_json(std::string(R"({"_id":)") + oid + "}").get(),
                               bson_from_json(std::string(R"({"_id":)") + oid + R"(,"from":"server"})").get()));
    ASSERT_TRUE(c->replace_one(bson_from_json(R"({"_id":"65a1b2c3d4e5f60718293a4b"})").get(),
                               bson_from_json(R"({"_id":"65a1b2c3d4e5f60718293a4b","from":"local"})").get()));
    EXPECT_EQ(peer_.count(kDb, "students"), 2u);
    // a delete that names both forms reaches either
    const auto both = bson_from_json(
        std::string(R"({"$or":[{"_id":"65a1b2c3d4e5f60718293a4b"},{"_id":)") + oid + "}]}");
    // The filter matches both documents but one call removes one of them, so the count goes from 2
    // to 1 and then to 0.
    ASSERT_TRUE(c->delete_one(both.get()));
    ASSERT_TRUE(c->delete_one(both.get()));
    EXPECT_EQ(peer_.count(kDb, "students"), 0u);
}

TEST_F(GatewayTest, DeleteOneRemovesOneMatchOnly) {
    peer_.insert_json(kDb, "students", R"({"_id":"a","k":1})");
    peer_.insert_json(kDb, "students", R"({"_id":"b","k":1})");
    peer_.insert_json(kDb, "students", R"({"_id":"c","k":2})");
    auto c = coll();
    // The filter matches "a" and "b", and only one of them may go. "c" has another k and must stay
    // in either case.
    ASSERT_TRUE(c->delete_one(bson_from_json(R"({"k":1})").get()));
    // which of the two is the server's first is its own affair
    const auto left = sorted(ids_of(peer_.documents(kDb, "students")));
    EXPECT_TRUE(left == sorted({id_json(R"("a")"), id_json(R"("c")")}) || left == sorted({id_json(R"("b")"), id_json(R"("c")")}))
        << ::testing::PrintToString(left);
    // nothing to delete, or no such collection: still a success
    ASSERT_TRUE(c->delete_one(bson_from_json(R"({"_id":"zz"})").get()));
    // These last two deletes match nothing, so the count remains at the 2 documents left by the
    // first.
    ASSERT_TRUE(coll("nowhere")->delete_one(bson_from_json(R"({"_id":"a"})").get()));
    EXPECT_EQ(peer_.count(kDb, "students"), 2u);
}

// Deletes by id, each by its own filter, in ordered bulks: more of them than one bulk command
// holds, some matching nothing, an ObjectId among them.
TEST_F(GatewayTest, OrderedDeletesRemoveWhatEachFilterMatches) {
    auto c = coll();
    std::vector<BsonDoc> filters;
    // Of 240 documents, the 80 whose number divides by 3 are kept and the other 160 get a filter.
    // Numbers 0, 40, 80, 120, 160 and 200 each add a filter that matches nothing, spread between
    // the real ones. With the two filters after the loop that makes 168.
    for (int i = 0; i < 240; ++i) {
        const std::string id = "\"d" + std::to_string(i) + "\"";
        peer_.insert_json(kDb, "students", R"({"_id":)" + id + R"(,"i":1})");
        if (i % 3 != 0) filters.push_back(bson_from_json(R"({"_id":)" + id + "}"));
        if (i % 40 == 0) filters.push_back(bson_from_json(R"({"_id":"nowhere"})"));
    }
    const char* oid = R"({"$oid":"65a1b2c3d4e5f60718293a4b"})";
    peer_.insert_json(kDb, "students", std::string(R"({"_id":)") + oid + "}");
    filters.push_back(bson_from_json(R"({"_id":"65a1b2c3d4e5f60718293a4b"})"));  // the text: another id
    filters.push_back(bson_from_json(std::string(R"({"_id":)") + oid + "}"));
    auto r = c->delete_ordered(filters);
    // The streamed text is evaluated only when the check fails, so r.error is dereferenced only
    // when it holds an error.
    EXPECT_FALSE(r.error) << *r.error;
    // This counts the filters carried out and not the documents removed: all 168 are expected,
    // although the six for "nowhere" remove nothing.
    EXPECT_EQ(r.applied, filters.size());
    std::vector<std::string> want;
    // What remains is every third document, d0, d3 and so on up to d237. The document with the
    // ObjectId must be gone as well.
    for (int i = 0; i < 240; i += 3) want.push_back(id_json("\"d" + std::to_string(i) + "\""));
    EXPECT_EQ(sorted(ids_of(peer_.documents(kDb, "students"))), sorted(want));
}

TEST_F(GatewayTest, FindMatchesTheFilterFormsTheEngineSends) {
    peer_.insert_json(kDb, "students", R"({"_id":"a","orgId":"o1","n":1})");
    peer_.insert_json(kDb, "students", R"({"_id":{"$oid":"65a1b2c3d4e5f60718293a4b"},"orgId":"o2","n":{"$numberLong":"2"}})");
    peer_.insert_json(kDb, "students", R"({"_id":"c","orgId":"o1","n":2.0,"tags":["x","y"]})");
    // The same id in another collection: if a find read beyond its own collection, the empty
    // filter would return "a" twice.
    peer_.insert_json(kDb, "other", R"({"_id":"a"})");
    // The expected ids may be listed in any order, since both sides are sorted before they are
    // compared.
    struct Case {
        const char* filter;
        std::vector<const char*> ids;
    };
    // An id in "$in" that does not exist is passed over, and an empty "$in" matches nothing, not
    // everything. The text form of the ObjectId finds no document by itself; the "$or" with both
    // forms does. Comparing with null matches documents that lack the field, which here is all
    // three.
    const Case cases[] = {
        {R"({})", {R"("a")", R"({"$oid":"65a1b2c3d4e5f60718293a4b"})", R"("c")"}},
        {R"({"_id":"a"})", {R"("a")"}},
        {R"({"_id":"65a1b2c3d4e5f60718293a4b"})", {}},
        {R"({"_id":{"$oid":"65a1b2c3d4e5f60718293a4b"}})", {R"({"$oid":"65a1b2c3d4e5f60718293a4b"})"}},
        {R"({"_id":{"$in":["c","a","zz"]}})", {R"("a")", R"("c")"}},
        {R"({"_id":{"$in":[]}})", {}},
        {R"({"$or":[{"_id":"65a1b2c3d4e5f60718293a4b"},{"_id":{"$oid":"65a1b2c3d4e5f60718293a4b"}}]})",
         {R"({"$oid":"65a1b2c3d4e5f60718293a4b"})"}},
        {R"({"orgId":"o1","n":{"$eq":2}})", {R"("c")"}},  // numbers equal across int32, int64, double
        {R"({"n":{"$numberLong":"2"}})", {R"({"$oid":"65a1b2c3d4e5f60718293a4b"})", R"("c")"}},
        {R"({"tags":"y"})", {R"("c")"}},  // an array field matches one of its elements
        {R"({"missing":null})", {R"("a")", R"({"$oid":"65a1b2c3d4e5f60718293a4b"})", R"("c")"}},
    };
    auto c = coll();
    for (const auto& k : cases) {
        auto got = c->find(bson_from_json(k.filter).get(), {});
        ASSERT_TRUE(got) << k.filter << ": " << got.error();
        std::vector<std::string> want;
        for (const char* id : k.ids) want.push_back(id_json(id));
        EXPECT_EQ(sorted(ids_of(*got)), sorted(want)) << k.filter;
    }
}

TEST_F(GatewayTest, SortByIdFollowsTheServerOrderOfTypes) {
    for (const char* doc : {R"({"_id":"b"})", R"({"_id":{"$oid":"65a1b2c3d4e5f60718293a4b"}})", R"({"_id":"a"})",
                            R"({"_id":{"$numberInt":"3"}})", R"({"_id":"B"})", R"({"_id":1.5})"}) {
        peer_.insert_json(kDb, "students", doc);
    }
    auto got = coll()->find(bson_from_json("{}").get(), {.sort_by_id = true});
    ASSERT_TRUE(got) << got.error();
    // Numbers come first, by value and not by type, so the double 1.5 stands before the int32 3.
    // Texts follow by their bytes, which puts "B" (0x42) before "a" (0x61), and ObjectIds come
    // last. The result is compared unsorted, because the order is what this test is about.
    const std::vector<std::string> want = {id_json("1.5"), id_json(R"({"$numberInt":"3"})"), id_json(R"("B")"),
                                           id_json(R"("a")"), id_json(R"("b")"),
                                           id_json(R"({"$oid":"65a1b2c3d4e5f60718293a4b"})")};
    EXPECT_EQ(ids_of(*got), want);
}

// 250 documents stored in shuffled order, half with text ids and half with ObjectIds.
template <class Server>
std::vector<std::string> seed_shuffled(Server& peer, const char* coll) {
    std::vector<std::string> docs;
    for (int i = 0; i < 250; ++i) {
        // 24 hex digits and the closing NUL: the fixed prefix has 19 digits and the number is
        // padded to 5. Decimal digits are valid hex digits too, so every number gives a valid
        // ObjectId.
        char hex[25];
        std::snprintf(hex, sizeof hex, "65a1b2c3d4e5f607182%05d", i);
        // Odd numbers get an ObjectId and even ones a text. Adding 1000 keeps the text ids at four
        // digits, so that they sort like their numbers.
        docs.push_back(i % 2 ? std::string(R"({"_id":{"$oid":")") + hex + R"("},"i":)" + std::to_string(i) + "}"
                             : std::string(R"({"_id":"s)") + std::to_string(1000 + i) + R"(","i":)" + std::to_string(i) + "}");
    }
    // A fixed seed, so that a failure can be repeated with the same stored order.
    std::mt19937 rng(7);
    std::shuffle(docs.begin(), docs.end(), rng);
    for (const auto& d : docs) peer.insert_json(kDb, coll, d);
    return docs;
}

TEST_F(PeerGatewayTest, PagesSortedByIdVisitEveryDocumentOnce) {
    seed_shuffled(peer_, "students");
    auto c = coll();
    for (uint32_t batch : {0u, 7u}) {  // the server's batches, and batches small enough to need getMore
        // The commands are counted for each batch size on its own, so the record starts empty in
        // every round.
        peer_.clear_received();
        std::vector<std::string> seen;
        std::vector<size_t> sizes;
        // The skips are 0, 100 and 200. The third page has 50 documents, fewer than the limit, and
        // that ends the loop.
        for (uint64_t skip = 0;; skip += 100) {
            auto page = c->find(bson_from_json("{}").get(), {.sort_by_id = true, .skip = skip, .limit = 100, .batch_size = batch});
            ASSERT_TRUE(page) << page.error();
            sizes.push_back(page->size());
            for (auto& id : ids_of(*page)) seen.push_back(id);
            if (page->size() < 100) break;
        }
        EXPECT_EQ(sizes, (std::vector<size_t>{100, 100, 50})) << "batch " << batch;
        // A single sorted find without a limit is the reference: the pages put one after another
        // must give the same ids in the same order.
        auto all = c->find(bson_from_json("{}").get(), {.sort_by_id = true});
        ASSERT_TRUE(all);
        EXPECT_EQ(seen, ids_of(*all)) << "batch " << batch;
        // std::unique only finds equal neighbours, so the copy is sorted first. With 250 ids seen
        // and none repeated, every document was visited once.
        auto unique = seen;
        std::sort(unique.begin(), unique.end());
        EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end());
        const auto names = peer_.received_names();
        const auto get_mores = std::count(names.begin(), names.end(), "getMore");
        if (batch == 7) {
            // Thirteen batches of 7 hold 91, so 93 documents need a fourteenth, and 43 need seven.
            // That makes at least 35 getMore commands; the unlimited find adds more, hence the
            // lower bound instead of an exact count.
            EXPECT_GE(get_mores, 14 + 14 + 7);  // 93, 93 and 43 documents after each first batch of 7
        } else {
            EXPECT_GE(get_mores, 1);  // the unlimited find: a first batch of 101, then the rest
        }
        // A cursor still open here would mean that a find returned without reading its cursor to
        // the end or closing it.
        EXPECT_EQ(peer_.open_cursors(), 0u);
    }
}

// The peer looks ids up rather than scanning, and keeps a sorted reading between pages:
// neither may ever show a stale state.
TEST_F(GatewayTest, LookUpsAndSortedReadingsFollowEveryChange) {
    auto c = coll();
    // The lambda returns a value, so it records a failed find with EXPECT and gives an empty list.
    // Inside it the parameter hides the helper function sorted.
    auto find_ids = [&](const char* filter, bool sorted = false) {
        auto got = c->find(bson_from_json(filter).get(), {.sort_by_id = sorted});
        EXPECT_TRUE(got) << filter << ": " << got.error();
        return got ? ids_of(*got) : std::vector<std::string>{};
    };
    const char* oid = R"({"$oid":"65a1b2c3d4e5f60718293a4b"})";
    const std::string by_oid = std::string(R"({"_id":)") + oid + "}";
    ASSERT_TRUE(c->replace_one(bson_from_json(R"({"_id":"b"})").get(), bson_from_json(R"({"_id":"b","v":1})").get()));
    peer_.insert_json(kDb, "students", R"({"_id":"a"})");
    peer_.insert_json(kDb, "students", std::string(R"({"_id":)") + oid + "}");
    // "a" is named twice but must be returned once, and the text with the ObjectId's digits must
    // not find the document with the ObjectId.
    EXPECT_EQ(sorted(find_ids(R"({"_id":{"$in":["a","65a1b2c3d4e5f60718293a4b","b","a"]}})")),
              sorted({id_json(R"("b")"), id_json(R"("a")")}));
    EXPECT_EQ(find_ids(by_oid.c_str()), std::vector<std::string>{id_json(oid)});
    EXPECT_EQ(find_ids("{}", true), (std::vector<std::string>{id_json(R"("a")"), id_json(R"("b")"), id_json(oid)}));

    // From here on each change is followed by a look-up by id, a sorted reading, or both, so that
    // an index or a kept reading that missed the change gives a wrong list.
    ASSERT_TRUE(c->delete_one(bson_from_json(R"({"_id":"a"})").get()));
    EXPECT_TRUE(find_ids(R"({"_id":"a"})").empty());
    EXPECT_EQ(find_ids("{}", true), (std::vector<std::string>{id_json(R"("b")"), id_json(oid)}));
    ASSERT_TRUE(c->replace_one(bson_from_json(R"({"_id":"a"})").get(), bson_from_json(R"({"_id":"a","v":2})").get()));
    EXPECT_EQ(find_ids(R"({"_id":"a"})"), std::vector<std::string>{id_json(R"("a")")});
    // The id alone would match; the second condition shows that the rest of the filter is applied
    // too. After the replace below sets v to 3, the same filter must find nothing.
    EXPECT_EQ(find_ids(R"({"_id":"b","v":1})"), std::vector<std::string>{id_json(R"("b")")});
    ASSERT_TRUE(c->replace_one(bson_from_json(R"({"_id":"b"})").get(), bson_from_json(R"({"_id":"b","v":3})").get()));
    EXPECT_TRUE(find_ids(R"({"_id":"b","v":1})").empty());
    // To the end of this test the name now means this result and hides the helper function.
    auto sorted = c->find(bson_from_json("{}").get(), {.sort_by_id = true});
    ASSERT_TRUE(sorted);
    ASSERT_EQ(sorted->size(), 3u);
    // Place 1 is "b", between "a" and the ObjectId. The sorted reading must carry the new contents
    // and not only the right ids.
    EXPECT_EQ(canonical_json((*sorted)[1].get()), canonical_json(bson_from_json(R"({"_id":"b","v":{"$numberInt":"3"}})").get()));
    // a duplicate id is still refused once the id is known
    EXPECT_FALSE(c->replace_one(bson_from_json(R"({"v":99})").get(), bson_from_json(R"({"_id":"a"})").get()));

    // The collection is dropped on the server side, without the gateway. Later finds must succeed
    // with empty lists; they do not report an error.
    peer_.drop(kDb, "students");
    EXPECT_TRUE(find_ids(R"({"_id":"b"})").empty());
    EXPECT_TRUE(find_ids("{}", true).empty());
}

TEST_F(PeerGatewayTest, FindWithoutLimitReadsEveryBatch) {
    seed_shuffled(peer_, "students");
    peer_.clear_received();
    auto all = coll()->find(bson_from_json("{}").get(), {});
    ASSERT_TRUE(all) << all.error();
    EXPECT_EQ(all->size(), 250u);
    // No sort was asked for, so the ids must come in the order in which the peer itself lists its
    // documents. This also shows that no batch was lost or read twice.
    EXPECT_EQ(ids_of(*all), ids_of(peer_.documents(kDb, "students")));  // natural order
    const auto names = peer_.received_names();
    // 250 documents are more than a first batch of 101, so without a getMore the list could not
    // have been complete.
    EXPECT_NE(std::find(names.begin(), names.end(), "getMore"), names.end());
}

// The refusal of an operator needs a server that refuses it: the wire peer knows no "$gt".
TEST_F(PeerGatewayTest, ServerRefusalsComeBackAsTheirText) {
    peer_.insert_json(kDb, "students", R"({"_id":"a"})");
    auto c = coll();
    auto unsupported = c->find(bson_from_json(R"({"_id":{"$gt":"a"}})").get(), {});
    ASSERT_FALSE(unsupported);
    EXPECT_NE(unsupported.error().find("unknown operator: $gt"), std::string::npos) << unsupported.error();

    // The filter finds "a" but the replacement carries the id "b". The server does not let a
    // replace change an id, and its own wording has to reach the caller.
    auto changed_id = c->replace_one(bson_from_json(R"({"_id":"a"})").get(), bson_from_json(R"({"_id":"b"})").get());
    ASSERT_FALSE(changed_id);
    EXPECT_NE(changed_id.error().find("immutable"), std::string::npos) << changed_id.error();

    auto no_db = client_->collection("", "students")->find(bson_from_json("{}").get(), {});
    EXPECT_FALSE(no_db);
    // The refused replace has neither added a second document nor removed the first.
    EXPECT_EQ(peer_.count(kDb, "students"), 1u);
}

TEST(GatewayConnect, ABadConnectionStringFailsWithTheDriversText) {
    // In turn: an empty text, no scheme, a wrong scheme, no host, and a well-formed address whose
    // option values are invalid. No server is involved, so each must fail while connecting.
    for (const char* uri : {"", "not a connection string", "http://127.0.0.1:27017", "mongodb://",
                            "mongodb://127.0.0.1:27017/?serverSelectionTimeoutMS=abc&tls=maybe"}) {
        auto client = gw::connect({uri, 1000});
        ASSERT_FALSE(client) << uri;
        EXPECT_FALSE(client.error().empty()) << uri;
    }
    // The explicit length of 22 keeps the NUL and the ":1" behind it in the string. Taken as a C
    // string it would end at the NUL and be a valid address, so the test requires a refusal and
    // not a silent cut.
    auto nul = gw::connect({std::string("mongodb://127.0.0.1\0:1", 22), 1000});
    EXPECT_FALSE(nul);
}

TEST(GatewayConnect, ConnectingNeedsNoServer) {
    FerretServer peer;
    peer.set_mode(FerretServer::Mode::refuse);
    const auto start = Clock::now();
    // The time-out of 60 seconds is far above the limit of one second checked below, so a connect
    // that waited for the refusing server could not pass unnoticed.
    auto client = gw::connect({peer.uri(), 60000});
    ASSERT_TRUE(client) << client.error();
    EXPECT_LT(ms_since(start), 1000);  // nothing waited for the server
}

TEST(GatewayConnect, TimeOutsBeyondTheDriversRangeAreClamped) {
    FerretServer peer;
    // 2147483648 is one more than a signed 32-bit number holds and would turn negative if it were
    // simply cast; UINT64_MAX is the far end of the parameter's type. Both must leave a client
    // that can ping. For 0 only connecting is checked.
    for (uint64_t t : {uint64_t(0), uint64_t(2147483648ULL), UINT64_MAX}) {
        auto client = gw::connect({peer.uri(), t});
        ASSERT_TRUE(client) << t << ": " << client.error();
        if (t != 0) {
            EXPECT_TRUE((*client)->ping()) << t;
        }
    }
}

// The time-out bounds every way the server can fail to answer.
class GatewayDownTest : public ::testing::Test {
protected:
    static constexpr uint64_t kTimeout = 1000;
    // What a failure may take beyond the time-out on a loaded machine.
    static constexpr long long kSlack = 2500;

    // Runs op once and requires a failure with a text, no later than 1000 + 2500 ms after the
    // start. Operations that return a value are wrapped in a lambda that passes on only success or
    // the error.
    void expect_fails_within_timeout(const std::function<Result<void>()>& op, const char* what) {
        const auto start = Clock::now();
        auto r = op();
        const auto took = ms_since(start);
        EXPECT_FALSE(r) << what;
        if (!r) {
            EXPECT_FALSE(r.error().empty()) << what;
        }
        // kTimeout is unsigned, so it is cast first to keep the sum and the comparison signed.
        EXPECT_LE(took, (long long)kTimeout + kSlack) << what << ": " << (r ? "" : r.error());
    }

    FerretServer peer_;
};

TEST_F(GatewayDownTest, ARefusingServerFailsEveryOperationWithinTheTimeOut) {
    peer_.set_mode(FerretServer::Mode::refuse);
    // The refusing mode is set before the client exists, so no operation below can use a
    // connection that was opened earlier.
    auto client = connect_to(peer_.uri(), kTimeout);
    auto c = client->collection(kDb, "students");
    const auto filter = bson_from_json(R"({"_id":"a"})");
    expect_fails_within_timeout([&] { return client->ping(); }, "ping");
    expect_fails_within_timeout(
        [&]() -> Result<void> {
            if (auto r = c->replace_one(filter.get(), filter.get()); !r) return fail(r.error());
            return {};
        },
        "replace");
    expect_fails_within_timeout([&] { return c->delete_one(filter.get()); }, "delete");
    expect_fails_within_timeout(
        [&]() -> Result<void> {
            auto r = c->find(filter.get(), {.limit = 1});
            if (!r) return fail(r.error());
            return {};
        },
        "find");
    peer_.set_mode(FerretServer::Mode::serve);
    // With the peer serving again, the count shows that the failed replace stored nothing.
    EXPECT_EQ(peer_.count(kDb, "students"), 0u);
}

TEST_F(GatewayDownTest, AHangingServerFailsWithinTheTimeOut) {
    peer_.set_mode(FerretServer::Mode::hang);
    auto client = connect_to(peer_.uri(), kTimeout);
    expect_fails_within_timeout([&] { return client->ping(); }, "ping on a fresh connection");

    // connected and answering, then silent in the middle of the work
    peer_.set_mode(FerretServer::Mode::serve);
    auto live = connect_to(peer_.uri(), kTimeout);
    // The ping makes sure that a working connection exists before the peer goes silent. Without it
    // the replace could hang while connecting, which the first half of this test already covers.
    ASSERT_TRUE(live->ping());
    peer_.set_mode(FerretServer::Mode::hang);
    auto c = live->collection(kDb, "students");
    const auto doc = bson_from_json(R"({"_id":"a"})");
    expect_fails_within_timeout(
        [&]() -> Result<void> {
            if (auto r = c->replace_one(doc.get(), doc.get()); !r) return fail(r.error());
            return {};
        },
        "replace on a live connection");
}

TEST_F(GatewayDownTest, AServerThatComesBackWithinTheTimeOutIsUsed) {
    // Selection keeps trying until the time-out rather than giving up at the first refusal.
    peer_.set_mode(FerretServer::Mode::refuse);
    auto client = connect_to(peer_.uri(), 10000);
    // The ping blocks while the driver looks for a server, so it runs on a thread of its own and
    // leaves this one free to bring the peer back. It uses the client by reference, and get()
    // below waits for it before the client is destroyed.
    auto ping = std::async(std::launch::async, [&] { return client->ping(); });
    // Time for the ping to meet refusals first. The 300 ms are small against the time-out of 10000
    // ms, so plenty of it is left once the peer serves.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    peer_.set_mode(FerretServer::Mode::serve);
    auto r = ping.get();
    EXPECT_TRUE(r) << r.error();
}

TEST_F(GatewayDownTest, AClientRecoversAfterTheServerReturns) {
    auto client = connect_to(peer_.uri(), kTimeout);
    auto c = client->collection(kDb, "students");
    const auto doc = bson_from_json(R"({"_id":"a"})");
    // Stores the document that the later deletes aim at and shows that the client worked before
    // the outage.
    ASSERT_TRUE(c->replace_one(doc.get(), doc.get()));
    peer_.set_mode(FerretServer::Mode::refuse);
    EXPECT_FALSE(c->delete_one(doc.get()));
    peer_.set_mode(FerretServer::Mode::serve);
    // The same client and collection objects are used again, with no new connect. The first delete
    // failed, so the document is still there, and the count of 0 shows that this one really
    // reached the server.
    auto r = c->delete_one(doc.get());
    EXPECT_TRUE(r) << r.error();
    EXPECT_EQ(peer_.count(kDb, "students"), 0u);
}

}  // namespace
