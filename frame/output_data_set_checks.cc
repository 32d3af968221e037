// Output data sets that cannot be written as named: a data set named by two
// kinds of output (the second would fail only when it is written, after the
// fit), and a data set the step reads (writing it would replace the step's
// own input, and a later step would read the output as data).
#include "frame/output_data_set_checks.h"

#include <string>
#include <string_view>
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

constexpr const char* kGroupKeyword = "GROUP   ";
constexpr const char* kModelKeyword = "MODEL   ";
constexpr const char* kFitindexKeyword = "FITINDEX";
constexpr const char* kOutfilesKeyword = "OUTFILES";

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
    {kModelKeyword, kSlotOutModel, OUT_MODEL},
    {kModelKeyword, kSlotOutEst, OUT_ESTIMATES},
    {kGroupKeyword, kSlotOutStat, OUT_STATISTICS},
    {kGroupKeyword, kSlotOutWgt, OUT_WEIGHTS},
    {kOutfilesKeyword, ob::kOutmodel, OUT_MODEL},
    {kOutfilesKeyword, ob::kOutstat, OUT_STATISTICS},
    {kOutfilesKeyword, ob::kOutwgt, OUT_WEIGHTS},
    {kFitindexKeyword, kFitindexSlotOutFit, OUT_FIT},
};

struct InputSlot {
    const char* keyword;  // as in OutputSlot
    int slot;
    const char* option;
};

// Where the statements name data sets the step reads.
constexpr InputSlot kInputSlots[] = {
    {nullptr, kSlotData, "DATA="},         {nullptr, kSlotInWgt, "INWGT="},
    {nullptr, kSlotInModel, "INMODEL="},   {nullptr, kSlotInEst, "INEST="},
    {nullptr, kSlotBaseFit, "BASEFIT="},   {kGroupKeyword, kSlotData, "DATA="},
    {kGroupKeyword, kSlotInWgt, "INWGT="}, {kModelKeyword, kSlotInModel, "INMODEL="},
    {kModelKeyword, kSlotInEst, "INEST="}, {kFitindexKeyword, kFitindexSlotBaseFit, "BASEFIT="},
};

// A data set's names as the statement that names it gives them.
struct Names {
    std::string library;
    std::string member;
};

Names names_of(HOSTDS* ds) {
    DataSetNames names{};
    get_data_set_names(ds, &names);
    return Names{std::string(names.library, static_cast<size_t>(trimmed_length(
                                                names.library, sizeof names.library))),
                 std::string(names.member, static_cast<size_t>(names.member_length))};
}

struct NamedOutput {
    OutputKind kind;
    HOSTDS* handle;
    Names names;
};

struct NamedInput {
    const char* option;
    HOSTDS* handle;
    Names names;
    bool by_default;  // the PROC statement's DATA= not written: the data set written last
};

// Whether a slot of the table is on this node (the PROC statement is the first node).
bool slot_of_node(const PROCSTATE* ps, const STMTNODE* n, const char* keyword, int slot) {
    if (keyword == nullptr ? n != ps->options : !stmt_keyword_is(n, keyword)) return false;
    return n->values != nullptr && n->nvalues > slot;
}

HOSTDS* given_data_set(const STMTNODE* n, int slot) {
    return n->values[slot].given ? static_cast<HOSTDS*>(n->values[slot].value.dataset) : nullptr;
}

// The output data sets as the statements give them.
std::vector<NamedOutput> named_outputs(PROCSTATE* ps) {
    std::vector<NamedOutput> out;
    for (STMTNODE* n = ps->options; n != nullptr; n = n->next) {
        for (const OutputSlot& s : kOutputSlots) {
            if (!slot_of_node(ps, n, s.keyword, s.slot)) continue;
            if (HOSTDS* ds = given_data_set(n, s.slot)) out.push_back({s.kind, ds, names_of(ds)});
        }
    }
    return out;
}

bool has_group_statement(const PROCSTATE* ps) {
    for (const STMTNODE* n = ps->options; n != nullptr; n = n->next) {
        if (stmt_keyword_is(n, kGroupKeyword)) return true;
    }
    return false;
}

// The data sets the step reads, as the statements give them.  Without
// DATA= the PROC statement holds the data set written last, which the
// single group of a step without GROUP statements reads.
std::vector<NamedInput> named_inputs(PROCSTATE* ps) {
    std::vector<NamedInput> in;
    const STMTNODE* p = ps->options;
    if (p->values != nullptr && p->nvalues > kSlotData && !p->values[kSlotData].given &&
        p->values[kSlotData].value.dataset != nullptr && !has_group_statement(ps)) {
        auto* ds = static_cast<HOSTDS*>(p->values[kSlotData].value.dataset);
        in.push_back({"DATA=", ds, names_of(ds), true});
    }
    for (STMTNODE* n = ps->options; n != nullptr; n = n->next) {
        for (const InputSlot& s : kInputSlots) {
            if (!slot_of_node(ps, n, s.keyword, s.slot)) continue;
            if (HOSTDS* ds = given_data_set(n, s.slot))
                in.push_back({s.option, ds, names_of(ds), false});
        }
    }
    return in;
}

// Two kinds of output naming one data set: error 8418 once for each pair of
// kinds of a data set, named as the later output names it.
void check_output_pairs(PROCSTATE* ps, const std::vector<NamedOutput>& outputs) {
    std::vector<std::pair<const NamedOutput*, OutputKind>> reported;
    for (size_t j = 0; j < outputs.size(); ++j) {
        const NamedOutput& b = outputs[j];
        const NamedOutput* a = nullptr;
        for (size_t i = 0; i < j && a == nullptr; ++i) {
            if (outputs[i].kind != b.kind && same_data_set(outputs[i].handle, b.handle))
                a = &outputs[i];
        }
        if (a == nullptr) continue;
        bool seen = false;
        for (const auto& [set, kind] : reported) {
            seen = seen || (same_data_set(set->handle, b.handle) &&
                            ((kind == a->kind && set->kind == b.kind) ||
                             (kind == b.kind && set->kind == a->kind)));
        }
        if (seen) continue;
        reported.emplace_back(&b, a->kind);
        host_emit_message(msg::kCatalogue, msg::kSameOutputDataSet, output_option(a->kind),
                          output_option(b.kind), b.names.library, b.names.member);
        raise_rc(ps, RC_SPECIFICATION);
    }
}

// An output naming a data set the step reads: error 8540 (8541 for the
// default input) once for each kind of output and input option of a data
// set; error 8542 for an output that reaches a file of an input through a
// link (its sidecar a link to the input's CSV file, two sidecars linked to
// one description), named with the file both lead to.
void check_outputs_over_inputs(PROCSTATE* ps, const std::vector<NamedOutput>& outputs,
                               const std::vector<NamedInput>& inputs) {
    std::vector<std::pair<const NamedOutput*, const NamedInput*>> reported;
    for (const NamedOutput& out : outputs) {
        for (const NamedInput& in : inputs) {
            SharedFile shared;
            const bool same = same_data_set(out.handle, in.handle);
            if (!same && !shares_a_file(out.handle, in.handle, &shared)) continue;
            bool seen = false;
            for (const auto& [o, i] : reported) {
                seen = seen ||
                       (o->kind == out.kind && std::string_view(i->option) == in.option &&
                        i->by_default == in.by_default && same_data_set(o->handle, out.handle));
            }
            if (seen) continue;
            reported.emplace_back(&out, &in);
            if (!same) {
                host_emit_message(msg::kCatalogue, msg::kOutputFileIsInput, output_option(out.kind),
                                  out.names.library, out.names.member, shared.file, shared.target,
                                  in.names.library, in.names.member, in.option);
            } else if (in.by_default) {
                host_emit_message(msg::kCatalogue, msg::kOutputReplacesDefaultInput,
                                  output_option(out.kind), out.names.library, out.names.member);
            } else {
                host_emit_message(msg::kCatalogue, msg::kOutputReplacesInput,
                                  output_option(out.kind), out.names.library, out.names.member,
                                  in.option, in.names.library, in.names.member);
            }
            raise_rc(ps, RC_SPECIFICATION);
        }
    }
}

// Two output data sets whose files lead through links to one file (a CSV
// file a link to the other's, two sidecars linked to one description, also
// one that does not exist yet): each would be written over the other, and
// one left torn.  Error 9050 once for each pair of data sets.
void check_outputs_sharing_files(PROCSTATE* ps, const std::vector<NamedOutput>& outputs) {
    std::vector<std::pair<const NamedOutput*, const NamedOutput*>> reported;
    for (size_t j = 0; j < outputs.size(); ++j) {
        const NamedOutput& b = outputs[j];
        for (size_t i = 0; i < j; ++i) {
            const NamedOutput& a = outputs[i];
            SharedFile shared;
            if (same_data_set(a.handle, b.handle) || !shares_a_file(a.handle, b.handle, &shared))
                continue;
            bool seen = false;
            for (const auto& [x, y] : reported) {
                seen = seen ||
                       (same_data_set(x->handle, a.handle) && same_data_set(y->handle, b.handle)) ||
                       (same_data_set(x->handle, b.handle) && same_data_set(y->handle, a.handle));
            }
            if (seen) continue;
            reported.emplace_back(&a, &b);
            host_emit_message(msg::kCatalogue, msg::kOutputsShareAFile, output_option(a.kind),
                              a.names.library, a.names.member, output_option(b.kind),
                              b.names.library, b.names.member, shared.file, shared.other_file,
                              shared.target);
            raise_rc(ps, RC_SPECIFICATION);
        }
    }
}

}  // namespace

void check_output_data_sets(PROCSTATE* ps) {
    const std::vector<NamedOutput> outputs = named_outputs(ps);
    check_output_pairs(ps, outputs);
    check_outputs_sharing_files(ps, outputs);
    check_outputs_over_inputs(ps, outputs, named_inputs(ps));
    if (ps->rc >= RC_SPECIFICATION) host_stop_step(ps->rc, 0);
}

}  // namespace pelox::frame
