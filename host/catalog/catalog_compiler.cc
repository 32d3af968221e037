// pelox_catalog_compiler OUT FILE...: reads the message catalogue files,
// checks them, and writes OUT, a C++ file holding every entry in one array
// sorted by catalogue and number, so that pelox reads no catalogue text
// when it starts.  A faulty catalogue file fails the build.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/catalog/catalog.h"

namespace {

const char* severity_code(pelox::host::Severity s) {
    switch (s) {
        case pelox::host::Severity::Text:
            return "Text";
        case pelox::host::Severity::Note:
            return "Note";
        case pelox::host::Severity::Warning:
            return "Warning";
        case pelox::host::Severity::Error:
            return "Error";
    }
    return "Note";
}

constexpr char kDelimiter[] = "pelox_catalog";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pelox_catalog_compiler OUT FILE...\n");
        return 2;
    }
    pelox::host::Catalog catalog;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "pelox_catalog_compiler: cannot read %s\n", argv[i]);
            return 1;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        std::string name = argv[i];
        name = name.substr(name.find_last_of('/') + 1);
        if (const std::string problem = catalog.load(ss.str(), name); !problem.empty()) {
            std::fprintf(stderr, "pelox_catalog_compiler: %s\n", problem.c_str());
            return 1;
        }
    }
    std::string out =
        "// Generated from host/catalog/*.cat by pelox_catalog_compiler: do not edit.\n"
        "#include \"host/catalog/catalog.h\"\n"
        "namespace pelox::host {\n"
        "namespace {\n"
        "constexpr CatalogEntry kEntries[] = {\n";
    for (const pelox::host::CatalogEntry& e : catalog.entries()) {
        const std::string text(e.text);
        if (text.find(std::string(")") + kDelimiter) != std::string::npos) {
            std::fprintf(stderr, "pelox_catalog_compiler: message %d-%d holds \")%s\"\n",
                         e.catalogue, e.number, kDelimiter);
            return 1;
        }
        out += "    {" + std::to_string(e.catalogue) + ", " + std::to_string(e.number) +
               ", Severity::" + severity_code(e.severity) + ", R\"" + kDelimiter + "(" + text +
               ")" + kDelimiter + "\"},\n";
    }
    out +=
        "};\n"
        "}  // namespace\n"
        "std::span<const CatalogEntry> builtin_catalog_entries() { return kEntries; }\n"
        "}  // namespace pelox::host\n";
    // Written only when changed: the host is not rebuilt for nothing.
    std::ifstream old(argv[1], std::ios::binary);
    std::stringstream old_text;
    if (old) old_text << old.rdbuf();
    if (old && old_text.str() == out) return 0;
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << out;
    file.close();
    if (!file) {
        std::fprintf(stderr, "pelox_catalog_compiler: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
