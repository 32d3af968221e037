// The path-diagram phase: every PATHDIAGRAM statement, or the default
// diagrams of PLOTS=PATHDIAGRAM, drawn into the folder "PathDiagram".
#include "output/pathdiagram/pathdiagram_phase.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/host/host_rc.h"
#include "core/output/output_calls.h"
#include "core/output/output_folders.h"
#include "core/statements/statement_scope.h"
#include "evaluate/standardized_solution.h"
#include "host/message_numbers.h"
#include "output/pathdiagram/diagram_builder.h"
#include "output/pathdiagram/diagram_options.h"
#include "pelox_codes.h"
#include "proc_options.h"
#include "procstate.h"

using pelox::core::close_output_folder;
using pelox::core::host_emit_message;
using pelox::core::host_release_text;
using pelox::core::open_output_folder;
using pelox::evaluate::evaluate_standardized_solution;
using pelox::evaluate::STD_MODE_FREE;
using pelox::evaluate::STD_MODE_SET_UP;
using pelox::evaluate::STDSOLEVAL;

namespace pelox::output {

namespace {

constexpr int kNoMemory = -1999;
// Methods whose estimates carry no significance marks: ULS, DWLS, LSDWLS.
constexpr uint32_t kNoMarksMethodMask = 0x504;

// Messages written once in a phase.
struct PhaseOnce {
    // Indexed like kKeywords in note_raised_sizes: factor, error, emphasis.
    bool size[3] = {};
    bool initial_only = false;
    bool skipped = false;
    bool no_stderrs = false;
};

void model_note(int number, const MODELREC* m) {
    host_emit_message(msg::kCatalogue, number, m->display_name_length,
                      m->display_name != nullptr ? m->display_name : "");
}

void note_raised_sizes(int raised, PhaseOnce* once) {
    static const char* const kKeywords[] = {"FACTORSIZE=", "ERRORSIZE=", "EMPHSTRUCT="};
    // Must keep the order of kKeywords, since one index serves the bit, the keyword and the
    // once-flag. A value of 5 writes the notes for FACTORSIZE= and EMPHSTRUCT=; a later statement
    // that returns 1 then writes nothing.
    static const int kBits[] = {PDSIZE_FACTOR, PDSIZE_ERROR, PDSIZE_EMPHASIS};
    for (int k = 0; k < 3; ++k) {
        if ((raised & kBits[k]) == 0 || once->size[k]) continue;
        once->size[k] = true;
        host_emit_message(msg::kCatalogue, msg::kSizeRaised,
                          static_cast<int>(std::strlen(kKeywords[k])), kKeywords[k]);
    }
}

// Steps shared by statements and the default diagrams: the marks that read
// standard errors go with the methods and runs that have none, and a note
// says so, for a method without them (ULS among them) as for a fit whose
// standard errors are not formed (NOSE); a fixed value keeps its "(fixed)"
// mark, which needs no standard error.
void adjust_marks(PROCSTATE* ps, PDOPTIONS* o, PhaseOnce* once) {
    const int m = ps->method;
    // The mask has bits 2, 8 and 10 set, so those method codes match. The range test comes first
    // because a shift by a negative count or by 32 or more is undefined.
    const bool method_without_se = m >= 0 && m < 32 && ((kNoMarksMethodMask >> m) & 1u);
    // The note is due only when marks are wanted and a solution with estimates is to be drawn. A
    // request for the initial diagram alone passes without it.
    if ((method_without_se || ps->parm_stderr == nullptr) && o->significance_marks &&
        (o->unstandardized || o->standardized)) {
        if (!once->no_stderrs) {
            once->no_stderrs = true;
            host_emit_message(msg::kCatalogue, msg::kNoStderrs);
        }
        o->stderr_marks = false;
    }
    // Covers the cases that skip the block above, such as an initial diagram only: the marks go
    // off without a note.
    if (method_without_se) o->stderr_marks = false;
}

// Whether a model is drawn: used by a group, and not COSAN or MSTRUCT.
bool drawable(MODELREC* m, PhaseOnce* once) {
    // An unused model is passed over silently, while one of the two excluded languages gets a
    // note, once in the phase.
    if (!model_in_use(*m)) return false;
    const int language = effective_language(m);
    if (language == LANG_COSAN || language == LANG_MSTRUCT) {
        if (!once->skipped) {
            once->skipped = true;
            host_emit_message(msg::kCatalogue, msg::kModelSkipped);
        }
        return false;
    }
    return true;
}

void draw_kind(PROCSTATE* ps, const STMTNODE* s, const PDOPTIONS& o, int kind, STDSOLEVAL* ev,
               MODELREC* m) {
    // The two switches are independent, so one kind can give two diagrams, the full one first.
    if (o.full) build_path_diagram(ps, s, o, false, kind, ev, m);
    if (o.structural) build_path_diagram(ps, s, o, true, kind, ev, m);
}

// The standardized solution of a model, set up; null after message 1498.
// Without memory for the standard errors the solution is set up without them.
std::unique_ptr<STDSOLEVAL> set_up_standardized(PROCSTATE* ps, MODELREC* m) {
    // The nothrow form turns a failed allocation into a null pointer, which is reported with a
    // note instead of an exception.
    std::unique_ptr<STDSOLEVAL> ev(new (std::nothrow) STDSOLEVAL());
    if (ev == nullptr) {
        model_note(msg::kDiagramStdNotSetUp, m);
        return ev;
    }
    ev->n_parameters = ps->parm_count;
    ev->want_variances = true;
    // Standard errors are asked for only when the fit has them and their computation is not
    // flagged as failed.
    ev->want_se = ps->parm_stderr != nullptr && !opt_on(ps->options, procopt::kSeFailed);
    ev->model = m;
    ev->parameter_values = ps->parm_values;
    ev->estimate_cov = ps->parm_covariance;
    int32_t status = evaluate_standardized_solution(nullptr, *ev, STD_MODE_SET_UP, nullptr);
    if (status != kNoMemory) {
        // A failure other than lack of memory still returns the object, marked as failed, so
        // draw_model goes on to build the diagram with it. Only a null result leaves the diagram
        // out.
        if (status != 0) ev->set_up_failed = true;
        return ev;
    }
    if (ev->want_se) {
        // What the first attempt obtained is released before the second one, which asks for less.
        // The second try counts only with status 0; any other result falls through to the release
        // and the null return below.
        evaluate_standardized_solution(nullptr, *ev, STD_MODE_FREE, nullptr);
        ev->want_se = false;
        status = evaluate_standardized_solution(nullptr, *ev, STD_MODE_SET_UP, nullptr);
        if (status == 0) {
            model_note(msg::kDiagramStdWithoutSe, m);
            return ev;
        }
    }
    evaluate_standardized_solution(nullptr, *ev, STD_MODE_FREE, nullptr);
    model_note(msg::kDiagramStdNotSetUp, m);
    ev.reset();
    return ev;
}

void draw_model(PROCSTATE* ps, const STMTNODE* s, const PDOPTIONS& o, MODELREC* m,
                PhaseOnce* once) {
    if (!drawable(m, once)) return;
    // Only the standardized kind needs an evaluated solution; the other two pass null for it.
    if (o.initial) draw_kind(ps, s, o, PDKIND_INITIAL, nullptr, m);
    if (o.unstandardized) draw_kind(ps, s, o, PDKIND_UNSTANDARDIZED, nullptr, m);
    if (o.standardized) {
        std::unique_ptr<STDSOLEVAL> ev = set_up_standardized(ps, m);
        if (ev != nullptr) {
            draw_kind(ps, s, o, PDKIND_STANDARDIZED, ev.get(), m);
            // The set-up storage has to be released by this call while the object still exists, as
            // the unique_ptr deletes it at the end of the block. This holds for a solution marked
            // as failed too.
            evaluate_standardized_solution(nullptr, *ev, STD_MODE_FREE, nullptr);
        }
    }
}

// Searches by the model's own number, which need not match its position in the array; null when no
// model has it.
MODELREC* model_numbered(PROCSTATE* ps, int number) {
    for (int32_t k = 0; k < ps->model_count; ++k) {
        if (ps->models[k].number == number) return &ps->models[k];
    }
    return nullptr;
}

void run_pathdiag_statement(PROCSTATE* ps, const STMTNODE* s, PhaseOnce* once) {
    PDOPTIONS o;
    note_raised_sizes(read_pd_options(s, &o), once);
    // Without estimation only the initial diagram is possible, so the kinds are replaced whatever
    // the statement named. This must come before adjust_marks, which would otherwise see a
    // solution kind and could write its note about standard errors.
    if (ps->method == METHOD_NONE) {
        if ((o.unstandardized || o.standardized) && !once->initial_only) {
            once->initial_only = true;
            host_emit_message(msg::kCatalogue, msg::kInitialOnly);
        }
        o.initial = true;
        o.unstandardized = o.standardized = false;
    }
    adjust_marks(ps, &o, once);
    if (pd_slot_given(s, pdslot::kModels) && s->values[pdslot::kModels].extra != nullptr) {
        const int n = stmt_list_count(s, pdslot::kModels);
        const double* numbers = stmt_list<double>(s, pdslot::kModels);
        for (int k = 0; k < n; ++k) {
            // The list holds doubles, so 2.0 becomes model 2 and a fraction is dropped. A number
            // listed twice draws its model twice.
            const int number = static_cast<int>(std::trunc(numbers[k]));
            MODELREC* m = model_numbered(ps, number);
            if (m == nullptr) {
                // Written for each unknown number, not once per phase, and the rest of the list is
                // still drawn.
                host_emit_message(msg::kCatalogue, msg::kNoSuchModel, number);
                continue;
            }
            draw_model(ps, s, o, m, once);
        }
    } else {
        for (int32_t k = 0; k < ps->model_count; ++k) draw_model(ps, s, o, &ps->models[k], once);
    }
    // The label text is used by every diagram of the statement, so it is released only after the
    // last one. An early return added above would have to release it too.
    if (o.label_text != nullptr) host_release_text(o.label_text);
}

// No statement exists here, so null is passed on and label_text stays null, with nothing to
// release. METHOD=NONE needs no further step, as the defaults already hold only the initial kind.
void draw_default_path_diagrams(PROCSTATE* ps, PhaseOnce* once) {
    PDOPTIONS o = default_pd_options(ps->method == METHOD_NONE);
    adjust_marks(ps, &o, once);
    for (int32_t k = 0; k < ps->model_count; ++k) draw_model(ps, nullptr, o, &ps->models[k], once);
}

bool is_pathdiag(const STMTNODE* n) { return stmt_keyword_is(n, "PATHDIAG"); }

}  // namespace

void print_path_diagrams(PROCSTATE* ps) {
    STMTNODE* p = ps->options;
    STMTNODE* first = nullptr;
    // The options node heads the statement list, so the search starts at the node after it.
    for (STMTNODE* n = p->next; n != nullptr && first == nullptr; n = n->next) {
        if (is_pathdiag(n)) first = n;
    }
    // With neither a statement nor the plot request the phase ends before a folder is opened. When
    // there is a statement, the default diagrams are not drawn, even if the plot request is on as
    // well.
    if (first == nullptr && !opt_on(p, procopt::kPlotPathDiagram)) return;
    OUTOBJ* folder = nullptr;
    open_output_folder(ps, &folder, 0, "PathDiagram", msg::kTextFolderLabel);
    // One object serves the whole loop, so a note written for one statement is not repeated for
    // the next.
    PhaseOnce once;
    if (first != nullptr) {
        for (STMTNODE* n = first; n != nullptr; n = n->next) {
            if (is_pathdiag(n)) run_pathdiag_statement(ps, n, &once);
        }
    } else {
        draw_default_path_diagrams(ps, &once);
    }
    close_path_diagram_folder(&folder);
}

void close_path_diagram_folder(OUTOBJ** folder) {
    const int32_t status = core::release_output_slot_status(folder);
    // The two tests are independent: a negative status that means lack of memory gives the message
    // and then also goes to host_rc_check.
    if (core::host_status_is_memory(status))
        host_emit_message(msg::kCatalogue, msg::kFolderNoMemory);
    if (status < 0) core::host_rc_check(status);
}

}  // namespace pelox::output
