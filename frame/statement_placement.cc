// Statements that stand where the step does not read them.
#include "frame/statement_placement.h"

#include "core/host/host_bindings.h"
#include "core/text/text_utils.h"
#include "grouprec.h"
#include "host/message_numbers.h"
#include "modelrec.h"

using namespace pelox::core;

namespace pelox::frame {

namespace {

// Where a statement stands.
enum class Scope { Proc, Group, Model };

// Which scopes read a statement.
struct Readers {
    const char* keyword;   // 8 characters, as the node holds it
    bool proc;             // before the first GROUP or MODEL statement
    bool group;            // after a GROUP statement
    bool group_one_model;  // there, when no MODEL statement is given (the one
                           // model then reads the whole submission)
    bool model;            // after a MODEL statement
};

// The flags run proc, group, group_one_model, model. EFFPART is the one row whose two group flags
// differ, and MISSVAR the one row with proc false. A keyword without a row here never gets a note
// from this walk.
constexpr Readers kScopedStatements[] = {
    {"VAR     ", true, true, true, false},  {"PARTIAL ", true, true, true, false},
    {"WEIGHT  ", true, true, true, false},  {"FREQ    ", true, true, true, false},
    {"MISSVAR ", false, true, true, false}, {"LMTESTS ", true, false, false, true},
    {"LMTEST  ", true, false, false, true}, {"STRUCTEQ", true, false, false, true},
    {"DETERM  ", true, false, false, true}, {"EFFPART ", true, false, true, true},
};

const Readers* readers_of(const STMTNODE* n) {
    for (const Readers& r : kScopedStatements) {
        if (stmt_keyword_is(n, r.keyword)) return &r;
    }
    return nullptr;
}

// Matches by node address, not by number or label. Null means no record was built from this
// statement, and note() then emits no group-scope message.
const GROUPREC* group_of(const PROCSTATE* ps, const STMTNODE* node) {
    for (int i = 0; i < ps->group_count; ++i) {
        if (ps->groups[i].node == node) return &ps->groups[i];
    }
    return nullptr;
}

const MODELREC* model_of(const PROCSTATE* ps, const STMTNODE* node) {
    for (int i = 0; i < ps->model_count; ++i) {
        if (ps->models[i].statement == node) return &ps->models[i];
    }
    return nullptr;
}

// any_model counts only in a GROUP scope: EFFPART there is read when the submission has no MODEL
// statement (group_one_model) and passed over when it has one (group).
bool read_where(const Readers& r, Scope scope, bool any_model) {
    switch (scope) {
        case Scope::Proc:
            return r.proc;
        case Scope::Group:
            return any_model ? r.group : r.group_one_model;
        case Scope::Model:
            return r.model;
    }
    // Reached only by a value outside the enumerators; true means that no note is given.
    return true;
}

// MISSVAR is handled first because its messages need no group or model record. As no other row is
// unread in the PROC scope, the branches below need no case for it.
void note(const STMTNODE* s, Scope scope, bool any_group, const GROUPREC* group,
          const MODELREC* model) {
    const int length = trimmed_length(s->keyword, 8);
    if (stmt_keyword_is(s, "MISSVAR ")) {
        host_emit_message(msg::kCatalogue,
                          any_group ? msg::kMissvarOutsideGroup : msg::kMissvarWithoutGroups,
                          s->line);
        return;
    }
    if (scope == Scope::Group && group != nullptr) {
        host_emit_message(msg::kCatalogue, msg::kStatementInGroupScope, group->number,
                          group->label_len, group->label, length, s->keyword, s->line);
    } else if (scope == Scope::Model && model != nullptr) {
        host_emit_message(msg::kCatalogue, msg::kStatementInModelScope, model->number,
                          model->label_length, model->label, length, s->keyword, s->line);
    }
}

}  // namespace

void note_unread_statements(const PROCSTATE* ps) {
    if (ps->options == nullptr) return;
    bool any_model = false, any_group = false;
    // This pass must finish before the walk below, since a later statement can decide an earlier
    // one: in GROUP, EFFPART, MODEL the EFFPART is noted only because any_model is already true
    // when it is reached.
    for (const STMTNODE* s = ps->options->next; s != nullptr; s = s->next) {
        any_model = any_model || stmt_keyword_is(s, "MODEL   ");
        any_group = any_group || stmt_keyword_is(s, "GROUP   ");
    }
    // A new GROUP or MODEL statement replaces the scope but leaves the other kind's pointer as it
    // was; note() picks the record by scope, so the older pointer is not used.
    Scope scope = Scope::Proc;
    const GROUPREC* group = nullptr;
    const MODELREC* model = nullptr;
    for (const STMTNODE* s = ps->options->next; s != nullptr; s = s->next) {
        if (stmt_keyword_is(s, "GROUP   ")) {
            scope = Scope::Group;
            group = group_of(ps, s);
            continue;
        }
        if (stmt_keyword_is(s, "MODEL   ")) {
            scope = Scope::Model;
            model = model_of(ps, s);
            continue;
        }
        const Readers* r = readers_of(s);
        if (r == nullptr || read_where(*r, scope, any_model)) continue;
        note(s, scope, any_group, group, model);
    }
}

}  // namespace pelox::frame
