// Notes for the statements and options a step accepts and does not act on.
#include "frame/inert_option_notes.h"

#include <string_view>

#include "core/host/host_bindings.h"
#include "grammar/inert_options.h"
#include "grammar/statement_table.h"
#include "host/message_numbers.h"

using pelox::core::host_emit_message;
using namespace pelox::grammar;

namespace pelox::frame {

namespace {

// The first spelling as typed (a "$" keeps a spelling from abbreviation).
std::string_view typed_canonical_name(std::string_view names) {
    std::string_view s = canonical_name(names);
    if (s.size() > 1 && s.back() == '$') s.remove_suffix(1);
    return s;
}

constexpr size_t kKeywordLength = sizeof(STMTNODE::keyword);

// The node's keyword holds the first eight letters of the statement's name.
bool node_is(const STMTNODE* n, std::string_view statement) {
    const std::string_view key(n->keyword, kKeywordLength);
    const std::string_view want = statement.substr(0, kKeywordLength);
    return key.substr(0, want.size()) == want &&
           key.find_first_not_of(' ', want.size()) == std::string_view::npos;
}

const StatementDef* statement_def(std::string_view statement) {
    if (statement == "PROC") return &kStatements[kProcStatement];
    for (const StatementDef& d : kStatements)
        if (typed_canonical_name(d.names) == statement) return &d;
    return nullptr;
}

const Option* find_option(const StatementDef& d, std::string_view name) {
    for (const auto& group : d.options)
        for (const Option& o : group)
            if (typed_canonical_name(o.names) == name) return &o;
    return nullptr;
}

bool flag_set(const STMTNODE* n, FlagBit f) { return f.set() && stmt_bit(n, f.byte, f.mask); }

bool slot_given(const STMTNODE* n, int slot) {
    return slot >= 0 && slot < n->nvalues && n->values[slot].given != 0;
}

// Whether the statement holds the option: its slot, its flags or the flag of
// one of its values.
bool option_written(const STMTNODE* n, const Option& o) {
    if (slot_given(n, o.slot) || flag_set(n, o.flag) || flag_set(n, o.alone_flag)) return true;
    for (const KeywordValue& v : o.values)
        if (flag_set(n, v.flag)) return true;
    return false;
}

// The message of a note; 0 for none.
int note_message(InertNote note) {
    switch (note) {
        case InertNote::None:
            return 0;
        case InertNote::ProfileStatement:
            return msg::kInertProfileStatement;
        case InertNote::UnusedSetting:
            return msg::kInertUnusedSetting;
        case InertNote::UnusedSwitch:
            return msg::kInertUnusedSwitch;
        case InertNote::NloptionsXconv:
            return msg::kInertNloptionsXconv;
        case InertNote::DiagramSize:
            return msg::kInertDiagramSize;
        case InertNote::BaseFuncWithoutDf:
            return msg::kInertBaseFuncWithoutDf;
        case InertNote::ModelInest:
            return msg::kInertModelInest;
        case InertNote::RotatedLoadingTests:
            return msg::kInertRotatedLoadingTests;
        case InertNote::MissingPatternProportion:
            return msg::kInertMissingPatternProportion;
        case InertNote::StartEmphasis:
            return msg::kInertStartEmphasis;
    }
    return 0;
}

// Whether the statement's value slots hold its options: a confirmatory
// FACTOR statement takes none, and its slots hold its paths.
bool holds_options(const STMTNODE* n) {
    return !(node_is(n, "FACTOR") && flag_set(n, F(factorblock::kConfirmatory)));
}

bool entry_applies(const InertOption& e, const STMTNODE* n, int model_statements) {
    if (e.option.empty()) return true;
    if (!holds_options(n)) return false;
    const StatementDef* d = statement_def(e.statement);
    const Option* o = d == nullptr ? nullptr : find_option(*d, e.option);
    if (o == nullptr || !option_written(n, *o)) return false;
    switch (e.when) {
        case InertWhen::Always:
            return true;
        case InertWhen::WithoutDf:
            return !slot_given(n, o->slot2);
        case InertWhen::OneModel:
            return model_statements < 2;
    }
    return false;
}

}  // namespace

void note_inert_options(const STMTNODE* proc) {
    int model_statements = 0;
    for (const STMTNODE* n = proc; n != nullptr; n = n->next)
        if (node_is(n, "MODEL")) ++model_statements;
    for (const STMTNODE* n = proc; n != nullptr; n = n->next) {
        for (const InertOption& e : kInertOptions) {
            const int message = note_message(e.note);
            if (message == 0 || !node_is(n, e.statement) || !entry_applies(e, n, model_statements))
                continue;
            host_emit_message(msg::kCatalogue, message, e.option, e.statement);
        }
    }
}

}  // namespace pelox::frame
