// The currency catalogue's and the rate table's commands. Every service failure travels inside
// the ActionResult; only unreadable arguments reject.
#include "bridge/bridge.hpp"
#include "bridge/record_fields.hpp"
#include "currencies/service.hpp"

namespace bridge {

namespace service = currencies::service;

namespace {

// Nothing is trimmed or upper-cased here; create_currency does that to the code.
service::CurrencyInput read_currency_input(const Call& c, std::string_view key) {
    auto record = c.record(key, {"code", "symbol", "decimals"}, "CurrencyInput");
    // The 3 matches the three names listed above, so a new field has to go into the list, this
    // count and the initialiser below.
    require_record_length(c, key, 3);
    RecordFields fields(c, key, record);
    // A braced initialiser runs left to right, so with several unreadable fields the code is met
    // first, then the symbol, then the decimals.
    return service::CurrencyInput{fields.text("code"), fields.text("symbol"), fields.int64("decimals")};
}

}  // namespace

// Reads are registered as "open" and writes as "module:finance"; the service functions behind the
// writes check the finance right again through may_change. Handlers read their arguments before
// calling the service, so an unreadable one ends the call before a collection is opened.
void register_currencies_commands(Table& t) {
    // ---- catalogue
    t.add("currencies_get_all_currencies_cmd", "open",
          [](Call& c) -> Reply { return action(service::get_all_currencies(c.app)); });
    t.add("currencies_get_currency_cmd", "open", [](Call& c) -> Reply {
        auto currency_id = c.text("currencyId");
        return action(service::get_currency(c.app, currency_id));
    });
    t.add("currencies_get_currency_by_code_cmd", "open", [](Call& c) -> Reply {
        auto code = c.text("code");
        return action(service::get_currency_by_code(c.app, code));
    });
    t.add("currencies_create_currency_cmd", "module:finance", [](Call& c) -> Reply {
        auto input = read_currency_input(c, "data");
        return action(service::create_currency(c.app, c.session, input));
    });
    // The patch goes on as raw JSON because it may carry any subset of keys; update_currency
    // checks its shape once the id is found.
    t.add("currencies_update_currency_cmd", "module:finance", [](Call& c) -> Reply {
        auto currency_id = c.text("currencyId");
        auto data = c.json("data");
        return action(service::update_currency(c.app, c.session, currency_id, data));
    });
    t.add("currencies_delete_currency_cmd", "module:finance", [](Call& c) -> Reply {
        auto currency_id = c.text("currencyId");
        return action(service::delete_currency(c.app, c.session, currency_id));
    });

    // ---- rates and conversion
    t.add("currencies_get_usd_exchange_rates_cmd", "open",
          [](Call& c) -> Reply { return action(service::get_usd_exchange_rates(c.app)); });
    // An absent base is passed on as absent, and update_exchange_rates then takes "USD".
    t.add("currencies_update_exchange_rates_cmd", "module:finance", [](Call& c) -> Reply {
        auto rates = c.json("rates");
        auto base = c.opt_text("base");
        return action(service::update_exchange_rates(c.app, c.session, rates, base));
    });
    t.add("currencies_convert_currency_cmd", "open", [](Call& c) -> Reply {
        auto amount = c.number("amount");
        auto from = c.text("fromCode");
        auto to = c.text("toCode");
        return action(service::convert_currency(c.app, from, to, amount));
    });
}

}  // namespace bridge
