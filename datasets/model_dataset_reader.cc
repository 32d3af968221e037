// The INMODEL= reader driver: the checks of the data set's variables, the
// language of the model's rows (code 1), the dispatch to the language
// readers, and the re-read of the estimates in later BY groups (code 10).
#include "datasets/model_dataset_reader.h"

#include <cstring>
#include <string>
#include <string_view>

#include "core/data/data_set_names.h"
#include "core/data/reading_pass.h"
#include "core/data/zbysync.h"
#include "core/host/host_bindings.h"
#include "core/statements/statement_scope.h"
#include "core/text/text_utils.h"
#include "datasets/datasets_phase.h"
#include "datasets/model_dataset_format.h"
#include "host/message_numbers.h"
#include "host/missing_values.h"
#include "pelox_codes.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::datasets {

namespace {

// Finds out which model language an INMODEL= data set describes, hands its rows to that language's
// reader, and refreshes parameter values in later BY groups. MDLREAD_CHECK has to come first: it
// binds up to seven variables to the MDLREADER, settles the language and stores it in the model,
// and mdl_read_code_of_language() gives the code for the reading that follows. The MDLREADER
// carries the variable list and the row buffers from one call to the other. The re-read needs none
// of this, as it opens its own pass and writes straight into the step's parameter values.
constexpr int kVariables = 7;

// Messages take the name as a length and a text, so a model without a display name gets an empty
// text instead of a null pointer.
const char* name_text(const MODELREC* m) {
    return m->display_name != nullptr ? m->display_name : "";
}

// The number of a variable of the data set, 0 when it has none.
int variable_number(HOSTDS* ds, const char* name, uint8_t* type) {
    // *type is written only when the variable is found. Callers therefore look at the number
    // first, or start from a type of 0.
    int number = 0;
    if (host_find_variable(ds, name, static_cast<int>(std::strlen(name)), &number, 0) <= 0 ||
        number <= 0)
        return 0;
    VARINFO info{};
    host_get_variable_info(ds, number, &info);
    *type = info.type;
    return number;
}

// Binds one required variable; false after its message.
bool bind_required(ReadingPass& pass, const MODELREC* m, const char* name, uint8_t want, void* cell,
                   int length) {
    // The pass keeps the address of the cell, into which later fetches write, so the cell must
    // live as long as the variable list. The cells of check_variables() lie in the caller's
    // MDLREADER for that reason.
    uint8_t type = 0;
    const int number = variable_number(pass.data_set(), name, &type);
    const int n = static_cast<int>(std::strlen(name));
    if (number == 0) {
        host_emit_message(msg::kCatalogue, msg::kMissingVariable, m->display_name_length,
                          name_text(m), n, name);
        return false;
    }
    if (type != want) {
        host_emit_message(msg::kCatalogue, msg::kWrongType, m->display_name_length, name_text(m), n,
                          name);
        return false;
    }
    pass.bind(number, cell, length);
    return true;
}

bool check_variables(ReadingPass& pass, MDLREADER* r, const MODELREC* m) {
    uint8_t type = 0;
    // Rows are selected by _MDLNUM_ also in a step with BY variables, so that
    // a set of several models gives each model only its own rows.
    const int mdlnum = variable_number(r->data_set, "_MDLNUM_", &type);
    // Selection needs both a model number and a _MDLNUM_ variable. A set without _MDLNUM_ is no
    // error: select stays 0 and its rows are not filtered by number.
    r->select = r->number != 0 && mdlnum != 0 ? 1 : 0;
    // _MDLNUM_ is bound only when it selects rows. If it exists but is not numeric, the check
    // fails here with the wrong type message.
    if (r->select && !bind_required(pass, m, "_MDLNUM_", kVarNumeric, &r->mdlnum, 8)) return false;
    // The chain stops at the first variable that is absent or of the wrong type, so one message is
    // given even when several are unusable.
    if (!bind_required(pass, m, "_TYPE_", kVarCharacter, r->type, 8) ||
        !bind_required(pass, m, "_NAME_", kVarCharacter, r->name, 32) ||
        !bind_required(pass, m, "_VAR1_", kVarCharacter, r->var1, 32) ||
        !bind_required(pass, m, "_VAR2_", kVarCharacter, r->var2, 32) ||
        !bind_required(pass, m, "_ESTIM_", kVarNumeric, &r->estim, 8))
        return false;
    // _MATNR_ may be absent or of the wrong type at this point, because only COSAN needs it and
    // the language is not known yet. The kind is recorded, and check_model_dataset() judges it
    // once the language is settled.
    const int matnr = variable_number(r->data_set, "_MATNR_", &type);
    r->matnr_kind = matnr == 0 ? 0 : (type == kVarNumeric ? 1 : 2);
    if (r->matnr_kind == 1) pass.bind(matnr, &r->matnr, 8);
    return true;
}

// What one pass over the rows collects for decide_language(): the language the MDLTYPE rows name
// and how often it changed, and for each family whether a word of it alone or a shared word was
// seen. Both arrays are indexed by MdlFamily.
struct Detection {
    int language_changes = 0;
    int32_t language = 0;
    int32_t previous = 0;
    bool alone[MDLFAM_COUNT] = {};
    bool counts[MDLFAM_COUNT] = {};
    size_t rows = 0;
};

// The MDLTYPE rows and the keyword families of the model's rows; false
// after message 2755.
bool detect(const std::vector<MdlRow>& rows, const MODELREC* m, Detection* d) {
    d->rows = rows.size();
    for (const MdlRow& row : rows) {
        if (mdl_type_is(row, "MDLTYPE")) {
            // An MDLTYPE row with a blank _NAME_ names no language and is passed over, so the
            // keywords may still decide.
            if (row.name.empty()) continue;
            const int32_t language =
                mdl_type_language(row.name.c_str(), static_cast<int>(row.name.size()));
            // Refuses unknown names (0) and MIXTURE (-1) alike.
            if (language <= 0) {
                host_emit_message(msg::kCatalogue, msg::kUnknownType, m->display_name_length,
                                  name_text(m), static_cast<int>(row.name.size()),
                                  row.name.c_str());
                return false;
            }
            // Counts runs of one language, not rows: PATH, PATH gives 1, while PATH, RAM, PATH
            // gives 3. EFACTOR followed by CFACTOR also stays at 1, since both have the code of
            // FACTOR.
            if (d->language_changes == 0 || language != d->previous) ++d->language_changes;
            d->previous = d->language = language;
            continue;
        }
        int alone = -1;
        uint32_t counts = 0;
        mdl_word_families(row.type, &alone, &counts);
        // The test for -1 keeps shared and unknown words from indexing before the array; an
        // unknown word leaves no trace here and is caught later by rows_of_language().
        if (alone >= 0) d->alone[alone] = true;
        for (int f = 0; f < MDLFAM_COUNT; ++f)
            if (counts & (1u << f)) d->counts[f] = true;
    }
    return true;
}

void emit_language_message(int number, const MODELREC* m, int32_t a, int32_t b) {
    const char* na = language_name(a);
    const char* nb = language_name(b);
    host_emit_message(msg::kCatalogue, number, m->display_name_length, name_text(m),
                      static_cast<int>(std::strlen(na)), na, static_cast<int>(std::strlen(nb)), nb);
}

// The language of the model from the detection, or a check result.
int decide_language(const Detection& d, const MDLREADER* r, const MODELREC* m, int32_t* out) {
    // Evidence is weighed from strong to weak: an MDLTYPE name, then words of one language alone,
    // then shared words. *out counts only when the result is MDLCHECK_READY.
    if (d.rows == 0) {
        if (r->select)
            host_emit_message(msg::kCatalogue, msg::kNoRowsForNumber, m->display_name_length,
                              name_text(m), r->number);
        else
            host_emit_message(msg::kCatalogue, msg::kInmodelNoRows, m->display_name_length,
                              name_text(m));
        return MDLCHECK_NO_MODEL;
    }
    if (d.language_changes > 1) {
        host_emit_message(msg::kCatalogue, msg::kSeveralLanguages, m->display_name_length,
                          name_text(m));
        return MDLCHECK_FAILED;
    }
    if (d.language_changes == 1) {
        // The MDLTYPE name wins over the keywords. With MDLTYPE PATH and a LAMBDAX row, the
        // message names PATH and LISMOD, and the model is still read as PATH.
        for (int f = 0; f < MDLFAM_COUNT; ++f) {
            const int32_t other = mdl_family_language(f);
            if (d.alone[f] && other != d.language)
                emit_language_message(msg::kOtherLanguageRows, m, d.language, other);
        }
        *out = d.language;
        return MDLCHECK_READY;
    }
    // Without an MDLTYPE name, words of one language alone decide, provided they all point to the
    // same family. EQUATION beside LOADING gives found = 2 and fails.
    int found = 0;
    for (int f = 0; f < MDLFAM_COUNT; ++f) {
        if (!d.alone[f]) continue;
        ++found;
        *out = mdl_family_language(f);
    }
    if (found > 1) {
        host_emit_message(msg::kCatalogue, msg::kWordsOfSeveralLanguages, m->display_name_length,
                          name_text(m));
        return MDLCHECK_FAILED;
    }
    if (found == 1) return MDLCHECK_READY;
    // Only shared words are left, and the first family in this order that one of them counts for
    // is taken. MEAN alone gives PATH, COV alone gives LINEQS, and VAR alone gives MSTRUCT, so
    // reordering the list changes how such sets are read.
    for (int f : {MDLFAM_PATH, MDLFAM_LINEQS, MDLFAM_FACTOR, MDLFAM_MSTRUCT, MDLFAM_COSAN}) {
        if (d.counts[f]) {
            *out = mdl_family_language(f);
            return MDLCHECK_READY;
        }
    }
    // With this bit set in the model's statement, finding no language is reported as
    // MDLCHECK_NO_MODEL and without a message; otherwise it is an error.
    if (stmt_bit(m->statement, kModelByteDataSets, kModelInModelFromProc)) return MDLCHECK_NO_MODEL;
    host_emit_message(msg::kCatalogue, msg::kNoLanguage, m->display_name_length, name_text(m));
    return MDLCHECK_FAILED;
}

// Every row of the model has a _TYPE_ of its language, or one of another
// language alone, which message 2426 has named; false after the error on
// the first other row.  A row that no reader takes (a mistyped _TYPE_)
// would leave its element out of the model without a word.
bool rows_of_language(const std::vector<MdlRow>& rows, int32_t language, const MODELREC* m) {
    // Works on the family index because the word table knows families, not language codes.
    const int family = mdl_language_family(language);
    const MdlRow* first = nullptr;
    int64_t count = 0;
    for (const MdlRow& row : rows) {
        int alone = -1;
        uint32_t counts = 0;
        mdl_word_families(row.type, &alone, &counts);
        // A shared word gets no such pardon: PVAR in a RAM model belongs to no single family and
        // is not a RAM word, so its row is counted as an error.
        if (mdl_family_has_word(row.type, family) || (alone >= 0 && alone != family)) continue;
        // The first offending row is kept for the message while the loop goes on, so that one
        // message can also give the total.
        if (first == nullptr) first = &row;
        ++count;
    }
    if (first == nullptr) return true;
    // The label and the type are held in local strings because the message receives views into
    // them, which must stay valid during the call.
    const std::string set = data_set_label(first->data_set);
    const std::string type(first->type, static_cast<size_t>(trimmed_length(first->type, 8)));
    host_emit_message(msg::kCatalogue, msg::kInmodelUnknownRow, m->display_name_length,
                      name_text(m), std::string_view(set), first->observation,
                      std::string_view(type), std::string_view(language_name(language)), count,
                      std::string_view(mdl_family_words(family)));
    return false;
}

// The data set of the step's own data option, with which the INMODEL= set is kept in step by BY
// group.
HOSTDS* step_data(const PROCSTATE* ps) {
    return static_cast<HOSTDS*>(ps->options->values[procopt::kSlotData].value.dataset);
}

// The re-read keyword table: the words whose _ESTIM_ a later BY group
// takes again.
bool reread_word(const char* type8) {
    // Not the same set as the family table: words of entries added by default (such as ADDCOV or
    // ADTHETAY) and of variable rows are absent, so their estimates are not taken again, while
    // MIXPROP and INTERCEP appear only here.
    static const char* const kWords[] = {
        "STD",      "COV",      "PSI",      "PHI",      "NUY",     "NUX",     "_A_",
        "_P_",      "_W_",      "MEAN",     "PVAR",     "PCOV",    "BETA",    "LEFT",
        "RIGHT",    "ALPHA",    "KAPPA",    "GAMMA",    "ESTIM",   "THETAY",  "THETAX",
        "COVMAT",   "MIXPROP",  "LAMBDAY",  "LAMBDAX",  "LOADING", "MEANVEC", "ONEPATH",
        "EQUATION", "INTERCEP", "VARIANCE", "PVARPATH", "PCOVPATH"};
    const int length = trimmed_length(type8, 8);
    for (const char* w : kWords)
        if (static_cast<int>(std::strlen(w)) == length &&
            std::memcmp(w, type8, static_cast<size_t>(length)) == 0)
            return true;
    return false;
}

}  // namespace

const char* mdl_read_result_name(int result) {
    switch (result) {
        case MDLREAD_READ:
            return "read";
        case MDLREAD_ROW_REFUSED:
            return "row refused";
        case MDLREAD_ROW_INCOMPLETE:
            return "row incomplete";
        case MDLREAD_SPECIFICATION_ERROR:
            return "specification error";
        default:
            return "unknown";
    }
}

const char* mdl_read_code_name(int code) {
    switch (code) {
        case MDLREAD_NONE:
            return "NONE";
        case MDLREAD_CHECK:
            return "CHECK";
        case MDLREAD_MIXTURE:
            return "MIXTURE";
        case MDLREAD_LINEQS:
            return "LINEQS";
        case MDLREAD_RAM:
            return "RAM";
        case MDLREAD_PATH:
            return "PATH";
        case MDLREAD_LISMOD:
            return "LISMOD";
        case MDLREAD_FACTOR:
            return "FACTOR";
        case MDLREAD_MSTRUCT:
            return "MSTRUCT";
        case MDLREAD_COSAN:
            return "COSAN";
        case MDLREAD_REREAD:
            return "REREAD";
        default:
            return "unknown";
    }
}

// Gives the code to pass to read_model_dataset() after a successful check. A new language needs a
// case here and one in that function's switch; model_reader_built() follows from this one.
MdlReadCode mdl_read_code_of_language(int32_t language) {
    switch (language) {
        case LANG_LINEQS:
            return MDLREAD_LINEQS;
        case LANG_RAM:
            return MDLREAD_RAM;
        case LANG_PATH:
            return MDLREAD_PATH;
        case LANG_LISMOD:
            return MDLREAD_LISMOD;
        case LANG_FACTOR:
            return MDLREAD_FACTOR;
        case LANG_MSTRUCT:
            return MDLREAD_MSTRUCT;
        case LANG_COSAN:
            return MDLREAD_COSAN;
        default:
            return MDLREAD_NONE;
    }
}

// Every language with a reading code has its reader.
bool model_reader_built(int32_t language) {
    return mdl_read_code_of_language(language) != MDLREAD_NONE;
}

int check_model_dataset(PROCSTATE* ps, MDLREADER* r, MODELREC* m) {
    // Must be set before check_variables(), which decides from it whether rows are selected by
    // _MDLNUM_.
    r->number = m->number;
    ReadingPass pass;
    pass.open(r->data_set, kVariables);
    const bool ok = pass.list() != nullptr && check_variables(pass, r, m);
    // Done whether or not the variables passed, so a failed check does not leave the data set
    // open.
    host_close_data_set(r->data_set);
    if (pass.list() != nullptr) pass.end_binding();
    // The list stays open for the language's reading; the caller closes it.
    r->variables = pass.release();
    // Comes after the release above, so even on failure the reader holds the variable list, and
    // the caller has to close it.
    if (!ok) return MDLCHECK_FAILED;
    if (ps->by_count > 0) {
        // The BY groups have to be matched before any row is read, or the language would be judged
        // from rows of another group.
        if (zbysync(step_data(ps), r->data_set, ps->inmodel_by_status) != 0) {
            host_emit_message(msg::kCatalogue, msg::kInmodelNotSynchronised);
            return MDLCHECK_FAILED;
        }
    }
    Detection d;
    const std::vector<MdlRow> rows = read_model_rows(r);
    if (!detect(rows, m, &d)) return MDLCHECK_FAILED;
    int32_t language = 0;
    const int result = decide_language(d, r, m, &language);
    if (result != MDLCHECK_READY) return result;
    // Stored before the last two checks, so m->language may be set although the result is
    // MDLCHECK_FAILED. Callers must go by the result, not by this field.
    m->language = language;
    // The article goes with the spoken name: "an MSTRUCT" but "a RAM".
    const char* article = language == LANG_MSTRUCT ? "an" : "a";
    const char* name = language_name(language);
    host_emit_message(msg::kCatalogue, msg::kInmodelReadAs, m->display_name_length, name_text(m),
                      static_cast<int>(std::strlen(article)), article,
                      static_cast<int>(std::strlen(name)), name);
    // The check put off by check_variables(): a COSAN model cannot do without a numeric _MATNR_.
    // Kind 0 is reported as a missing variable, kind 2 as a wrong type.
    if (language == LANG_COSAN && r->matnr_kind != 1) {
        host_emit_message(msg::kCatalogue,
                          r->matnr_kind == 0 ? msg::kMissingVariable : msg::kWrongType,
                          m->display_name_length, name_text(m), 7, "_MATNR_");
        return MDLCHECK_FAILED;
    }
    return rows_of_language(rows, language, m) ? MDLCHECK_READY : MDLCHECK_FAILED;
}

// Returns 0 on every path. When the set cannot be used or the BY groups do not match, the
// parameter values simply stay as they were.
int reread_model_estimates(PROCSTATE* ps, HOSTDS* ds) {
    ReadingPass pass;
    pass.open(ds, 3);
    if (pass.list() == nullptr) return 0;
    char type[8];
    char name[32];
    double estim = 0.0;
    uint8_t kind[3] = {};
    const int numbers[3] = {variable_number(ds, "_TYPE_", &kind[0]),
                            variable_number(ds, "_NAME_", &kind[1]),
                            variable_number(ds, "_ESTIM_", &kind[2])};
    // An unusable set is passed over without a message. A kind is compared only after its number
    // is known to be nonzero, as it is not filled in otherwise.
    const bool usable = numbers[0] != 0 && kind[0] == kVarCharacter && numbers[1] != 0 &&
                        kind[1] == kVarCharacter && numbers[2] != 0 && kind[2] == kVarNumeric;
    if (usable) {
        pass.bind(numbers[0], type, 8);
        pass.bind(numbers[1], name, 32);
        pass.bind(numbers[2], &estim, 8);
    }
    pass.end_binding();
    if (!usable) return 0;
    if (ps->by_count > 0 && zbysync(step_data(ps), ds, ps->inmodel_by_status) != 0) {
        host_emit_message(msg::kCatalogue, msg::kInmodelNotSynchronised);
        return 0;
    }
    pass.rewind();
    while (pass.next()) {
        // The cells are reset before each fetch, so nothing of the previous row can pass for a
        // value of this one.
        std::memset(type, ' ', sizeof type);
        std::memset(name, ' ', sizeof name);
        estim = missing_value();
        pass.fetch();
        host_upcase(type, 8);
        // A missing estimate leaves the parameter's present value in place.
        if (is_missing(estim) || !reread_word(type)) continue;
        const int length = trimmed_length(name, 32);
        for (int32_t i = 0; i < ps->parm_count; ++i) {
            const NAMEREF& p = ps->parm_names[i];
            const int pl = trimmed_length(p.name, p.length);
            // The name alone ties a row to a parameter, in any case and without trailing blanks.
            // The search ends at the first match, and when several rows name one parameter, the
            // last of them sets its value.
            if (pl == length && compare_names(p.name, pl, name, length) == 0) {
                ps->parm_values[i] = estim;
                break;
            }
        }
    }
    return 0;
}

// The meaning of the result depends on the code: MDLREAD_CHECK gives an MdlCheckResult, the
// language readers an MdlReadResult. A 1 is thus a failed check in one case and a refused row in
// the other; 0 is success in both.
int read_model_dataset(PROCSTATE* ps, MDLREADER* reader, MODELREC* model, MdlReadCode code) {
    // The re-read is called without a model, so the switch is looked up only when there is one.
    const bool added = model != nullptr && mdl_read_added(ps, model);
    switch (code) {
        case MDLREAD_CHECK:
            return check_model_dataset(ps, reader, model);
        case MDLREAD_PATH:
            return read_path_rows(reader, model, added);
        case MDLREAD_RAM:
            return read_ram_rows(reader, model, added);
        case MDLREAD_LINEQS:
            return read_lineqs_rows(reader, model, added);
        case MDLREAD_MSTRUCT:
            return read_mstruct_rows(reader, model, added);
        case MDLREAD_FACTOR:
            return read_factor_rows(reader, model, added);
        case MDLREAD_LISMOD:
            return read_lismod_rows(reader, model, added);
        case MDLREAD_COSAN:
            return read_cosan_rows(reader, model, added);
        case MDLREAD_REREAD:
            return reread_model_estimates(ps, reader->data_set);
        // MDLREAD_NONE and MDLREAD_MIXTURE end here: nothing is read, and 0 is returned.
        default:
            return 0;
    }
}

void reread_inmodel_estimates(PROCSTATE* ps, ByGroupPass pass) {
    // The first BY group is left out, so this acts only in later groups of a step that has BY
    // variables and at least one model.
    if (pass == ByGroupPass::first || ps->by_count <= 0 || ps->model_count <= 0) return;
    // The data set is taken from the first model's statement only, and only if that statement has
    // the INMODEL bit and a values array.
    const STMTNODE* node = ps->models[0].statement;
    if (!stmt_bit(node, kModelByteInModel, kModelInModelBit) || node->values == nullptr) return;
    auto* ds = static_cast<HOSTDS*>(node->values[procopt::kSlotInModel].value.dataset);
    if (ds == nullptr) return;
    // Only data_set is filled in. That is enough for MDLREAD_REREAD, which binds buffers of its
    // own and uses no other member of the reader.
    MDLREADER reader;
    reader.data_set = ds;
    read_model_dataset(ps, &reader, nullptr, MDLREAD_REREAD);
}

}  // namespace pelox::datasets
