#pragma once
// An owned BSON document: what crosses the gateway to and from the server.
//
// The synchronisation code lives in namespace syncing, not sync: glibc's <unistd.h>
// (pulled in by <thread> and by libbson) declares the function ::sync, and a namespace
// of the same name at global scope does not compile.
#include <bson/bson.h>

#include <utility>

namespace syncing {

class BsonDoc {
public:
    // An empty document.
    BsonDoc() : doc_(bson_new()) {}
    // Takes ownership of a document from bson_new, bson_copy or bson_new_from_*; never null.
    explicit BsonDoc(bson_t* owned) : doc_(owned) {}
    static BsonDoc copy_of(const bson_t& doc) { return BsonDoc(bson_copy(&doc)); }

    // bson_t is over-aligned, which std::unique_ptr's deleter type does not carry well;
    // the owner is written out instead.
    BsonDoc(BsonDoc&& other) noexcept : doc_(std::exchange(other.doc_, nullptr)) {}
    BsonDoc& operator=(BsonDoc&& other) noexcept {
        std::swap(doc_, other.doc_);
        return *this;
    }
    BsonDoc(const BsonDoc&) = delete;
    BsonDoc& operator=(const BsonDoc&) = delete;
    ~BsonDoc() {
        if (doc_) bson_destroy(doc_);
    }

    BsonDoc copy() const { return copy_of(*doc_); }
    const bson_t& get() const { return *doc_; }
    bson_t& get() { return *doc_; }

private:
    bson_t* doc_;
};

}  // namespace syncing
