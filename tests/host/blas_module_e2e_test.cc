// The BLAS module is loaded from the directory of the procedure module at
// the first BLAS call: an installation without it runs what needs no BLAS
// and stops a step that needs it with a message, not a crash.  An optimizer
// module that cannot be loaded says so, as the installation's fault.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "address_space.h"
#include "host/message_numbers.h"
#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

namespace fs = std::filesystem;

struct Installed {
    int exit_code;
    std::string errors;
    nlohmann::json json;
};

// Copies the program and its modules (the BLAS module when `with_blas`)
// into a directory of their own and runs `program` there; a module named in
// `damaged` is a file of text instead.
Installed run_installed(const std::string& name, bool with_blas, const std::string& program,
                        const std::string& damaged = "") {
    const fs::path dir = scratch_dir() / name;
    fs::remove_all(dir);
    fs::create_directories(dir / "work");
    std::vector<std::string> files = {"pelox", "qelpelox.so", "qelnlobr.so"};
    if (with_blas) files.push_back("qelblas.so");
    for (const std::string& f : files) {
        if (f == damaged)
            std::ofstream(dir / f) << "not a module\n";
        else
            fs::copy_file(binary_path(f), dir / f);
    }
    fs::copy(source_path("examples/data"), dir / "work", fs::copy_options::recursive);
    const fs::path json = dir / "out.json", errors = dir / "errors.txt";
    const std::string cmd = (dir / "pelox").string() + " --work " + (dir / "work").string() +
                            " --json " + json.string() + " " + source_path(program) +
                            " > /dev/null 2> " + errors.string();
    const int status = std::system(cmd.c_str());
    Installed r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(errors), nullptr};
    std::ifstream in(json);
    if (in) r.json = pelox::test::parse_json(in);
    return r;
}

// The normalized residuals factor a matrix through the BLAS.
constexpr const char* kNeedsBlas = "examples/residuals.pelox";

TEST(BlasModule, MissingModuleStopsTheStepThatNeedsIt) {
    const Installed r = run_installed("no_blas", false, kNeedsBlas);
    EXPECT_EQ(r.exit_code, 1) << r.errors;
    const std::string expected = "The BLAS library " +
                                 (scratch_dir() / "no_blas" / "qelblas.so").string() +
                                 " could not be loaded: ";
    EXPECT_NE(r.errors.find(expected), std::string::npos) << r.errors;
    ASSERT_TRUE(r.json.is_object()) << r.errors;
    const auto& step = r.json["steps"][0];
    EXPECT_EQ(step["rc"], 9999);
    // The first message beyond the notes of the model set-up.
    nlohmann::json first;
    for (const auto& m : step["messages"]) {
        if (m["severity"] == "note") continue;
        first = m;
        break;
    }
    EXPECT_EQ(first["number"], 2030) << r.errors;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

TEST(BlasModule, ModuleNextToTheProcedureIsFound) {
    const Installed r = run_installed("with_blas", true, kNeedsBlas);
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    EXPECT_EQ(r.errors.find("BLAS library"), std::string::npos) << r.errors;
}

TEST(BlasModule, RunWithoutBlasCallsNeedsNoModule) {
    const Installed r = run_installed("small_fit", false, "examples/holzinger_three_factor.pelox");
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    ASSERT_TRUE(r.json.is_object()) << r.errors;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM");
}

// Under a memory limit too small for the BLAS's work buffer (128 MiB of
// address space, taken at the first level-3 or LAPACK call), a step that
// needs it (OUTSTAT=, whose kurtosis sums go through the BLAS) stops with
// MEM_PROBLEM and its message instead of retrying for ever; the steps before
// and after it run, and the run ends with exit status 1.  The limit leaves
// room for everything else pelox does with these small data.
TEST(BlasModule, MemoryLimitStopsTheStepThatNeedsTheBlasBuffer) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under a small address-space limit";
#endif
    const fs::path dir = library_with_holzinger(scratch_dir() / "blas_memory_limit");
    const std::string plain =
        "proc pelox data=hs method=ml;\n path x1 ===> x4, x4 ===> x2;\nrun;\n";
    const std::string program = write_program("blas_memory_limit.pelox",
                                              plain +
                                                  "proc pelox data=hs method=ml outstat=moments;\n"
                                                  " path x1 ===> x4, x4 ===> x2;\nrun;\n" +
                                                  plain);
    const fs::path json = dir / "out.json", err = dir / "errors.txt";
    constexpr rlim_t kLimitKib = 100000;
    constexpr int kSeconds = 120;
    const int status = run_pelox_with_limit(
        {"--work", dir.string(), "--option", "THREADS=OFF", "--json", json.string(), program},
        RLIMIT_AS, kLimitKib * 1024, err, kSeconds);
    const std::string said = read_file(err);
    ASSERT_NE(status, -2) << "the run did not end within " << kSeconds << " s";
    EXPECT_EQ(status, 1) << said;
    EXPECT_NE(said.find("PELOX_RC=MEM_PROBLEM"), std::string::npos) << said;
    std::ifstream in(json);
    ASSERT_TRUE(in) << said;
    const nlohmann::json r = pelox::test::parse_json(in);
    ASSERT_EQ(r["steps"].size(), 3u) << said;
    EXPECT_EQ(r["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM");
    EXPECT_EQ(r["steps"][1]["status"]["PELOX_RC"], "MEM_PROBLEM");
    EXPECT_EQ(r["steps"][2]["status"]["PELOX_RC"], "NO_PROBLEM");
    int out_of_memory = 0;
    for (const auto& m : r["steps"][1]["messages"])
        if (m["catalogue"] == 352 && m["number"] == 2031) ++out_of_memory;
    EXPECT_EQ(out_of_memory, 1) << r["steps"][1]["messages"].dump();
    EXPECT_FALSE(fs::exists(dir / "moments.csv"));
    EXPECT_EQ(r["missing_catalogue_texts"], 0);
}

// Steps that cannot get the BLAS's work buffer each end with MEM_PROBLEM, however many
// there are in one run: a failed attempt leaves the library's buffer table
// as it was (each one once kept a slot of it, and past the table's end the
// library wrote through a null pointer).  Standard error holds the log
// alone: no line of the library's own.
TEST(BlasModule, EveryStepThatCannotGetTheBlasBufferEndsCleanly) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under a small address-space limit";
#endif
    const fs::path dir = library_with_holzinger(scratch_dir() / "blas_memory_many");
    constexpr int kSteps = 700;
    std::string text;
    for (int k = 0; k < kSteps; ++k)
        text +=
            "proc pelox data=hs method=ml outstat=moments;\n path x1 ===> x4, x4 ===> x2;\nrun;\n";
    const std::string program = write_program("blas_memory_many.pelox", text);
    const fs::path err = dir / "errors.txt";
    constexpr rlim_t kLimitKib = 100000;
    constexpr int kSeconds = 600;
    const int status =
        run_pelox_with_limit({"--work", dir.string(), "--option", "THREADS=OFF", program},
                             RLIMIT_AS, kLimitKib * 1024, err, kSeconds);
    ASSERT_NE(status, -2) << "the run did not end within " << kSeconds << " s";
    EXPECT_EQ(status, 1) << "-1: ended by a signal";
    std::ifstream in(err);
    int ended = 0, foreign = 0;
    std::string first_foreign;
    for (std::string line; std::getline(in, line);) {
        if (line.find("ended: PELOX_RC=MEM_PROBLEM") != std::string::npos) ++ended;
        const bool logged = line.rfind("NOTE: ", 0) == 0 || line.rfind("WARNING: ", 0) == 0 ||
                            line.rfind("ERROR: ", 0) == 0;
        if (!logged && foreign++ == 0) first_foreign = line;
    }
    EXPECT_EQ(ended, kSteps);
    EXPECT_EQ(foreign, 0) << first_foreign;
}

// With threads on, a memory limit too small for the stacks of the threads
// that sum the data stops the step as out of memory (MEM_PROBLEM), with a
// message that says how to run without them.
TEST(BlasModule, ThreadsThatCannotStartForWantOfMemoryAreAMemoryProblem) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under a small address-space limit";
#endif
    const fs::path dir = scratch_dir() / "thread_memory_limit";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Enough rows for every thread to get a block of its own (a thread
    // starts with its first block, of up to 1024 rows).
    std::ofstream csv(dir / "many.csv");
    csv << "a,b,c\n";
    for (int i = 0; i < 40000; ++i)
        csv << (i * 7) % 101 << "," << (i * 13) % 97 << "," << (i * 29) % 89 << "\n";
    csv.close();
    const std::string program =
        write_program("thread_memory_limit.pelox",
                      "proc pelox data=many method=ml;\n path a ===> b, b ===> c;\nrun;\n");
    const fs::path json = dir / "out.json", err = dir / "errors.txt";
    constexpr rlim_t kLimitKib = 100000;
    const int status = run_pelox_with_limit(
        {"--work", dir.string(), "--set", "zacorr_threads=32", "--json", json.string(), program},
        RLIMIT_AS, kLimitKib * 1024, err, 120);
    const std::string said = read_file(err);
    EXPECT_EQ(status, 1) << said;
    const nlohmann::json r = pelox::test::parse_json(read_file(json));
    ASSERT_EQ(r["steps"].size(), 1u) << said;
    EXPECT_EQ(r["steps"][0]["status"]["PELOX_RC"], "MEM_PROBLEM") << said;
    int pool = 0;
    for (const auto& m : r["steps"][0]["messages"])
        if (m["catalogue"] == 174 && m["number"] == 56) ++pool;
    EXPECT_EQ(pool, 1) << said;
    EXPECT_NE(said.find("THREADS=OFF"), std::string::npos) << said;
    EXPECT_EQ(r["missing_catalogue_texts"], 0);
}

// Sixty variables of three factors, 2500 observations (a fixed sequence):
// under WLS their weight matrix, of 1830 moments, takes some 27 MB, twice
// while it is formed.  Written as member `big` of `dir` (or as `member`,
// with other sizes).
void write_wide_data(const fs::path& dir, int variables = 60, int observations = 2500,
                     const std::string& member = "big") {
    std::ofstream csv(dir / (member + ".csv"));
    for (int k = 0; k < variables; ++k) csv << (k == 0 ? "" : ",") << "v" << k + 1;
    csv << "\n";
    uint64_t state = 5;
    // A sum of four uniforms from a linear congruential sequence: near
    // normal, and the same on every machine.
    const auto draw = [&state] {
        double sum = 0.0;
        for (int i = 0; i < 4; ++i) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            sum += static_cast<double>(state >> 11) / 9007199254740992.0;
        }
        return (sum - 2.0) * 1.7320508075688772;
    };
    for (int i = 0; i < observations; ++i) {
        const double g[3] = {draw(), draw(), draw()};
        for (int k = 0; k < variables; ++k)
            csv << (k == 0 ? "" : ",") << 0.7 * g[k % 3] + 0.7 * draw();
        csv << "\n";
    }
}

// A small chain on the Holzinger-Swineford data: fitted without the BLAS.
const std::string kChain = "proc pelox data=hs method=ml;\n path x1 ===> x4, x4 ===> x2;\nrun;\n";

// A step fitting three factors to the variables v1-vN of `member`, each
// loading on factor k % 3, with the PROC options `options`.
std::string three_factor_step(const std::string& member, int variables,
                              const std::string& options) {
    std::string text = "proc pelox data=" + member + " " + options + ";\n path ";
    for (int f = 0; f < 3; ++f) {
        text += std::string(f == 0 ? "" : ", ") + "f" + std::to_string(f + 1) + " ===>";
        for (int k = f; k < variables; k += 3) text += " v" + std::to_string(k + 1);
    }
    return text + ";\n pvar f1 = 1.0, f2 = 1.0, f3 = 1.0;\nrun;\n";
}

// The messages that say a step ran out of memory: a request the step could
// not get, the BLAS's work buffer, the BLAS module's and the optimizer
// module's mappings, the optimizer's work memory, the parser's (catalogue
// 352), the host's own for the step, a row of a table among them (210), and
// the threads that sum the data (174).
const std::set<std::pair<int, int>>& memory_messages() {
    static const std::set<std::pair<int, int>> messages = {
        {352, msg::kStepOutOfMemory},
        {352, msg::kBlasNoMemory},
        {352, msg::kBlasNoMemoryThreads},
        {352, msg::kBlasNoAddressSpace},
        {352, msg::kOptimizerNoAddressSpace},
        {352, msg::kOptimizationNoMemory},
        {352, msg::kParseOutOfMemory},
        {msg::host::kCatalogue, msg::host::kStopNoMemory},
        {msg::host::kCatalogue, msg::host::kMatrixTableNoMemory},
        {174, 56}};
    return messages;
}

// A run under a limit on its address space: its exit status, standard
// error and JSON report (null when none was written).
struct LimitedRun {
    int status = -1;
    std::string said;
    nlohmann::json report;
};

// Each run of the tests below takes a second or two at most; a hang ends
// well before the test's own time.
constexpr int kLimitedRunSeconds = 90;

// Runs `program` with the library `dir` under `kib` KiB of address space,
// with the moment computation's threads on or off and `more` arguments.
LimitedRun run_limited(const fs::path& dir, const std::string& program, rlim_t kib,
                       const std::string& threads = "OFF",
                       const std::vector<std::string>& more = {}) {
    const fs::path json = dir / "out.json", err = dir / "errors.txt";
    fs::remove(json);
    std::vector<std::string> args = {"--work", dir.string(), "--option", "THREADS=" + threads,
                                     "--json", json.string()};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(program);
    LimitedRun r;
    r.status = run_pelox_with_limit(args, RLIMIT_AS, kib << 10, err, kLimitedRunSeconds);
    r.said = read_file(err);
    if (const std::string text = read_file(json); !text.empty()) r.report = parse_json(text);
    return r;
}

// The lowest limit, in KiB and a multiple of `step` above `low` (too low
// for anything), at which `program` runs to exit status 0; `high` must be
// enough.
rlim_t lowest_sufficient_limit(const fs::path& dir, const std::string& program, rlim_t low,
                               rlim_t high, rlim_t step, const std::string& threads = "OFF") {
    EXPECT_EQ(run_limited(dir, program, high, threads).status, 0) << "not enough at the top";
    while (high - low > step) {
        const rlim_t middle = low + (high - low) / step / 2 * step;
        (run_limited(dir, program, middle, threads).status == 0 ? high : low) = middle;
    }
    return high;
}

// A run short of memory somewhere: every step ended whole (NO_PROBLEM, a fit
// that converged) or as a lack of memory (MEM_PROBLEM and a message that
// says memory); never as a fit that did not converge, another return code, a
// signal or a lost report.  A step whose output the JSON report could not
// take is said so and has none.  Returns the memory messages said.
std::set<std::pair<int, int>> expect_whole_or_out_of_memory(const LimitedRun& r, size_t steps) {
    std::set<std::pair<int, int>> seen;
    EXPECT_NE(r.status, -2) << "the run did not end within " << kLimitedRunSeconds << " s";
    EXPECT_EQ(r.said.find("install it again"), std::string::npos) << r.said;
    if (!r.report.is_object()) {
        // Too little to load the procedure module itself: no step ran.
        const bool no_module =
            r.said.find("not enough memory to load the procedure module") != std::string::npos;
        EXPECT_TRUE(no_module && r.status == 1)
            << "no JSON report; exit status " << r.status << "\n"
            << r.said;
        return seen;
    }
    EXPECT_EQ(r.report["steps"].size(), steps) << r.said;
    bool problem = false;
    for (const auto& step : r.report["steps"]) {
        const std::string rc = step["status"]["PELOX_RC"];
        EXPECT_TRUE(rc == "NO_PROBLEM" || rc == "MEM_PROBLEM") << rc << "\n" << r.said;
        EXPECT_EQ(step["status"]["PELOX_OPT"], "OPT_OK") << r.said;
        EXPECT_EQ(step["status"]["PELOX_SE"], "SE_OK") << r.said;
        int said_memory = 0;
        for (const auto& m : step["messages"]) {
            const std::pair<int, int> key{m["catalogue"].get<int>(), m["number"].get<int>()};
            if (memory_messages().count(key) == 0) continue;
            ++said_memory;
            seen.insert(key);
        }
        EXPECT_EQ(said_memory > 0, rc == "MEM_PROBLEM") << step["messages"].dump();
        const std::string lost = "cannot write the output of step " +
                                 std::to_string(step["number"].get<int>()) +
                                 " into the JSON report";
        if (r.said.find(lost) != std::string::npos) EXPECT_TRUE(step["output"].is_null());
        problem = problem || rc != "NO_PROBLEM";
    }
    if (problem)
        EXPECT_EQ(r.status, 1) << "-1: ended by a signal\n" << r.said;
    else if (r.status != 0)
        EXPECT_NE(r.said.find("not enough memory"), std::string::npos) << r.said;
    EXPECT_EQ(r.report["missing_catalogue_texts"], 0);
    return seen;
}

// A step that runs out of memory, wherever it does (the weight matrix of
// WLS, the BLAS's work buffer, the mapping of the BLAS module itself), ends
// with MEM_PROBLEM and a message that says memory: not by SIGSEGV after a
// message of a floating-point trap in the statistics of the data, as it
// once did.  The steps before and after it run, and the listing and the
// reports hold them whole.
TEST(MemoryLimit, AStepThatRunsOutOfMemoryEndsAsAMemoryProblem) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under a small address-space limit";
#endif
    const fs::path dir = library_with_holzinger(scratch_dir() / "memory_limit_wls");
    write_wide_data(dir);
    const std::string program = write_program(
        "memory_limit_wls.pelox", kChain + three_factor_step("big", 60, "method=wls") + kChain);
    const std::set<std::pair<int, int>>& memory = memory_messages();
    // Each run takes a second or two; a hang ends well before the test's own time.
    constexpr int kSeconds = 90;
    // Limits at which the step once crashed; with threads the stacks of the
    // threads that sum the data take their share.  Under 40 MiB the weight
    // matrix alone (27 MB) leaves no room; at the others what runs out is
    // the BLAS's work buffer, whose size its build sets, so that a BLAS
    // built with a smaller one may fit the step, which must then end whole.
    const struct {
        rlim_t mib;
        const char* threads;
        bool runs_out;  // whatever the BLAS
    } limits[] = {{40, "OFF", true}, {200, "OFF", false}, {90, "ON", false}};
    for (const auto& limit : limits) {
        SCOPED_TRACE(std::to_string(limit.mib) + " MiB, THREADS=" + limit.threads);
        const fs::path json = dir / "out.json", html = dir / "out.html", err = dir / "errors.txt",
                       listing = dir / "listing.txt";
        fs::remove(json);
        fs::remove(html);
        const int status = run_pelox_with_limit(
            {"--work", dir.string(), "--option", std::string("THREADS=") + limit.threads, "--json",
             json.string(), "--html", html.string(), program},
            RLIMIT_AS, limit.mib << 20, err, kSeconds, listing);
        const std::string said = read_file(err);
        ASSERT_NE(status, -2) << "the run did not end within " << kSeconds << " s";
        EXPECT_EQ(said.find("floating-point"), std::string::npos) << said;
        const nlohmann::json r = parse_json(read_file(json));
        ASSERT_EQ(r["steps"].size(), 3u) << said;
        const std::string rc = r["steps"][1]["status"]["PELOX_RC"];
        const bool ran_out = rc == "MEM_PROBLEM";
        EXPECT_TRUE(ran_out || (!limit.runs_out && rc == "NO_PROBLEM")) << rc << "\n" << said;
        EXPECT_EQ(status, ran_out ? 1 : 0) << "-1: ended by a signal\n" << said;
        int said_memory = 0;
        for (const auto& m : r["steps"][1]["messages"])
            if (memory.count({m["catalogue"].get<int>(), m["number"].get<int>()}) > 0)
                ++said_memory;
        EXPECT_EQ(said_memory, ran_out ? 1 : 0) << r["steps"][1]["messages"].dump();
        if (std::string(limit.threads) == "OFF") {
            for (const int step : {0, 2}) {
                EXPECT_EQ(r["steps"][step]["status"]["PELOX_RC"], "NO_PROBLEM") << said;
                EXPECT_FALSE(r["steps"][step]["output"]["objects"].empty());
            }
            // The listing holds the fits to their last table.
            const std::string text = read_file(listing);
            size_t fits = 0;
            for (size_t at = text.find("=== Standardized Results ==="); at != std::string::npos;
                 at = text.find("=== Standardized Results ===", at + 1))
                ++fits;
            EXPECT_EQ(fits, ran_out ? 2u : 3u) << text;
        }
        const std::string report = read_file(html);
        EXPECT_EQ(report.substr(report.size() - std::min<size_t>(report.size(), 8)), "</html>\n");
        EXPECT_EQ(r["missing_catalogue_texts"], 0);
    }
}

// Below the room the BLAS module's segments need, loading it is refused
// for want of address space: that is a lack of memory (MEM_PROBLEM, a
// message that says so), not a module out of its place.
TEST(MemoryLimit, ABlasModuleThatCannotBeMappedIsAMemoryProblem) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under a small address-space limit";
#endif
    const fs::path dir = library_with_holzinger(scratch_dir() / "memory_limit_blas_map");
    // WLS: the weight matrix is inverted through the BLAS.
    const std::string program =
        write_program("memory_limit_blas_map.pelox",
                      "proc pelox data=hs method=wls;\n path x1 ===> x4, x4 ===> x2;\nrun;\n");
    const fs::path json = dir / "out.json", err = dir / "errors.txt";
    // Room for pelox and the procedure module (about 14 MiB), not for them
    // and a BLAS module of at least 16 MiB, as one with kernels for every
    // CPU is (26 MB); one built for a single CPU may fit.
    constexpr rlim_t kLimitMib = 24;
    constexpr size_t kLargeBlasModule = size_t{16} << 20;
    if (pelox::library_mapped_span(binary_path("qelblas.so")) < kLargeBlasModule)
        GTEST_SKIP() << "the BLAS module is small enough to be mapped under " << kLimitMib
                     << " MiB";
    const int status = run_pelox_with_limit(
        {"--work", dir.string(), "--option", "THREADS=OFF", "--json", json.string(), program},
        RLIMIT_AS, kLimitMib << 20, err, 120);
    const std::string said = read_file(err);
    EXPECT_EQ(status, 1) << said;
    const nlohmann::json r = parse_json(read_file(json));
    ASSERT_EQ(r["steps"].size(), 1u) << said;
    EXPECT_EQ(r["steps"][0]["status"]["PELOX_RC"], "MEM_PROBLEM") << said;
    int no_room = 0;
    for (const auto& m : r["steps"][0]["messages"]) {
        if (m["catalogue"] == 352 && m["number"] == msg::kBlasNoAddressSpace) ++no_room;
        EXPECT_FALSE(m["catalogue"] == 352 && m["number"] == msg::kBlasNotLoaded) << m.dump();
    }
    EXPECT_EQ(no_room, 1) << said;
    EXPECT_NE(said.find("ulimit -v"), std::string::npos) << said;
    EXPECT_EQ(said.find("belongs in the directory"), std::string::npos) << said;
}

// Just short of the memory a fit needs, the step ends MEM_PROBLEM and says
// memory, wherever the memory ran out: the optimizer module's mapping (a
// small fit that needs no BLAS) and the optimizer's work memory (sixty
// variables by ML and FIML) once ended as a damaged installation or as a fit
// that did not converge.  Each limit is sought afresh (the BLAS's work
// buffer, whose size its build sets, moves them all), then the limits just
// below it are tried.
TEST(MemoryLimit, JustShortOfWhatAFitNeedsTheStepSaysMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under a small address-space limit";
#endif
    const fs::path dir = library_with_holzinger(scratch_dir() / "memory_limit_short");
    write_wide_data(dir);
    const struct {
        const char* what;
        std::string program;
        std::pair<int, int> message;  // said at one of the limits below
        rlim_t step, span;            // KiB
    } cases[] = {
        {"a small fit", kChain, {352, msg::kOptimizerNoAddressSpace}, 64, 2048},
        {"sixty variables by ML",
         three_factor_step("big", 60, "method=ml"),
         {352, msg::kOptimizationNoMemory},
         256,
         4096},
        {"sixty variables by FIML",
         three_factor_step("big", 60, "method=fiml"),
         {352, msg::kOptimizationNoMemory},
         2048,
         8192},
    };
    constexpr rlim_t kLowest = 8 << 10, kHighest = 1 << 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string program = write_program("memory_limit_short.pelox", c.program);
        const rlim_t enough = lowest_sufficient_limit(dir, program, kLowest, kHighest, c.step);
        std::set<std::pair<int, int>> seen;
        for (rlim_t kib = enough - c.step; kib + c.span >= enough; kib -= c.step) {
            SCOPED_TRACE(std::to_string(kib) + " KiB");
            const std::set<std::pair<int, int>> said =
                expect_whole_or_out_of_memory(run_limited(dir, program, kib), 1);
            seen.insert(said.begin(), said.end());
        }
        EXPECT_EQ(seen.count(c.message), 1u) << "enough: " << enough << " KiB";
    }
}

// A program whose middle step runs short of memory at some limit: the JSON
// report holds every step whatever the later ones lack (it was once lost
// whole, "not enough memory", the steps that ended well included); a row
// the output manager cannot add ends the step MEM_PROBLEM (it ended
// OTHER_PROBLEM); a step whose output the report cannot take is said so.
TEST(MemoryLimit, TheJsonReportHoldsTheStepsBeforeWhateverALaterStepLacks) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under a small address-space limit";
#endif
    const fs::path dir = library_with_holzinger(scratch_dir() / "memory_limit_report");
    write_wide_data(dir);
    const std::string program =
        write_program("memory_limit_report.pelox",
                      kChain + three_factor_step("big", 60, "method=ml plots=all") + kChain);
    constexpr rlim_t kStep = 512, kSpan = 24 << 10;
    const rlim_t enough = lowest_sufficient_limit(dir, program, 8 << 10, 1 << 20, kStep);
    std::set<std::pair<int, int>> seen;
    bool output_lost = false;
    for (rlim_t kib = enough - kStep; kib + kSpan >= enough; kib -= kStep) {
        SCOPED_TRACE(std::to_string(kib) + " KiB");
        const LimitedRun r = run_limited(dir, program, kib);
        const std::set<std::pair<int, int>> said = expect_whole_or_out_of_memory(r, 3);
        seen.insert(said.begin(), said.end());
        if (!r.report.is_object()) continue;
        const auto& first = r.report["steps"][0];
        EXPECT_EQ(first["status"]["PELOX_RC"], "NO_PROBLEM") << r.said;
        EXPECT_FALSE(first["output"]["objects"].empty()) << r.said;
        output_lost = output_lost || r.said.find(
                                         "cannot write the output of step 2 into the "
                                         "JSON report") != std::string::npos;
    }
    EXPECT_EQ(seen.count({msg::host::kCatalogue, msg::host::kStopNoMemory}), 1u)
        << "enough: " << enough << " KiB";
    EXPECT_TRUE(output_lost) << "enough: " << enough << " KiB";
}

// The threads that sum the data take the address space of their stacks and
// no more: the allocator once gave each thread a heap of its own, of 64 MiB
// of address space or more, and under a limit a step with threads ran out
// of memory where it ran without them (blaming the BLAS's work buffer).
TEST(MemoryLimit, TheThreadsTakeNoAddressSpaceTheyDoNotUse) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under a small address-space limit";
#endif
    // A thread's stack is as large as the limit on the stack (ulimit -s).
    rlimit stack{};
    constexpr rlim_t kLargestStack = 64 << 20;
    if (getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_cur == RLIM_INFINITY ||
        stack.rlim_cur > kLargestStack)
        GTEST_SKIP() << "the stack of a thread is not limited to 64 MiB (ulimit -s)";
    const fs::path dir = scratch_dir() / "memory_limit_threads";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Rows for every thread to get blocks of its own.
    constexpr int kThreads = 4;
    write_wide_data(dir, 30, 6000, "d30");
    const std::string program =
        write_program("memory_limit_threads.pelox", three_factor_step("d30", 30, "method=wls"));
    const rlim_t without = lowest_sufficient_limit(dir, program, 8 << 10, 1 << 20, 1024);
    // Room for the threads' stacks and their work, not for a heap each.
    constexpr rlim_t kThreadsWork = 16 << 10;
    const rlim_t with = without + kThreads * (stack.rlim_cur >> 10) + kThreadsWork;
    const LimitedRun r = run_limited(dir, program, with, "ON",
                                     {"--set", "zacorr_threads=" + std::to_string(kThreads)});
    EXPECT_EQ(r.status, 0) << "without threads: " << without << " KiB\n" << r.said;
    expect_whole_or_out_of_memory(r, 1);
    // Where the room the threads' stacks take is all the step lacks, the
    // lack of memory says their share and that the step fits without them;
    // once it blamed the BLAS's work buffer and said to raise the limit.
    const LimitedRun short_of_stacks = run_limited(
        dir, program, without, "ON", {"--set", "zacorr_threads=" + std::to_string(kThreads)});
    expect_whole_or_out_of_memory(short_of_stacks, 1);
    if (short_of_stacks.said.find("could not get memory for its work buffer") != std::string::npos)
        EXPECT_NE(short_of_stacks.said.find(
                      "The " + std::to_string(kThreads) +
                      " worker threads that summed the data "
                      "took " +
                      std::to_string(kThreads * (stack.rlim_cur >> 20)) +
                      " MB of the address space for their stacks: run the step without threads "
                      "(--option THREADS=OFF)"),
                  std::string::npos)
            << short_of_stacks.said;
}

// The step says that the optimizer module could not be loaded, as a fault of
// the installation; the host adds no note of an unexplained failure.
TEST(OptimizerModule, DamagedModuleHasItsOwnMessage) {
    const Installed r = run_installed("damaged_optimizer", false,
                                      "examples/holzinger_three_factor.pelox", "qelnlobr.so");
    EXPECT_EQ(r.exit_code, 1) << r.errors;
    ASSERT_TRUE(r.json.is_object()) << r.errors;
    const auto& step = r.json["steps"][0];
    EXPECT_NE(step["status"]["PELOX_RC"], "NO_PROBLEM");
    int not_loaded = 0;
    for (const auto& m : step["messages"]) {
        if (m["catalogue"] == 352 && m["number"] == 8920) ++not_loaded;
        EXPECT_FALSE(m["catalogue"] == 210 && m["number"] == 8524) << m.dump();
    }
    EXPECT_EQ(not_loaded, 1) << step["messages"].dump();
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

}  // namespace
}  // namespace pelox::test
