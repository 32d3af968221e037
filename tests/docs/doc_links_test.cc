// Every relative link of the user's and the developer's pages resolves: the
// file or directory it names exists, and an anchor (#section) names a
// heading of the page it points into, as the repository host turns headings
// into anchors.  Links with a scheme (https:, mailto:) are not followed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_util.h"

namespace pelox::test {
namespace {

namespace fs = std::filesystem;

struct Link {
    int line;
    std::string target;  // as written, without a title
};

// A fence line opens or closes a fenced code block: three or more backticks
// or tildes after at most three blanks.
bool is_fence(const std::string& line) {
    size_t k = 0;
    while (k < line.size() && k < 3 && line[k] == ' ') ++k;
    if (k + 3 > line.size()) return false;
    const char c = line[k];
    return (c == '`' || c == '~') && line[k + 1] == c && line[k + 2] == c;
}

// The line without its inline code spans, which hold no links.
std::string without_code_spans(const std::string& line) {
    std::string out;
    size_t k = 0;
    while (k < line.size()) {
        if (line[k] != '`') {
            out += line[k++];
            continue;
        }
        size_t ticks = 0;
        while (k + ticks < line.size() && line[k + ticks] == '`') ++ticks;
        const std::string fence(ticks, '`');
        const size_t end = line.find(fence, k + ticks);
        if (end == std::string::npos) {  // an unmatched backtick is text
            out += fence;
            k += ticks;
            continue;
        }
        k = end + ticks;
    }
    return out;
}

// The target of "(target "title")" or "(<target>)" starting after the "(".
std::string link_target(const std::string& s, size_t open, size_t* end) {
    size_t k = open;
    std::string target;
    if (k < s.size() && s[k] == '<') {
        const size_t close = s.find('>', k);
        if (close == std::string::npos) return {};
        target = s.substr(k + 1, close - k - 1);
        k = close + 1;
    } else {
        int depth = 0;
        while (k < s.size() && s[k] != ' ' && !(s[k] == ')' && depth == 0)) {
            if (s[k] == '(') ++depth;
            if (s[k] == ')') --depth;
            target += s[k++];
        }
    }
    const size_t close = s.find(')', k);
    *end = close == std::string::npos ? s.size() : close + 1;
    return target;
}

// The inline links "[text](target)", images "![alt](target)" and reference
// definitions "[name]: target" of a Markdown page, outside code.
std::vector<Link> links_of(const std::string& page) {
    std::vector<Link> out;
    std::istringstream in(page);
    std::string raw;
    int number = 0;
    bool in_fence = false;
    while (std::getline(in, raw)) {
        ++number;
        if (is_fence(raw)) {
            in_fence = !in_fence;
            continue;
        }
        if (in_fence) continue;
        const std::string line = without_code_spans(raw);
        size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos && first < 4 && line[first] == '[') {
            const size_t close = line.find("]:", first);
            if (close != std::string::npos && line.find(']', first) == close) {
                std::istringstream rest(line.substr(close + 2));
                std::string target;
                rest >> target;
                if (target.size() > 1 && target.front() == '<' && target.back() == '>')
                    target = target.substr(1, target.size() - 2);
                out.push_back(Link{number, target});
                continue;
            }
        }
        for (size_t k = line.find("]("); k != std::string::npos; k = line.find("](", k)) {
            size_t end = 0;
            const std::string target = link_target(line, k + 2, &end);
            out.push_back(Link{number, target});
            k = std::max(end, k + 2);
        }
    }
    return out;
}

// A code point of punctuation or symbols beyond ASCII, which anchors drop:
// Latin-1 signs, general punctuation (dashes, quotes), arrows and
// mathematical operators.
bool is_wide_punctuation(char32_t c) {
    return (c >= 0xA0 && c <= 0xBF && c != 0xAA && c != 0xB5 && c != 0xBA) || c == 0xD7 ||
           c == 0xF7 || (c >= 0x2000 && c <= 0x206F) || (c >= 0x2190 && c <= 0x22FF);
}

// The anchor the repository host gives a heading: lower case, blanks made
// hyphens, punctuation and symbols dropped, letters and digits of every
// script, hyphens and underscores kept; a link "[text](url)" in it counts
// as its text.
std::string heading_slug(const std::string& heading) {
    std::string text;
    for (size_t k = 0; k < heading.size(); ++k) {
        if (heading[k] == ']' && k + 1 < heading.size() && heading[k + 1] == '(') {
            const size_t close = heading.find(')', k);
            if (close != std::string::npos) {
                k = close;
                continue;
            }
        }
        text += heading[k];
    }
    std::string slug;
    for (size_t k = 0; k < text.size();) {
        const auto c = static_cast<unsigned char>(text[k]);
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z') {
                slug += static_cast<char>(c - 'A' + 'a');
            } else if (std::isalnum(c) || c == '-' || c == '_') {
                slug += static_cast<char>(c);
            } else if (c == ' ') {
                slug += '-';
            }
            ++k;
            continue;
        }
        // A UTF-8 sequence: kept whole unless it is punctuation.
        const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        char32_t code = n == 1 ? c : c & (0x7F >> n);
        for (size_t j = 1; j < n && k + j < text.size(); ++j)
            code = (code << 6) | (static_cast<unsigned char>(text[k + j]) & 0x3F);
        if (!is_wide_punctuation(code)) slug += text.substr(k, n);
        k += n;
    }
    return slug;
}

// The anchors of a page: its headings' slugs, a repeated slug numbered
// "-1", "-2", ... in order, and the ids of HTML anchors written in it.
std::set<std::string> anchors_of(const std::string& page) {
    std::set<std::string> out;
    std::map<std::string, int> seen;
    std::istringstream in(page);
    std::string line;
    bool in_fence = false;
    while (std::getline(in, line)) {
        if (is_fence(line)) {
            in_fence = !in_fence;
            continue;
        }
        if (in_fence) continue;
        for (const char* attr : {"id=\"", "name=\""}) {
            for (size_t k = line.find(attr); k != std::string::npos; k = line.find(attr, k + 1)) {
                const size_t from = k + std::string(attr).size();
                const size_t to = line.find('"', from);
                if (to != std::string::npos) out.insert(line.substr(from, to - from));
            }
        }
        size_t hashes = 0;
        while (hashes < line.size() && line[hashes] == '#') ++hashes;
        if (hashes == 0 || hashes > 6 || hashes >= line.size() || line[hashes] != ' ') continue;
        std::string heading = line.substr(hashes + 1);
        while (!heading.empty() && (heading.back() == ' ' || heading.back() == '#'))
            heading.pop_back();
        const std::string slug = heading_slug(heading);
        const int n = seen[slug]++;
        out.insert(n == 0 ? slug : slug + "-" + std::to_string(n));
    }
    return out;
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// "%20" and the like decoded.
std::string percent_decoded(const std::string& s) {
    std::string out;
    for (size_t k = 0; k < s.size(); ++k) {
        if (s[k] == '%' && k + 2 < s.size() &&
            std::isxdigit(static_cast<unsigned char>(s[k + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[k + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(k + 1, 2), nullptr, 16));
            k += 2;
        } else {
            out += s[k];
        }
    }
    return out;
}

bool has_scheme(const std::string& target) {
    const size_t colon = target.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    for (size_t k = 0; k < colon; ++k) {
        const char c = target[k];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

// The broken links of the pages, each "page:line: target: why"; paths are
// relative to root.
std::vector<std::string> broken_links(const fs::path& root, const std::vector<fs::path>& pages) {
    std::vector<std::string> out;
    for (const fs::path& page : pages) {
        const std::string text = read_text(root / page);
        for (const Link& l : links_of(text)) {
            const std::string where =
                page.generic_string() + ":" + std::to_string(l.line) + ": " + l.target + ": ";
            if (l.target.empty()) {
                out.push_back(where + "the link has no target");
                continue;
            }
            if (has_scheme(l.target)) continue;
            const size_t hash = l.target.find('#');
            const std::string path = percent_decoded(l.target.substr(0, hash));
            const std::string anchor =
                hash == std::string::npos ? "" : percent_decoded(l.target.substr(hash + 1));
            if (!path.empty() && path.front() == '/') {
                out.push_back(where + "an absolute path does not resolve in a checkout");
                continue;
            }
            const fs::path file =
                path.empty() ? root / page : (root / page).parent_path() / fs::path(path);
            if (!fs::exists(file)) {
                out.push_back(where + "no such file or directory");
                continue;
            }
            const fs::path inside = fs::weakly_canonical(file);
            const fs::path top = fs::weakly_canonical(root);
            const auto rel = inside.lexically_relative(top);
            if (rel.empty() || *rel.begin() == "..") {
                out.push_back(where + "the target lies outside the checkout");
                continue;
            }
            if (hash == std::string::npos) continue;
            if (file.extension() != ".md" || fs::is_directory(file)) continue;
            if (anchors_of(read_text(file)).count(anchor) == 0)
                out.push_back(where + "no heading of " + file.filename().string() +
                              " has the anchor #" + anchor);
        }
    }
    return out;
}

// README.md, examples/README.md and every page under docs/.
std::vector<fs::path> checked_pages(const fs::path& root) {
    std::vector<fs::path> pages{"README.md", "examples/README.md"};
    for (const auto& e : fs::recursive_directory_iterator(root / "docs")) {
        if (e.is_regular_file() && e.path().extension() == ".md")
            pages.push_back(e.path().lexically_relative(root));
    }
    return pages;
}

TEST(DocLinks, EveryRelativeLinkOfTheReadmeAndTheDocsResolves) {
    const fs::path root = source_path("");
    const std::vector<fs::path> pages = checked_pages(root);
    ASSERT_GE(pages.size(), 3u);
    std::string report;
    for (const std::string& b : broken_links(root, pages)) report += b + "\n";
    EXPECT_EQ(report, "");
}

TEST(DocLinks, HeadingsGiveTheAnchorsOfTheRepositoryHost) {
    const struct {
        const char* heading;
        const char* slug;
    } cases[] = {
        {"Where to go next", "where-to-go-next"},
        {"Command line and exit status", "command-line-and-exit-status"},
        {"The `_ZSQL_` row", "the-_zsql_-row"},
        {"METHOD=, VARDEF= and TECHNIQUE=", "method-vardef-and-technique"},
        {"From lavaan: =~, ~ and ~~", "from-lavaan---and-"},
        {"See [the data](data.md) first", "see-the-data-first"},
        {"N\u22121 or N \u2014 the divisor", "n1-or-n--the-divisor"},
        {"Gr\u00f6\u00dfe", "gr\u00f6\u00dfe"},
    };
    for (const auto& c : cases) EXPECT_EQ(heading_slug(c.heading), c.slug) << c.heading;
    const std::set<std::string> anchors = anchors_of(
        "# Options\n## Output\n```\n# not a heading\n```\n## Output\n"
        "<a id=\"plots\"></a>\n### Output ##\n");
    EXPECT_EQ(anchors,
              (std::set<std::string>{"options", "output", "output-1", "output-2", "plots"}));
}

// A small tree of pages with good and broken links: each broken one is
// found, with its line, and nothing else.
TEST(DocLinks, FindsEachBrokenLinkAndNoGoodOne) {
    const fs::path root = fs::temp_directory_path() / ("pelox_links_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "docs/manual");
    fs::create_directories(root / "examples");
    std::ofstream(root / "README.md") << "# Top\n"
                                         "[manual](docs/manual/README.md) [web](https://x.org/a)\n"
                                         "[gone](docs/gone.md)\n"
                                         "`[code](nowhere.md)` and ![img](examples/)\n"
                                         "```\n[fenced](nowhere.md)\n```\n"
                                         "[self](#top) [bad anchor](#bottom)\n"
                                         "[ref]: docs/missing.md\n";
    std::ofstream(root / "examples/README.md") << "[up](../README.md#top) [out](../../x.md)\n";
    std::ofstream(root / "docs/manual/README.md")
        << "## Data sets\n[data](../manual/README.md#data-sets) [opts](options.md#method)\n"
           "[abs](/etc/passwd) [empty]()\n";
    std::ofstream(root / "../x.md") << "outside\n";
    const std::vector<std::string> broken =
        broken_links(root, {"README.md", "examples/README.md", "docs/manual/README.md"});
    const std::vector<std::string> expected = {
        "README.md:3: docs/gone.md: no such file or directory",
        "README.md:8: #bottom: no heading of README.md has the anchor #bottom",
        "README.md:9: docs/missing.md: no such file or directory",
        "examples/README.md:1: ../../x.md: the target lies outside the checkout",
        "docs/manual/README.md:2: options.md#method: no such file or directory",
        "docs/manual/README.md:3: /etc/passwd: an absolute path does not resolve in a checkout",
        "docs/manual/README.md:3: : the link has no target",
    };
    EXPECT_EQ(broken, expected);
    fs::remove(root / "../x.md");
    fs::remove_all(root);
}

}  // namespace
}  // namespace pelox::test
