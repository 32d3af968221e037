// Output data sets named by two kinds of output: a data set holds the rows of
// one kind, and the second would fail only when it is written, after the fit.
#include "frame/output_data_set_checks.h"

#include <string>
#include <utility>
#include <vector>

#include "core/data/data_set_names.h"
#include "core/host/host_bindings.h"
#include "core/text/text_utils.h"
#include "grammar/value_blocks.h"
#include "host/message_numbers.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::frame {

using namespace procopt;

namespace {

enum OutputKind { OUT_MODEL, OUT_ESTIMATES, OUT_STATISTICS, OUT_WEIGHTS, OUT_FIT };

const char* output_option(OutputKind kind) {
    switch (kind) {
        case OUT_MODEL:
            return "OUTMODEL=";
        case OUT_ESTIMATES:
            return "OUTEST=";
        case OUT_STATISTICS:
            return "OUTSTAT=";
        case OUT_WEIGHTS:
            return "OUTWGT=";
        default:
            return "OUTFIT=";
    }
}

struct OutputSlot {
    const char* keyword;  // 8 characters, blank-padded; null for the PROC statement
    int slot;
    OutputKind kind;
};

namespace ob = pelox::grammar::outfilesblock;

// Where the statements name output data sets.
constexpr OutputSlot kOutputSlots[] = {
    {nullptr, kSlotOutModel, OUT_MODEL},
    {nullptr, kSlotOutEst, OUT_ESTIMATES},
    {nullptr, kSlotOutStat, OUT_STATISTICS},
    {nullptr, kSlotOutWgt, OUT_WEIGHTS},
    {nullptr, kSlotOutFit, OUT_FIT},
    {"MODEL   ", kSlotOutModel, OUT_MODEL},
    {"MODEL   ", kSlotOutEst, OUT_ESTIMATES},
    {"GROUP   ", kSlotOutStat, OUT_STATISTICS},
    {"GROUP   ", kSlotOutWgt, OUT_WEIGHTS},
    {"OUTFILES", ob::kOutmodel, OUT_MODEL},
    {"OUTFILES", ob::kOutstat, OUT_STATISTICS},
    {"OUTFILES", ob::kOutwgt, OUT_WEIGHTS},
    {"FITINDEX", kFitindexSlotOutFit, OUT_FIT},
};

struct NamedOutput {
    OutputKind kind;
    std::string library;
    std::string member;
};

NamedOutput named_output(OutputKind kind, HOSTDS* ds) {
    DataSetNames names{};
    get_data_set_names(ds, &names);
    return NamedOutput{kind,
                       std::string(names.library, static_cast<size_t>(trimmed_length(
                                                      names.library, sizeof names.library))),
                       std::string(names.member, static_cast<size_t>(names.member_length))};
}

bool same_data_set(const NamedOutput& a, const NamedOutput& b) {
    auto same = [](const std::string& x, const std::string& y) {
        return compare_names(x.data(), static_cast<int>(x.size()), y.data(),
                             static_cast<int>(y.size())) == 0;
    };
    return same(a.library, b.library) && same(a.member, b.member);
}

// The output data sets as the statements give them (the PROC statement is
// the first node).
std::vector<NamedOutput> named_outputs(PROCSTATE* ps) {
    std::vector<NamedOutput> out;
    for (STMTNODE* n = ps->options; n != nullptr; n = n->next) {
        for (const OutputSlot& s : kOutputSlots) {
            if (s.keyword == nullptr ? n != ps->options : !stmt_keyword_is(n, s.keyword)) continue;
            if (n->values == nullptr || n->nvalues <= s.slot || !n->values[s.slot].given) continue;
            auto* ds = static_cast<HOSTDS*>(n->values[s.slot].value.dataset);
            if (ds != nullptr) out.push_back(named_output(s.kind, ds));
        }
    }
    return out;
}

}  // namespace

void check_output_data_sets(PROCSTATE* ps) {
    const std::vector<NamedOutput> outputs = named_outputs(ps);
    // A pair of kinds is reported once for a data set: the set, as named by
    // the later output, and the two kinds.
    std::vector<std::pair<const NamedOutput*, OutputKind>> reported;
    for (size_t j = 0; j < outputs.size(); ++j) {
        const NamedOutput& b = outputs[j];
        const NamedOutput* a = nullptr;
        for (size_t i = 0; i < j && a == nullptr; ++i) {
            if (outputs[i].kind != b.kind && same_data_set(outputs[i], b)) a = &outputs[i];
        }
        if (a == nullptr) continue;
        bool seen = false;
        for (const auto& [set, kind] : reported) {
            seen = seen || (same_data_set(*set, b) && ((kind == a->kind && set->kind == b.kind) ||
                                                       (kind == b.kind && set->kind == a->kind)));
        }
        if (seen) continue;
        reported.emplace_back(&b, a->kind);
        host_emit_message(msg::kCatalogue, msg::kSameOutputDataSet, output_option(a->kind),
                          output_option(b.kind), b.library, b.member);
        raise_rc(ps, RC_SPECIFICATION);
    }
    if (ps->rc >= RC_SPECIFICATION) host_stop_step(ps->rc, 0);
}

}  // namespace pelox::frame
