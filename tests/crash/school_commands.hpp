#pragma once
// The small school the crash and full-disk tests work on, and the commands they run on it: a
// register, a new subject, a till payment over a fee invoice, and the store's fold and clean exit.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "access/session.hpp"
#include "store_util/app_state.hpp"

namespace crash_school {

// Plants the school into `root` in this process: the owner signed in, two students of a class,
// an open fee invoice of the current term, and a sealed file for every collection the register
// and the till payment write, so that their saves go to the log. Gives the organisation's id
// ("" when planting failed).
std::string plant(const std::filesystem::path& root);

enum class Command { Register, Subject, Till, Fold, Settle };

struct Answer {
    bool ok = false;
    std::string error;  // the command's failure as it answered it
};
// Runs one command as the page (or, for Fold and Settle, the store's own thread and the clean
// exit) would: a register marks both students on `day`.
Answer run(AppState& app, SessionState& session, Command command, const std::string& org, std::string_view day);

// What the store directory of `app` holds of the commands, every collection as it opens.
struct Found {
    std::map<std::string, std::string> text;  // collection -> its documents as JSON text
    std::string unopened;                     // the first collection that did not open, and why
    size_t count(std::string_view collection, std::string_view needle) const;
    size_t marks(std::string_view day) const;
    std::vector<std::string> tills(const std::string& org) const;  // the organisation's till payments
    size_t subjects() const;
};
Found look(const AppState& app);

}  // namespace crash_school
