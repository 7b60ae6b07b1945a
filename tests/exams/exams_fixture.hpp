/*
 * Seeds the store and wraps the exam commands so that a test can call them in one line. The
 * constructor writes the classes, subjects and students before a test body runs. Each wrapper then
 * builds the argument object and passes it to data when the call should succeed, or to error when
 * the message is wanted. The id from exam_id feeds update and record. What the commands store
 * lives in the collection files, so a later put replaces it.
 */
#pragma once
// A signed-in owner of a school with three classes, two subjects and a handful of students,
// and the exams commands called the way the exams page calls them.
#include <string>

#include "school/school_fixture.hpp"
#include "support/accounts.hpp"

namespace exams_tests {

using boost::json::array;
using boost::json::object;
using boost::json::value;
using school_tests::kOtherOrg;

inline constexpr std::string_view kExams = "school_exams";
inline constexpr std::string_view kResults = "school_exam_results";

class ExamsTest : public school_tests::SchoolTest {
protected:
    // Beside the ordinary records stand awkward ones that tests reach by id. Class c2 has a number
    // for a name, so it can be found but yields no name. The records called theirs belong to
    // kOtherOrg.
    ExamsTest() {
        put("school_classes", array{object{{"_id", "c1"}, {"orgId", org_}, {"name", "Form 2A"}},
                                    object{{"_id", "c2"}, {"orgId", org_}, {"name", 7}},
                                    object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"name", "Their class"}}});
        put("school_subjects", array{object{{"_id", "sub1"}, {"orgId", org_}, {"name", "Mathematics"}},
                                     object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"name", "Their subject"}}});
        // The third student carries its id wrapped in an object, its organisation under companyId,
        // and numbers where text is usual.
        put("school_students",
            array{object{{"_id", "s1"}, {"orgId", org_}, {"firstName", "Tendai"}, {"lastName", "Moyo"},
                         {"studentNumber", "ST261234A"}, {"classId", "c1"}},
                  object{{"_id", "s2"}, {"orgId", org_}, {"firstName", "Rudo"}, {"lastName", "Dube"}, {"studentNumber", "ST265678B"}},
                  object{{"_id", object{{"$oid", "s3"}}}, {"companyId", org_}, {"firstName", 5}, {"classId", 9}},
                  object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"firstName", "Other"}, {"lastName", "School"}}});
    }

    // Takes any JSON value, not just an object, so that arrays, bare text and null can be sent as
    // the input.
    value create(value input) { return data("exams_create_cmd", object{{"input", std::move(input)}}); }
    std::string create_error(value input) { return error("exams_create_cmd", object{{"input", std::move(input)}}); }
    // A plain exam of the page's form, out of `max_score`.
    std::string exam_id(double max_score = 100, std::string_view title = "Mid-term mathematics") {
        return id_of(create(object{{"title", title}, {"kind", "midterm"}, {"examDate", "2026-03-10"}, {"maxScore", max_score}}));
    }
    value update(std::string_view id, value patch) {
        return data("exams_update_cmd", object{{"examId", id}, {"input", std::move(patch)}});
    }
    std::string update_error(std::string_view id, value patch) {
        return error("exams_update_cmd", object{{"examId", id}, {"input", std::move(patch)}});
    }
    value exams(value filters = nullptr) { return data("exams_get_cmd", object{{"filters", std::move(filters)}}); }
    value stats() { return data("exams_get_stats_cmd"); }

    value record(object input) { return data("exams_upsert_result_cmd", object{{"input", std::move(input)}}); }
    // The three named arguments overwrite keys of the same name in extra.
    value record(std::string_view exam, std::string_view student, value score, object extra = {}) {
        extra["examId"] = exam;
        extra["studentId"] = student;
        extra["score"] = std::move(score);
        return record(std::move(extra));
    }
    std::string record_error(value input) { return error("exams_upsert_result_cmd", object{{"input", std::move(input)}}); }
    value results(value filters = nullptr) { return data("exams_get_results_cmd", object{{"filters", std::move(filters)}}); }

    // Needs a text _id; the wrapped $oid form is not unpacked here.
    static std::string id_of(const value& doc) { return std::string(doc.at("_id").as_string()); }
};

}  // namespace exams_tests
