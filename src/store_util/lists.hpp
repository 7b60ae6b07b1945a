#pragma once
// A page's window on a list that grows with the organisation (invoices, till transactions,
// payments, results, loans): what the person typed into its search field, and the newest part
// of the list it shows with the count of everything that passed.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "json/doc.hpp"

namespace store_util {

// A search as typed: trimmed and case-folded once; an empty one passes every document.
class ListSearch {
public:
    explicit ListSearch(std::optional<std::string_view> typed = std::nullopt);
    bool empty() const { return needle_.empty(); }
    // Whether one of the texts holds the search, compared without regard to case.
    bool in(std::initializer_list<std::string_view> texts) const;

private:
    std::string needle_;
    bool ascii_ = true;
};

// The positions, ascending, of the documents whose text under one of `keys` may read as a time
// within [from_ms, to_ms] (day_may_hold, calendar dates too with `dates`): found through the keys'
// indexes of times, so that only the window's documents (and any whose texts are odd) are looked
// at. A superset: the caller reads each and decides.
std::vector<size_t> dated_within(const json::doc::List& docs, std::initializer_list<std::string_view> keys,
                                 int64_t from_ms, int64_t to_ms, bool dates = false);

// {"rows": the `limit` newest documents, in the list's own order; "total": how many the list
// held}. The newest hold the greatest text under `newest_key` (ISO times and dates compare as
// text; a missing key is the oldest, ties go to the earlier in the list); without a key the
// list is newest first already and its first `limit` are kept.
boost::json::object newest_window(std::vector<boost::json::object> docs, uint64_t limit,
                                  std::optional<std::string_view> newest_key = std::nullopt);
// The same for a list read in place and in its order already: its first `limit`, built.
boost::json::object first_window(const std::vector<json::doc::Object>& docs, uint64_t limit);

}  // namespace store_util
