// Parser messages into the host's log.
#include "host/parse/parse_messages.h"

#include "host/step/host.h"

namespace pelox::host::parse {

namespace {
constexpr int kCatalogue = 352;
}

const char* parse_message_name(int number) {
    switch (number) {
        case MSG_UNEXPECTED:
            return "unexpected";
        case MSG_UNKNOWN_OPTION:
            return "unknown-option";
        case MSG_OUT_OF_RANGE:
            return "out-of-range";
        case MSG_TOO_SMALL:
            return "too-small";
        case MSG_NOT_INTEGER:
            return "not-integer";
        case MSG_UNKNOWN_VALUE:
            return "unknown-value";
        case MSG_UNCLOSED_COMMENT:
            return "unclosed-comment";
        case MSG_UNCLOSED_QUOTE:
            return "unclosed-quote";
        case MSG_NO_SEMICOLON:
            return "no-semicolon";
        case MSG_NAME_TOO_LONG:
            return "name-too-long";
        case MSG_BAD_RANGE:
            return "bad-range";
        case MSG_DATA_SET:
            return "data-set";
        case MSG_NOT_STATEMENT:
            return "not-statement";
        case MSG_RANGE_TOO_LONG:
            return "range-too-long";
        case MSG_SECOND_BY:
            return "second-by";
        case MSG_OUT_OF_MEMORY:
            return "out-of-memory";
        case MSG_BAD_DESCRIPTOR:
            return "bad-descriptor";
        case MSG_ERROR_COUNT:
            return "error-count";
        case MSG_NUMBER_RANGE:
            return "number-range";
        case MSG_BAD_CHARACTER:
            return "bad-character";
        case MSG_TOO_MANY_ERRORS:
            return "too-many-errors";
        case MSG_MISSING_NOT_ALLOWED:
            return "missing-not-allowed";
        case MSG_NUMBER_COUNT:
            return "number-count";
        case MSG_NO_PROC:
            return "no-proc";
        case MSG_NO_VALUE:
            return "no-value";
        case MSG_RANGE_BUDGET:
            return "range-budget";
        case MSG_INTERNAL:
            return "internal";
        case MSG_BY_LIST:
            return "by-list";
        default:
            return "?";
    }
}

void parse_message(Host& host, int number, const std::vector<MsgArg>& args) {
    std::vector<MSGARG> packed;
    packed.reserve(args.size());
    for (const MsgArg& a : args) {
        switch (a.kind) {
            case MsgArg::Int:
                packed.push_back(MSGARG{MSGARG_INT, 0, a.i, 0.0, nullptr});
                break;
            case MsgArg::Real:
                packed.push_back(MSGARG{MSGARG_REAL, 0, 0, a.d, nullptr});
                break;
            case MsgArg::Text:
                packed.push_back(
                    MSGARG{MSGARG_TEXT, static_cast<int32_t>(a.s.size()), 0, 0.0, a.s.data()});
                break;
        }
    }
    LoggedMessage m;
    if (!catalogue_message(host.catalog(), host.step().number, kCatalogue, number, packed.data(),
                           static_cast<int>(packed.size()), &m)) {
        m.text = "Message 352-" + std::to_string(number) + " has no catalogue text.";
    }
    host.log().message(std::move(m));
}

}  // namespace pelox::host::parse
