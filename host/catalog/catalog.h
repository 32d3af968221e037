// The message catalogues: texts with typed placeholders, by catalogue and number.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/services.h"

namespace pelox::host {

enum class Severity { Text, Note, Warning, Error };
const char* severity_name(Severity s);

struct CatalogEntry {
    int catalogue = 0;
    int number = 0;
    Severity severity = Severity::Note;
    // Placeholders "{n:kind}", kind one of int, real, text, char.  A view
    // into the catalogue's text, which lives as long as the catalogue.
    std::string_view text;
    // The entry's symbolic name (empty when it has none), from which the
    // build generates the constant the code names the message by.
    std::string_view name;
};

// The catalogues compiled into the program: each entry's text by its place
// in one array of characters, so that the table holds no address and its
// pages need no relocation, nor a private copy, at each start.
struct BuiltinEntry {
    int32_t catalogue;
    int32_t number;
    Severity severity;
    uint32_t text_offset;
    uint32_t text_size;
};
struct BuiltinCatalog {
    std::span<const BuiltinEntry> entries;  // sorted by catalogue and number
    const char* text = nullptr;
};

// The entries are kept in one array sorted by catalogue and number, their
// texts where they were read: a catalogue costs no allocation per entry.
class Catalog {
  public:
    // Parses one catalogue file (the catalogue keeps a copy of the text);
    // returns an empty string or the first problem.  The entries before the
    // problem are kept.
    std::string load(std::string_view content, std::string_view origin);
    // Adds the given entries (sorted by catalogue and number, checked, their
    // texts static: the catalogues built into the host) when the first entry
    // is looked up.
    void use_builtin(BuiltinCatalog builtin) { builtin_ = builtin; }
    // The entry, its texts viewing the catalogue's, or none.
    std::optional<CatalogEntry> find(int catalogue, int number) const;
    size_t size() const;
    // Every entry, sorted by catalogue and number.
    const std::vector<CatalogEntry>& entries() const;
    // The namespace word a "catalogue N WORD" line gave catalogue N; empty
    // when no file gave one (the loaded files only, not the built-in entries).
    std::string_view namespace_of(int catalogue) const;
    // Every catalogue a loaded file opened, with its namespace word.
    const std::map<int, std::string>& namespaces() const { return namespaces_; }

  private:
    std::string parse(std::string_view content, std::string_view origin);
    void load_builtin_once() const;

    BuiltinCatalog builtin_;
    mutable std::once_flag builtin_once_;
    mutable std::vector<CatalogEntry> entries_;
    std::deque<std::string> texts_;  // copies of the texts given to load()
    std::map<int, std::string> namespaces_;
};

// Formats an entry with its arguments.  A placeholder whose argument is
// missing or of another kind is shown as "<?n>" and reported in *problem.
std::string format_entry(const CatalogEntry& e, const MSGARG* args, int nargs,
                         std::string* problem);
// One argument as text (used for the structured log as well).
std::string format_arg(const MSGARG& a);

// The entries of the catalogue files compiled into the host, sorted and
// checked at build time (pelox_catalog_compiler).
BuiltinCatalog builtin_catalog();

}  // namespace pelox::host
