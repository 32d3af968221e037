// Finds and refills the generated regions of a manual page.
#include "tools/manual/manual_regions.h"

#include <algorithm>

namespace pelox::manual {

namespace {

// Copies a page while replacing the text between each pair of markers with a freshly rendered
// list. `pos` marks the start of the text not yet copied; each pass copies through the end of the
// opening line, adds the list and moves `pos` to the closing marker. The marker lines thus survive
// and the next run finds them again. The first fault stops the work and leaves `out` incomplete.
constexpr std::string_view kOpen = "<!-- generated: ";
constexpr std::string_view kOpenEnd = " -->";
constexpr std::string_view kClose = "<!-- end generated -->";

}  // namespace

bool rewrite_regions(const std::string& text, ListContext& ctx, std::string& out,
                     std::vector<std::string>& stale, std::string& error) {
    out.clear();
    size_t pos = 0;
    while (true) {
        const size_t open = text.find(kOpen, pos);
        if (open == std::string::npos) break;
        const size_t spec_end = text.find(kOpenEnd, open + kOpen.size());
        const size_t body = text.find('\n', open);
        const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + open, '\n'));
        // The spec must end on the line it starts on; a " -->" found only on a later line is
        // refused.
        if (spec_end == std::string::npos || body == std::string::npos || spec_end > body) {
            error = "line " + std::to_string(line) +
                    ": a generated region's opening line is "
                    "not \"<!-- generated: SPEC -->\"";
            return false;
        }
        const std::string spec = text.substr(open + kOpen.size(), spec_end - open - kOpen.size());
        const size_t close = text.find(kClose, body);
        if (close == std::string::npos) {
            error = "line " + std::to_string(line) + ": the region \"" + spec +
                    "\" has no \"<!-- end generated -->\"";
            return false;
        }
        std::string list;
        if (!render_region(spec, ctx, list, error)) {
            error = "line " + std::to_string(line) + ": " + error;
            return false;
        }
        // The search for the closing marker starts at the newline, so `close` is at least body + 1
        // and the length cannot go below zero.
        if (text.compare(body + 1, close - body - 1, list) != 0) stale.push_back(spec);
        out.append(text, pos, body + 1 - pos);
        out += list;
        pos = close;
    }
    // Copies what follows the last region, or the whole page if it has none.
    out.append(text, pos, std::string::npos);
    return true;
}

}  // namespace pelox::manual
