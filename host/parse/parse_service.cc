// The host's parse services: the statement parser, the parsed-list readers,
// the parse queries and the statement session.
#include <cstring>
#include <new>
#include <stdexcept>

#include "grammar/grammar_desc.h"
#include "grammar/value_blocks.h"
#include "host/message_numbers.h"
#include "host/parse/parse_messages.h"
#include "host/parse/parser.h"
#include "host/step/host.h"
#include "parserec.h"

namespace pelox::host {

namespace {

// Holds the parse functions that install_parse_services registers with a Host. parse_statements
// gets no host argument, so a current Host must exist; it runs StatementParser over that host's
// submission, copies the outcome into the PARSEREC and PARSEWORK and leaves the program statements
// on the step. Lack of memory and data errors leave it as a StepStop, with the same code stored on
// the step first. The list functions work on finished name slots and need no host.
Host& H() { return Host::current(); }

// The largest int16_t, the type the count is cast to: 40000 cast unchanged would come out as
// -25536.
constexpr int kMaxErrorCount = 32767;
constexpr int kRcMemory = 1016;
constexpr int kRcModelData = 1008;

[[noreturn]] void out_of_memory(Host& h) {
    parse::parse_message(h, msg::kParseOutOfMemory, {});
    h.step().stop_code = kRcMemory;
    throw StepStop{kRcMemory};
}

int parse_statements(const GRAMMARDESC* descriptor, PARSEREC* result, void*, void*, void*, void*,
                     PARSEWORK* work, int, void*) {
    using namespace parse;
    Host& h = H();
    // Cleared before the checks, so that a failed parse leaves no statements of an earlier one.
    h.step().program_statements.clear();
    if (!grammar::grammar_desc_valid(descriptor)) {
        parse_message(h, msg::kParseBadDescriptor, {});
        result->root = nullptr;
        result->syntax_errors = 1;
        return -1;
    }
    ParseOutcome out;
    try {
        StatementParser parser(h, h.step().submission, h.step().first_line);
        out = parser.run();
    } catch (const ParseOutOfMemory&) {
        out_of_memory(h);
    } catch (const std::bad_alloc&) {
        // Stands before the handler for std::exception, the base of bad_alloc; in the other order
        // it would be reported as an internal fault.
        out_of_memory(h);
    } catch (const std::exception& e) {
        // A fault of the parser itself: reported, and the statements count as
        // faulty so that the step ends instead of running on a partial tree.
        parse_message(h, msg::kParseInternal, {{MsgArg::Text, 0, 0, e.what()}});
        result->root = nullptr;
        result->syntax_errors = 1;
        return -1;
    }
    result->root = out.root;
    result->syntax_errors = static_cast<int16_t>(
        out.syntax_errors < kMaxErrorCount ? out.syntax_errors : kMaxErrorCount);
    if (work != nullptr) {
        work->program_statements = static_cast<int64_t>(out.programs.size());
        work->statements = out.statements;
    }
    for (ProgramStatement& p : out.programs)
        h.step().program_statements.push_back({p.line, std::move(p.text), p.column});
    if (out.syntax_errors > 0)
        parse_message(h, msg::kParseErrorCount, {{MsgArg::Int, out.syntax_errors, 0, {}}});
    // Statements without errors that name a data set whose file cannot be
    // used: the step ends as a data problem, before any analysis.
    if (out.syntax_errors == 0 && out.data_errors > 0) {
        h.step().stop_code = kRcModelData;
        throw StepStop{kRcModelData};
    }
    if (result->syn) {
        for (const STMTNODE* n = out.root; n != nullptr; n = n->next) {
            h.log().line(Severity::Note, "parsed " + std::string(n->keyword, 8) + " at line " +
                                             std::to_string(n->line) + ", " +
                                             std::to_string(n->nvalues) + " value slots");
        }
    }
    // Statements with syntax errors return 0 as well, so a caller has to look at
    // result->syntax_errors; -1 comes with a null root.
    return 0;
}

// Walks a chained name list (the format of grammar/value_blocks.h).
const char* get_list_name(const OPTSLOT* list, int index, int* length) {
    *length = 0;
    if (list == nullptr || index < 0 || index >= list->value.count) return nullptr;
    const auto* block = static_cast<const unsigned char*>(list->extra);
    int first = 0;
    while (block != nullptr) {
        int32_t last;
        std::memcpy(&last, block + grammar::kNameBlockLast, sizeof last);
        // last is the index of the block's last name. With blocks ending at 2 and 4, index 3 skips
        // the first block, sets first to 3 and finds the entry at the head of the second.
        if (index <= last) {
            const unsigned char* p = block + grammar::kNameBlockHead;
            for (int k = first; k < index; ++k) p += 1 + p[0];
            *length = p[0];
            // The name lies in the block itself, followed directly by the next entry's length
            // byte, so callers need *length to know its end.
            return reinterpret_cast<const char*>(p + 1);
        }
        first = last + 1;
        const unsigned char* next;
        std::memcpy(&next, block + grammar::kNameBlockNext, sizeof next);
        block = next;
    }
    return nullptr;
}

int expand_name_list(const OPTSLOT* names, const OPTSLOT*, const OPTSLOT*) {
    if (names == nullptr || !names->given || names->extra == nullptr) return 0;
    return names->value.count;
}

int64_t parse_value(int) { return 0; }

}  // namespace

void install_parse_services(Host& h) {
    using namespace hostsvc;
    h.install<GetParseValueA>(&parse_value);
    h.install<GetParseValueB>(&parse_value);
    h.install<GetParseValueC>(&parse_value);
    h.install<ParseStatements>(&parse_statements);
    h.install<GetListName>(&get_list_name);
    h.install<ExpandNameList>(&expand_name_list);
}

}  // namespace pelox::host
