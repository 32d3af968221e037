// Fuzzing of the statement compiler and executor: random programs (valid
// ones over extreme and missing inputs, and token soup) compiled, related and
// run with floating-point traps on.  Fails on a trap, and on any run without
// derivatives that met a floating-point flag the operand checks did not
// foresee.  Usage: program_fuzz [programs [seed]]; not part of the test run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/host/host_bindings.h"
#include "frame/module_records.h"
#include "host/program/missing_values.h"
#include "host/step/fp_traps.h"
#include "host/step/host.h"

using namespace pelox::core;

namespace {

using pelox::host::program::missing;

// One engine feeds all the draws, so on a given build the seed fixes the whole sequence of
// programs and inputs. Another standard library may make other programs of the same seed, because
// std::uniform_int_distribution is implementation-defined.
class Generator {
  public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    // Uniform over 0 to n - 1. Callers pass the length of the table they index, so a table and its
    // count have to change together.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(int percent) { return pick(100) < percent; }

    std::string constant() {
        // exp(700) still fits a double while exp(710) overflows, and 1e-310 is subnormal. The
        // entries . and .a put missing values into the text itself, besides those that input_value
        // supplies.
        static const char* k[] = {"0",   "1",   "-1", "0.5", "2",      "3",   "1e308", "1e-310",
                                  "700", "710", ".",  ".a",  "1e-300", "400", "-8",    "2.5"};
        return k[pick(16)];
    }

    std::string symbol() {
        static const char* s[] = {"x", "z", "y", "t", "u"};
        return s[pick(5)];
    }

    // Depth falls by one per level and a leaf ends the recursion at zero, or earlier in one draw
    // of four, so depth 3 gives at most 2**3 = 8 leaves. Binary forms carry parentheses but the
    // prefixes do not: (-x ** 2) can come out, which the language reads as -(x ** 2).
    std::string expr(int depth) {
        if (depth <= 0 || chance(25)) return chance(50) ? symbol() : constant();
        switch (pick(6)) {
            case 0: {
                static const char* ops[] = {"+", "-", "*", "/", "**"};
                return "(" + expr(depth - 1) + " " + ops[pick(5)] + " " + expr(depth - 1) + ")";
            }
            case 1: {
                static const char* f[] = {"abs",  "exp", "log",   "log10", "log2", "sqrt", "sin",
                                          "cos",  "tan", "arsin", "arcos", "atan", "sinh", "cosh",
                                          "tanh", "int", "floor", "ceil",  "sign"};
                return std::string(f[pick(19)]) + "(" + expr(depth - 1) + ")";
            }
            case 2: {
                static const char* f[] = {"min", "max", "mod"};
                return std::string(f[pick(3)]) + "(" + expr(depth - 1) + ", " + expr(depth - 1) +
                       ")";
            }
            case 3: {
                static const char* c[] = {"<", "<=", ">", ">=", "=", "^=", "and", "or"};
                return "(" + expr(depth - 1) + " " + c[pick(8)] + " " + expr(depth - 1) + ")";
            }
            case 4:
                return "-" + expr(depth - 1);
            default:
                return "not " + expr(depth - 1);
        }
    }

    // Appends one construct as consecutive texts, because main numbers each element as a statement
    // line: an else must directly follow its if, and a body must stand between its DO and END.
    // Depth 0 forces an assignment, so a start at depth 2 nests at most two blocks.
    void statement(int depth, std::vector<std::string>* out) {
        const int kind = depth <= 0 ? 0 : pick(10);
        if (kind <= 5) {
            static const char* targets[] = {"y", "t", "u"};
            out->push_back(std::string(targets[pick(3)]) + " = " + expr(3) + ";");
        } else if (kind == 6) {
            out->push_back("if " + expr(2) + " then " + std::string(chance(50) ? "y" : "t") +
                           " = " + expr(2) + ";");
            if (chance(50)) out->push_back("else u = " + expr(2) + ";");
        } else if (kind == 7) {
            // Bounds and step come from the common table, so a step of 0, a missing bound or a
            // range up to 1e308 can occur. The executor has to end such loops with a status.
            out->push_back("do i = " + constant() + " to " + constant() +
                           (chance(50) ? " by " + constant() : "") + ";");
            statement(depth - 1, out);
            out->push_back("end;");
        } else if (kind == 8) {
            out->push_back("n = 0;");
            const bool endless = chance(1);
            // Raising n before the body bounds the loop to five passes, unless the body holds
            // another loop of this kind. That one sets n back to 0, and if its condition is false
            // at once the outer loop finds n = 0 again and can run on to the loop limit, as the
            // endless form does.
            out->push_back(endless ? "do while (1);" : "do while (n < 5 and " + expr(1) + ");");
            out->push_back("n = n + 1;");
            statement(depth - 1, out);
            out->push_back("end;");
        } else {
            out->push_back("do;");
            statement(depth - 1, out);
            out->push_back("end;");
        }
    }

    // Grammar plays no part here. As ; is one of the tokens, the single text returned can hold
    // several statements, and also unclosed strings or comments.
    std::vector<std::string> soup() {
        static const char* t[] = {"if",  "then", "else",  "do", "end", "while", "to", "by",  "=",
                                  "(",   ")",    ";",     "x",  "y",   "1",     "+",  "**",  "'a'",
                                  "\"b", "put",  "call",  "%",  "[",   "log",   ",",  "and", "not",
                                  ".",   ".z",   "1e999", "#",  "/*",  "*/"};
        std::vector<std::string> out;
        std::string s;
        const int n = 1 + pick(30);
        for (int i = 0; i < n; ++i) s += std::string(t[pick(33)]) + " ";
        out.push_back(s + ";");
        return out;
    }

  private:
    std::mt19937 rng_;
};

double input_value(Generator& g) {
    static const double v[] = {0, 1, -1, 0.5, 3, -8, 700, 710, 1e308, -1e308, 1e-310, 2.5};
    return g.chance(10) ? missing() : v[g.pick(12)];
}

}  // namespace

int main(int argc, char** argv) {
    const int programs = argc > 1 ? std::atoi(argv[1]) : 2000;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 12345u;
    pelox::host::Host host;
    host.log().set_stream(nullptr);
    mcn_main(host.ctx(), nullptr);
    Generator g(seed);
    alignas(16) static unsigned char session[3208];
    int ran = 0, refused = 0, unforeseen = 0;

    for (int p = 0; p < programs; ++p) {
        std::vector<std::string> text;
        if (g.chance(15)) {
            text = g.soup();
        } else {
            const int n = 1 + g.pick(6);
            for (int i = 0; i < n; ++i) g.statement(2, &text);
        }
        host.step().program_statements.clear();
        for (size_t i = 0; i < text.size(); ++i)
            host.step().program_statements.emplace_back(int(i) + 1, text[i]);
        int32_t failure = 0, errors = 0;
        // The session keeps these addresses and later services write through them, so both
        // variables are declared outside the try block and outlast the close at the end of the
        // pass.
        void* args[17] = {&failure, &errors};
        host_open_statement_session(args, session, &errors, nullptr);
        try {
            // Within this scope a trapping operation arrives as a FloatFault, during analysis and
            // completion as well as during the runs.
            pelox::host::TrapScope traps(true);
            // Every symbol read and not assigned is an input the module binds.
            const char* inputs[] = {"x", "z", "y", "t", "u", "n", "i"};
            double cells[7];
            for (int i = 0; i < 7; ++i) {
                // Drawn before the symbol is looked up, so the random sequence does not depend on
                // which names the compiler found in the program.
                cells[i] = input_value(g);
                PGMSYMBOL* s = host_find_program_symbol(inputs[i], 1, session);
                if (s == nullptr || (s->flags & PGMFLAG_ASSIGNED)) continue;
                s->value = &cells[i];
                s->binding = PGMBIND_BOUND;
                s->role = PGMROLE_INDEPENDENT;
            }
            for (const char* r : {"y", "t", "u"}) {
                PGMSYMBOL* s = host_find_program_symbol(r, 1, session);
                // Soup can contain y = 'a', which is not a numeric result to differentiate.
                if (s != nullptr && (s->flags & PGMFLAG_ASSIGNED) && s->type == PGMTYPE_NUMERIC) {
                    s->role = PGMROLE_DEPENDENT;
                }
            }
            PGMLISTSET lists{};
            host_list_program_symbols(&lists.lists[0], PGMROLE_INDEPENDENT, -1, session);
            host_list_program_symbols(&lists.lists[1], PGMROLE_DEPENDENT, -1, session);
            host_analyze_program(&lists, 0, 0, 0, 0, session);
            PGMSYMTABLE a{}, b{};
            host_relate_symbol_lists(&a, &lists.lists[1], &lists.lists[0], PGMREL_FIRST_PARAMETERS,
                                     PGMREL_INPUTS, session);
            // The rows are the first-derivative symbols that the call above left in a.nested, so
            // the two relations cannot change places.
            host_relate_symbol_lists(&b, &a.nested, &lists.lists[0], PGMREL_SECOND, PGMREL_INPUTS,
                                     session);
            int32_t unresolved = 0, unused = 0;
            host_check_program_symbols(0, &unresolved, &unused, 0, session);
            if (unresolved > 0) {
                ++refused;
                // The counter has just been raised, so the first five refused programs are shown.
                if (std::getenv("FUZZ_SHOW_REFUSED") != nullptr && refused < 6) {
                    host_check_program_symbols(1, &unresolved, &unused, 0, session);
                    for (const std::string& s : text) std::fprintf(stderr, "  %s\n", s.c_str());
                    for (const auto& m : host.log().messages())
                        std::fprintf(stderr, "    %d %s\n", m.number, m.text.c_str());
                }
            } else {
                host_prepare_program_code(0, nullptr, 0, session);
                host_complete_program_code(session);
                int32_t faults = 0, notes = 0;
                host.log().clear();
                host_run_program(0, 0, 0, 0, 0, 0, 0, 0, &faults, &notes, session);
                // The high limit matters: a problem left unlisted would not reach the scan below.
                host_report_first_run_problems(1, 1000, session);
                for (const auto& m : host.log().messages()) {
                    if (m.number == 3984) {
                        ++unforeseen;
                        std::fprintf(stderr, "unforeseen flag in program %d:\n", p);
                        for (const std::string& s : text) std::fprintf(stderr, "  %s\n", s.c_str());
                    }
                }
                // Both further runs carry derivatives, the first with inputs, results and
                // derivatives required, the second stopping at its first fault. Their messages are
                // not scanned, so a trap is what can fail them.
                host_run_program(0, 0, 0, 1, 1, 1, 0, 1, &faults, &notes, session);
                host_run_program(0, 0, 0, 0, 0, 1, 1, 0, &faults, &notes, session);
                ++ran;
            }
        } catch (const pelox::host::FloatFault& f) {
            // The first trap ends the fuzzing. Draws do not depend on the number of programs asked
            // for, so a trap in program 37 comes back with the arguments 38 and the same seed.
            std::fprintf(stderr, "trap (%s) in program %d:\n", f.operation, p);
            for (const std::string& s : text) std::fprintf(stderr, "  %s\n", s.c_str());
            return 1;
        }
        host_close_statement_session(session);
        host.log().clear();
    }
    std::printf("%d programs: %d ran, %d refused, %d with unforeseen flags\n", programs, ran,
                refused, unforeseen);
    return unforeseen == 0 ? 0 : 1;
}
