// The input mean vector of a group ("InMean", or "MeanRobust" for the robust
// moment set): one row of p means labelled by the variable names.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/memory/pool_arena.h"
#include "core/output/output_calls.h"
#include "core/text/text_utils.h"
#include "group_outputs.h"
#include "host/message_numbers.h"
#include "output/diagnostics/group_title_text.h"
#include "output/diagnostics/matrix_labels.h"
#include "output/diagnostics/summary_printers.h"
#include "packed_index.h"
#include "zma/zma.h"

using pelox::zma::zmakey;
using pelox::zma::zmaread;
using namespace pelox::core;

namespace pelox::output {

namespace {

// Sends the mean vector of a group's moment matrix to the output manager as a one-row matrix with
// the variable names as column labels. The means are read in place from the packed matrix, while
// the names are copied into a blank-filled array from the task pool. Only a failed pool allocation
// gives a nonzero return; a matrix that cannot be reached produces a message and 0.
constexpr int kNoMemory = -1999;
constexpr int kSite = 11031;
constexpr char kWhat[] = "input mean";

}  // namespace

int print_input_mean_vector(PROCSTATE* ps, int variant, GROUPREC* g) {
    const int p = g->nvar;
    // A negative handle is rejected before zmakey sees it, and a nonzero zmakey result takes the
    // same exit.
    if (g->moment_matrix < 0 || zmakey(g->moment_matrix, 'l') != 0) {
        host_emit_message(msg::kCatalogue, msg::kMeanNotInMemory, g->title_len, g->title,
                          static_cast<int>(sizeof kWhat - 1), kWhat);
        return 0;
    }
    int width = 0;
    // A null var_list leaves width at 0, so the return below is taken before the copy loop reads
    // var_list.
    for (int i = 0; i < p && g->var_list != nullptr; ++i)
        width = std::max(width, variable_name_length(g->var_list[i]));
    if (p <= 0 || width == 0) return 0;
    const double* packed = zmaread(g->moment_matrix);
    if (packed == nullptr) return 0;
    // The means are the last row of the packed order-(p + 1) matrix.
    const double* means = packed + pelox::packed_size(p);

    int32_t pool = 0;
    char* names = pool_array_or_null<char>(TASKMEM, static_cast<int64_t>(p) * width, kSite, &pool);
    if (names == nullptr) return kNoMemory;
    for (int i = 0; i < p; ++i) {
        // Cells have no terminators, so each is blanked first: with width 5, the name x1 is stored
        // as x1 and three blanks.
        char* cell = names + static_cast<size_t>(i) * width;
        std::memset(cell, ' ', static_cast<size_t>(width));
        std::memcpy(cell, g->var_list[i].name,
                    static_cast<size_t>(variable_name_length(g->var_list[i])));
    }
    const bool robust = variant == MOMENTS_ROBUST;
    const char* name = robust ? "MeanRobust" : "InMean";
    const std::string templ = std::string("Vetr.Pelox.") + name;
    // A numbered group fills all 16 entries and an unnumbered one 14, so one more attribute needs
    // a larger array.
    OUTATTR a[16];
    int n = 0;
    a[n++] = out_attr_literal(OUTATTR_TEMPLATE, templ.c_str());
    a[n++] = out_attr_literal(OUTATTR_NAME, name);
    a[n++] = out_attr_message(OUTATTR_LABEL, robust ? msg::kLabelRobustMean : msg::kLabelInputMean);
    if (g->number > 0) {
        a[n++] = out_attr_literal(OUTATTR_BY_NAME, "Group");
        a[n++] = out_attr_double(OUTATTR_BY_VALUE, static_cast<double>(g->number));
    }
    a[n++] = out_attr_literal(OUTATTR_VAR_NAME, "TitleText");
    a[n++] = out_attr_text(OUTATTR_VALUE, group_title_text(g));
    a[n++] = out_attr_doubles(OUTATTR_MATRIX_DATA, means);
    a[n++] = out_attr_int(OUTATTR_NROWS, 1);
    a[n++] = out_attr_int(OUTATTR_NCOLS, p);
    a[n++] = out_attr_chars(OUTATTR_COL_LABELS, names);
    a[n++] = out_attr_int(OUTATTR_COL_LABEL_WIDTH, width);
    a[n++] = out_attr_counted(OUTATTR_MATRIX_SHAPE, "rb", 2);
    a[n++] = out_attr_int(OUTATTR_FIELD_WIDTH, 0);
    a[n++] = out_attr_int(OUTATTR_OPTION_280, 1);
    a[n++] = out_attr_int(OUTATTR_OPTION_371, 1);
    send_output(ps->output_manager, OUT_EMIT_MATRIX, n, a);
    // The names are an attribute of the call above, so they are released only after it returns.
    pmemfre(TASKMEM, &pool);
    return 0;
}

}  // namespace pelox::output
