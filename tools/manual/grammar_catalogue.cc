// The grammar's option tables under the manual's keys.
#include "tools/manual/grammar_catalogue.h"

namespace pelox::manual {

using namespace pelox::grammar;

namespace {

// Collects the option tables that the grammar's statements use, each once, under a fixed key.
// option_tables walks the statements by index, looks each non-empty group up in kKnownTables, and
// either adds an entry or appends the statement to the one already there. The name helpers turn
// "|"-separated grammar names into typed spellings, and the other sources build their lookup keys
// with them too.
struct KnownTable {
    const char* key;
    std::span<const Option> options;
};

// The option tables the statement table refers to, by the key the manual
// uses; a table missing here is an error of the generator, not a silent gap.
const KnownTable kKnownTables[] = {
    {"PROC", kProcOptions},
    {"GROUPDATA", kGroupDataSetOptions},
    {"MODELDATA", kModelDataSetOptions},
    {"DATA", kDataOptions},
    {"MODELPRINT", kModelPrintOptions},
    {"GROUP", kGroupOwnOptions},
    {"MODEL", kModelOwnOptions},
    {"REFMODEL", kRefmodelOptions},
    {"FITINDEX", kFitindexOptions},
    {"NLOPTIONS", kNloptionsOptions},
    {"LMTESTS", kLmtestsOptions},
    {"LABEL", kLabelOptions},
    {"PROFILE", kProfileOptions},
    {"OUTFILES", kOutfilesOptions},
    {"PATHDIAGRAM", kPathdiagramOptions},
    {"FACTOR", kFactorOptions},
    {"LISMOD", kLismodOptions},
    {"MSTRUCT", kMstructOptions},
};

std::string typed(std::string_view spelling) {
    // The size test keeps a lone "$" as it is; "ABC$" becomes "ABC".
    if (spelling.size() > 1 && spelling.back() == '$') spelling.remove_suffix(1);
    return std::string(spelling);
}

}  // namespace

std::vector<std::string> spellings(std::string_view names) {
    std::vector<std::string> out;
    while (true) {
        const size_t bar = names.find('|');
        // With no bar left, substr(0, npos) takes the whole remainder. An empty list still yields
        // one empty string, so the result has at least one element.
        out.push_back(typed(names.substr(0, bar)));
        if (bar == std::string_view::npos) break;
        names.remove_prefix(bar + 1);
    }
    return out;
}

std::string typed_name(std::string_view names) { return typed(canonical_name(names)); }

std::string statement_name(int index) {
    return index == kProcStatement ? "PROC" : typed_name(kStatements[index].names);
}

bool option_tables(std::vector<OptionTable>& out, std::string& error) {
    out.clear();
    for (int s = 0; s < kStatementCount; ++s) {
        for (const auto& group : kStatements[s].options) {
            if (group.empty()) continue;
            const KnownTable* known = nullptr;
            for (const KnownTable& k : kKnownTables) {
                // Tables are matched by the address of their data, not by content, so a copy of a
                // table would not be recognised.
                if (k.options.data() == group.data()) known = &k;
            }
            if (known == nullptr) {
                error = "statement " + statement_name(s) +
                        " has an option table the manual has no key for (add it to "
                        "kKnownTables in tools/manual/grammar_catalogue.cc)";
                return false;
            }
            OptionTable* table = nullptr;
            for (OptionTable& t : out) {
                if (t.key == known->key) table = &t;
            }
            if (table == nullptr) {
                out.push_back({known->key, known->options, {}});
                // Taken after push_back, which may move the elements; the pointer is used only
                // until the next one is added.
                table = &out.back();
            }
            table->statements.push_back(statement_name(s));
        }
    }
    return true;
}

}  // namespace pelox::manual
