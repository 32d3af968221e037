// Registration of parameter names: one node per distinct name, the first
// start value given for it, and the part the programming statements play.
#include "languages/parmtable/parameter_registration.h"

#include "core/data/missing.h"
#include "core/statements/statement_scope.h"
#include "host/message_numbers.h"
#include "languages/parmtable/parmtable_support.h"
#include "languages/parmtable/program_parameters.h"
#include "modelrec.h"

using namespace pelox::core;

namespace pelox::languages {

using namespace parmtable;

ParmClass parm_state_class(int32_t state) {
    switch (state) {
        case PARM_UNIT:
        case PARM_FIXED:
            return PCLASS_FIXED;
        case PARM_NAMED:
        case PARM_NAMED_START:
        case PARM_PREFIX:
        case PARM_PREFIX_START:
        case PARM_DEFAULT:
        case PARM_SUFFIX:
        case PARM_SUFFIX_START:
            return PCLASS_PARAMETER;
        default:
            return PCLASS_SKIP;
    }
}

PARMNODE* parm_node_at(PARMLIST* list, int32_t index) {
    if (index < 0 || index >= list->next_index) return nullptr;
    PARMNODE* node = list->nodes;
    for (int32_t k = list->next_index - index - 1; k > 0 && node != nullptr; --k) node = node->next;
    return node;
}

void expect_parameter_names(PARMLIST* list, int64_t names) {
    if (list->names.capacity == 0) list->names.pool = kPoolParmWorkA;
    name_index_reserve(&list->names, names);
}

void prefetch_parameter_name(const PARMLIST* list, const NAMEREF& name) {
    if (parm_state_class(name.index) != PCLASS_PARAMETER || list->names.count == 0) return;
    name_index_prefetch(&list->names, name_hash(name.name, name.length));
}

int32_t register_named_parameter(PARMLIST* list, NAMEREF* name, double start, int32_t mode) {
    // An equal name already registered.  Nodes are made only for names
    // not yet registered, so at most one node matches and the index finds
    // the node a walk of the list would.
    const uint64_t hash = name_hash(name->name, name->length);
    if (const NAMEINDEXSLOT* slot =
            name_index_slot_hashed(&list->names, name->name, name->length, hash)) {
        auto* node = static_cast<PARMNODE*>(slot->item);
        const NAMEREF* known = node->name;
        if (is_missing(node->start) && !is_missing(start) && mode != REG_PARAMETERS_NO_START)
            node->start = start;
        // The length goes with the text: names of different stored lengths
        // can be equal, and the shorter text must not be read past its end.
        name->name = known->name;
        name->length = known->length;
        name->index = slot->value;
        return REG_KNOWN;
    }

    // What the programming statements make of the name.
    int32_t state = PNODE_INDEPENDENT;
    if (PGMSYMBOL* symbol = find_parameter_symbol(*name)) {
        if (symbol->type == PGMTYPE_CHARACTER) {
            PROCSTATE* ps = current_procstate();
            host_emit_message(msg::kCatalogue, msg::kCharacterParameter, name->length, name->name);
            ps->rc = RC_SPECIFICATION;
            host_stop_step(RC_SPECIFICATION, 0);
        }
        if (symbol->flags & PGMFLAG_ASSIGNED) {
            symbol->flags |= PGMFLAG_PARAMETER;
            if (mode != REG_MODEL_ENTRY) {
                symbol->role = PGMROLE_FUNCTION;
                name->index = REG_COMPUTED;
                return REG_COMPUTED;
            }
            symbol->role = PGMROLE_DEPENDENT;
            state = PNODE_DEPENDENT;
        } else {
            symbol->flags |= PGMFLAG_PARAMETER | PGMFLAG_INDEPENDENT;
            if (symbol->flags & PGMFLAG_READ) {
                if (mode == REG_TEST_NAME) return REG_NO_PARAMETER;
                symbol->role = PGMROLE_INDEPENDENT;
            } else if (mode != REG_MODEL_ENTRY) {
                return REG_NO_PARAMETER;
            }
        }
    } else if (mode != REG_MODEL_ENTRY) {
        return REG_NO_PARAMETER;
    }

    // A new node in front of the list.
    if (list->node_batch.record_size == 0) {
        list->node_batch =
            RECORDBATCH{kPoolParmWorkA, static_cast<int32_t>(sizeof(PARMNODE)), 0, 0, nullptr};
    }
    auto* node = static_cast<PARMNODE*>(batch_record(&list->node_batch, kSiteRegistration));
    node->name = name;
    node->state = state;
    node->start = mode == REG_PARAMETERS_NO_START ? missing_value() : start;
    node->next = list->nodes;
    list->nodes = node;
    name->index = list->next_index;
    if (list->names.capacity == 0) list->names.pool = kPoolParmWorkA;
    name_index_insert_hashed(&list->names, name->name, name->length, hash, name->index, node);
    list->next_index += 1;
    if (state == PNODE_INDEPENDENT) list->indep_count += 1;
    return name->index;
}

}  // namespace pelox::languages
