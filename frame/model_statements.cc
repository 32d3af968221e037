// MODEL statements: one model record each, with its options, language,
// REFMODEL reference and rename table.
#include "frame/model_statements.h"

#include <cstring>
#include <string>

#include "core/host/host_bindings.h"
#include "core/memory/pool_arena.h"
#include "core/statements/scope_checks.h"
#include "core/statements/statement_scope.h"
#include "core/text/text_utils.h"
#include "frame/display_names.h"
#include "frame/model_options.h"
#include "frame/proc_option_checks.h"
#include "frame/rename_table.h"
#include "host/message_numbers.h"
#include "modelrec.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::frame {

namespace {

constexpr int kSite = 1120;
constexpr int kMaxLabel = 256;

// These bits live in the statement node and not in the record, so emptying the MODELREC does not
// reset them. They must be cleared before settle_language, which sets some of them and tests
// kModelInModelFromProc.
void clear_model_flags(STMTNODE* node) {
    stmt_set_bit(node, kModelByteInModel,
                 kModelInModelBit | kModelAllNewParmsBit | kModelReferencedBit, false);
    stmt_set_bit(node, kModelByteDataSets,
                 kModelInModelFromProc | kModelOutModelFromOutfiles | kModelOutEstFromProc |
                     kModelLaterPhases,
                 false);
}

void start_record(MODELREC* m, STMTNODE* node) {
    *m = MODELREC{};
    // Everything else in the record starts from its value-initialized state; these three get
    // kNotSet so that "not yet settled" differs from a zero.
    m->statement = node;
    m->affix_kind = kNotSet;
    m->referenced_number = kNotSet;
    m->referenced_language = kNotSet;
    clear_model_flags(node);
}

bool slot_given(const STMTNODE* n, int k) {
    // A node may carry no value array at all, so the pointer is tested first. The index k is not
    // checked against the array.
    return n->values != nullptr && n->values[k].given != 0;
}

// The model statements (PATH, RAM and the like) beside an INMODEL= data set,
// which the stored model leaves unread: their keywords, and the line of the
// first.
struct UnreadStatements {
    std::string keywords;
    int32_t first_line = 0;
};
UnreadStatements unread_specification(STMTNODE* first, int n) {
    UnreadStatements u;
    STMTNODE* node = nullptr;
    int32_t language = 0, length = 0;
    // Each search resumes behind the statement just found, so each one is listed once and in
    // order. PATH followed by RAM gives "PATH, RAM" and the line of PATH.
    for (STMTNODE* s = first; find_supplementary_statement(s, n, kModelGroupBoundaries, &node,
                                                           kProcScopeLanguage, &language, &length);
         s = node->next) {
        // Must come before the append below: the still empty list is what marks the first
        // statement.
        if (u.keywords.empty()) u.first_line = node->line;
        if (!u.keywords.empty()) u.keywords += ", ";
        u.keywords.append(node->keyword, static_cast<size_t>(trimmed_length(node->keyword, 8)));
    }
    return u;
}

// Language of the model from its scope (returns false when the record is
// finished as a LANG_DEFAULT model).
bool settle_language(PROCSTATE* ps, MODELREC* m, int default_request, int model_statement_count) {
    STMTNODE* node = m->statement;
    int32_t language = kNoLanguage;
    int32_t found = 0;
    int32_t inferred = 0;
    // The implicit record has the PROC statement as its node and searches from the statement
    // behind it. The same start and second argument return below for unread_specification, so both
    // searches cover the same scope.
    if (m->implicit) {
        determine_model_language(ps->options->next, 0, kModelGroupBoundaries, m, &language, &found,
                                 &inferred);
    } else {
        determine_model_language(node->next, 3, kModelGroupBoundaries, m, &language, &found,
                                 &inferred);
    }
    // No language found: the fall-backs are tried in a fixed order, namely the model's own
    // INMODEL=, that of the PROC statement, the default request and last MSTRUCT. With INMODEL= on
    // the PROC statement and COVPATTERN given, a numbered model without specification thus becomes
    // LANG_INMODEL and not LANG_DEFAULT.
    if (language == kNoLanguage) {
        STMTNODE* proc = ps->options;
        if (slot_given(node, procopt::kSlotInModel)) {
            language = LANG_INMODEL;
            stmt_set_bit(node, kModelByteInModel, kModelInModelBit, true);
        } else if (m->number != 0 && !inferred && slot_given(proc, procopt::kSlotInModel)) {
            // The whole slot is copied, so the MODEL node now answers slot_given itself.
            // node->values can be indexed here: model_statements has already read from it, and for
            // the implicit record node equals proc, so the first test would have caught the slot.
            node->values[procopt::kSlotInModel] = proc->values[procopt::kSlotInModel];
            language = LANG_INMODEL;
            // Marks the data set as inherited, which keeps it apart from an INMODEL= written on
            // the MODEL statement.
            stmt_set_bit(node, kModelByteDataSets, kModelInModelFromProc, true);
            stmt_set_bit(node, kModelByteInModel, kModelInModelBit, true);
        } else if (default_request) {
            // Leaves before the reference step, so this function does not touch referenced_number
            // for a LANG_DEFAULT model.
            m->language = LANG_DEFAULT;
            return false;
        } else {
            language = LANG_MSTRUCT;
            host_emit_message(
                msg::kCatalogue,
                opt_on(node, procopt::kMeanStr) ? msg::kMstructMeans : msg::kMstructNoMeans,
                m->display_name_length, m->display_name);
        }
    }
    m->language = language;
    if (inferred) {
        const char* keyword = language_name(language);
        // The catalogue text takes the article as an argument. MSTRUCT is read with a leading
        // vowel sound and gets "an"; a further language of that kind would have to be added to the
        // test.
        const char* article = language == LANG_MSTRUCT ? "an" : "a";
        host_emit_message(msg::kCatalogue, msg::kLanguageInferred, m->display_name_length,
                          m->display_name, static_cast<int>(std::strlen(article)), article,
                          static_cast<int>(std::strlen(keyword)), keyword);
    }
    if (language == LANG_REFMODEL) {
        read_refmodel_statement(ps, m, model_statement_count);
        read_renameparm_statement(ps, m);
    } else {
        // A model that is not a REFMODEL refers to itself. The marking loop in model_statements
        // therefore tests the language too, or each such model would count as referenced.
        m->referenced_number = m->number;
    }
    if (language == LANG_INMODEL && found) {
        // The stored model is fitted as it is: say which statements it
        // leaves unread.
        const UnreadStatements unread = m->implicit ? unread_specification(ps->options->next, 0)
                                                    : unread_specification(node->next, 3);
        host_emit_message(msg::kCatalogue, msg::kInModelAndSpecification, m->display_name_length,
                          m->display_name, static_cast<int>(unread.keywords.size()),
                          unread.keywords.c_str(), unread.first_line);
    } else if (language != LANG_INMODEL && slot_given(node, procopt::kSlotInModel) &&
               !stmt_bit(node, kModelByteDataSets, kModelInModelFromProc)) {
        // An inherited data set is passed over without a message. For the implicit record the
        // from-PROC bit was cleared at the start, so INMODEL= on the PROC statement counts as its
        // own.
        host_emit_message(msg::kCatalogue, msg::kOwnInModelIgnored, m->display_name_length,
                          m->display_name);
    }
    return true;
}

}  // namespace

// Works in two passes: the first builds the records in statement order, the second marks the
// referenced models. ps->models must already have room for one record per MODEL statement.
void model_statements(PROCSTATE* ps, int default_request) {
    const int count = count_statements("MODEL   ", ps->options);
    ps->model_count = count;
    STMTNODE* node = ps->options;
    for (int k = 0; k < count; ++k) {
        // The search starts behind the previous MODEL statement and moves node to the next one.
        // The loop is bounded by the count taken from the same list, so the result is not tested.
        find_statement_in_scope("MODEL   ", nullptr, node->next, &node, 0, nullptr, 1);
        MODELREC* m = &ps->models[k];
        start_record(m, node);
        m->number = static_cast<int32_t>(node->values[kModelSlotNumber].value.number);
        const OPTSLOT& label = node->values[kModelSlotLabel];
        if (label.given && label.extra != nullptr) {
            m->label = static_cast<const char*>(label.extra);
            // The label is not copied: the record points into the statement's storage, which must
            // outlive it. A label of 300 characters is used up to character 256.
            m->label_length = min_int(label.value.count, kMaxLabel);
        }
        const OPTSLOT& groups = node->values[kModelSlotGroups];
        m->group_count = groups.value.count;
        m->display_name =
            make_display_name(msg::kModelName, m->number, kPoolModels, &m->display_name_length);
        // Must precede settle_language, whose MSTRUCT message depends on the mean structure option
        // of this node. That function also needs the display name built above for its messages.
        take_over_proc_options(m, ps);
        if (m->group_count > 0) {
            // The statement holds the group numbers as doubles; the record gets its own int32_t
            // array from the model pool. Without groups nothing is allocated.
            auto* numbers = pool_array<int32_t>(kPoolModels, m->group_count, kSite);
            const auto* values = static_cast<const double*>(groups.extra);
            for (int i = 0; i < m->group_count; ++i) numbers[i] = static_cast<int32_t>(values[i]);
            m->group_numbers = numbers;
        }
        settle_language(ps, m, default_request, count);
    }
    // This waits until all records exist because a model may refer to a later one. If model 1
    // refers to model 2, a bit set during the first pass would be cleared again by start_record
    // for model 2. The match is by model number, not by array index.
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < count; ++j) {
            const MODELREC& r = ps->models[j];
            if (r.language == LANG_REFMODEL && r.referenced_number == ps->models[i].number) {
                stmt_set_bit(ps->models[i].statement, kModelByteInModel, kModelReferencedBit, true);
            }
        }
    }
}

void single_model_statement(PROCSTATE* ps, int default_request) {
    MODELREC* m = &ps->models[0];
    start_record(m, ps->options);
    // Set after start_record, which empties the record, and before settle_language, which chooses
    // its search start by it.
    m->implicit = 1;
    m->covariance_analysis = opt_on(ps->options, procopt::kCovariance) ? 1 : 0;
    settle_language(ps, m, default_request, 0);
}

}  // namespace pelox::frame
