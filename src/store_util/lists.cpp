#include "store_util/lists.hpp"

#include <algorithm>
#include <numeric>

#include "json/fields.hpp"
#include "json/text.hpp"

namespace store_util {

ListSearch::ListSearch(std::optional<std::string_view> typed) {
    if (typed) needle_ = text::to_lower(text::trim(*typed));
}

bool ListSearch::in(std::initializer_list<std::string_view> texts) const {
    if (needle_.empty()) return true;
    return std::ranges::any_of(texts, [&](std::string_view t) {
        return !t.empty() && text::to_lower(t).find(needle_) != std::string::npos;
    });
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
            std::ranges::stable_sort(order, [&](size_t a, size_t b) { return key_of(a) > key_of(b); });
            order.resize(limit);
            std::ranges::sort(order);
            std::vector<boost::json::object> kept;
            kept.reserve(order.size());
            for (size_t i : order) kept.push_back(std::move(docs[i]));
            docs = std::move(kept);
        }
    }
    boost::json::array rows;
    rows.reserve(docs.size());
    for (auto& d : docs) rows.emplace_back(std::move(d));
    return boost::json::object{{"rows", std::move(rows)}, {"total", total}};
}

}  // namespace store_util
