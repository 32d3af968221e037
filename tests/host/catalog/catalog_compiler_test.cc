// pelox_catalog_compiler: the header of the named entries' constants, the
// checks that fail the build, and the files it leaves alone.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_util.h"

namespace pelox::test {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// A scratch directory with catalogue files; runs the compiler on them.
class CatalogCompilerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("pelox_catalog_compiler_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The exit status of the compiler on the files (its messages in errors_).
    int compile(const std::vector<std::pair<std::string, std::string>>& files) {
        std::string command = binary_path("host/pelox_catalog_compiler") + " " +
                              entries().string() + " " + header().string();
        for (const auto& [name, text] : files) {
            write_file(dir_ / name, text);
            command += " " + (dir_ / name).string();
        }
        command += " 2> " + (dir_ / "errors").string();
        const int status = std::system(command.c_str());
        errors_ = read_file(dir_ / "errors");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    fs::path entries() const { return dir_ / "entries.cc"; }
    fs::path header() const { return dir_ / "numbers.h"; }

    fs::path dir_;
    std::string errors_;
};

// Each catalogue's constants in its namespace, the one without a namespace
// word in pelox::msg itself; unnamed entries have none.
TEST_F(CatalogCompilerTest, WritesTheConstantsOfTheNamedEntries) {
    ASSERT_EQ(compile({{"a.cat", "catalogue 7\n12 Elapsed note x\n13 note unnamed\n5 First text\n"},
                       {"b.cat", "catalogue 9 demo\n40 Last error y\n2 Early warning z\n"}}),
              0)
        << errors_;
    EXPECT_EQ(read_file(header()),
              "// Generated from host/catalog/*.cat by pelox_catalog_compiler: do not edit.\n"
              "// The named catalogue entries as constants: a message that no catalogue\n"
              "// holds has no constant, and naming it does not compile.\n"
              "#pragma once\n"
              "\n"
              "namespace pelox::msg {\n"
              "\n"
              "// Catalogue 7.\n"
              "inline constexpr int kCatalogue = 7;\n"
              "inline constexpr int kFirst = 5;\n"
              "inline constexpr int kElapsed = 12;\n"
              "\n"
              "namespace demo {\n"
              "// Catalogue 9.\n"
              "inline constexpr int kCatalogue = 9;\n"
              "inline constexpr int kEarly = 2;\n"
              "inline constexpr int kLast = 40;\n"
              "}  // namespace demo\n"
              "\n"
              "}  // namespace pelox::msg\n"
              "\n"
              "// Most of the module's code is in the global namespace: there too the\n"
              "// constants are msg::kName.\n"
              "namespace msg = pelox::msg;\n");
    // The texts in one array, in the entries' order ("", "x", "unnamed",
    // "z", "y"); each entry by its text's place and size.
    const std::string source = read_file(entries());
    EXPECT_NE(source.find("R\"pelox_catalog(unnamed)pelox_catalog\"\n"
                          "    R\"pelox_catalog(z)pelox_catalog\""),
              std::string::npos);
    EXPECT_NE(source.find("{7, 13, Severity::Note, 1, 7}"), std::string::npos);
    EXPECT_NE(source.find("{9, 40, Severity::Error, 9, 1}"), std::string::npos);
}

TEST_F(CatalogCompilerTest, FailsOnAFaultyCatalogue) {
    const struct {
        std::vector<std::pair<std::string, std::string>> files;
        std::string error;
    } cases[] = {
        {{{"a.cat", "catalogue 7\n12 Same note x\n"}, {"b.cat", "catalogue 8\n13 note y\n"}},
         "catalogues 7 and 8 are both in namespace \"msg\""},
        {{{"a.cat", "catalogue 7 one\n"}, {"b.cat", "catalogue 8 one\n"}},
         "catalogues 7 and 8 are both in namespace \"one\""},
        {{{"a.cat", "catalogue 7\n12 Same note x\n14 Same note y\n"}},
         "a.cat:3: duplicate message name Same"},
        {{{"a.cat", "catalogue 7\n12 same_name note x\n"}}, "a.cat:2: unknown severity"},
        {{{"a.cat", "catalogue 7\n12 note a\rb\n"}}, "message 7-12 holds a carriage return"},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(compile(k.files), 1) << k.error;
        EXPECT_NE(errors_.find(k.error), std::string::npos) << errors_;
    }
}

// A changed text rewrites the entries but not the header, so the code that
// names the messages is not rebuilt; a new name rewrites the header.
TEST_F(CatalogCompilerTest, RewritesOnlyWhatChanged) {
    ASSERT_EQ(compile({{"a.cat", "catalogue 7\n12 Elapsed note x\n"}}), 0) << errors_;
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(entries(), old_time);
    fs::last_write_time(header(), old_time);
    ASSERT_EQ(compile({{"a.cat", "catalogue 7\n12 Elapsed note another text\n"}}), 0) << errors_;
    EXPECT_NE(fs::last_write_time(entries()), old_time);
    EXPECT_EQ(fs::last_write_time(header()), old_time);
    ASSERT_EQ(compile({{"a.cat", "catalogue 7\n12 Elapsed note another text\n13 New note\n"}}), 0)
        << errors_;
    EXPECT_NE(fs::last_write_time(header()), old_time);
    EXPECT_NE(read_file(header()).find("inline constexpr int kNew = 13;"), std::string::npos);
}

}  // namespace
}  // namespace pelox::test
