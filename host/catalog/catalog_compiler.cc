// pelox_catalog_compiler ENTRIES NUMBERS FILE...: reads the message catalogue
// files, checks them, and writes ENTRIES, a C++ file holding every entry in
// one array sorted by catalogue and number, so that pelox reads no catalogue
// text when it starts, and NUMBERS, the header of the named entries'
// constants, so that the code names a message only if the catalogues hold
// it.  A faulty catalogue file fails the build.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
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

// Reads the files into the catalogue; false after the first problem (told).
bool load_files(int count, char** files, pelox::host::Catalog* catalog) {
    for (int i = 0; i < count; ++i) {
        std::ifstream in(files[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "pelox_catalog_compiler: cannot read %s\n", files[i]);
            return false;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        std::string name = files[i];
        name = name.substr(name.find_last_of('/') + 1);
        if (const std::string problem = catalog->load(ss.str(), name); !problem.empty()) {
            std::fprintf(stderr, "pelox_catalog_compiler: %s\n", problem.c_str());
            return false;
        }
    }
    return true;
}

// Every entry's text in one array, written raw, and the entries with their
// texts' places in it; false when a text cannot be written raw (told).
bool entries_source(const pelox::host::Catalog& catalog, std::string* out) {
    std::string texts;
    std::string entries;
    size_t offset = 0;
    for (const pelox::host::CatalogEntry& e : catalog.entries()) {
        const std::string text(e.text);
        const std::string where = std::to_string(e.catalogue) + "-" + std::to_string(e.number);
        if (text.find(std::string(")") + kDelimiter) != std::string::npos) {
            std::fprintf(stderr, "pelox_catalog_compiler: message %s holds \")%s\"\n",
                         where.c_str(), kDelimiter);
            return false;
        }
        // A raw string keeps every character of the text but a carriage
        // return, which the compiler may drop: the places would be wrong.
        if (text.find('\r') != std::string::npos) {
            std::fprintf(stderr, "pelox_catalog_compiler: message %s holds a carriage return\n",
                         where.c_str());
            return false;
        }
        texts += "    R\"" + std::string(kDelimiter) + "(" + text + ")" + kDelimiter + "\"\n";
        entries += "    {" + std::to_string(e.catalogue) + ", " + std::to_string(e.number) +
                   ", Severity::" + severity_code(e.severity) + ", " + std::to_string(offset) +
                   ", " + std::to_string(text.size()) + "},\n";
        offset += text.size();
    }
    *out =
        "// Generated from host/catalog/*.cat by pelox_catalog_compiler: do not edit.\n"
        "#include \"host/catalog/catalog.h\"\n"
        "namespace pelox::host {\n"
        "namespace {\n"
        "constexpr char kText[] =\n" +
        (texts.empty() ? std::string("    \"\"\n") : texts) +
        "    ;\n"
        "constexpr BuiltinEntry kEntries[] = {\n" +
        entries +
        "};\n"
        "}  // namespace\n"
        "BuiltinCatalog builtin_catalog() { return {kEntries, kText}; }\n"
        "}  // namespace pelox::host\n";
    return true;
}

// The constants of one catalogue: its number and its named entries.
std::string catalogue_constants(const pelox::host::Catalog& catalog, int catalogue) {
    std::string out = "// Catalogue " + std::to_string(catalogue) + ".\n";
    out += "inline constexpr int kCatalogue = " + std::to_string(catalogue) + ";\n";
    for (const pelox::host::CatalogEntry& e : catalog.entries()) {
        if (e.catalogue != catalogue || e.name.empty()) continue;
        out += "inline constexpr int k" + std::string(e.name) + " = " + std::to_string(e.number) +
               ";\n";
    }
    return out;
}

// The header of the message numbers: the catalogue without a namespace word
// in pelox::msg itself, each other one in pelox::msg::WORD.  False when two
// catalogues would share a namespace (told).
bool numbers_header(const pelox::host::Catalog& catalog, std::string* out) {
    std::map<std::string, int> by_namespace;
    for (const auto& [catalogue, word] : catalog.namespaces()) {
        auto [it, added] = by_namespace.emplace(word, catalogue);
        if (!added) {
            std::fprintf(stderr,
                         "pelox_catalog_compiler: catalogues %d and %d are both in namespace "
                         "\"%s\"\n",
                         it->second, catalogue, word.empty() ? "msg" : word.c_str());
            return false;
        }
    }
    *out =
        "// Generated from host/catalog/*.cat by pelox_catalog_compiler: do not edit.\n"
        "// The named catalogue entries as constants: a message that no catalogue\n"
        "// holds has no constant, and naming it does not compile.\n"
        "#pragma once\n"
        "\n"
        "namespace pelox::msg {\n";
    for (const auto& [word, catalogue] : by_namespace) {
        if (word.empty()) {
            *out += "\n" + catalogue_constants(catalog, catalogue);
        } else {
            *out += "\nnamespace " + word + " {\n" + catalogue_constants(catalog, catalogue) +
                    "}  // namespace " + word + "\n";
        }
    }
    *out +=
        "\n}  // namespace pelox::msg\n"
        "\n"
        "// Most of the module's code is in the global namespace: there too the\n"
        "// constants are msg::kName.\n"
        "namespace msg = pelox::msg;\n";
    return true;
}

// Writes the text only when it differs from the file's: what includes the
// file is not rebuilt for nothing.
bool write_if_changed(const char* path, const std::string& text) {
    std::ifstream old(path, std::ios::binary);
    std::stringstream old_text;
    if (old) old_text << old.rdbuf();
    if (old && old_text.str() == text) return true;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
        std::fprintf(stderr, "pelox_catalog_compiler: cannot write %s\n", path);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: pelox_catalog_compiler ENTRIES NUMBERS FILE...\n");
        return 2;
    }
    pelox::host::Catalog catalog;
    if (!load_files(argc - 3, argv + 3, &catalog)) return 1;
    std::string entries, numbers;
    if (!entries_source(catalog, &entries) || !numbers_header(catalog, &numbers)) return 1;
    return write_if_changed(argv[1], entries) && write_if_changed(argv[2], numbers) ? 0 : 1;
}
