// Random-mutation fuzzing of the statement parser: the example programs are
// mutated (bytes, ranges, spliced tokens) and parsed as steps with the
// floating-point traps on; every result is checked for the invariants the
// module's readers rely on.  Usage: parse_fuzz [seconds] [seed] [inputs]:
// it stops after `seconds` or, when given, after `inputs` inputs.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/host/host_bindings.h"
#include "core/text/text_utils.h"
#include "frame/grammar/grammar_descriptor.h"
#include "frame/module_records.h"
#include "grammar/statement_table.h"
#include "host/data_records.h"
#include "host/step/host.h"
#include "host/step/step_runner.h"
#include "parserec.h"
#include "pelox_codes.h"
#include "tests/test_util.h"

using pelox::core::host_parse_statements;
using pelox::core::name_list_get;
using pelox::frame::make_grammar_descriptor;

namespace {

using namespace pelox;
using namespace pelox::grammar;

std::string g_problem;  // the first broken invariant of the current input

// Later reports for the same input are dropped, so a checker may call this and carry on. The tests
// in main assign g_problem directly instead and so replace whatever was kept here.
void problem(const std::string& what) {
    if (g_problem.empty()) g_problem = what;
}

// The slot is not range-checked here or in the helpers below; check_node compares nvalues with the
// table before it lets any of them index the block.
int list_count(const STMTNODE* n, int slot) { return n->values[slot].value.count; }

const int32_t* ints(const STMTNODE* n, int slot) {
    return static_cast<const int32_t*>(n->values[slot].extra);
}

// Walks the list until name_list_get reports no further name and compares that tally with the
// stored count. A slot with count 3 whose list yields two names leaves k at 2 and is reported.
void check_names(const STMTNODE* n, int slot) {
    const OPTSLOT& s = n->values[slot];
    if (s.value.count < 0) return problem("negative count");
    if (s.value.count > 0 && s.extra == nullptr) return problem("list without block");
    const char* text;
    int length;
    int k = 0;
    // The walk is not bounded by the stored count, so a list longer than its count is noticed as
    // well as a shorter one.
    while (name_list_get(s.extra, k, &text, &length) == 0) {
        if (length <= 0 || length > 255) return problem("bad name length");
        ++k;
    }
    if (k != s.value.count) problem("name count differs from the list");
}

// A cumulative-end list: nondecreasing, last element equal to `total`.
void check_ends(const STMTNODE* n, int slot, int total) {
    // Ends {2, 2, 5} with total 5 pass: the groups hold two, zero and three elements. Ends {2, 1}
    // fail at the second element.
    const int c = list_count(n, slot);
    const int32_t* e = ints(n, slot);
    int prev = 0;
    for (int i = 0; i < c; ++i) {
        // Since prev starts at 0, a negative first end is reported here too.
        if (e[i] < prev) return problem("ends decrease");
        prev = e[i];
    }
    // An empty list leaves prev at 0, so it passes just when the total is 0 as well.
    if (prev != total && !(c == 0 && total == 0)) problem("last end differs from the total");
}

// Item ends and item kinds must have one entry per item, and groups_slot divides those items into
// groups. With three items in two groups, both item lists have count 3 and the group ends could be
// {1, 3}.
void check_spec(const STMTNODE* n, const SpecSlots& s, int groups_slot) {
    check_names(n, s.parm_names);
    if (list_count(n, s.item_ends) != list_count(n, s.item_kinds))
        problem("item ends and kinds differ");
    check_ends(n, groups_slot, list_count(n, s.item_kinds));
}

// Finds the table entry for the node, checks the block size against it, and then checks the slots
// that belong to the entry's form. The size check has to come before the form checks, because
// these read slots by fixed index.
void check_node(const STMTNODE* n, bool first) {
    const StatementDef* def = nullptr;
    // The head of the chain is taken as the PROC statement without comparing its keyword; the
    // other nodes are looked up by keyword.
    if (first) {
        def = &kStatements[kProcStatement];
    } else {
        for (const StatementDef& d : kStatements) {
            // Builds the node's form of the keyword: at most 8 characters, a trailing $ dropped,
            // blanks up to 8. A table name ABC$ becomes ABC and five blanks, which gives memcmp
            // its full 8 bytes.
            std::string k(canonical_name(d.names).substr(0, 8));
            if (!k.empty() && k.back() == '$') k.pop_back();
            k.resize(8, ' ');
            if (std::memcmp(k.data(), n->keyword, 8) == 0) def = &d;
        }
    }
    if (def == nullptr) return problem("unknown keyword");
    // last_slot is a zero-based index, so a statement whose last slot is 9 must have a block of 10
    // values.
    if (n->nvalues != def->last_slot + 1) return problem("block size differs from the table");
    // The BY count is held both in the slot and in the BYINFO record, and the two must agree.
    if (first && n->values[kBySlot].given) {
        const auto* by = static_cast<const BYINFO*>(n->values[kBySlot].extra);
        if (by == nullptr || by->count != n->values[kBySlot].value.count)
            problem("BY information differs");
    }
    switch (def->form) {
        case Form::VarList:
        case Form::SingleVar:
            check_names(n, kListStatementSlot);
            break;
        case Form::ListOptions:
            check_names(n, def->lead_slot);
            break;
        case Form::Path:
            check_names(n, pathblock::kLeftNames);
            check_names(n, pathblock::kRightNames);
            check_ends(n, pathblock::kLeftEnds, list_count(n, pathblock::kLeftNames));
            check_ends(n, pathblock::kRightEnds, list_count(n, pathblock::kRightNames));
            check_spec(n, pathblock::kSpec, pathblock::kPathItemEnds);
            // Codes and left ends both have one entry per path, so their counts must match.
            if (list_count(n, pathblock::kCodes) != list_count(n, pathblock::kLeftEnds))
                problem("path counts differ");
            break;
        case Form::VarianceList:
        case Form::PairList:
            check_names(n, listblock::kNames);
            check_ends(n, listblock::kGroupEnds, list_count(n, listblock::kNames));
            check_spec(n, listblock::kSpec, listblock::kGroupItemEnds);
            // A pair list is checked through the same slots as a variance list, and has a second
            // name list with its own ends in addition.
            if (def->form == Form::PairList) {
                check_names(n, pairblock::kSecondNames);
                check_ends(n, pairblock::kSecondEnds, list_count(n, pairblock::kSecondNames));
            }
            break;
        case Form::Factor:
            // Without factor names, none of the factor slots are checked. When they are given, the
            // factor ends are cumulative over kNames, not over kFactorNames: factors with three
            // and two names have ends {3, 5} and kNames has count 5.
            if (n->values[listblock::kFactorNames].given) {
                check_names(n, listblock::kFactorNames);
                check_ends(n, listblock::kFactorEnds, list_count(n, listblock::kNames));
                check_spec(n, listblock::kSpec, listblock::kGroupItemEnds);
            }
            break;
        case Form::Lineqs:
            if (!n->values[lineqsblock::kDependents].given) break;
            check_names(n, lineqsblock::kDependents);
            check_names(n, lineqsblock::kTermNames);
            check_ends(n, lineqsblock::kTermEnds, list_count(n, lineqsblock::kKinds));
            // Kinds, marks and numbers are parallel arrays indexed by term, so a reader that loops
            // over one count may index the others.
            if (list_count(n, lineqsblock::kMarks) != list_count(n, lineqsblock::kKinds) ||
                list_count(n, lineqsblock::kNumbers) != list_count(n, lineqsblock::kKinds)) {
                problem("term arrays differ");
            }
            break;
        case Form::Matrix:
            if (!n->values[matrixblock::kIndexEnds].given) break;
            check_spec(n, matrixblock::kSpec, matrixblock::kLocationItemEnds);
            check_ends(n, matrixblock::kIndexEnds, list_count(n, matrixblock::kIndexNumbers));
            // Each location has one entry in the index ends and one mark, whereas the number of
            // indices per location may vary.
            if (list_count(n, matrixblock::kMarks) != list_count(n, matrixblock::kIndexEnds))
                problem("marks differ");
            break;
        case Form::Ram: {
            check_names(n, ramblock::kParmNames);
            check_names(n, ramblock::kVarNames);
            int expected = 0;
            for (int i = 0; i < list_count(n, ramblock::kMatrixCodes); ++i) {
                // An entry coded RAM_BY_NUMBER takes three positions and one with another code
                // takes two. One such entry and two others therefore need 3 + 2 + 2 = 7 positions.
                expected += ints(n, ramblock::kMatrixCodes)[i] == RAM_BY_NUMBER ? 3 : 2;
            }
            if (expected != list_count(n, ramblock::kPositions)) problem("RAM positions differ");
            break;
        }
        case Form::Cosan:
            check_names(n, cosanblock::kFactorNames);
            check_names(n, cosanblock::kMeanNames);
            // Factors and means are separate lists, each divided among the terms by its own ends.
            check_ends(n, cosanblock::kTermFactorEnds, list_count(n, cosanblock::kFactorNames));
            check_ends(n, cosanblock::kTermMeanEnds, list_count(n, cosanblock::kMeanNames));
            break;
        case Form::Renameparm:
            check_names(n, renameblock::kOldNames);
            check_names(n, renameblock::kNewNames);
            check_ends(n, renameblock::kClauseOldEnds, list_count(n, renameblock::kOldNames));
            check_ends(n, renameblock::kClauseItemEnds, list_count(n, renameblock::kItemKinds));
            break;
        case Form::Bounds:
            check_names(n, boundsblock::kNames);
            check_ends(n, boundsblock::kItemNameEnds, list_count(n, boundsblock::kNames));
            break;
        case Form::Lincon:
            check_names(n, linconblock::kNames);
            // The ends here run over the term codes, not over the names, so the name count has no
            // part in this total.
            check_ends(n, linconblock::kTermEnds, list_count(n, linconblock::kTermCodes));
            break;
        case Form::Parameters:
            check_names(n, parmsblock::kNames);
            // Names and values of a group lie in separate lists, so each list needs its own ends
            // and its own total.
            check_ends(n, parmsblock::kGroupNameEnds, list_count(n, parmsblock::kNames));
            check_ends(n, parmsblock::kGroupValueEnds, list_count(n, parmsblock::kValues));
            break;
        case Form::Simtests:
            check_names(n, simtestsblock::kTests);
            check_ends(n, simtestsblock::kTestEnds, list_count(n, simtestsblock::kFunctions));
            break;
        // A form without a case here has had just its keyword, block size and, on the first node,
        // BY information checked.
        default:
            break;
    }
}

GRAMMARDESC* g_desc = nullptr;

// Entry point that main hands to the step runner for each input. Both records start zeroed, so no
// parser state held in them passes from one input to the next. Syntax errors are expected from
// mutated text; only a negative count or a missing root is a problem.
void parse_entry() {
    PARSEREC pr{};
    PARSEWORK work{};
    g_desc = make_grammar_descriptor();
    host_parse_statements(g_desc, &pr, nullptr, nullptr, nullptr, nullptr, &work, 1, nullptr);
    if (pr.root == nullptr) return problem("no root");
    if (pr.syntax_errors < 0) problem("negative error count");
    bool first = true;
    int nodes = 0;
    for (const STMTNODE* n = pr.root; n != nullptr; n = n->next, first = false) {
        check_node(n, first);
        // Guards against a next pointer that leads back into the chain, which would otherwise keep
        // this loop running forever.
        if (++nodes > 1000000) return problem("node chain does not end");
    }
}

// Combines fixed tokens, including unclosed quotes and comments and a number beyond the range of a
// double (1e999), with the names in the statement table. A statement or option added to the table
// thus reaches the fuzzer without a change here.
std::vector<std::string> dictionary() {
    std::vector<std::string> d = {"->",
                                  "<-",
                                  "<->",
                                  "<==>",
                                  "===>",
                                  "[.]",
                                  "(",
                                  ")",
                                  "[",
                                  "]",
                                  "{",
                                  "}",
                                  "=",
                                  ";",
                                  ",",
                                  "'",
                                  "\"",
                                  "/*",
                                  "*/",
                                  "*",
                                  "1e999",
                                  "-",
                                  ".",
                                  "@",
                                  "|",
                                  "1 to 99999999",
                                  "x1-x99999999",
                                  "x1-x3",
                                  "1",
                                  "0",
                                  "-1.5",
                                  "'a'n",
                                  "1 ->",
                                  "/",
                                  "\\",
                                  "run;",
                                  "by",
                                  ":",
                                  "--",
                                  "to",
                                  "by 0",
                                  "\x01",
                                  "\xff"};
    for (const StatementDef& s : kStatements) {
        d.emplace_back(canonical_name(s.names));
        for (const auto& group : s.options) {
            for (const Option& o : group) {
                d.emplace_back(canonical_name(o.names));
                for (const KeywordValue& v : o.values) d.emplace_back(canonical_name(v.names));
            }
        }
    }
    for (std::string& w : d) {
        // The trailing $ is a mark in the table names, which check_node strips as well. The size
        // test keeps a word of one character from becoming empty.
        if (w.size() > 1 && w.back() == '$') w.pop_back();
    }
    return d;
}

// Applies one to eight random edits to its own copy of s. Every random choice is drawn from rng,
// so adding or removing a draw changes all the inputs that follow for a given seed.
std::string mutate(std::string s, const std::vector<std::string>& corpus,
                   const std::vector<std::string>& dict, std::mt19937_64& rng) {
    // Returns an index from 0 to n - 1, or 0 when n is 0. This avoids a division by zero once
    // earlier rounds have emptied the text.
    auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
    const int rounds = 1 + static_cast<int>(rng() % 8);
    for (int r = 0; r < rounds; ++r) {
        // The end of the text is a valid position too: for "ab" this gives 0, 1 or 2. A larger
        // value would make insert and erase throw.
        const size_t at = pick(s.size() + 1);
        switch (rng() % 7) {
            case 0:
                // The new byte may be any value, including zero; std::string keeps it as ordinary
                // content.
                if (!s.empty()) s[pick(s.size())] = static_cast<char>(rng() % 256);
                break;
            case 1:
                s.erase(at, pick(40));
                break;
            case 2: {
                const size_t len = pick(60);
                s.insert(at, s.substr(pick(s.size()), len));
                break;
            }
            case 3:
                // The blanks keep the word a separate token, while the default case inserts it
                // bare, so that it can fuse with its neighbours or split a token.
                s.insert(at, " " + dict[pick(dict.size())] + " ");
                break;
            case 4:
                // Cuts the text off at a random point, possibly down to nothing, which leaves
                // statements, quotes or comments open.
                s.resize(at);
                break;
            case 5: {
                const std::string& other = corpus[pick(corpus.size())];
                s.insert(at, other.substr(pick(other.size()), pick(200)));
                break;
            }
            default:
                s.insert(at, dict[pick(dict.size())]);
                break;
        }
    }
    return s;
}

}  // namespace

// Returns 0 when no input showed a fault, 1 when at least one did, and 2 when there was no program
// to mutate.
int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    const uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    // A negative value means no limit on inputs. The time limit holds even when a number of inputs
    // is given, so a run of fixed length also needs enough seconds.
    const long max_inputs = argc > 3 ? std::atol(argv[3]) : -1;

    host::Host host;
    host.log().set_stream(nullptr);
    mcn_main(host.ctx(), nullptr);
    const auto work = std::filesystem::temp_directory_path() / "pelox_parse_fuzz";
    std::filesystem::create_directories(work);
    host.set_option("WORK", work.string());
    host.set_library("EX", test::source_path("examples/data"));

    std::vector<std::string> corpus;
    for (const auto& e : std::filesystem::directory_iterator(test::source_path("tests/programs"))) {
        // rfind with position 0 can match only at the start, so this keeps just the file names
        // that begin with parse_.
        if (e.path().filename().string().rfind("parse_", 0) != 0) continue;
        FILE* f = std::fopen(e.path().c_str(), "rb");
        if (f == nullptr) continue;
        std::string text;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
        corpus.push_back(text);
    }
    // The loop below takes rng() modulo the corpus size, so an empty corpus must end the run here.
    if (corpus.empty()) {
        std::fprintf(stderr, "parse_fuzz: no programs found\n");
        return 2;
    }
    const std::vector<std::string> dict = dictionary();
    std::mt19937_64 rng(seed);
    const auto start = std::chrono::steady_clock::now();
    long runs = 0;
    int faults = 0;
    // Both limits are tested between inputs only; a parse that is under way is not cut short.
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() <
               seconds &&
           (max_inputs < 0 || runs < max_inputs)) {
        const std::string input = mutate(corpus[rng() % corpus.size()], corpus, dict, rng);
        host.step().submission = input;
        host.step().first_line = 1;
        host.log().clear();
        // problem() keeps the first report, so text left from the previous input would hide a new
        // one and count as a fault again.
        g_problem.clear();
        host::StepResult result;
        try {
            result = host::StepRunner(host).run(&parse_entry, true);
        } catch (const std::exception& e) {
            // An exception is recorded as a fault of this input, and fuzzing goes on with the next
            // one.
            g_problem = std::string("exception: ") + e.what();
        }
        // From here on each finding overwrites the one before. If a broken invariant, a stopped
        // step and a parser fault message all occur, the message is what gets printed.
        if (!result.fault.empty()) g_problem = "floating-point fault: " + result.fault;
        // A mutated data-set name names a data set that does not exist: the
        // step then ends as a data problem (3911 names the data set), which
        // is no fault of the parser.
        bool data_set_refused = false;
        for (const auto& m : host.log().messages())
            if (m.catalogue == 352 && m.number == 3911) data_set_refused = true;
        // A stop is excused only when the data-set message was logged and the return code is
        // RC_MODEL_DATA; either one alone still counts as a fault.
        if (result.stopped && !(data_set_refused && result.rc == RC_MODEL_DATA))
            g_problem = "step stopped with " + std::to_string(result.rc);
        for (const auto& m : host.log().messages()) {
            if (m.missing_text)
                g_problem = "message without catalogue text: " + std::to_string(m.number);
            // This message counts as a fault even if the step itself ended normally.
            if (m.catalogue == 352 && m.number == 3926) g_problem = "parser fault: " + m.text;
        }
        ++runs;
        if (!g_problem.empty()) {
            ++faults;
            // Prints the whole mutated text, so the failing case can be parsed again without
            // repeating the run that led to it.
            std::fprintf(stderr, "fault %d (run %ld): %s\n--- input ---\n%s\n--- end ---\n", faults,
                         runs, g_problem.c_str(), input.c_str());
            // The fifth fault ends the run early, so the input total printed below may be under
            // the requested number.
            if (faults >= 5) break;
        }
    }
    std::filesystem::remove_all(work);
    std::printf("parse_fuzz: %ld inputs, %d faults (seed %llu)\n", runs, faults,
                static_cast<unsigned long long>(seed));
    return faults == 0 ? 0 : 1;
}
