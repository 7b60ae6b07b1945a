/*
 * Covers the student commands from input to stored record, together with the generator of student
 * numbers they rely on. The plain tests drive the generator with a settable clock and a set of
 * taken numbers; the fixture tests call commands through the bridge and then read the collection
 * files to see what was really kept. Classes and settings matter here because a student's level,
 * class name and campus can come from them. Later tests cover listing, merging updates, deletion,
 * malformed records, the sync queue and access rights. Tests sharing the settable clock must set
 * it before they use it.
 */
#include <cctype>
#include <regex>
#include <unordered_set>

#include "db/collections.hpp"
#include "db/ids.hpp"
#include "json/text.hpp"
#include "school/service.hpp"
#include "school_fixture.hpp"

namespace school_tests {
namespace {

namespace service = school::service;

// create, list and update return only the data of a successful call. An update answers with null
// data, so tests look up the resulting record with stored.
class Students : public SchoolTest {
protected:
    value create(object input) { return data("school_create_student_cmd", object{{"input", std::move(input)}}); }
    value list(value filters = nullptr) {
        object args;
        // Null means the filters key isn't sent at all, the way a page asks for the full list.
        if (!filters.is_null()) args["filters"] = std::move(filters);
        return data("school_get_students_cmd", args);
    }
    value update(const value& id, object patch) {
        return data("school_update_student_cmd", object{{"studentId", id}, {"input", std::move(patch)}});
    }
    // The least a create accepts: both names and nothing else.
    static object named(std::string_view first, std::string_view last) {
        return object{{"firstName", first}, {"lastName", last}};
    }
    // Reads the file, not a command's answer. A record without an _id makes at throw, so this
    // suits tests whose records all have one. When nothing matches, the empty object lets the
    // function return after the failure is noted.
    object stored(const value& id) {
        for (const auto& d : file("school_students"))
            if (d.as_object().at("_id") == id) return d.as_object();
        ADD_FAILURE() << "no student " << json::to_string(id);
        return {};
    }
    // Writes to the collection directly, bypassing the class command, so a test can store classes
    // with an unknown level or a name that isn't text. The organisation's id is filled in here and
    // the class's id is handed back.
    value add_class(object c) {
        c["orgId"] = org_;
        auto docs = file("school_classes");
        docs.push_back(c);
        put("school_classes", docs);
        return c.at("_id");
    }
};

// ---- student numbers ------------------------------------------------------------------------

int64_t g_clock = 0;
// The generator takes its clock as a function, so tests move time by assigning g_clock.
int64_t fixed_clock() { return g_clock; }

// The number from the signed 64-bit formula, worked with 128-bit integers.
std::string reference_number(int64_t t, int64_t k, std::string_view year) {
    // The product is far too large for 64 bits, and signed overflow is undefined in C++. Working
    // in 128 bits and then keeping the low 64 gives the wrapped value without relying on it.
    __int128 v = (static_cast<__int128>(t) + 7919 * static_cast<__int128>(k)) * 1103515245 + 12345;
    auto wrapped = static_cast<int64_t>(static_cast<uint64_t>(static_cast<unsigned __int128>(v)));
    // The smallest 64-bit value has no positive counterpart in 64 bits, so the sign is removed in
    // 128 bits.
    unsigned __int128 x = wrapped < 0 ? static_cast<unsigned __int128>(-static_cast<__int128>(wrapped))
                                      : static_cast<unsigned __int128>(wrapped);
    // x % 9000 lies between 0 and 8999, so the number part runs from 1000 to 9999 and always has
    // four digits.
    std::string out = "ST" + std::string(year) + std::to_string(static_cast<int>(1000 + x % 9000));
    out.push_back("ABCDEFGHJKLMNPQRSTUVWXYZ"[static_cast<int>(x % 24)]);
    return out;
}

TEST(StudentNumbers, CandidatesFollowTheFormulaAcrossTheWrap) {
    // Worked by hand: with both inputs 0 the value is 12345. 12345 % 9000 is 3345, giving 4345,
    // and 12345 % 24 is 9, giving K.
    EXPECT_EQ(service::student_number_candidate(0, 0, "26"), "ST264345K");
    // The last time is the largest at which adding 7919 times 499 still fits in a signed 64-bit
    // number.
    const int64_t times[] = {0, 1, 1767225600000, 1799999999999, 8358680908399640000, INT64_MAX - 7919 * 499};
    for (int64_t t : times)
        for (int64_t k : {0, 1, 250, 499})
            EXPECT_EQ(service::student_number_candidate(t, static_cast<uint64_t>(k), "26"), reference_number(t, k, "26"))
                << t << " " << k;
    static const std::regex shape("ST26[1-9][0-9]{3}[A-HJ-NP-Z]");
    for (int64_t t = 1767225600000; t < 1767225600000 + 2000; t += 7)
        EXPECT_TRUE(std::regex_match(service::student_number_candidate(t, 3, "26"), shape));
}

TEST(StudentNumbers, PickingSkipsTakenNumbersAndGivesUp) {
    std::unordered_set<std::string> taken;
    // Captures the set by reference, so numbers inserted later count as taken in the calls that
    // follow.
    const auto in_taken = [&](const std::string& number) { return taken.contains(number); };
    g_clock = 1767225600000;  // 2026-01-01T00:00:00Z: the new year's digits
    auto first = service::pick_student_number(in_taken, fixed_clock);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, service::student_number_candidate(g_clock, 0, "26"));
    // One millisecond before the new year the digits are still 25: the year comes from the same
    // clock reading as the number.
    g_clock = 1767225600000 - 1;
    EXPECT_EQ(*service::pick_student_number(in_taken, fixed_clock), service::student_number_candidate(g_clock, 0, "25"));

    g_clock = 1767225600000;
    taken.insert(*first);
    // With candidate 0 taken, the next attempt is tried at the same instant.
    EXPECT_EQ(*service::pick_student_number(in_taken, fixed_clock), service::student_number_candidate(g_clock, 1, "26"));
    for (uint64_t k = 0; k < 500; ++k) taken.insert(service::student_number_candidate(g_clock, k, "26"));
    // Each attempt moves the remainder by 9000 on by 7155, and 200 such steps make 1431000, which
    // is 159 times 9000, so the digits start again. As 9000 is a multiple of 24, equal digits also
    // bring the same letter. The 500 attempts thus cover only 200 numbers, which is why a second
    // way of finding one is needed.
    EXPECT_EQ(taken.size(), 200u);  // the letter repeats with the digits

    // Past the candidates the year's numbers follow in order, skipping the taken ones.
    std::string first_free;
    // Works out the expected answer on its own: the first letter free behind 1000. A candidate
    // with those digits has a remainder of 0 and therefore the letter A, so the answer is
    // ST261000A or ST261000B.
    for (char letter : std::string_view("ABCDEFGHJKLMNPQRSTUVWXYZ"))
        if (first_free.empty() && !taken.contains(std::string("ST261000") + letter))
            first_free = std::string("ST261000") + letter;
    EXPECT_EQ(*service::pick_student_number(in_taken, fixed_clock), first_free);
    // Takes every number of the year except the very last, ST269999Z, so the search must run to
    // its end to find it.
    for (int n = 1000; n <= 9999; ++n)
        for (char letter : std::string_view("ABCDEFGHJKLMNPQRSTUVWXYZ"))
            if (n < 9999 || letter != 'Z') taken.insert("ST26" + std::to_string(n) + letter);
    EXPECT_EQ(*service::pick_student_number(in_taken, fixed_clock), "ST269999Z");
    taken.insert("ST269999Z");
    auto none = service::pick_student_number(in_taken, fixed_clock);
    // With all 9000 times 24 numbers taken, the generator returns an error and doesn't repeat a
    // number.
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "Could not generate a unique student number. Try again.");
}

TEST_F(Students, AThousandStudentsWithoutANumberEachGetTheirOwn) {
    // These creates run on the real clock, so the pattern leaves the two year digits open.
    static const std::regex shape("ST\\d{2}[1-9]\\d{3}[A-HJ-NP-Z]");
    std::unordered_set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        auto s = create(named("Pupil", std::to_string(i)));
        ASSERT_TRUE(s.is_object()) << "student " << i;
        std::string number(s.at("studentNumber").as_string());
        EXPECT_TRUE(std::regex_match(number, shape)) << number;
        // insert reports false for a number already in the set, which is how a repeat shows up.
        EXPECT_TRUE(seen.insert(number).second) << "repeated " << number;
    }
    EXPECT_EQ(file("school_students").size(), 1000u);
}

TEST_F(Students, GenerationComparesTheOrganisationsNumbersInUpperCase) {
    g_clock = 1767225600000;
    std::string first = service::student_number_candidate(g_clock, 0, "26");
    std::string lower = first;
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    put("school_students", array{object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"studentNumber", first}}});
    EXPECT_EQ(*service::next_student_number(app_, org_, fixed_clock), first);  // another school's numbers do not count
    // The lower-case number must count as taken, while the record whose number is 5 must be
    // ignored and not stop the search.
    put("school_students", array{object{{"_id", "s"}, {"orgId", org_}, {"studentNumber", lower}}, object{{"_id", "n"}, {"orgId", org_}, {"studentNumber", 5}}});
    EXPECT_EQ(*service::next_student_number(app_, org_, fixed_clock), service::student_number_candidate(g_clock, 1, "26"));
}

// The numbers are looked up through an index of them upper-cased that the store keeps as it
// saves, through the change log: after every kind of change the next number is the one a count of
// every student gives.
TEST_F(Students, TheNextNumberIsTheOneACountOfEveryStudentGivesAfterEveryChange) {
    g_clock = 1767225600000;
    // The tuning is shared by the whole process, so the old value is kept here and put back on the
    // last line.
    const auto floor = db::store::tuning().log_floor;
    db::store::tuning().log_floor = 0;  // every save goes to the change log
    // The yardstick for the index: it walks through the stored students each time, collects their
    // numbers in upper case and hands them to the same picker. Any difference from next then comes
    // from the index.
    const auto recount = [&] {
        std::unordered_set<std::string> taken;
        for (const auto& d : file("school_students"))
            if (db::ids::org_id_matches(d, org_))
                if (auto n = school::common::opt_text_of(d.as_object(), "studentNumber")) taken.insert(text::to_upper(*n));
        return *service::pick_student_number([&](const std::string& n) { return taken.contains(n); }, fixed_clock);
    };
    // The service's own answer, which goes through the index.
    const auto next = [&] { return *service::next_student_number(app_, org_, fixed_clock); };
    const auto number = [](uint64_t k) { return service::student_number_candidate(g_clock, k, "26"); };
    const auto lower = [](std::string n) {
        for (auto& ch : n) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return n;
    };
    // Creates a student holding exactly this number and returns the new id for later changes.
    const auto with_number = [&](std::string_view n) {
        object s = named("Pupil", std::string(n));
        s["studentNumber"] = n;
        return create(std::move(s)).at("_id");
    };
    EXPECT_EQ(next(), number(0));
    const auto first = with_number(number(0));
    EXPECT_EQ(next(), recount()) << "an insert";
    EXPECT_EQ(next(), number(1));
    // An edit has to do two things in the index: take number 1 and release number 0. The next
    // answer is 0 only if the old number was released.
    update(first, object{{"studentNumber", number(1)}});
    EXPECT_EQ(next(), recount()) << "an edit";
    EXPECT_EQ(next(), number(0));
    const auto second = with_number(number(0));
    // Deleting the holder of number 0 must free it again.
    data("school_delete_student_cmd", object{{"studentId", second}});
    EXPECT_EQ(next(), recount()) << "a delete";
    EXPECT_EQ(next(), number(0));
    with_number(number(0));
    db::store::release_store(root_.path());  // as a kill would: the change log is read again at the next start
    EXPECT_EQ(next(), recount()) << "a restart";
    // Number 1 is still held by the first student and 0 by the newest, so a correct index gives 2
    // once it has been read again.
    EXPECT_EQ(next(), number(2));
    auto restored = ok("backup_restore_server_cmd",
                       object{{"payload", object{{"files", object{{db::collections::collection_file("school_students"),
                                                                    array{object{{"_id", "restored"}, {"orgId", org_},
                                                                                 {"studentNumber", lower(number(2))}}}}}},
                                                 {"secrets", nullptr}}}});
    EXPECT_EQ(restored.at("success"), true) << json::to_string(restored);
    EXPECT_EQ(next(), recount()) << "a restore";
    // The restored student holds number 2 in lower case. Getting 3 means that it was indexed in
    // upper case and that numbers 0 and 1 are still held: the restore added to the students
    // already there.
    EXPECT_EQ(next(), number(3));
    db::store::tuning().log_floor = floor;
}

// ---- create --------------------------------------------------------------------------------

TEST_F(Students, CreateWritesTheListedKeysInOrder) {
    // Sends the keys out of order and mixes in ones the page must not decide, such as _id, orgId
    // and createdAt, so the record below shows what the command picks out itself.
    auto s = create(object{{"lastName", "  Moyo "},
                           {"firstName", " Tendai"},
                           {"_id", "mine"},
                           {"orgId", kOtherOrg},
                           {"companyId", kOtherOrg},
                           {"createdAt", "2000-01-01T00:00:00.000Z"},
                           {"recordedBy", "someone"},
                           {"favouriteColour", "blue"},
                           {"notes", "  Allergic to nuts "},
                           {"gender", nullptr},
                           {"dateOfBirth", "2014-03-02"},
                           {"guardianName", "  "},
                           {"guardianPhone", " +263 77 1 "},
                           {"classId", nullptr},
                           {"className", " 4 Red "},
                           {"campusId", " north "}});
    // The order is the command's, not the sender's. A blank guardianName leaves no key, while
    // gender and classId sent as null do keep theirs. Unlisted keys such as favouriteColour are
    // dropped.
    EXPECT_EQ(keys(s), (std::vector<std::string>{"_id", "orgId", "educationLevel", "studentNumber", "firstName",
                                                 "lastName", "classId", "className", "campusId", "guardianPhone",
                                                 "dateOfBirth", "gender", "notes", "status", "createdAt", "updatedAt"}));
    EXPECT_TRUE(std::regex_match(std::string(s.at("_id").as_string()), std::regex("[0-9a-f]{24}")));
    EXPECT_EQ(s.at("orgId"), value(org_));
    EXPECT_EQ(s.at("educationLevel"), "primary");
    EXPECT_TRUE(std::regex_match(std::string(s.at("studentNumber").as_string()), std::regex("ST\\d{2}\\d{4}[A-Z]")));
    EXPECT_EQ(s.at("firstName"), "Tendai");
    EXPECT_EQ(s.at("lastName"), "Moyo");
    // The class name is the exception among the texts here: the others are trimmed.
    EXPECT_EQ(s.at("className"), " 4 Red ");  // as sent
    EXPECT_EQ(s.at("campusId"), "north");
    EXPECT_EQ(s.at("guardianPhone"), "+263 77 1");
    EXPECT_EQ(s.at("notes"), "Allergic to nuts");
    EXPECT_EQ(s.at("status"), "active");
    EXPECT_NE(s.at("createdAt"), "2000-01-01T00:00:00.000Z");
    EXPECT_EQ(file("school_students"), array{s});
}

TEST_F(Students, ACreateAppendsAndEveryStoredStudentKeepsItsPlace) {
    object mine{{"_id", "mine"}, {"orgId", org_}, {"firstName", "M"}, {"lastName", "Mine"}};
    object theirs{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"firstName", "T"}, {"lastName", "Theirs"}};
    put("school_students", array{mine, theirs});
    auto s = create(named("N", "New"));
    // The new record goes at the end, and another school's student in the same file isn't moved or
    // changed.
    EXPECT_EQ(file("school_students"), (array{mine, theirs, s}));
}

TEST_F(Students, CreateRefusesBadInputAndWritesNothing) {
    struct Case {
        value input;
        std::string_view message;
    };
    // A name that isn't text counts as missing, and so does one made only of white space. That
    // includes the no-break space and the ideographic space, which a check for ASCII blanks would
    // let through.
    const Case cases[] = {
        {array{}, "Invalid student payload"},
        {"Tendai Moyo", "Invalid student payload"},
        {object{{"lastName", "Moyo"}}, "firstName is required"},
        {object{{"firstName", 5}, {"lastName", "Moyo"}}, "firstName is required"},
        {object{{"firstName", " \t\u00a0"}, {"lastName", "Moyo"}}, "firstName is required"},
        {object{{"firstName", "Tendai"}}, "lastName is required"},
        {object{{"firstName", "Tendai"}, {"lastName", "\u3000"}}, "lastName is required"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error("school_create_student_cmd", object{{"input", c.input}}), c.message) << json::to_string(c.input);
    // Validation comes before saving, so a refused first student doesn't even create the file.
    EXPECT_FALSE(std::filesystem::exists(app_.db_dir() / "school_students.json"));
    // 1e400 reads as infinity; the page's text is parsed as the shell parses it.
    auto r = bridge::dispatch(app_, session_, "school_create_student_cmd",
                              boost::json::parse(R"({"input":{"firstName":"A","lastName":"B","marks":[1,1e400]}})"));
    // The infinity sits inside marks, a key a create wouldn't keep. The call is still rejected,
    // because the whole input is checked before the command runs.
    EXPECT_FALSE(r.resolved);
    EXPECT_EQ(r.value, "invalid args `input` for command `school_create_student_cmd`: invalid value: floating point "
                       "`inf`, expected a finite number");
    EXPECT_FALSE(std::filesystem::exists(app_.db_dir() / "school_students.json"));
}

TEST_F(Students, AGivenNumberIsTrimmedAndUpperCasedWithoutATest) {
    auto one = named("A", "B");
    one["studentNumber"] = "  st26-x\u00df ";
    // Upper-casing can lengthen the text: the sharp s becomes SS. A byte-by-byte conversion would
    // miss this.
    EXPECT_EQ(create(one).at("studentNumber"), "ST26-XSS");
    EXPECT_EQ(create(one).at("studentNumber"), "ST26-XSS");  // a repeat is not tested
    one["studentNumber"] = "   ";
    EXPECT_NE(create(one).at("studentNumber"), "");  // blank: generated
}

TEST_F(Students, TheLevelAndClassNameFollowTheClass) {
    // Makes high_school the default, so that falling back to the school's setting can be told
    // apart from a fixed "primary".
    data("school_update_settings_cmd",
         object{{"input", object{{"enabledLevels", array{"high_school", "tertiary"}}, {"defaultLevel", "high_school"}}}});
    auto tertiary = add_class(object{{"_id", "k-tertiary"}, {"name", "BSc Y1"}, {"educationLevel", "tertiary"}, {"campusId", "west"}});
    auto odd = add_class(object{{"_id", "k-odd"}, {"name", "Odd"}, {"educationLevel", "college"}});
    // This class has no level, and its name is a number, so neither can be passed on to a student.
    auto bare = add_class(object{{"_id", "k-bare"}, {"name", 12}});
    auto docs = file("school_classes");
    // Belongs to the other school. A student may name it, but nothing must be copied from it.
    docs.push_back(object{{"_id", "k-theirs"}, {"orgId", kOtherOrg}, {"name", "Theirs"}, {"educationLevel", "tertiary"}});
    put("school_classes", docs);

    struct Case {
        const char* what;
        object extra;
        const char* level;
        std::optional<const char*> class_name;
        std::optional<const char*> campus;
    };
    // Once the organisation's class is found, its level decides. If that level is unknown, the
    // school's default applies even over a valid sent one; if the class has none, a valid sent
    // level is used and otherwise the default. Where no such class exists, a sent level is stored
    // unchecked, which is why "college" appears in one row.
    const Case cases[] = {
        {"a tertiary class", object{{"classId", tertiary}, {"educationLevel", "primary"}}, "tertiary", "BSc Y1", "west"},
        {"the $oid form", object{{"classId", object{{"$oid", "k-tertiary"}}}}, "tertiary", "BSc Y1", "west"},
        {"a class with an unknown level", object{{"classId", odd}, {"educationLevel", "tertiary"}}, "high_school", "Odd",
         std::nullopt},
        {"a class without a level, a valid sent level", object{{"classId", bare}, {"educationLevel", "tertiary"}},
         "tertiary", std::nullopt, std::nullopt},
        {"a class without a level, an unknown sent level", object{{"classId", bare}, {"educationLevel", "college"}},
         "high_school", std::nullopt, std::nullopt},
        {"a sent class name wins", object{{"classId", tertiary}, {"className", "  mine "}}, "tertiary", "  mine ", "west"},
        {"a blank campus takes the class's", object{{"classId", tertiary}, {"campusId", "  "}}, "tertiary", "BSc Y1",
         "west"},
        {"another school's class", object{{"classId", "k-theirs"}, {"educationLevel", "college"}}, "college",
         std::nullopt, std::nullopt},
        {"no such class", object{{"classId", "k-none"}, {"educationLevel", "Tertiary"}}, "Tertiary", std::nullopt,
         std::nullopt},
        {"no class, no level", object{{"classId", 42}}, "high_school", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        object input = named("A", "B");
        for (const auto& kv : c.extra) input[kv.key()] = kv.value();
        auto s = create(input).as_object();
        SCOPED_TRACE(c.what);
        EXPECT_EQ(s.at("educationLevel"), c.level);
        // The reference is stored as it was sent, in its $oid form or even as the number 42. Each
        // row's extra must therefore contain a classId, or at throws.
        EXPECT_EQ(s.at("classId"), c.extra.at("classId"));
        // A row without a name or campus expects the key to be absent, not blank.
        if (c.class_name) EXPECT_EQ(s.at("className"), *c.class_name);
        else EXPECT_FALSE(s.contains("className"));
        if (c.campus) EXPECT_EQ(s.at("campusId"), *c.campus);
        else EXPECT_FALSE(s.contains("campusId"));
    }
}

// Any text is accepted as a status, the empty one included, without trimming. Only a value that
// isn't text is replaced by "active".
TEST_F(Students, StatusIsKeptAsSent) {
    auto input = named("A", "B");
    input["status"] = "";
    EXPECT_EQ(create(input).at("status"), "");
    input["status"] = " graduated";
    EXPECT_EQ(create(input).at("status"), " graduated");
    input["status"] = 3;
    EXPECT_EQ(create(input).at("status"), "active");
}

// ---- read, update, delete ----------------------------------------------------------------------

TEST_F(Students, ListFiltersByStatusAndSortsByName) {
    put("school_students",
        array{object{{"_id", "1"}, {"orgId", org_}, {"lastName", "moyo"}, {"firstName", "A"}, {"status", "active"}},
              object{{"_id", "2"}, {"orgId", org_}, {"lastName", "Moyo"}, {"firstName", "b"}, {"status", "active"}},
              object{{"_id", "3"}, {"orgId", org_}, {"lastName", "Moyo"}, {"firstName", "B"}, {"status", "graduated"}},
              object{{"_id", "4"}, {"companyId", org_}, {"firstName", "Zed"}, {"status", ""}},
              object{{"_id", "5"}, {"orgId", kOtherOrg}, {"lastName", "Banda"}, {"status", "active"}},
              object{{"_id", "6"}, {"orgId", org_}, {"lastName", "Moyo"}, {"firstName", "B"}, {"status", 1}},
              object{{"_id", "7"}, {"orgId", org_}, {"lastName", 9}, {"firstName", "Abe"}}});
    auto all = list();
    // Names are compared with case, capitals first, so "Moyo" comes before "moyo". A last name
    // that is missing or not text sorts as empty, which puts 7 (Abe) and 4 (Zed) in front. 3 and 6
    // have equal names and stay in stored order. Student 5 belongs to the other school.
    EXPECT_EQ(field(all, "_id"), (std::vector<std::string>{"7", "4", "3", "6", "2", "1"}));
    // "all" and null both switch the status filter off, while an empty text is a filter of its
    // own, matching only the student whose status is empty.
    EXPECT_EQ(list(object{{"status", "all"}}), all);
    EXPECT_EQ(list(object{{"orgId", org_}, {"status", nullptr}}), all);
    struct Case {
        value filters;
        std::vector<std::string> ids;
    };
    // Filters may also come as an array in field order, organisation first and status second. The
    // status is compared exactly, so "Active" finds nobody.
    const Case cases[] = {
        {object{{"status", "active"}}, {"2", "1"}},
        {array{nullptr, "graduated"}, {"3"}},
        {object{{"status", ""}}, {"4"}},
        {object{{"status", "Active"}}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(field(list(c.filters), "_id"), c.ids) << json::to_string(c.filters);
    EXPECT_EQ(error("school_get_students_cmd", object{{"filters", object{{"orgId", kOtherOrg}}}}),
              "Cannot access another organization");
    // The array form must carry both fields; a shorter one is rejected while the arguments are
    // read.
    EXPECT_EQ(rejected("school_get_students_cmd", object{{"filters", array{org_}}}),
              "invalid args `filters` for command `school_get_students_cmd`: invalid length 1, expected struct with 2 "
              "elements");
}

TEST_F(Students, GetOne) {
    auto s = create(named("Rudo", "Banda"));
    EXPECT_EQ(data("school_get_student_cmd", object{{"studentId", s.at("_id")}}), s);
    // An unknown id is an answer of the command, while a missing studentId stops the call before
    // the command runs.
    EXPECT_EQ(error("school_get_student_cmd", object{{"studentId", "nope"}}), "Student not found");
    EXPECT_EQ(rejected("school_get_student_cmd", object{}),
              "invalid args `studentId` for command `school_get_student_cmd`: command school_get_student_cmd missing "
              "required key studentId");
}

TEST_F(Students, UpdateMergesTheTrimmedPatch) {
    // With this default the student is created as tertiary. The patch also sends tertiary, so a
    // "primary" afterwards can only come from the rule for a class without a level.
    data("school_update_settings_cmd", object{{"input", object{{"defaultLevel", "tertiary"}}}});
    auto s = create(named("Rudo", "Banda"));
    auto id = s.at("_id");
    auto klass = add_class(object{{"_id", "k1"}, {"name", " Form 2A "}});  // no level
    auto answer = ok("school_update_student_cmd",
                     object{{"studentId", id},
                            {"input", object{{"classId", klass},
                                             {"className", "ignored"},
                                             {"educationLevel", "tertiary"},
                                             {"studentNumber", " st-9a "},
                                             {"firstName", "  "},
                                             {"guardianEmail", " g@x.test "},
                                             {"house", "Eagle"},
                                             {"notes", 5},
                                             {"_id", "new"},
                                             {"orgId", kOtherOrg},
                                             {"createdAt", "2000-01-01T00:00:00.000Z"},
                                             {"companyId", kOtherOrg},
                                             {"recordedBy", "someone"}}}});
    // Success carries no record, so the checks that follow read the stored one.
    EXPECT_EQ(json::to_string(answer), R"({"success":true,"data":null})");
    auto after = stored(id);
    EXPECT_EQ(after.at("className"), "Form 2A");     // the class's, trimmed
    EXPECT_EQ(after.at("educationLevel"), "primary");  // the class has none: not the school's default
    EXPECT_EQ(after.at("studentNumber"), "ST-9A");
    // A blank text in a patch is stored as "", where a create would refuse a blank name and leave
    // out other blank texts.
    EXPECT_EQ(after.at("firstName"), "");
    EXPECT_EQ(after.at("guardianEmail"), "g@x.test");
    // An update keeps keys it doesn't know, and leaves values that aren't text as they are, unlike
    // a create.
    EXPECT_EQ(after.at("house"), "Eagle");
    EXPECT_EQ(after.at("notes"), 5);
    // The identity, the creation time and the owner can't be changed through a patch, and the keys
    // for them are not merged.
    EXPECT_EQ(after.at("orgId"), value(org_));
    EXPECT_EQ(after.at("createdAt"), s.at("createdAt"));
    EXPECT_FALSE(after.contains("companyId"));
    EXPECT_FALSE(after.contains("recordedBy"));
    EXPECT_EQ(after.at("status"), "active");

    // Without the organisation's class, the sent keys are merged as they are.
    update(id, object{{"classId", "k-none"}, {"className", " Loose "}, {"educationLevel", "college"}, {"studentNumber", ""}});
    after = stored(id);
    EXPECT_EQ(after.at("className"), "Loose");
    EXPECT_EQ(after.at("educationLevel"), "college");
    EXPECT_EQ(after.at("studentNumber"), "");
}

TEST_F(Students, AnotherOrganisationsStudentIsNotFound) {
    object theirs{{"_id", "shared"}, {"orgId", kOtherOrg}, {"firstName", "T"}, {"lastName", "Theirs"}};
    // The only stored record belongs to the other school, so its id exists but must look as though
    // it didn't.
    put("school_students", array{theirs});
    EXPECT_EQ(error("school_update_student_cmd", object{{"studentId", "shared"}, {"input", object{{"firstName", "X"}}}}),
              "Student not found");
    EXPECT_EQ(error("school_delete_student_cmd", object{{"studentId", "shared"}}), "Student not found");
    EXPECT_EQ(error("school_get_student_cmd", object{{"studentId", "shared"}}), "Student not found");
    EXPECT_EQ(file("school_students"), array{theirs});
    // The patch's type is checked before the student is looked up, so a text patch gets this
    // message even for an id that wouldn't be found.
    EXPECT_EQ(error("school_update_student_cmd", object{{"studentId", "shared"}, {"input", "x"}}), "Invalid student patch");
}

TEST_F(Students, DeleteTwice) {
    auto s = create(named("A", "B"));
    auto keep = create(named("C", "D"));
    EXPECT_EQ(json::to_string(ok("school_delete_student_cmd", object{{"studentId", s.at("_id")}})),
              R"({"success":true,"data":null})");
    // Only the named student is removed; the other remains as it was.
    EXPECT_EQ(file("school_students"), array{keep});
    EXPECT_EQ(error("school_delete_student_cmd", object{{"studentId", s.at("_id")}}), "Student not found");
}

TEST_F(Students, MalformedStoredRecordsReadAsAbsent) {
    // Wrong types are placed in all three collections the create below reads from. Each bad value
    // has to read as missing instead of making a command fail.
    put("school_settings", array{object{{"orgId", org_}, {"enabledLevels", 7}, {"defaultLevel", array{}},
                                        {"academicCalendar", array{1, object{{"name", 5}}}}, {"termStructure", object{}}}});
    put("school_classes", array{object{{"_id", "k"}, {"orgId", org_}, {"name", object{}}, {"educationLevel", 3},
                                       {"campusId", 4}}});
    put("school_students", array{object{{"_id", 1}, {"orgId", org_}, {"studentNumber", array{}}},
                                 object{{"orgId", org_}, {"lastName", nullptr}}, "loose", 17});
    auto input = named("A", "B");
    input["classId"] = "k";
    auto s = create(input);
    // Neither the class's level nor the school's default is usable here, so the level ends up as
    // primary.
    EXPECT_EQ(s.at("educationLevel"), "primary");
    EXPECT_FALSE(s.as_object().contains("className"));
    // The two stored objects and the new student make three. The loose text and the number aren't
    // records and are left out of the list.
    EXPECT_EQ(list().as_array().size(), 3u);
    EXPECT_EQ(data("school_get_classes_cmd").as_array().size(), 1u);
    // Looks only at the characters after the year: "2026-T1" gives "-T". The unusable calendar and
    // structure must lead to the default term, and the check holds in any year.
    EXPECT_EQ(std::string(data("school_get_current_academic_term_cmd").at("id").as_string()).substr(4, 2), "-T");
    EXPECT_TRUE(data("school_create_classes_from_templates_cmd", object{{"educationLevel", "primary"}}).is_object());
}

TEST_F(Students, EachChangeQueuesOneSyncChange) {
    // Created before sync is on, so it must not be queued, neither now nor when sync is enabled.
    auto before = create(named("Local", "Only"));
    EXPECT_TRUE(queued().empty());
    enable_sync();
    auto a = create(named("A", "B"));
    auto b = create(named("C", "D"));
    auto items = queued();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].at("documentId"), a.at("_id"));
    EXPECT_EQ(items[1].at("payload"), b);
    // Changing a student created before sync was on queues that student's whole record.
    update(before.at("_id"), object{{"notes", "now synced"}});
    items = queued();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2].at("payload").at("notes"), "now synced");
    data("school_delete_student_cmd", object{{"studentId", a.at("_id")}});
    items = queued();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[3].at("operation"), "delete");
    // A refused update must leave the queue as it was; the message itself is checked elsewhere.
    error("school_update_student_cmd", object{{"studentId", "nope"}, {"input", object{}}});
    EXPECT_EQ(queued().size(), 4u);
}

TEST_F(Students, TheModuleRightIsChecked) {
    testing_support::register_member(app_, session_, owner_, "teacher@school.test", {"school"});
    EXPECT_TRUE(create(named("A", "B")).is_object());
    // A member none of whose pages shows a school record.
    testing_support::register_member(app_, session_, owner_, "analyst@school.test", {"reports"});
    // The ids and inputs are deliberately useless: without the rights check, these calls would
    // meet other refusals, such as a missing name. Getting the denial for each shows that rights
    // are checked first.
    for (const auto& [name, args] : std::vector<std::pair<std::string_view, object>>{
             {"school_get_students_cmd", {}},
             {"school_get_student_cmd", {{"studentId", "x"}}},
             {"school_create_student_cmd", {{"input", object{}}}},
             {"school_update_student_cmd", {{"studentId", "x"}, {"input", object{}}}},
             {"school_delete_student_cmd", {{"studentId", "x"}}},
             {"school_get_classes_cmd", {}},
             {"school_create_class_cmd", {{"input", object{}}}},
             {"school_update_class_cmd", {{"classId", "x"}, {"input", object{}}}},
             {"school_delete_class_cmd", {{"classId", "x"}}},
             {"school_create_classes_from_templates_cmd", {{"educationLevel", "primary"}}},
             {"school_get_current_academic_term_cmd", {}},
         })
        EXPECT_EQ(error(name, args), "Access denied: you are not assigned the school module") << name;
}

TEST_F(Students, AListRunsForThePagesThatShowItAndTheFeesPageSetsOnlyTheTermFee) {
    // Done as the owner, before any member is registered, since the members below may not create
    // classes.
    const std::string klass(data("school_create_class_cmd", object{{"input", object{{"name", "Grade 1 Blue"}}}}).at("_id").as_string());
    const std::string denied = "Access denied: you are not assigned the school module";
    struct Case {
        const char* key;
        bool students;  // a page of the key picks or lists students
        bool classes;   // a page of the key picks or lists classes
    };
    // Keep finance last. The checks after the loop run as the member registered in its final
    // round, and they need the finance key.
    const Case cases[] = {
        {"library", true, false}, {"hostel", true, false},        {"communications", false, true},
        {"academics", false, true}, {"exams", true, true},       {"finance", true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The counter gives each member a different address, since all of them are registered in
        // the same store.
        testing_support::register_member(app_, session_, owner_, "m" + std::to_string(n++) + "@school.test", {c.key});
        // ok hands back the whole reply, so a denial can be read from its success flag as well.
        auto students = ok("school_get_students_cmd", object{{"filters", object{{"status", "active"}}}});
        EXPECT_EQ(students.at("success").as_bool(), c.students) << json::to_string(students);
        auto classes = ok("school_get_classes_cmd");
        EXPECT_EQ(classes.at("success").as_bool(), c.classes) << json::to_string(classes);
        if (!c.classes) {
            EXPECT_EQ(classes.at("error"), value(denied));
        }
    }
    // The finance key opens the fees page, which sets a class's term fee and nothing else of it.
    EXPECT_EQ(ok("school_update_class_cmd", object{{"classId", klass}, {"input", object{{"feesPerTerm", 420}}}}),
              (object{{"success", true}, {"data", nullptr}}));
    // The fee is read from the file because the answer carries no data. Only one class was
    // created, so index 0 is the right one.
    EXPECT_EQ(file("school_classes")[0].at("feesPerTerm"), value(420));
    // The term fee must be the one key sent. Adding a name makes the whole patch refused, fee
    // included, and an empty patch is refused too.
    for (const auto& input : {object{{"feesPerTerm", 400}, {"name", "Grade 1 Red"}}, object{{"name", "Grade 1 Red"}}, object{}})
        EXPECT_EQ(error("school_update_class_cmd", object{{"classId", klass}, {"input", input}}), denied) << json::to_string(input);
    EXPECT_EQ(error("school_create_class_cmd", object{{"input", object{{"name", "Grade 2"}}}}), denied);
    // The name is unchanged, so the refused patches left nothing behind.
    EXPECT_EQ(file("school_classes")[0].at("name"), value("Grade 1 Blue"));
}

}  // namespace
}  // namespace school_tests
