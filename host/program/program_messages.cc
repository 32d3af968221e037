// The statement compiler's messages, sent through the host's message service.
#include "host/program/program_messages.h"

#include <cstdio>

#include "host/message_numbers.h"
#include "host/program/missing_values.h"
#include "host/step/host.h"

namespace pelox::host::program {

const char* msg_name(Msg m) {
    switch (m) {
        case Msg::NotAllowed:
            return "not-allowed";
        case Msg::NotStatement:
            return "not-statement";
        case Msg::Expected:
            return "expected";
        case Msg::UnknownFunction:
            return "unknown-function";
        case Msg::ArgumentCount:
            return "argument-count";
        case Msg::CharacterInArithmetic:
            return "character-in-arithmetic";
        case Msg::MixedTypes:
            return "mixed-types";
        case Msg::StrayElse:
            return "stray-else";
        case Msg::StrayEnd:
            return "stray-end";
        case Msg::NoEnd:
            return "no-end";
        case Msg::NameTooLong:
            return "name-too-long";
        case Msg::ArrayReference:
            return "array-reference";
        case Msg::OperatorWord:
            return "operator-word";
        case Msg::BadNumber:
            return "bad-number";
        case Msg::UnclosedQuote:
            return "unclosed-quote";
        case Msg::BadCharacter:
            return "bad-character";
        case Msg::TooDeep:
            return "too-deep";
        case Msg::ChainedComparison:
            return "chained-comparison";
        case Msg::MixedComparison:
            return "mixed-comparison";
        case Msg::CompileSummary:
            return "compile-summary";
        case Msg::ExpressionTooLong:
            return "expression-too-long";
        case Msg::Undefined:
            return "undefined";
        case Msg::Unused:
            return "unused";
        case Msg::StatusNotes:
            return "status-notes";
        case Msg::StatusMissingResults:
            return "status-missing-results";
        case Msg::StatusCannotCompute:
            return "status-cannot-compute";
        case Msg::StatusFatal:
            return "status-fatal";
        case Msg::DivideByZero:
            return "divide-by-zero";
        case Msg::DomainError:
            return "domain-error";
        case Msg::NegativeRoot:
            return "negative-root";
        case Msg::LogNotPositive:
            return "log-not-positive";
        case Msg::OutsideArcRange:
            return "outside-arc-range";
        case Msg::NegativeBasePower:
            return "negative-base-power";
        case Msg::Overflow:
            return "overflow";
        case Msg::DerivativeFault:
            return "derivative-fault";
        case Msg::ArithmeticFault:
            return "arithmetic-fault";
        case Msg::MissingInput:
            return "missing-input";
        case Msg::MissingResult:
            return "missing-result";
        case Msg::MissingDerivative:
            return "missing-derivative";
        case Msg::LoopLimit:
            return "loop-limit";
        case Msg::LoopStepZero:
            return "loop-step-zero";
        case Msg::LoopBoundMissing:
            return "loop-bound-missing";
        case Msg::NotReady:
            return "not-ready";
        case Msg::BadRunArguments:
            return "bad-run-arguments";
        case Msg::MissingNotes:
            return "missing-notes";
        case Msg::MoreProblems:
            return "more-problems";
        case Msg::FaultStopsRun:
            return "fault-stops-run";
        case Msg::SessionNotOpen:
            return "session-not-open";
        case Msg::ForeignList:
            return "foreign-list";
        case Msg::BadRelationCode:
            return "bad-relation-code";
        case Msg::OutOfMemory:
            return "out-of-memory";
    }
    return "?";
}

namespace {

// The arguments as the message service takes them (pointing into `args`).
std::vector<MSGARG> packed_args(const std::vector<MsgValue>& args) {
    std::vector<MSGARG> packed;
    packed.reserve(args.size());
    for (const MsgValue& a : args) {
        if (a.kind == MsgValue::Int) {
            packed.push_back(MSGARG{MSGARG_INT, 0, a.i, 0.0, nullptr});
        } else {
            packed.push_back(
                MSGARG{MSGARG_TEXT, static_cast<int32_t>(a.s.size()), 0, 0.0, a.s.data()});
        }
    }
    return packed;
}

}  // namespace

std::string message_text(Msg m, const std::vector<MsgValue>& args) {
    const std::vector<MSGARG> packed = packed_args(args);
    Host& h = Host::current();
    LoggedMessage out;
    catalogue_message(h.catalog(), h.step().number, msg::kCatalogue, static_cast<int>(m),
                      packed.data(), static_cast<int>(packed.size()), &out);
    return out.text;
}

void emit(Msg m, const std::vector<MsgValue>& args) {
    const std::vector<MSGARG> packed = packed_args(args);
    // Through the installed message service, so that the structured log
    // records these messages exactly as it records the module's.
    HOSTCTX* ctx = Host::current().ctx();
    auto* fn = reinterpret_cast<hostsvc::EmitMessage::Fn*>(
        ctx->vector[hostsvc::EmitMessage::group][hostsvc::EmitMessage::slot]);
    fn(msg::kCatalogue, static_cast<int>(m), packed.data(), static_cast<int>(packed.size()));
}

std::string value_text(double x) {
    if (is_missing(x)) {
        const char c = missing_code(x);
        return c == '.' ? std::string(".") : std::string(".") + c;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.12g", x);
    return buf;
}

}  // namespace pelox::host::program
