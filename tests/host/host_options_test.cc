// The host options the command line takes: every name and a value it takes
// pass, a misspelt name or a value an option does not take is refused with
// a line that names it; and the list of debug words holds every word the
// procedure looks up.
#include "host/step/host_options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "debug_words.h"
#include "tests/test_util.h"

namespace pelox::test {
namespace {

using host::check_host_option;

// Feeds name and value pairs to check_host_option, which gives an empty string for a pair it
// accepts and a one-line message for one it refuses. Two tests walk tables of accepted and refused
// pairs. The third scans source folders for debug words looked up by a literal and holds each
// against both debugwords::kWords and check_host_option, so the sources, the list and the check
// cannot drift apart. The tests share no state.
TEST(HostOptions, ValuesTheOptionsTake) {
    const std::pair<const char*, const char*> good[] = {
        {"CPUCOUNT", "4"},
        {"cpucount", "4096"},
        {"DEBUG", "zmaprint"},
        {"DEBUG", "zmaprint=2 zacorr"},
        {"DEBUG", "  ZMAPRINT=2\tsqlpasses=2 "},
        {"DEBUG", "zma*"},
        {"DEBUG", "zma*=3"},
        {"DEBUG", "zmamemtest21=64 zmamemtest1"},
        {"DEBUG", "SYN"},
        {"DEBUG", "semantic zmaprint"},
        {"DEBUG", ""},
        {"FORMCHAR", "|----|+|---+=|-/\\<>*"},
        {"GRAPHICS", "off"},
        {"GRAPHICS", "TRUE"},
        {"LINESIZE", "64"},
        {"MEMSIZE", "2G"},
        {"MSGLEVEL", "i"},
        {"PAGESIZE", "32767"},
        {"SQLGENERATION", "NONE DBMS='X'"},
        {"SQL_IP_TRACE", "(note, source)"},
        {"SQL_IP_TRACE", "ALL"},
        {"THREADS", "no"},
    };
    for (const auto& [name, value] : good)
        EXPECT_EQ(check_host_option(name, value), "") << name << "=" << value;
}

TEST(HostOptions, MisspeltNamesAndValuesAreRefused) {
    // One character over the limit, so the length alone is at fault. The table keeps only the
    // c_str() pointer, so this string must outlive the loop below.
    const std::string too_long(1025, 'x');  // the procedure reads 1024 characters of DEBUG=
    // Rows sit just past a limit where there is one: zmamemtest0 and zmamemtest22 fail here while
    // zmamemtest1 and zmamemtest21 pass above. A pattern must match some listed word, so "qq*"
    // fails where "zma*" passes, and a bare "*" is refused too.
    const struct {
        const char* name;
        const char* value;
        const char* says;
    } bad[] = {
        {"CPUCONT", "2", "CPUCONT is not a host option; the host options are CPUCOUNT, DEBUG"},
        {"THREAD", "OFF", "THREAD is not a host option"},
        {"", "x", " is not a host option"},
        {"DEBUG", "nonsense", "\"nonsense\" is not a debug word"},
        {"DEBUG", "zmaprint nonsense", "\"nonsense\" is not a debug word"},
        {"DEBUG", "zmaprint,zacorr", "\"zmaprint,zacorr\" is not a debug word"},
        {"DEBUG", "zmaprint=two", "\"zmaprint=two\": a debug word takes a number after ="},
        {"DEBUG", "zmamemtest22", "is not a debug word"},
        {"DEBUG", "zmamemtest0", "is not a debug word"},
        {"DEBUG", "qq*", "\"qq*\" is not a debug word"},
        {"DEBUG", "*", "\"*\" is not a debug word"},
        {"DEBUG", too_long.c_str(), "DEBUG= is too long"},
        {"GRAPHICS", "maybe", "is out of range: give ON or OFF"},
        {"MSGLEVEL", "W", "is out of range: give N or I"},
        {"SQL_IP_TRACE", "nots", "is out of range"},
        {"THREADS", "TRUE", "is out of range: give ON or OFF"},
        {"CPUCOUNT", "0", "is out of range"},
        {"WORK", "/tmp", "the library WORK is set with --work DIR"},
    };
    for (const auto& c : bad) {
        const std::string e = check_host_option(c.name, c.value);
        const std::string lead = std::string("--option ") + c.name + "=";
        // rfind from position 0 can match only at the very start, so this asks that the message
        // open with the option as it was typed.
        EXPECT_EQ(e.rfind(lead, 0), 0u) << e;
        EXPECT_NE(e.find(c.says), std::string::npos) << e;
        EXPECT_EQ(e.find('\n'), std::string::npos) << e;
    }
}

// The command line refuses what the list does not hold: a word the
// procedure looks up that is missing from the list could not be given.
TEST(DebugWords, EveryWordLookedUpIsListed) {
    // The optional minus stays outside the group, so "-word" is looked up in the list as "word". A
    // name passed in a variable is not matched.
    const std::regex lookup(R"(get_debug_word\(\s*"-?(\w+)\"\s*\))");
    std::set<std::string> listed(std::begin(debugwords::kWords), std::end(debugwords::kWords));
    // The set drops repeats, so a smaller size than the array's means a duplicate.
    EXPECT_EQ(listed.size(), std::size(debugwords::kWords)) << "a word is listed twice";
    int found = 0;
    // Folders are named one by one: lookups in a folder not named here go unchecked.
    for (const char* folder : {"core", "frame", "zma", "data", "languages", "evaluate", "estimate",
                               "start", "output", "datasets", "numeric"}) {
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(source_path(folder))) {
            if (entry.path().extension() != ".cc" && entry.path().extension() != ".h") continue;
            std::ifstream in(entry.path());
            std::stringstream ss;
            ss << in.rdbuf();
            const std::string text = ss.str();
            for (std::sregex_iterator it(text.begin(), text.end(), lookup), end; it != end; ++it) {
                ++found;
                EXPECT_TRUE(listed.count((*it)[1]) == 1)
                    << entry.path().filename() << ": " << (*it)[1] << " is not in debug_words.h";
                EXPECT_EQ(check_host_option("DEBUG", (*it)[1]), "");
            }
        }
    }
    // Without this floor a pattern that no longer matches the sources would find nothing and the
    // test would pass.
    EXPECT_GT(found, 30);
}

}  // namespace
}  // namespace pelox::test
