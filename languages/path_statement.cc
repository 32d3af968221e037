// First phase of the PATH language: the PATH, PVAR, PCOV and MEAN
// statements of a model scope into its PATHSPEC.
#include <cstring>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/statements/scope_checks.h"
#include "core/statements/statement_scope.h"
#include "core/text/text_utils.h"
#include "grammar/value_blocks.h"
#include "host/message_numbers.h"
#include "languages/language_ops.h"
#include "languages/model_checks.h"
#include "languages/model_pool.h"
#include "languages/path_language.h"
#include "packed_index.h"

using namespace pelox::core;

namespace pelox::languages {

namespace g = pelox::grammar;
namespace pb = pelox::grammar::pathblock;

namespace {

constexpr int kSite = 2101;

[[noreturn]] void stop_spec() {
    PROCSTATE* ps = current_procstate();
    ps->rc = RC_SPECIFICATION;
    host_stop_step(RC_SPECIFICATION, 0);
}

// The statements a REFMODEL PATH model cannot have are named and passed
// over; each is a specification error, as it is in a model of its own.
void check_refmodel_scope(MODELREC* m) {
    PROCSTATE* ps = current_procstate();
    if (check_model_language_statement(m->statement, m, 4, "PATH    ")) stop_spec();
    report_foreign_statements(ps, m, "PATH", true, {"STD     ", "VARIANCE", "COV     "});
}

int entries_of_path(int32_t code, int l, int r, bool means_allowed) {
    switch (code) {
        case g::PATH_MEAN:
            return means_allowed ? r : 0;
        case g::PATH_VAR:
            return r;
        case g::PATH_COV_AMONG:
            return r * (r - 1) / 2;
        case g::PATH_VARCOV_AMONG:
            return pelox::packed_size(r);
        default:
            return l * r;
    }
}

}  // namespace

void allocate_path_entries(PATHSPEC* spec, int n) {
    spec->npath = n;
    NAMEREF* names = model_zeroed<NAMEREF>(3 * static_cast<int64_t>(n), kSite);
    spec->path_left = names;
    spec->path_right = names + n;
    spec->path_parm = names + 2 * n;
    spec->path_code = model_zeroed<int32_t>(n, kSite);
    spec->path_value = model_zeroed<double>(n, kSite);
}

namespace {

// The PATH statement's value block: per path its code, and the ends of its
// left and right name lists and of its parameter items.
struct PathBlock {
    int paths;
    const int32_t* codes;
    const int32_t* left_ends;
    const int32_t* right_ends;
    const int32_t* item_ends;
    const void* left_names;
    const void* right_names;

    int left_begin(int p) const { return p > 0 ? left_ends[p - 1] : 0; }
    int right_begin(int p) const { return p > 0 ? right_ends[p - 1] : 0; }
    int left_count(int p) const { return left_ends[p] - left_begin(p); }
    int right_count(int p) const { return right_ends[p] - right_begin(p); }
};

PathBlock path_block(const STMTNODE* node) {
    return PathBlock{node->values[pb::kCodes].value.count,
                     statement_items<int32_t>(node, pb::kCodes),
                     statement_items<int32_t>(node, pb::kLeftEnds),
                     statement_items<int32_t>(node, pb::kRightEnds),
                     statement_items<int32_t>(node, pb::kPathItemEnds),
                     node->values[pb::kLeftNames].extra,
                     node->values[pb::kRightNames].extra};
}

// The entries of path p from entry *at on: one per name pair its code
// makes (none for a mean without a mean structure).  Returns whether the
// path is passed over.
bool expand_path(const PathBlock& block, int p, bool means_allowed, PATHSPEC* spec, int* at) {
    const int lb = block.left_begin(p), rb = block.right_begin(p);
    const int l = block.left_count(p), r = block.right_count(p);
    auto put = [&](const void* la, int ia, const void* ra, int ib, int32_t code) {
        NAMEREF& left = spec->path_left[*at];
        left = NAMEREF{nullptr, 0, 0};
        if (la != nullptr) name_list_get(la, ia, &left.name, &left.length);
        name_list_get(ra, ib, &spec->path_right[*at].name, &spec->path_right[*at].length);
        spec->path_code[*at] = code;
        ++*at;
    };
    const int32_t code = block.codes[p];
    switch (code) {
        case g::PATH_MEAN:
        case g::PATH_VAR:
            if (code == g::PATH_MEAN && !means_allowed) return true;
            for (int k = 0; k < r; ++k) put(nullptr, 0, block.right_names, rb + k, code);
            return false;
        case g::PATH_COV_AMONG:
        case g::PATH_VARCOV_AMONG: {
            // Variances and covariances start at the first variable so that
            // the R(R+1)/2 counted entries are all made.
            const bool with_variances = code == g::PATH_VARCOV_AMONG;
            for (int i = with_variances ? 0 : 1; i < r; ++i) {
                const int last = with_variances ? i : i - 1;
                for (int j = 0; j <= last; ++j)
                    put(block.right_names, rb + i, block.right_names, rb + j, g::PATH_COV);
            }
            return false;
        }
        default:
            for (int i = 0; i < l; ++i)
                for (int k = 0; k < r; ++k)
                    put(block.left_names, lb + i, block.right_names, rb + k, code);
            return false;
    }
}

}  // namespace

// Builds the PATH entries from the PATH statement's value block.  Returns 1
// after an error message.
int parse_path_statement(MODELREC* m, PATHSPEC* spec) {
    spec->npath = 0;
    STMTNODE* node = statement_in_model_scope(m, "PATH    ");
    if (node == nullptr) return 0;
    const PathBlock block = path_block(node);
    if (block.paths <= 0) return 0;
    const bool means_allowed = m->covariance_analysis != 0;

    int total = 0;
    bool dropped_means = false;
    for (int p = 0; p < block.paths; ++p) {
        if (block.codes[p] == g::PATH_MEAN && !means_allowed) dropped_means = true;
        total += entries_of_path(block.codes[p], block.left_count(p), block.right_count(p),
                                 means_allowed);
    }
    if (dropped_means)
        host_emit_message(msg::kCatalogue, msg::kMeanPathsWithoutCovariances,
                          m->display_name_length, m->display_name);
    if (total == 0) return 0;

    allocate_path_entries(spec, total);
    const SpecContext context{m, "PATH    ", 4, m->language == LANG_REFMODEL, STMT_PATH};
    const SpecItems items{&node->values[pb::kParmNames],
                          statement_items<double>(node, pb::kNumbers),
                          statement_items<int32_t>(node, pb::kItemEnds),
                          statement_items<int32_t>(node, pb::kItemKinds)};
    SpecCursor cursor{0, 0, 0};
    int at = 0;
    for (int p = 0; p < block.paths; ++p) {
        const int begin = at;
        const bool skip = expand_path(block, p, means_allowed, spec, &at);
        const EntryGroup group{spec->path_parm,  spec->path_value, spec->path_left,
                               spec->path_right, spec->path_code,  begin,
                               at - begin};
        if (parse_entry_parameters(context, items, &cursor, block.item_ends[p], group, skip))
            return 1;
    }
    return 0;
}

namespace {

// The PATH, PVAR, PCOV and MEAN statements into a new record.
void read_path_statements(MODELREC* m) {
    if (m->language == LANG_REFMODEL) check_refmodel_scope(m);
    auto* spec = model_zeroed<PATHSPEC>(1, kSite);
    m->language_record = spec;
    if (parse_path_statement(m, spec) ||
        parse_variance_statement(m, "PVAR    ", 4, &spec->npvar, &spec->pvar) ||
        parse_covariance_statement(m, "PCOV    ", 4, &spec->npcov, &spec->pcov) ||
        parse_variance_statement(m, "MEAN    ", 4, &spec->nmean, &spec->mean)) {
        stop_spec();
    }
}

}  // namespace

void collect_path_statements(MODELREC* m) {
    run_language_first_phase(m, &read_path_statements, &build_path_model);
}

}  // namespace pelox::languages
