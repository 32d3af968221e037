// What one run of the statements met: faults (first count), operations on
// missing values (second count), the status they add up to, and the log
// reports the module asks for.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace pelox::host::program {

enum class Problem : unsigned char {
    DivideByZero,
    Domain,  // an argument outside a function's domain (the next four name which)
    NegativeRoot,
    LogNotPositive,
    OutsideArcRange,
    NegativeBasePower,
    Overflow,
    DerivativeFault,    // the value is fine, its derivatives are not finite
    ArithmeticFault,    // a floating-point flag no operand check foresaw
    MissingInput,       // run argument 4
    MissingResult,      // run argument 5
    MissingDerivative,  // run argument 8
    LoopBoundMissing,
    LoopStepZero,  // fatal
    LoopLimit,     // fatal
    NotReady,      // fatal: not compiled, completed, or with errors
    BadArguments,  // fatal: reserved run arguments not 0
};
const char* problem_name(Problem p);
bool problem_is_fatal(Problem p);

struct ProblemRecord {
    Problem kind;
    int line = 0;        // 0 when no statement is concerned
    int column = 0;      // of the operation (or statement, or symbol) at fault
    std::string where;   // the symbol being computed, or the construct
    std::string detail;  // the operation and its operands, when they matter
};

class RunReport {
  public:
    // Records kept for the report; the counts go on beyond them.
    static constexpr int kMaxKept = 1000;

    // A run whose results are required: the caller cannot go on without
    // them, so its first fault is reported as an error.
    void clear(bool results_required = false);
    void fault(ProblemRecord r);
    void missing_operand(int line, const std::string& where);
    void missing_result() { ++missing_results_; }

    int fault_count() const { return faults_; }
    int note_count() const { return notes_; }
    bool fatal() const { return fatal_; }
    int status() const;
    const std::vector<ProblemRecord>& faults() const { return kept_; }

    // Logs faults first .. first + count - 1 (from 1), and a line for any
    // left over.  The first fault of a run whose results are required is
    // logged as the error that keeps the caller from going on (fatal faults
    // are errors already).
    void report_faults(int first, int count) const;
    // Logs one line per place where operations met missing values.
    void report_notes() const;

  private:
    struct NotePlace {
        int line;
        std::string where;
        int count;
    };
    std::vector<ProblemRecord> kept_;
    std::vector<NotePlace> places_;
    // The place of each (line, where) in places_: a run of a long program
    // meets many places, and each note must find its own at once.
    std::unordered_map<std::string, size_t> place_of_;
    int faults_ = 0;
    int notes_ = 0;
    int missing_results_ = 0;
    bool fatal_ = false;
    bool required_ = false;
};

// Logs what a run status means (nothing for status 0).
void report_run_status(int status);

}  // namespace pelox::host::program
