// The fee commands: invoices, structures, scholarships, the fee figures and a student's term
// fee balance. Every service failure travels inside the ActionResult; only unreadable
// arguments reject.
#include <cmath>

#include "bridge/bridge.hpp"
#include "bridge/record_fields.hpp"
#include "fees/fee_balances.hpp"
#include "fees/fees.hpp"
#include "school/common.hpp"

namespace bridge {

namespace fees = school::fees;
using school::common::read_input;
using school::common::read_text_filters;

// Registers one handler per command, with the module or modules it is open to. The lambdas capture
// nothing: app, session and arguments all come from the Call, and the arguments are read before
// the service is called. Most answers go through `action`; the invoice list uses `list_answer`,
// and the fee snapshot uses `plain`.
void register_fees_commands(Table& t) {
    // ---- invoices
    t.add("fees_get_invoices_cmd", "module:fees", [](Call& c) -> Reply {
        auto filters = read_text_filters(c, "filters", {"status", "studentId"});
        auto level = c.opt_text("educationLevel");
        auto window = read_list_window(c);
        // The search is applied by the service and the limit by `list_answer`, so the limit counts
        // invoices that already passed the filters and the search.
        return list_answer(fees::get_fee_invoices(c.app, c.session, filters.get("status"), filters.get("studentId"),
                                                  level, window.search),
                           window.limit);
    });
    t.add("fees_create_invoice_cmd", "module:fees", [](Call& c) -> Reply {
        auto input = read_input(c, "input");
        return action(fees::create_fee_invoice(c.app, c.session, input));
    });
    t.add("fees_update_invoice_cmd", "module:fees", [](Call& c) -> Reply {
        // The record to change is named by its own argument, apart from the fields in `input`; the
        // structure and scholarship updates follow the same pattern.
        auto invoice_id = c.text("invoiceId");
        auto input = read_input(c, "input");
        return action(fees::update_fee_invoice(c.app, c.session, invoice_id, input));
    });
    t.add("fees_delete_invoice_cmd", "module:fees", [](Call& c) -> Reply {
        auto invoice_id = c.text("invoiceId");
        return action(fees::delete_fee_invoice(c.app, c.session, invoice_id));
    });

    // ---- structures
    t.add("fees_get_structures_cmd", "module:fees", [](Call& c) -> Reply {
        auto filters = read_text_filters(c, "filters", {"educationLevel"});
        return action(fees::get_fee_structures(c.app, c.session, filters.get("educationLevel")));
    });
    t.add("fees_create_structure_cmd", "module:fees", [](Call& c) -> Reply {
        auto input = read_input(c, "input");
        return action(fees::create_fee_structure(c.app, c.session, input));
    });
    t.add("fees_update_structure_cmd", "module:fees", [](Call& c) -> Reply {
        auto structure_id = c.text("structureId");
        auto input = read_input(c, "input");
        return action(fees::update_fee_structure(c.app, c.session, structure_id, input));
    });
    t.add("fees_delete_structure_cmd", "module:fees", [](Call& c) -> Reply {
        auto structure_id = c.text("structureId");
        return action(fees::delete_fee_structure(c.app, c.session, structure_id));
    });

    // ---- scholarships
    t.add("fees_get_scholarships_cmd", "module:fees", [](Call& c) -> Reply {
        auto filters = read_text_filters(c, "filters", {"status"});
        return action(fees::get_scholarships(c.app, c.session, filters.get("status")));
    });
    t.add("fees_create_scholarship_cmd", "module:fees", [](Call& c) -> Reply {
        auto input = read_input(c, "input");
        return action(fees::create_scholarship(c.app, c.session, input));
    });
    t.add("fees_update_scholarship_cmd", "module:fees", [](Call& c) -> Reply {
        auto scholarship_id = c.text("scholarshipId");
        auto input = read_input(c, "input");
        return action(fees::update_scholarship(c.app, c.session, scholarship_id, input));
    });
    t.add("fees_delete_scholarship_cmd", "module:fees", [](Call& c) -> Reply {
        auto scholarship_id = c.text("scholarshipId");
        return action(fees::delete_scholarship(c.app, c.session, scholarship_id));
    });

    // ---- figures
    t.add("fees_get_stats_cmd", "module:fees",
          [](Call& c) -> Reply { return action(fees::get_fees_stats(c.app, c.session)); });

    // ---- a student's term fee balance (module "school": the cashier and fees pages)
    t.add("school_get_students_with_balances_cmd", "module:school|finance|fees", [](Call& c) -> Reply {
        // `orgId` does not choose the organisation. The service takes that from the session and
        // compares this value with it, failing when the check does not pass.
        auto filters = read_text_filters(c, "filters", {"orgId"});
        // The debtors lists ask for the largest of those who owe, and the figures over all.
        if (auto limit = c.opt_count("limit"))
            return action(fees::get_debtors_window(c.app, c.session, filters.get("orgId"), *limit));
        // The two answers differ in shape. Without a limit it is the list of all students by last
        // and first name, each with a `feeBalance`; with one it is an object of `rows`, `total`
        // and `figures`, where the rows are cut to the limit but the total and figures are not.
        return action(fees::get_school_students_with_balances(c.app, c.session, filters.get("orgId")));
    });
    t.add("school_get_student_term_fee_balance_cmd", "module:school|cashier", [](Call& c) -> Reply {
        auto student_id = c.text("studentId");
        // Without an amount the balance is shown as it stands, with no payment added.
        auto additional = c.opt_number("additionalPayment").value_or(0);
        // The payment's type, when the till sends it, says how much of the amount counts.
        auto type_id = c.opt_text("paymentTypeId");
        auto type_name = c.opt_text("paymentType");
        // Without a type the whole amount counts towards the term. With one,
        // build_school_fee_snapshot decides: a payment that does not count whole is spread over
        // the student's invoices by plan_invoice_shares, and only those shares show in the
        // balance.
        if (!type_id && !type_name)
            return action(fees::get_student_term_fee_balance(c.app, c.session, student_id, additional));
        // Holds just the type fields that were sent. It is passed by pointer, so it has to stay
        // alive until the service returns.
        boost::json::object payment;
        if (type_id) payment["paymentTypeId"] = *type_id;
        if (type_name) payment["paymentType"] = *type_name;
        return action(fees::get_student_term_fee_balance(c.app, c.session, student_id, additional, &payment));
    });
    t.add("school_get_receipt_fee_info_cmd", "module:school|cashier", [](Call& c) -> Reply {
        // An unknown student, or a term fee that is not above 0, is answered as a success without
        // data, so a receipt can be printed without the fee lines.
        auto student_id = c.text("studentId");
        return action(fees::get_school_receipt_fee_info(c.app, c.session, student_id));
    });
    t.add("school_build_fee_snapshot_cmd", "module:school", [](Call& c) -> Reply {
        auto input = c.record("input", {"orgId", "studentId", "additionalPayment", "excludeTxId"},
                              "BuildSchoolFeeSnapshotInput");
        RecordFields f(c, "input", input);
        auto org_id = f.text("orgId");
        auto student_id = f.text("studentId");
        double additional = 0;
        if (const auto* v = input.if_contains("additionalPayment")) {  // absent is 0; null is refused
            // The order matters: to_number throws for a value that is not a number, so is_number
            // is asked first. Whole numbers are accepted as well, 500 being read as 500.0.
            if (!v->is_number() || !std::isfinite(v->to_number<double>()))
                c.fail_arg("input", "invalid type: " + describe(*v) + ", expected a finite f64");
            // Relies on fail_arg not returning, since the value is converted here without another
            // check.
            additional = v->to_number<double>();
        }
        // Names a transaction to leave out of the cashier payments. It has no effect when the
        // balance comes from invoices, as balance_from_invoices is not given it.
        auto exclude = f.opt_text("excludeTxId");
        // An `orgId` other than the session's organisation is a failure, while an unknown student
        // gives null.
        return plain(fees::get_school_fee_snapshot(c.app, c.session, org_id, student_id, additional, exclude));
    });
}

}  // namespace bridge
