// The message catalogues: texts with typed placeholders, by catalogue and number.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "host/services.h"

namespace pelox::host {

enum class Severity { Text, Note, Warning, Error };
const char* severity_name(Severity s);

struct CatalogEntry {
    int catalogue = 0;
    int number = 0;
    Severity severity = Severity::Note;
    std::string text;  // placeholders "{n:kind}", kind one of int, real, text, char
};

class Catalog {
  public:
    // Parses one catalogue file; returns an empty string or the first problem.
    std::string load(std::string_view content, std::string_view origin);
    // Loads the catalogues built into the host.
    void load_builtin();
    const CatalogEntry* find(int catalogue, int number) const;
    size_t size() const { return entries_.size(); }
    const std::map<std::pair<int, int>, CatalogEntry>& entries() const { return entries_; }

  private:
    std::map<std::pair<int, int>, CatalogEntry> entries_;
};

// Formats an entry with its arguments.  A placeholder whose argument is
// missing or of another kind is shown as "<?n>" and reported in *problem.
std::string format_entry(const CatalogEntry& e, const MSGARG* args, int nargs,
                         std::string* problem);
// One argument as text (used for the structured log as well).
std::string format_arg(const MSGARG& a);

// The catalogue texts compiled into the host (generated at build time).
extern const std::pair<const char*, const char*> kBuiltinCatalogs[];
extern const int kBuiltinCatalogCount;

}  // namespace pelox::host
