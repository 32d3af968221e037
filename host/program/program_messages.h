// Messages of the statement compiler and executor (catalogue 352,
// host/catalog/352_program.cat), written to the host's log like the module's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelox::host::program {

enum class Msg : int {
    // compiling
    NotAllowed = 3950,    // a statement that would reach files, routines or the system
    NotStatement = 3951,  // no programming statement begins so
    Expected = 3952,      // syntax error: what was found, what was expected
    UnknownFunction = 3953,
    ArgumentCount = 3954,
    CharacterInArithmetic = 3955,
    MixedTypes = 3956,  // a symbol given both numeric and character values
    StrayElse = 3957,
    StrayEnd = 3958,
    NoEnd = 3959,
    NameTooLong = 3960,
    ArrayReference = 3961,
    OperatorWord = 3962,
    BadNumber = 3963,
    UnclosedQuote = 3964,
    BadCharacter = 3965,
    TooDeep = 3966,
    ChainedComparison = 3967,
    MixedComparison = 3968,
    CompileSummary = 3969,
    ExpressionTooLong = 8300,  // an expression tree higher than the limit
    // checking
    Undefined = 3970,
    Unused = 3971,
    // run statuses
    StatusNotes = 3975,
    StatusMissingResults = 3976,
    StatusCannotCompute = 3977,
    StatusFatal = 3978,
    // run problems
    DivideByZero = 3980,
    DomainError = 3981,
    Overflow = 3982,
    DerivativeFault = 3983,
    ArithmeticFault = 3984,
    MissingInput = 3985,
    MissingResult = 3986,
    MissingDerivative = 3987,
    LoopLimit = 3988,
    LoopStepZero = 3989,
    LoopBoundMissing = 3990,
    NotReady = 3991,
    BadRunArguments = 3992,
    MissingNotes = 3993,
    MoreProblems = 3994,
    // service use
    SessionNotOpen = 3996,
    ForeignList = 3997,
    BadRelationCode = 3998,
    OutOfMemory = 3999,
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

// A number as the statements' messages show it ("." and ".A" for missing values).
std::string value_text(double x);

}  // namespace pelox::host::program
