// Messages of the statement compiler and executor (catalogue 352,
// host/catalog/352_program.cat), written to the host's log like the module's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/message_numbers.h"

namespace pelox::host::program {

enum class Msg : int {
    // compiling
    NotAllowed =
        msg::kProgramNotAllowed,  // a statement that would reach files, routines or the system
    NotStatement = msg::kProgramNotStatement,  // no programming statement begins so
    Expected = msg::kProgramExpected,          // syntax error: what was found, what was expected
    UnknownFunction = msg::kProgramUnknownFunction,
    ArgumentCount = msg::kProgramArgumentCount,
    CharacterInArithmetic = msg::kProgramCharacterInArithmetic,
    MixedTypes = msg::kProgramMixedTypes,  // a symbol given both numeric and character values
    StrayElse = msg::kProgramStrayElse,
    StrayEnd = msg::kProgramStrayEnd,
    NoEnd = msg::kProgramNoEnd,
    NameTooLong = msg::kProgramNameTooLong,
    ArrayReference = msg::kProgramArrayReference,
    OperatorWord = msg::kProgramOperatorWord,
    BadNumber = msg::kProgramBadNumber,
    UnclosedQuote = msg::kProgramUnclosedQuote,
    BadCharacter = msg::kProgramBadCharacter,
    TooDeep = msg::kProgramTooDeep,
    ChainedComparison = msg::kProgramChainedComparison,
    MixedComparison = msg::kProgramMixedComparison,
    CompileSummary = msg::kProgramCompileSummary,
    ExpressionTooLong = msg::kProgramExpressionTooLong,  // an expression tree higher than the limit
    // checking
    Undefined = msg::kProgramUndefined,
    Unused = msg::kProgramUnused,
    // run statuses
    StatusNotes = msg::kProgramStatusNotes,
    StatusMissingResults = msg::kProgramStatusMissingResults,
    StatusCannotCompute = msg::kProgramStatusCannotCompute,
    StatusFatal = msg::kProgramStatusFatal,
    // run problems
    DivideByZero = msg::kProgramDivideByZero,
    DomainError = msg::kProgramDomainError,
    NegativeRoot = msg::kProgramNegativeRoot,
    LogNotPositive = msg::kProgramLogNotPositive,
    OutsideArcRange = msg::kProgramOutsideArcRange,
    NegativeBasePower = msg::kProgramNegativeBasePower,
    Overflow = msg::kProgramOverflow,
    DerivativeFault = msg::kProgramDerivativeFault,
    ArithmeticFault = msg::kProgramArithmeticFault,
    MissingInput = msg::kProgramMissingInput,
    MissingResult = msg::kProgramMissingResult,
    MissingDerivative = msg::kProgramMissingDerivative,
    LoopLimit = msg::kProgramLoopLimit,
    LoopStepZero = msg::kProgramLoopStepZero,
    LoopBoundMissing = msg::kProgramLoopBoundMissing,
    NotReady = msg::kProgramNotReady,
    BadRunArguments = msg::kProgramBadRunArguments,
    MissingNotes = msg::kProgramMissingNotes,
    MoreProblems = msg::kProgramMoreProblems,
    FaultStopsRun =
        msg::kProgramFaultStopsRun,  // the first fault of a run whose results are required
    // service use
    SessionNotOpen = msg::kProgramSessionNotOpen,
    ForeignList = msg::kProgramForeignList,
    BadRelationCode = msg::kProgramBadRelationCode,
    OutOfMemory = msg::kProgramOutOfMemory,
};
const char* msg_name(Msg m);

struct MsgValue {
    enum Kind { Int, Text } kind;
    int64_t i = 0;
    std::string s;
};
inline MsgValue mi(int64_t v) { return MsgValue{MsgValue::Int, v, {}}; }
inline MsgValue mt(std::string v) { return MsgValue{MsgValue::Text, 0, std::move(v)}; }

// Logs catalogue 352 message `m` with its arguments.
void emit(Msg m, const std::vector<MsgValue>& args);
// The text message `m` has with these arguments, as the log would show it.
std::string message_text(Msg m, const std::vector<MsgValue>& args);

// A number as the statements' messages show it ("." and ".A" for missing values).
std::string value_text(double x);

}  // namespace pelox::host::program
