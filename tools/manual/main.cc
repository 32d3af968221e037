// Writes the generated lists of the user's manual (docs/manual/*.md) from the
// grammar tables and docs/manual/descriptions.txt, or with --check says
// where the committed manual differs from what the grammar accepts.
//
//   pelox_manual_lists [--check] SOURCE_DIR
//
// Exit status 0 when the manual is (or was made) current, 1 when --check
// finds a difference, a grammar name without a description or a
// description of a name the grammar does not accept, 2 for a usage or file
// error.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/manual/manual_lists.h"
#include "tools/manual/manual_regions.h"

namespace fs = std::filesystem;
using namespace pelox::manual;

namespace {

// Regenerates the lists inside the manual's markdown pages, or with --check only reports what
// differs. main loads the option tables and descriptions into one ListContext and passes each page
// through rewrite_regions, which records in that context what was listed, described or left
// undescribed. check_complete reads those records, so it has to run after the last page. Changed
// pages are held in memory and written only when all pages have been processed without error.
std::string read_file(const fs::path& p) {
    // Binary mode keeps the line endings, so old and new text are compared byte for byte and
    // hand-written parts go back unchanged.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every statement and every option of every table is listed somewhere.
void check_complete(const ListContext& ctx, std::vector<std::string>& faults) {
    for (int s = 0; s < pelox::grammar::kStatementCount; ++s) {
        const std::string key = "STATEMENT " + statement_name(s);
        // substr(10) drops the prefix "STATEMENT ", ten characters with its space.
        if (ctx.rendered.count(key) == 0)
            faults.push_back("the statement " + key.substr(10) + " is in no list of the manual");
    }
    for (const OptionTable& t : ctx.tables) {
        for (const auto& o : t.options) {
            // This key must be built just as option_row builds it, or a listed option would be
            // reported as missing.
            const std::string key = t.key + " " + typed_name(o.names);
            if (ctx.rendered.count(key) != 0) continue;
            // Options of these tables appear only through the topic in their description, so the
            // remedy is a description; for other tables one region lists the whole table.
            if (is_proc_family(t.key)) {
                faults.push_back("the option " + key +
                                 " is in no list of the manual (describe it in "
                                 "docs/manual/descriptions.txt with a "
                                 "topic that has an "
                                 "\"options proc TOPIC\" region)");
            } else {
                faults.push_back("the option " + key +
                                 " is in no list of the manual (add an \"options " + t.key +
                                 "\" region)");
            }
        }
    }
    // Holds only names that some list did show; an option shown nowhere is reported by the loop
    // above instead.
    for (const std::string& key : ctx.undescribed)
        faults.push_back("no description of " + key + " in docs/manual/descriptions.txt");
    for (const auto& [key, d] : ctx.descriptions) {
        // `used` is set when a list shows the entry, so this catches a mistyped key as well as a
        // topic that no page has a region for.
        if (!d.used)
            faults.push_back("docs/manual/descriptions.txt:" + std::to_string(d.line) +
                             ": describes " + key +
                             ", which the grammar does not accept or no list shows");
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool check = false;
    std::string source;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--check") {
            check = true;
        } else if (source.empty() && arg.rfind("--", 0) != 0) {
            source = arg;
        } else {
            // An unknown option or a second directory empties `source`, which leads to the usage
            // message below.
            source.clear();
            break;
        }
    }
    if (source.empty()) {
        std::cerr << "usage: pelox_manual_lists [--check] SOURCE_DIR\n";
        return 2;
    }
    const fs::path manual = fs::path(source) / "docs" / "manual";
    ListContext ctx;
    std::string error;
    // The descriptions are read only if the tables were built, so `error` holds the first failure.
    if (!option_tables(ctx.tables, error) ||
        !read_descriptions((manual / "descriptions.txt").string(), ctx.descriptions, error)) {
        std::cerr << "pelox_manual_lists: " << error << "\n";
        return 2;
    }
    std::vector<fs::path> pages;
    for (const auto& entry : fs::directory_iterator(manual)) {
        if (entry.path().extension() == ".md") pages.push_back(entry.path());
    }
    // Directory iteration has no fixed order; sorting keeps the messages in the same order on each
    // run.
    std::sort(pages.begin(), pages.end());
    std::vector<std::string> faults;
    std::vector<std::pair<fs::path, std::string>> updates;
    for (const fs::path& page : pages) {
        const std::string text = read_file(page);
        std::string rewritten;
        std::vector<std::string> stale;
        // The context is shared by the pages, so a name listed on one page counts as listed for
        // the whole manual.
        if (!rewrite_regions(text, ctx, rewritten, stale, error)) {
            std::cerr << "pelox_manual_lists: " << page.string() << ": " << error << "\n";
            return 2;
        }
        for (const std::string& region : stale)
            faults.push_back(page.filename().string() + ": the list \"" + region +
                             "\" differs from the grammar tables");
        // Queued rather than written here, so an error on a later page leaves the files untouched.
        if (rewritten != text) updates.emplace_back(page, rewritten);
    }
    check_complete(ctx, faults);
    if (!check) {
        for (const auto& [page, text] : updates) {
            std::ofstream out(page, std::ios::binary | std::ios::trunc);
            out << text;
            // Testing after the write also covers a file that could not be opened.
            if (!out) {
                std::cerr << "pelox_manual_lists: " << page.string() << ": cannot be written\n";
                return 2;
            }
        }
        // What is stale has been rewritten; the rest still needs a hand.
        std::erase_if(faults, [](const std::string& f) {
            // This phrase must match the message built for stale regions above; otherwise a list
            // that was just rewritten would still be reported and give exit status 1.
            return f.find("differs from the grammar tables") != std::string::npos;
        });
    }
    for (const std::string& f : faults) std::cerr << f << "\n";
    if (!faults.empty() && check)
        std::cerr << "refresh the lists with scripts/gen_manual.sh; write the descriptions in "
                     "docs/manual/descriptions.txt\n";
    return faults.empty() ? 0 : 1;
}
