// Reading the pieces of statements: signed numbers and the missing value,
// names and numbered ranges, number lists with "n TO m BY k", and arrows.
#include <cmath>

#include "host/lex/ascii.h"
#include "host/message_numbers.h"
#include "host/missing_values.h"
#include "host/parse/parser.h"

namespace pelox::host::parse {

using namespace grammar;

namespace {

// Numbered ranges and "n TO m" ranges may not stand for more values than
// this, and all ranges of a submission together not for more than the budget:
// a few characters must not be able to ask for unbounded memory or time.
constexpr int64_t kMaxRangeValues = 100000;
constexpr int64_t kRangeBudget = 2000000;

}  // namespace

// Looks from k tokens ahead and consumes nothing. A sign counts only with a number as the next
// token, though blanks may stand between them.
bool StatementParser::number_ahead(bool allow_missing, size_t k) const {
    const Token& t = tok(k);
    if (t.kind == Tok::Number) return true;
    if (t.is_punct('-') || t.is_punct('+')) return tok(k + 1).kind == Tok::Number;
    // "." alone is the missing value; "._" and ".A" are not numbers here.
    if (allow_missing && punct('.', k)) return !(name_ahead(k + 1) && adjacent(k + 1));
    return false;
}

Num StatementParser::read_number(bool allow_missing) {
    Num n;
    n.at = pos_;
    // The same test as in number_ahead(): ".A" is not a missing value, but ". A" is one followed
    // by a name.
    if (allow_missing && punct('.') && !(name_ahead(1) && adjacent(1))) {
        take();
        n.missing = true;
        n.v = missing_value();
        return n;
    }
    double sign = 1;
    if (punct('-') || punct('+')) {
        if (tok(1).kind != Tok::Number) fail(Expect::Number);
        sign = punct('-') ? -1 : 1;
        take();
    }
    if (tok().kind != Tok::Number) {
        if (punct('.'))
            fail_at(pos_, msg::kParseMissingNotAllowed, {{MsgArg::Text, 0, 0, "this value"}});
        fail(Expect::Number);
    }
    n.v = sign * tok().number;
    // Tells how the number was spelled: 5.0 has the value 5 and integer false.
    n.integer = tok().integer;
    take();
    return n;
}

void StatementParser::check_rule(const Num& n, const NumberRule& r, std::string_view what) const {
    const std::string w(what);
    // Settled before the comparisons, which are meant for real numbers only.
    if (n.missing) {
        if (!r.missing_ok) fail_at(n.at, msg::kParseMissingNotAllowed, {{MsgArg::Text, 0, 0, w}});
        return;
    }
    // Values are finite here (the lexer refuses others), so ordered
    // comparisons cannot meet a NaN.
    if (r.range == Range::Between && (n.v < r.lo || n.v > r.hi)) {
        fail_at(n.at, msg::kParseOutOfRange,
                {{MsgArg::Text, 0, 0, w},
                 {MsgArg::Real, 0, n.v, {}},
                 {MsgArg::Real, 0, r.lo, {}},
                 {MsgArg::Real, 0, r.hi, {}}});
    }
    // Only the lower bound counts here. Bounds are inclusive in both range forms, so a value equal
    // to r.lo passes.
    if (r.range == Range::AtLeast && n.v < r.lo) {
        fail_at(n.at, msg::kParseTooSmall,
                {{MsgArg::Text, 0, 0, w}, {MsgArg::Real, 0, n.v, {}}, {MsgArg::Real, 0, r.lo, {}}});
    }
    // Judges the value and not the spelling: 5.0 and 1e2 pass, 2.5 does not.
    if (r.integer && std::floor(n.v) != n.v) {
        fail_at(n.at, msg::kParseNotInteger, {{MsgArg::Text, 0, 0, w}, {MsgArg::Real, 0, n.v, {}}});
    }
}

std::string StatementParser::read_name() {
    const Token& t = tok();
    if (t.kind != Tok::Name && t.kind != Tok::NameLiteral) fail(Expect::Name);
    // An empty literal, ''n, is refused along with overlong names, so the returned name is never
    // empty.
    if (name_too_long(t) || (t.kind == Tok::NameLiteral && t.text.empty()))
        throw name_too_long_error();
    std::string s = t.kind == Tok::Name ? std::string(t.raw) : t.text;
    take();
    return s;
}

// Appends one name, or all names of a numbered range. Both ends of a range must be plain names:
// after a name literal the minus is left unread.
void StatementParser::read_name_item(std::vector<std::string>& out) {
    const size_t at = pos_;
    std::string a = read_name();
    // "x1-x5": a minus between two names (not an arrow, not "--").
    if (punct('-') && tok(1).kind == Tok::Name && tokens_[at].kind == Tok::Name) {
        take();
        std::string b = read_name();
        expand_range(a, b, at, out);
        return;
    }
    out.push_back(std::move(a));
}

void StatementParser::expand_range(const std::string& a, const std::string& b, size_t at,
                                   std::vector<std::string>& out) {
    // Cuts off the trailing digits only: "q2r10" gives "q2r" and "10", and "a1b" gives no digits.
    auto split = [](const std::string& s, std::string* prefix, std::string* digits) {
        size_t k = s.size();
        while (k > 0 && s[k - 1] >= '0' && s[k - 1] <= '9') --k;
        *prefix = s.substr(0, k);
        *digits = s.substr(k);
    };
    std::string pa, da, pb, db;
    split(a, &pa, &da);
    split(b, &pb, &db);
    const std::string shown = a + "-" + b;
    // Nine digits at most keep the conversions below within range. Prefixes may differ in case;
    // the results take that of the first name, so X1-x3 gives X1, X2, X3.
    if (da.empty() || db.empty() || !equal_nocase(pa, pb) || da.size() > 9 || db.size() > 9) {
        fail_at(at, msg::kParseBadRange, {{MsgArg::Text, 0, 0, shown}});
    }
    const int64_t from = std::stoll(da);
    const int64_t to = std::stoll(db);
    if (from > to) fail_at(at, msg::kParseBadRange, {{MsgArg::Text, 0, 0, shown}});
    // Both ends count: 1 to 100000 is exactly the limit and passes.
    if (to - from + 1 > kMaxRangeValues) {
        fail_at(at, msg::kParseRangeTooLong,
                {{MsgArg::Text, 0, 0, shown}, {MsgArg::Int, kMaxRangeValues, 0, {}}});
    }
    // Charged before the first name is built, so a refused range costs no memory.
    charge_range(to - from + 1, at);
    // Zero-padded suffixes of equal width keep their width: x01-x10.
    const size_t width = (da.size() == db.size() && da.size() > 1 && da[0] == '0') ? da.size() : 0;
    for (int64_t v = from; v <= to; ++v) {
        std::string digits = std::to_string(v);
        // With x08-x10 the width is 2 and 8 becomes "08". With x01-x100 the widths differ, so the
        // names run x1, x2 up to x100.
        if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
        // Tested for each name because the digits can grow along the way, as from x9 to x10.
        if (pa.size() + digits.size() > static_cast<size_t>(kMaxListName)) {
            fail_at(at, msg::kParseNameTooLong,
                    {{MsgArg::Text, 0, 0, pa + digits}, {MsgArg::Int, kMaxListName, 0, {}}});
        }
        out.push_back(pa + digits);
    }
}

void StatementParser::read_names(std::vector<std::string>& out, bool allow_empty) {
    // out may already hold names from an earlier call, so emptiness is judged by what this call
    // adds.
    const size_t before = out.size();
    while (name_ahead()) {
        // Inside an option statement a name followed by "=" that names an
        // option starts the next option.
        if (cut_ != nullptr && punct('=', 1) && tok().kind == Tok::Name &&
            find_option(*cut_, tok()) != nullptr) {
            break;
        }
        // A stop word ends the list wherever it stands, with no "=" needed after it.
        if (!stop_words_.empty() && word(stop_words_)) break;
        read_name_item(out);
    }
    if (out.size() == before && !allow_empty) fail(Expect::Names);
}

// Starts after the opening bracket and consumes the closing one. Commas are optional and may
// repeat: "a,,b c)" gives a, b and c, and ")" alone gives nothing.
void StatementParser::read_bracketed_names(char close, std::vector<std::string>& out) {
    while (!accept(close)) {
        if (accept(',')) continue;
        // Anything else ends the loop with an error, including the end of the tokens.
        if (!name_ahead()) fail(Expect::Close);
        read_name_item(out);
    }
}

// Reads until a token that cannot start a number. A non-zero close only permits commas between the
// values; the closing character itself is left for the caller.
void StatementParser::read_number_list(std::vector<double>& out, const NumberRule& r, bool allow_by,
                                       std::string_view what, char close) {
    const size_t before = out.size();
    while (true) {
        if (close != 0 && accept(',')) continue;
        if (!number_ahead(false)) break;
        const Num first = read_number(false);
        check_rule(first, r, what);
        if (!word("TO")) {
            out.push_back(first.v);
            continue;
        }
        take();
        const Num last = read_number(false);
        check_rule(last, r, what);
        Num step;
        // Without BY the step is 1, so a falling range needs one: 5 TO 1 is refused, while 5 TO 1
        // BY -2 gives 5, 3, 1.
        step.v = 1;
        step.at = last.at;
        if (allow_by && word("BY")) {
            take();
            step = read_number(false);
        }
        // n TO m BY k: the step must lead from n towards m, and the count is
        // bounded before any division so that no value can overflow.
        const double span = last.v - first.v;
        // A span that overflows to infinity is caught by the 1e15 limit. With equal ends, any step
        // that is not too small passes and gives one value.
        if (step.v == 0 || (span > 0 && step.v < 0) || (span < 0 && step.v > 0) ||
            std::fabs(span) > 1e15 || std::fabs(step.v) < 1e-12) {
            fail_at(step.at, msg::kParseBadRange,
                    {{MsgArg::Text, 0, 0,
                      std::string(tokens_[first.at].raw) + " TO " +
                          std::string(tokens_[last.at].raw)}});
        }
        // The small addend makes up for rounding: 0 TO 0.3 BY 0.1 divides to just under 3, and
        // without it the last of the four values would be lost. 1 TO 9 BY 2 gives 4 + 1 = 5
        // values.
        const double count = std::floor(span / step.v + 1e-9) + 1;
        // Compared as doubles, since the count can reach about 1e27 here, which would not fit the
        // integer conversion below.
        if (count > static_cast<double>(kMaxRangeValues)) {
            fail_at(
                first.at, msg::kParseRangeTooLong,
                {{MsgArg::Text, 0, 0,
                  std::string(tokens_[first.at].raw) + " TO " + std::string(tokens_[last.at].raw)},
                 {MsgArg::Int, kMaxRangeValues, 0, {}}});
        }
        charge_range(static_cast<int64_t>(count), first.at);
        for (int64_t k = 0; k < static_cast<int64_t>(count); ++k) {
            // Multiplying from the start, not adding step by step, keeps rounding errors from
            // piling up.
            out.push_back(first.v + static_cast<double>(k) * step.v);
        }
    }
    if (out.size() == before) fail(Expect::Number);
}

// The total carries over from call to call. Only ranges are charged, not single names or numbers;
// twenty full ranges of 100000 use up the budget exactly, and the next one fails.
void StatementParser::charge_range(int64_t values, size_t at) {
    range_values_ += values;
    if (range_values_ > kRangeBudget) {
        fail_at(at, msg::kParseRangeBudget, {{MsgArg::Int, kRangeBudget, 0, {}}});
    }
}

// Consumes nothing and reports the arrow's length in tokens, one per character. The characters
// must touch: "- >" is no arrow.
StatementParser::Arrow StatementParser::arrow_ahead(size_t* length) const {
    *length = 0;
    if (punct('>')) {
        *length = 1;
        return Arrow::Right;
    }
    if (punct('-') || punct('=')) {
        // The shaft repeats one character, up to three times: "-->" has n = 2 and length 3, while
        // "-=>" is no arrow.
        const char c = tok().raw[0];
        size_t n = 1;
        while (n < 3 && punct(c, n) && adjacent(n)) ++n;
        if (punct('>', n) && adjacent(n)) {
            *length = n + 1;
            return Arrow::Right;
        }
        // A minus or equals sign without a head is left for other readers.
        return Arrow::None;
    }
    if (punct('<')) {
        // n counts the "<" and up to three shaft characters. "<->" reaches n = 2 and is Both with
        // length 3; "<>" is Both with length 2.
        size_t n = 1;
        // The shaft must touch the "<", so in "< -5" the minus stays with the number.
        if ((punct('-', 1) || punct('=', 1)) && adjacent(1)) {
            const char c = tok(1).raw[0];
            while (n < 4 && punct(c, n) && adjacent(n)) ++n;
        }
        if (punct('>', n) && adjacent(n)) {
            *length = n + 1;
            return Arrow::Both;
        }
        *length = n;
        return Arrow::Left;
    }
    return Arrow::None;
}

StatementParser::Arrow StatementParser::take_arrow(Expect what) {
    size_t n = 0;
    const Arrow a = arrow_ahead(&n);
    // Fails before anything is consumed, so the position still stands at the unexpected token.
    if (a == Arrow::None) fail(what);
    for (size_t k = 0; k < n; ++k) take();
    return a;
}

}  // namespace pelox::host::parse
