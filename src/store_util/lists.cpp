/*
 * Matches typed search text against document texts, finds the documents a time range may cover,
 * and cuts long lists down to the rows a page shows. A search is folded once and then compared
 * with many texts. The date lookup goes through the index's distinct days first, so documents of
 * days outside the range are not fetched. Both window functions count the list before cutting it,
 * so the total can exceed the number of rows.
 */
#include "store_util/lists.hpp"

#include <algorithm>
#include <numeric>

#include "json/fields.hpp"
#include "json/text.hpp"
#include "store_util/time.hpp"

namespace store_util {

namespace {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_ascii(std::string_view s) {
    return std::ranges::all_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

ListSearch::ListSearch(std::optional<std::string_view> typed) {
    if (typed) needle_ = text::to_lower(text::trim(*typed));
    // Tested after folding: a typed Kelvin sign has become a plain k by now and takes the
    // byte-wise path.
    ascii_ = is_ascii(needle_);
}

bool ListSearch::in(std::initializer_list<std::string_view> texts) const {
    if (needle_.empty()) return true;
    return std::ranges::any_of(texts, [&](std::string_view t) {
        if (t.empty()) return false;
        if (ascii_) {
            // The ASCII letters fold byte by byte, without a copy of the text. Of the other
            // characters only two lower-case into ASCII letters: the dotted capital I and the
            // Kelvin sign; a text without them needs nothing more.
            if (!std::ranges::search(t, needle_, {}, ascii_lower).empty()) return true;
            if (t.find("\xC4\xB0") == std::string_view::npos && t.find("\xE2\x84\xAA") == std::string_view::npos)
                return false;
        }
        // Reached by a search with non-ASCII characters, or by a text holding one of those two;
        // the whole text is folded into a copy.
        return text::to_lower(t).find(needle_) != std::string::npos;
    });
}

std::vector<size_t> dated_within(const json::doc::List& docs, std::initializer_list<std::string_view> keys,
                                 int64_t from_ms, int64_t to_ms, bool dates) {
    std::vector<size_t> out;
    for (std::string_view key : keys)
        for (const auto& [day, n] : docs.values_of(key, day_of_time))
            if (day_may_hold(day, from_ms, to_ms, dates)) {
                const auto at = docs.where(key, day, day_of_time);
                out.insert(out.end(), at.begin(), at.end());
            }
    // A document dated under two keys can turn up twice, and unique drops only neighbours, so the
    // sort comes first: 4, 7, 2, 4 becomes 2, 4, 7.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

boost::json::object newest_window(std::vector<boost::json::object> docs, uint64_t limit,
                                  std::optional<std::string_view> newest_key) {
    const auto total = static_cast<uint64_t>(docs.size());
    if (total > limit) {
        if (!newest_key) {
            docs.resize(limit);
        } else {
            // The newest by the key, then given back in the list's order.
            std::vector<size_t> order(docs.size());
            std::iota(order.begin(), order.end(), size_t{0});
            auto key_of = [&](size_t i) { return json::opt_text_of(docs[i], *newest_key); };
            // Positions are sorted, not documents. With texts 2024-01, none, 2024-03 and limit 2
            // the order is 2, 0, 1, cut to 2, 0, then sorted back to 0, 2.
            std::ranges::stable_sort(order, [&](size_t a, size_t b) { return key_of(a) > key_of(b); });
            order.resize(limit);
            std::ranges::sort(order);
            std::vector<boost::json::object> kept;
            kept.reserve(order.size());
            // Moving empties docs[i], so this must follow the sort, whose key_of reads docs.
            for (size_t i : order) kept.push_back(std::move(docs[i]));
            docs = std::move(kept);
        }
    }
    boost::json::array rows;
    rows.reserve(docs.size());
    for (auto& d : docs) rows.emplace_back(std::move(d));
    return boost::json::object{{"rows", std::move(rows)}, {"total", total}};
}

boost::json::object first_window(const std::vector<json::doc::Object>& docs, uint64_t limit) {
    boost::json::array rows;
    const size_t shown = std::min<uint64_t>(docs.size(), limit);
    rows.reserve(shown);
    for (size_t i = 0; i < shown; ++i) rows.emplace_back(docs[i].json());
    return boost::json::object{{"rows", std::move(rows)}, {"total", static_cast<uint64_t>(docs.size())}};
}

}  // namespace store_util
