// The stand-in host: catalogues, log formatting, program splitting, the
// command line, and that every message the module emits has a catalogue text.
#include "host/step/host.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include "host/catalog/catalog.h"
#include "host/data/table.h"
#include "host/lex/one_line.h"
#include "host/missing_values.h"
#include "host/step/cli.h"
#include "host/step/fp_traps.h"
#include "host/step/log.h"
#include "host/step/step_runner.h"
#include "host/step/submissions.h"
#include "numeric/fp_guard.h"
#include "tests/test_util.h"

using pelox::numeric::run_trap_guarded;

namespace pelox::host {
namespace {

TEST(Catalog, ParsesAndFormatsTypedPlaceholders) {
    Catalog c;
    EXPECT_EQ(c.load("catalogue 7\n# comment\n\n12 warning Group {1:text} has {2:int} cases, ratio "
                     "{3:real}.\n",
                     "t.cat"),
              "");
    const std::optional<CatalogEntry> e = c.find(7, 12);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->severity, Severity::Warning);
    MSGARG args[3] = {{MSGARG_TEXT, 5, 0, 0, "boys   "},
                      {MSGARG_INT, 0, 156, 0, nullptr},
                      {MSGARG_REAL, 0, 0, 0.25, nullptr}};
    std::string problem;
    EXPECT_EQ(format_entry(*e, args, 3, &problem), "Group boys has 156 cases, ratio 0.25.");
    EXPECT_EQ(problem, "");
    // A missing or mistyped argument is visible, not silently dropped.
    EXPECT_EQ(format_entry(*e, args + 1, 2, &problem), "Group <?1> has <?2> cases, ratio <?3>.");
    EXPECT_NE(problem, "");
    // An empty text between two blanks leaves one blank; elsewhere the text
    // around it stays as written.
    const MSGARG empty[3] = {{MSGARG_TEXT, 0, 0, 0, ""},
                             {MSGARG_INT, 0, 2, 0, nullptr},
                             {MSGARG_REAL, 0, 0, 0.5, nullptr}};
    EXPECT_EQ(format_entry(*e, empty, 3, &problem), "Group has 2 cases, ratio 0.5.");
    EXPECT_EQ(c.load("catalogue 7\n14 note [{1:text}] {1:text}.\n", "u.cat"), "");
    EXPECT_EQ(format_entry(*c.find(7, 14), empty, 1, &problem), "[] .");

    EXPECT_NE(c.load("12 note no catalogue line\n", "bad.cat"), "");
    EXPECT_NE(c.load("catalogue 7\n12 note duplicate\n", "dup.cat"), "");
    EXPECT_NE(c.load("catalogue 7\n13 loud what\n", "sev.cat"), "");
}

// Placeholders as the catalogue files write them, and some they should not:
// a blank before the number, a number that is no number, a stray brace and
// one never closed.  Arguments print as printf's "%lld" and "%.10g" do,
// missing values as the data show them.
TEST(Catalog, FormatsPlaceholdersAndArgumentsAsPrintfDoes) {
    Catalog c;
    ASSERT_EQ(c.load("catalogue 7\n"
                     "20 note a{1}b{ 2:int}c{x}d}e{3\n"
                     "21 note {1:real}|{2:real}|{3:char}|{4:text}.\n",
                     "t.cat"),
              "");
    const MSGARG two[2] = {{MSGARG_TEXT, 2, 0, 0, "hi"}, {MSGARG_INT, 0, 7, 0, nullptr}};
    std::string problem;
    EXPECT_EQ(format_entry(*c.find(7, 20), two, 2, &problem), "ahib7c<?0>d}e{3");
    EXPECT_NE(problem, "");

    const double inf = std::numeric_limits<double>::infinity();
    const double reals[] = {0.0,          -0.0,      0.25,   1.0 / 3.0, 1e10, 123456789012.0,
                            1e-5,         -2.5e-300, 5e-324, 1.7e308,   inf,  -inf,
                            99999.999995, 1e15,      0.1};
    const int64_t ints[] = {0, -1, 156, std::numeric_limits<int64_t>::min(),
                            std::numeric_limits<int64_t>::max()};
    for (const double d : reals) {
        for (const int64_t i : ints) {
            const MSGARG args[4] = {{MSGARG_REAL, 0, 0, d, nullptr},
                                    {MSGARG_INT, 0, i, 0, nullptr},
                                    {MSGARG_CHAR, 0, 'q', 0, nullptr},
                                    {MSGARG_TEXT, 6, 0, 0, "ab c  "}};
            char expected[256];
            std::snprintf(expected, sizeof expected, "%.10g|%lld|q|ab c.", d,
                          static_cast<long long>(i));
            problem.clear();
            EXPECT_EQ(format_entry(*c.find(7, 21), args, 4, &problem), expected) << d << " " << i;
            EXPECT_EQ(problem, "");
        }
    }
    // A missing value is a NaN with the sign bit set: it prints as the data
    // show it, not as printf's "-nan".
    const std::pair<double, const char*> missing[] = {
        {missing_value(), "."},
        {missing_letter('A'), ".A"},
        {std::bit_cast<double>(kMissingUnderscoreBits), "._"},
        {std::numeric_limits<double>::quiet_NaN(), "."}};
    for (const auto& [d, text] : missing) {
        const MSGARG args[4] = {{MSGARG_REAL, 0, 0, d, nullptr},
                                {MSGARG_INT, 0, 1, 0, nullptr},
                                {MSGARG_CHAR, 0, 'q', 0, nullptr},
                                {MSGARG_TEXT, 1, 0, 0, "t"}};
        EXPECT_EQ(format_entry(*c.find(7, 21), args, 4, &problem), std::string(text) + "|1|q|t.");
    }
}

// Entries of several files, out of order, are all found; a number given twice
// in one file is reported at its second line, and the lines before it stay.
TEST(Catalog, MergesFilesAndReportsTheSecondOfTwoNumbers) {
    Catalog c;
    EXPECT_EQ(c.load("catalogue 9\n30 note thirty\n10 note ten\n", "a.cat"), "");
    EXPECT_EQ(c.load("catalogue 8\n5 error five\ncatalogue 9\n20 warning twenty\n", "b.cat"), "");
    EXPECT_EQ(c.load("catalogue 9\n40 note forty\n41 note first\n42 note x\n41 note again\n"
                     "43 note after\n",
                     "c.cat"),
              "c.cat:5: duplicate message number 41");
    for (const auto& [cat, n, text] :
         std::vector<std::tuple<int, int, std::string>>{{8, 5, "five"},
                                                        {9, 10, "ten"},
                                                        {9, 20, "twenty"},
                                                        {9, 30, "thirty"},
                                                        {9, 41, "first"},
                                                        {9, 42, "x"}}) {
        const std::optional<CatalogEntry> e = c.find(cat, n);
        ASSERT_TRUE(e) << cat << "-" << n;
        EXPECT_EQ(e->text, text);
    }
    EXPECT_FALSE(c.find(9, 43));
    EXPECT_FALSE(c.find(9, 11));
    EXPECT_EQ(c.size(), 7u);
}

// An entry may carry a name between its number and its severity; a
// catalogue line may give the namespace of the catalogue's constants.
TEST(Catalog, ReadsNamesAndNamespaces) {
    Catalog c;
    EXPECT_EQ(c.load("catalogue 7 demo\n12 Elapsed note The step took {1:real} s.\n"
                     "13 warning Note without a name.\n14 Empty text\n",
                     "a.cat"),
              "");
    EXPECT_EQ(c.load("catalogue 7\n15 Later error x\ncatalogue 8\n12 Elapsed note y\n", "b.cat"),
              "");
    const std::optional<CatalogEntry> named = c.find(7, 12);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->name, "Elapsed");
    EXPECT_EQ(named->severity, Severity::Note);
    EXPECT_EQ(named->text, "The step took {1:real} s.");
    ASSERT_TRUE(c.find(7, 13));
    EXPECT_EQ(c.find(7, 13)->name, "");
    EXPECT_EQ(c.find(7, 13)->text, "Note without a name.");
    ASSERT_TRUE(c.find(7, 14));
    EXPECT_EQ(c.find(7, 14)->name, "Empty");
    EXPECT_EQ(c.find(7, 14)->text, "");
    // A later file that leaves the word out keeps the catalogue's namespace;
    // one name may stand in two catalogues.
    EXPECT_EQ(c.namespace_of(7), "demo");
    EXPECT_EQ(c.namespace_of(8), "");
    ASSERT_TRUE(c.find(8, 12));
    EXPECT_EQ(c.find(8, 12)->name, "Elapsed");
}

TEST(Catalog, RejectsMalformedAndRepeatedNames) {
    const struct {
        std::vector<std::string> files;
        std::string problem;  // of the last file
    } cases[] = {
        {{"catalogue 7\n12 Bad_name note x\n"}, "f.cat:2: malformed message name \"Bad_name\""},
        {{"catalogue 7\n12 Catalogue note x\n"}, "f.cat:2: malformed message name \"Catalogue\""},
        {{"catalogue 7\n12 Name loud x\n"}, "f.cat:2: unknown severity"},
        {{"catalogue 7\n12 Same note x\n13 Other note y\n14 Same note z\n"},
         "f.cat:4: duplicate message name Same"},
        {{"catalogue 7\n12 Same note x\n", "catalogue 7\n13 Same note y\n"},
         "f.cat:2: duplicate message name Same"},
        {{"catalogue 7 Demo\n"}, "f.cat:1: malformed catalogue namespace \"Demo\""},
        {{"catalogue x\n"}, "f.cat:1: expected \"catalogue N\" or \"catalogue N NAMESPACE\""},
        {{"catalogue 7 one\n", "catalogue 7 two\n"},
         "f.cat:1: catalogue 7 is in namespace \"one\" elsewhere"},
    };
    for (const auto& k : cases) {
        Catalog c;
        std::string problem;
        for (const std::string& f : k.files) problem = c.load(f, "f.cat");
        EXPECT_EQ(problem, k.problem) << k.files.back();
    }
}

std::string fmt(const char* f, ...) {
    va_list ap;
    va_start(ap, f);
    Severity s;
    std::string out = format_log_line(f, ap, &s);
    va_end(ap);
    return std::string(severity_name(s)) + "|" + out;
}

TEST(LogFormat, HostConversions) {
    EXPECT_EQ(fmt("%1zzmaalld: matrix number %i out of range.", 7),
              "error|zmaalld: matrix number 7 out of range.");
    EXPECT_EQ(fmt("%2zlow %s", "x"), "warning|low x");
    EXPECT_EQ(fmt("%3znote %5.2f|%-4d|", 3.14159, 12), "note|note  3.14|12  |");
    EXPECT_EQ(fmt("Memory Table while leaving program  %8v", "pmemzer  "),
              "text|Memory Table while leaving program  pmemzer");
    EXPECT_EQ(fmt("%8b.%*v.", "WORK    ", 4, "DATAxxxx"), "text|WORK.DATA.");
    EXPECT_EQ(fmt("%*s", 3, "abcdef"), "text|abc");
    EXPECT_EQ(fmt("%li and %c and 100%%", 1L << 40, 'q'), "text|1099511627776 and q and 100%");
    // A "*" width is taken from the arguments before a "*" precision, as in printf.
    EXPECT_EQ(fmt("%*.*f|%-*d|", 8, 2, 3.14159, 4, 7), "text|    3.14|7   |");
}

// A long text or a number of many digits is written whole, however long.
TEST(LogFormat, LongConversionsAreWrittenWhole) {
    const std::string line(700, 'v');
    EXPECT_EQ(fmt("%s.", line.c_str()), "text|" + line + ".");
    const std::string big = fmt("%.2f", 1e300);
    ASSERT_EQ(big.size(), 5 + 301 + 3u) << big;
    EXPECT_EQ(std::stod(big.substr(5)), 1e300);
}

// A catalogue text that opens with an empty title reads from its first word.
TEST(LogFormat, MessageWithAnEmptyTitleStartsAtItsText) {
    Log log;
    LoggedMessage m;
    m.severity = Severity::Warning;
    m.text = " Some standardized estimates have no standard error.";
    log.message(m);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "WARNING: Some standardized estimates have no standard error.");
}

// A control character in a text (a line break or a NUL in a value the user
// gave) is escaped: the line is neither split, leaving its second part
// without a severity, nor cut short where the stream stops at a NUL.
TEST(LogFormat, ControlCharactersStayOnTheLine) {
    Log log;
    log.set_stream(nullptr);
    using namespace std::string_literals;
    log.line(Severity::Error,
             "BY group 1 (g=line1\nline2\r) is\tnot; TYPE CO\0V\x1f\x7f and after"s);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0],
              "ERROR: BY group 1 (g=line1\\nline2\\r) is\\tnot; TYPE CO\\x00V\\x1F\\x7F and after");
    // Other bytes, UTF-8 among them, are the text's own.
    EXPECT_EQ(one_line_text("Gr\xc3\xb6\xc3\x9f"
                            "e \\ 100%"),
              "Gr\xc3\xb6\xc3\x9f"
              "e \\ 100%");
    // Bytes that are no UTF-8 (a stray byte, a sequence cut short, an
    // overlong form) and C1 controls are escaped byte by byte.
    EXPECT_EQ(one_line_text("a\xff"
                            "b\xc2\x9b"
                            "c\xc0\xaf"
                            "d\xe2\x82"),
              "a\\xFFb\\xC2\\x9Bc\\xC0\\xAFd\\xE2\\x82");
}

// The test for bytes that need an escape reads eight at a time: every byte
// value at every place of texts of every length around the words' sizes
// is found as the byte by byte reading finds it.
TEST(LogFormat, EveryByteThatNeedsAnEscapeIsFoundWhereverItStands) {
    const auto needs_escape_byte = [](unsigned char u) { return u < 0x20 || u == 0x7F; };
    for (size_t length = 1; length <= 19; ++length) {
        for (size_t at = 0; at < length; ++at) {
            for (int b = 0; b < 0x80; ++b) {
                std::string text(length, 'a');
                text[at] = static_cast<char>(b);
                EXPECT_EQ(needs_one_line_escapes(text),
                          needs_escape_byte(static_cast<unsigned char>(b)))
                    << "byte " << b << " at " << at << " of " << length;
            }
            // A multibyte character is its own; a C1 control is not.
            std::string text(length + 1, 'a');
            text.replace(at, 2, "\xc3\xb6");
            EXPECT_FALSE(needs_one_line_escapes(text)) << at << " of " << length;
            text.replace(at, 2, "\xc2\x9b");
            EXPECT_TRUE(needs_one_line_escapes(text)) << at << " of " << length;
        }
    }
}

TEST(Program, SplitsSubmissions) {
    std::vector<Submission> subs;
    const std::string src =
        "/* header; proc */\n* a comment statement;\nproc pelox data=a;\n path x -> y;\nrun;\n"
        "PROC PELOX; var 'run;';\nquit;\nproc pelox nodata;\n";
    ASSERT_EQ(split_program(src, &subs), "");
    ASSERT_EQ(subs.size(), 3u);
    EXPECT_EQ(subs[0].text, "proc pelox data=a;\n path x -> y;\nrun;");
    EXPECT_EQ(subs[0].first_line, 3);
    EXPECT_EQ(subs[1].text, "PROC PELOX; var 'run;';\nquit;");
    EXPECT_EQ(subs[2].text, "proc pelox nodata;\n");

    subs.clear();
    EXPECT_NE(split_program("data x; run;", &subs), "");
    EXPECT_NE(split_program("proc other; run;", &subs), "");
    EXPECT_EQ(split_program("", &subs), "");
}

TEST(CommandLine, OptionsAndUsageErrors) {
    const std::string dir = std::filesystem::temp_directory_path().string();
    std::vector<std::string> args = {"pelox",          "--work",       dir,
                                     "--lib",          "mylib=" + dir, "--option",
                                     "DEBUG=zma*",     "--set",        "zacorr_threads=3",
                                     "--fp-traps=off", "--json",       "out.json",
                                     "p.pelox"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    CommandLine cl;
    ASSERT_EQ(parse_command_line(static_cast<int>(argv.size()), argv.data(), &cl), "");
    EXPECT_EQ(cl.work_dir, dir);
    ASSERT_EQ(cl.libs.size(), 1u);
    EXPECT_EQ(cl.libs[0].first, "mylib");
    EXPECT_EQ(cl.options[0].second, "zma*");
    EXPECT_EQ(cl.macros[0].first, "zacorr_threads");
    EXPECT_FALSE(cl.fp_traps);
    EXPECT_EQ(cl.json_file, "out.json");
    EXPECT_EQ(cl.programs, std::vector<std::string>{"p.pelox"});

    const std::vector<std::vector<std::string>> bad = {
        {"pelox"},
        {"pelox", "--frobnicate", "p"},
        {"pelox", "--work", "/no/such/dir/anywhere", "p"},
        {"pelox", "--lib", "1bad=" + dir, "p"},
        {"pelox", "--lib", "../x=" + dir, "p"},
        {"pelox", "--fp-traps", "maybe", "p"},
        {"pelox", "--option", "novalue", "p"},
    };
    for (auto b : bad) {
        std::vector<char*> v;
        for (auto& a : b) v.push_back(a.data());
        CommandLine c2;
        EXPECT_NE(parse_command_line(static_cast<int>(v.size()), v.data(), &c2), "") << b.back();
    }
    EXPECT_TRUE(data::valid_member_name("_lib32"));
    EXPECT_FALSE(data::valid_member_name(std::string(33, 'a')));
    EXPECT_FALSE(data::valid_member_name("a b"));
}

uint32_t g_mode_after_guard = 0;
double g_guarded_result = 0;

// A step whose library call overflows under the trap guard.
void guarded_overflow_step() {
    volatile double big = 1e300;
    g_guarded_result = run_trap_guarded([&] { return big * big; });
    g_mode_after_guard = read_mxcsr();
}

TEST(StepRunner, TrapsOffStayOffThroughAGuardedLibraryCall) {
    Host host;
    StepRunner runner(host);
    g_mode_after_guard = 0;
    const StepResult off = runner.run(&guarded_overflow_step, false);
    EXPECT_EQ(off.rc, 0) << off.fault;
    EXPECT_EQ(g_mode_after_guard & kMaskedMode, kMaskedMode) << std::hex << g_mode_after_guard;
    EXPECT_EQ(g_guarded_result, std::numeric_limits<double>::infinity());
    // With traps on the same overflow stops the step.
    const StepResult on = runner.run(&guarded_overflow_step, true);
    EXPECT_EQ(on.rc, 999);
    EXPECT_FALSE(on.fault.empty());
}

// Steps that end with a return code, with or without an error said first.
void silent_stop_step() { throw StepStop{9999}; }
void explained_stop_step() {
    Host::current().log().line(Severity::Error, "the reason");
    throw StepStop{1016};
}
void silent_end_step() {}

// A step that fails must say why: when no error did, the host says so.
TEST(StepRunner, AFailureThatNoErrorExplainedIsSaidByTheHost) {
    struct Case {
        void (*entry)();
        int rc;
        bool said;
    };
    for (const Case& c :
         {Case{&silent_stop_step, 9999, true}, Case{&explained_stop_step, 1016, false},
          Case{&silent_end_step, 0, false}}) {
        Host host;
        host.log().set_stream(nullptr);
        StepRunner runner(host);
        EXPECT_EQ(runner.run(c.entry, true).rc, c.rc);
        int said = 0;
        for (const LoggedMessage& m : host.log().messages()) {
            if (m.catalogue != 210 || m.number != 8524) continue;
            ++said;
            EXPECT_EQ(m.severity, Severity::Error);
            EXPECT_EQ(m.args, std::vector<std::string>{std::to_string(c.rc)});
            EXPECT_FALSE(m.missing_text) << m.text;
        }
        EXPECT_EQ(said, c.said ? 1 : 0) << "rc " << c.rc;
    }
}

// The constants of the generated header by their qualified names
// ("msg::kElapsed", "msg::data::kCatalogue").
std::map<std::string, int> generated_message_constants() {
    std::ifstream in(test::binary_path("generated/host/message_numbers.h"));
    EXPECT_TRUE(in) << "the build wrote no host/message_numbers.h";
    const std::regex open(R"(^namespace (\w+) \{)"), close(R"(^\}  // namespace \w+$)"),
        constant(R"(^inline constexpr int (k\w+) = (\d+);)");
    std::map<std::string, int> out;
    std::string scope = "msg::";
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, open)) {
            scope = "msg::" + m[1].str() + "::";
        } else if (std::regex_search(line, m, close)) {
            scope = "msg::";
        } else if (std::regex_search(line, m, constant)) {
            out[scope + m[1].str()] = std::stoi(m[2].str());
        }
    }
    return out;
}

// The namespace part of a generated name ("msg::data::" of "msg::data::kNoType").
std::string scope_of(const std::string& name) { return name.substr(0, name.rfind("::") + 2); }

// Every message that the module emits or fetches by a number the source
// shows (a generated constant, a literal or a local constant) has a text;
// a generated number goes with the catalogue constant of its own namespace.
TEST(Catalog, EveryEmittedMessageHasAText) {
    Host host;
    host.log().set_stream(nullptr);
    const std::map<std::string, int> generated = generated_message_constants();
    ASSERT_FALSE(generated.empty());
    const std::regex call(
        R"(host_(?:emit_message|get_message_text|make_message_text)\(\s*([\w:]+)\s*,\s*([\w:]+)\s*[,)])");
    const std::regex constant(R"(constexpr\s+int\s+(k\w+)\s*=\s*(\d+)\s*;)");
    std::set<std::string> problems;
    int calls = 0;
    const char* folders[] = {"include",   "core",     "frame",    "numeric", "zma",    "data",
                             "languages", "evaluate", "estimate", "start",   "output", "datasets"};
    for (const char* folder : folders) {
        const std::filesystem::path root = test::source_path(folder);
        if (!std::filesystem::exists(root)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (entry.path().extension() != ".cc" && entry.path().extension() != ".h") continue;
            std::ifstream in(entry.path());
            std::stringstream ss;
            ss << in.rdbuf();
            const std::string text = ss.str();
            std::map<std::string, int> constants;
            for (std::sregex_iterator it(text.begin(), text.end(), constant), end; it != end;
                 ++it) {
                constants[(*it)[1]] = std::stoi((*it)[2]);
            }
            // A number as the source shows it, or -1 when it is computed at run time.
            auto value = [&](std::string word) {
                if (word.rfind("pelox::", 0) == 0) word = word.substr(7);
                if (std::isdigit(static_cast<unsigned char>(word[0]))) return std::stoi(word);
                if (auto g = generated.find(word); g != generated.end()) return g->second;
                if (auto c = constants.find(word); c != constants.end()) return c->second;
                return -1;
            };
            for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
                const std::string cat_word = (*it)[1], num_word = (*it)[2];
                const int cat = value(cat_word), n = value(num_word);
                if (cat < 0 || n < 0) continue;
                ++calls;
                const std::string where = entry.path().filename().string() + ": ";
                if (!host.catalog().find(cat, n)) {
                    problems.insert(where + "message " + std::to_string(cat) + "-" +
                                    std::to_string(n) + " has no catalogue text");
                }
                if (num_word.rfind("msg::", 0) == 0 && cat_word.rfind("msg::", 0) == 0 &&
                    scope_of(num_word) != scope_of(cat_word)) {
                    problems.insert(where + num_word + " is emitted in catalogue " + cat_word);
                }
            }
        }
    }
    EXPECT_GT(calls, 0);
    for (const std::string& p : problems) ADD_FAILURE() << p;
}

}  // namespace
}  // namespace pelox::host
