// Parser messages into the host's log.
#include "host/parse/parse_messages.h"

#include "host/message_numbers.h"
#include "host/step/host.h"

namespace pelox::host::parse {

// Gives parser message numbers short fixed names and writes parser messages to the host's log. The
// name lookup is a plain switch that returns string literals, so its result needs no freeing and
// outlives any call; a number without a case gives "?" rather than null. Logging is independent of
// that lookup: the arguments are packed into flat records, the catalogue turns number and records
// into a LoggedMessage, and the log takes it over.
const char* parse_message_name(int number) {
    switch (number) {
        case msg::kParseUnexpected:
            return "unexpected";
        case msg::kParseUnknownOption:
            return "unknown-option";
        case msg::kParseOutOfRange:
            return "out-of-range";
        case msg::kParseTooSmall:
            return "too-small";
        case msg::kParseNotInteger:
            return "not-integer";
        case msg::kParseUnknownValue:
            return "unknown-value";
        case msg::kParseUnclosedComment:
            return "unclosed-comment";
        case msg::kParseUnclosedQuote:
            return "unclosed-quote";
        case msg::kParseNoSemicolon:
            return "no-semicolon";
        case msg::kParseNameTooLong:
            return "name-too-long";
        case msg::kParseLabelTooLong:
            return "label-too-long";
        case msg::kParseBadRange:
            return "bad-range";
        case msg::kParseDataSet:
            return "data-set";
        case msg::kParseNotStatement:
            return "not-statement";
        case msg::kParseRangeTooLong:
            return "range-too-long";
        case msg::kParseSecondBy:
            return "second-by";
        case msg::kParseOutOfMemory:
            return "out-of-memory";
        case msg::kParseBadDescriptor:
            return "bad-descriptor";
        case msg::kParseErrorCount:
            return "error-count";
        case msg::kParseNumberRange:
            return "number-range";
        case msg::kParseBadCharacter:
            return "bad-character";
        case msg::kParseTooManyErrors:
            return "too-many-errors";
        case msg::kParseMissingNotAllowed:
            return "missing-not-allowed";
        case msg::kParseNumberCount:
            return "number-count";
        case msg::kParseNoProc:
            return "no-proc";
        case msg::kParseNoValue:
            return "no-value";
        case msg::kParseRangeBudget:
            return "range-budget";
        case msg::kParseInternal:
            return "internal";
        case msg::kParseByList:
            return "by-list";
        case msg::kParseNearOptions:
            return "near-options";
        case msg::kParseNoNearOption:
            return "no-near-option";
        case msg::kParseValueChoices:
            return "value-choices";
        case msg::kParseNearValues:
            return "near-values";
        case msg::kParseNoNearValue:
            return "no-near-value";
        case msg::kParseNearStatements:
            return "near-statements";
        case msg::kParseNoNearStatement:
            return "no-near-statement";
        default:
            return "?";
    }
}

// Logs one message under the host's current step number. The arguments are packed in the order
// given, so that order has to suit the catalogue's text for the number.
void parse_message(Host& host, int number, const std::vector<MsgArg>& args) {
    std::vector<MSGARG> packed;
    packed.reserve(args.size());
    for (const MsgArg& a : args) {
        switch (a.kind) {
            // Each record carries its kind, a text length, an integer, a real and a text pointer;
            // fields that the kind does not use are zero or null.
            case MsgArg::Int:
                packed.push_back(MSGARG{MSGARG_INT, 0, a.i, 0.0, nullptr});
                break;
            case MsgArg::Real:
                packed.push_back(MSGARG{MSGARG_REAL, 0, 0, a.d, nullptr});
                break;
            case MsgArg::Text:
                // The record borrows the characters from args instead of copying them, so args
                // must stay unchanged until the catalogue call is done. The length travels beside
                // the pointer.
                packed.push_back(
                    MSGARG{MSGARG_TEXT, static_cast<int32_t>(a.s.size()), 0, 0.0, a.s.data()});
                break;
        }
    }
    LoggedMessage m;
    // When the catalogue yields nothing the message is still logged, with a text that names its
    // number: 17 becomes "Message 352-17 has no catalogue text." The 352 is spelled out in that
    // text while the lookup uses msg::kCatalogue, so a change to one needs the other.
    if (!catalogue_message(host.catalog(), host.step().number, msg::kCatalogue, number,
                           packed.data(), static_cast<int>(packed.size()), &m)) {
        m.text = "Message 352-" + std::to_string(number) + " has no catalogue text.";
    }
    // Reached on both paths, so a failed lookup never drops a message.
    host.log().message(std::move(m));
}

}  // namespace pelox::host::parse
