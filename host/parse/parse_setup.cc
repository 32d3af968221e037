// The set-up and analysis statements with their own content: BY, the
// variable lists, BOUNDS and NLINCON, LINCON, PARAMETERS, SIMTESTS, EFFPART
// and the test sets of LMTESTS.
#include "host/data/by_groups.h"
#include "host/message_numbers.h"
#include "host/missing_values.h"
#include "host/parse/nearest_names.h"
#include "host/parse/parser.h"

namespace pelox::host::parse {

using namespace grammar;

namespace {}  // namespace

// BY [NOTSORTED] [DESCENDING] variables.  The items are kept as written
// (numbered ranges, a--b, a-NUMERIC-b, a-CHARACTER-b, prefix:, _NUMERIC_,
// _CHARACTER_, _ALL_) and read against the PROC statement's input data set
// into the host's BY information: slot 0 of the PROC node holds the number of
// BY variables and the BYINFO record.
void StatementParser::parse_by() {
    // The BY word has been taken already, so pos_ - 1 is its place; errors about the statement as
    // a whole point there.
    const size_t at = pos_ - 1;
    if (by_seen_) fail_at(at, msg::kParseSecondBy);
    std::vector<data::ByItem> items;
    bool notsorted = false;
    bool descending = false;
    while (!end_of_statement()) {
        // NOTSORTED stands first or last; DESCENDING before a variable.
        if (word("NOTSORTED") && (items.empty() && !descending ? name_ahead(1) : punct(';', 1))) {
            // Elsewhere NOTSORTED is read as a variable name. It counts as the option before the
            // first item when a name follows, or right before the semicolon once an item or
            // DESCENDING was read: "BY a NOTSORTED;" sets it, while "BY NOTSORTED;" names a
            // variable.
            notsorted = true;
            take();
            continue;
        }
        // Without a name after it, DESCENDING is a variable itself. It holds for the next item
        // only and is reset once that item is stored.
        if (word("DESCENDING") && name_ahead(1)) {
            descending = true;
            take();
            continue;
        }
        if (tok().kind != Tok::Name) fail(Expect::Names);
        std::string item = read_name();
        // A prefix colon has to touch the name before it. Further down, the NUMERIC and CHARACTER
        // form is tested before the plain a-b range, which would otherwise take NUMERIC as the end
        // of the range.
        if (punct(':') && adjacent(0)) {
            take();
            item += ":";
        } else if (punct('-') && punct('-', 1) && adjacent(1) && tok(2).kind == Tok::Name) {
            take();
            take();
            item += "--" + read_name();
        } else if (punct('-') && (word("NUMERIC", 1) || word("CHARACTER|CHAR", 1)) &&
                   punct('-', 2) && tok(3).kind == Tok::Name) {
            take();
            item += word("NUMERIC") ? "-NUMERIC-" : "-CHARACTER-";
            take();
            take();
            item += read_name();
        } else if (punct('-') && tok(1).kind == Tok::Name) {
            take();
            item += "-" + read_name();
        }
        items.push_back(data::ByItem{std::move(item), descending});
        descending = false;
    }
    if (items.empty()) fail(Expect::Names);
    // The items are read against the data set in the PROC node, so the PROC statement must have
    // been parsed first. The preset error text covers the case where no usable data set is there
    // and make_by_info is not called.
    const SlotBuild& data = proc_.slot(kProcDataSlot);
    std::string error = "BY needs the input data set of the PROC statement (DATA=)";
    const BYINFO* info = data.kind == SlotKind::DataSet && data.dataset != nullptr
                             ? make_by_info(host_, data.dataset, items, notsorted, &error)
                             : nullptr;
    if (info == nullptr) fail_at(at, msg::kParseByList, {{MsgArg::Text, 0, 0, error}});
    SlotBuild& s = proc_.slot(kBySlot);
    s.given = true;
    s.kind = SlotKind::Pointer;
    s.count = info->count;
    s.pointer = const_cast<BYINFO*>(info);
    // Set last, so a BY statement that failed does not make a later one count as the second.
    by_seen_ = true;
}

void StatementParser::parse_var_list(NodeBuild& node, bool single) {
    SlotBuild& s = node.list(kListStatementSlot, SlotKind::Names);
    if (single) {
        if (name_ahead()) s.names.push_back(read_name());
        return;
    }
    read_names(s.names, true);
}

// A relation: "<" or "<=", ">" or ">=" (a second character "=" written
// adjacent), LT, LE, GT, GE, and with allow_equal "=" and EQ.
StatementParser::Relation StatementParser::take_relation(bool allow_equal) {
    Relation r;
    if (punct('<')) {
        r = Relation::Less;
    } else if (punct('>')) {
        r = Relation::Greater;
    } else if (punct('=') && allow_equal) {
        r = Relation::Equal;
    } else if (word("LT") || word("LE")) {
        take();
        return Relation::Less;
    } else if (word("GT") || word("GE")) {
        take();
        return Relation::Greater;
    } else if (word("EQ") && allow_equal) {
        take();
        return Relation::Equal;
    } else {
        fail(Expect::Relation);
    }
    take();
    // The "=" of "<=" counts only when it touches the sign before it. It is then dropped: "<" and
    // "<=", like LT and LE, give the same Relation, so strictness is not kept.
    if (punct('=') && adjacent(0)) take();
    return r;
}

// BOUNDS and NLINCON items: "v rel names [rel w]", "names rel v", "names = v".
void StatementParser::parse_bounds(NodeBuild& node) {
    using namespace boundsblock;
    // The items become parallel lists, with ends counting the names so far. "0 < a b < 1, c = 2"
    // gives names a b c, ends 2 3, first 0 2, second 1 and missing, and relations BOUND_BETWEEN
    // and BOUND_EQUAL.
    std::vector<std::string> names;
    std::vector<int32_t> ends, relations;
    std::vector<double> first, second;
    auto relation_ahead = [&] {
        return punct('<') || punct('>') || word("LT") || word("LE") || word("GT") || word("GE");
    };
    // The relation words end a name list here.
    stop_words_ = "LT|LE|GT|GE|EQ";
    while (!end_of_statement()) {
        int32_t code;
        double v;
        double w = missing_value();
        if (number_ahead(false)) {
            v = read_number(false).v;
            const Relation r1 = take_relation(false);
            read_names(names);
            if (relation_ahead()) {
                const Relation r2 = take_relation(false);
                w = read_number(false).v;
                // The number comes first here, so 0 < a makes 0 a lower bound. Two relations that
                // point the same way enclose the names, as in 0 < a < 1 or 1 > a > 0; two opposed
                // ones put both numbers on one side, as in 0 < a > 1, where both are lower bounds.
                code = r1 == Relation::Less
                           ? (r2 == Relation::Less ? BOUND_BETWEEN : BOUND_LOWER_BOTH)
                           : (r2 == Relation::Greater ? BOUND_BETWEEN_DOWN : BOUND_UPPER_BOTH);
            } else {
                code = r1 == Relation::Less ? BOUND_LOWER : BOUND_UPPER;
            }
        } else {
            read_names(names);
            const Relation r = take_relation(true);
            v = read_number(false).v;
            // With the names first the sense turns round: a < 1 gives an upper bound, where 1 < a
            // gives a lower one.
            code = r == Relation::Less      ? BOUND_UPPER
                   : r == Relation::Greater ? BOUND_LOWER
                                            : BOUND_EQUAL;
        }
        ends.push_back(static_cast<int32_t>(names.size()));
        relations.push_back(code);
        first.push_back(v);
        second.push_back(w);
        // Without a comma the list ends, and tokens left over are not looked at here. A comma
        // right before the end is accepted, as the loop test then stops.
        if (!accept(',')) break;
    }
    stop_words_ = {};
    node.list(kNames, SlotKind::Names).names = std::move(names);
    node.list(kItemNameEnds, SlotKind::Ints).ints = std::move(ends);
    node.list(kRelations, SlotKind::Ints).ints = std::move(relations);
    node.list(kFirst, SlotKind::Doubles).doubles = std::move(first);
    node.list(kSecond, SlotKind::Doubles).doubles = std::move(second);
}

// LINCON constraints "side rel side", a side a run of signed terms.
void StatementParser::parse_lincon(NodeBuild& node) {
    using namespace linconblock;
    // Terms of all constraints lie in one run, with a code and a coefficient each; names has
    // entries for name terms only, so a reader must step through it by the codes. "2*a - b <= 3 +
    // c" gives names a b c, coefficients 2 -1 3 1 and an end of 4, which counts terms, not names.
    std::vector<std::string> names;
    std::vector<int32_t> ends, relations, codes;
    std::vector<double> coefficients;
    // Relation words are not names of a side.
    auto name_term_ahead = [&] { return name_ahead() && !word("LT|LE|GT|GE|EQ"); };
    auto side = [&](bool left) {
        bool first = true;
        while (true) {
            double sign = 1;
            if (punct('+') || punct('-')) {
                sign = punct('-') ? -1 : 1;
                take();
            } else if (!first && tok().kind != Tok::Number) {
                // After the first term, a further one needs a sign or a leading number: "2 a 3 b"
                // is two terms, while in "a b" the side ends before b.
                break;
            }
            if (tok().kind == Tok::Number) {
                const double c = sign * tok().number;
                take();
                // The star is optional, so "2 a" equals "2*a", but once written it needs a name.
                // name_term_ahead leaves out the relation words so that in "2 LT a" the 2 is a
                // constant and LT stays for take_relation.
                const bool starred = accept('*');
                if (name_term_ahead()) {
                    names.push_back(read_name());
                    coefficients.push_back(c);
                    codes.push_back(left ? TERM_LEFT_NAME : TERM_RIGHT_NAME);
                } else {
                    if (starred) fail(Expect::Name);
                    coefficients.push_back(c);
                    codes.push_back(left ? TERM_LEFT_CONSTANT : TERM_RIGHT_CONSTANT);
                }
            } else if (name_term_ahead()) {
                names.push_back(read_name());
                coefficients.push_back(sign);
                codes.push_back(left ? TERM_LEFT_NAME : TERM_RIGHT_NAME);
            } else {
                // Also reached for an empty side, so each side has at least one term.
                fail(Expect::Term);
            }
            first = false;
        }
    };
    while (!end_of_statement()) {
        side(true);
        const Relation r = take_relation(true);
        const int32_t rel = r == Relation::Less      ? LINCON_LE
                            : r == Relation::Greater ? LINCON_GE
                                                     : LINCON_EQ;
        side(false);
        relations.push_back(rel);
        ends.push_back(static_cast<int32_t>(codes.size()));
        if (!accept(',')) break;
    }
    node.list(kNames, SlotKind::Names).names = std::move(names);
    node.list(kTermEnds, SlotKind::Ints).ints = std::move(ends);
    node.list(kRelations, SlotKind::Ints).ints = std::move(relations);
    node.list(kCoefficients, SlotKind::Doubles).doubles = std::move(coefficients);
    node.list(kTermCodes, SlotKind::Ints).ints = std::move(codes);
}

// PARAMETERS name groups, each optionally followed by values: "= numbers",
// "= (numbers)", "numbers" or "(numbers)".
void StatementParser::parse_parameters(NodeBuild& node) {
    using namespace parmsblock;
    std::vector<std::string> names;
    std::vector<double> values;
    std::vector<int32_t> name_ends, value_ends, markers;
    while (!end_of_statement()) {
        if (accept(',')) continue;
        // The counts before the group serve to detect a pass that added neither names nor values;
        // without that check a token that fits nowhere would keep the loop running in place.
        const size_t names_before = names.size();
        const size_t values_before = values.size();
        read_names(names, true);
        // Marker 2 records that "=" was written, 1 that it was not. "a b (0.5) c = 1" gives
        // name_ends 2 3, value_ends 1 2 and markers 1 2.
        int32_t marker = 1;
        auto bare_numbers = [&] {
            while (number_ahead(true)) values.push_back(read_number(true).v);
        };
        if (accept('=')) {
            marker = 2;
            if (punct('(')) {
                parse_numbers_in_parens(values);
            } else {
                // After "=" at least one number or missing value has to follow; without "=", names
                // alone are a complete group.
                if (!number_ahead(true)) fail(Expect::Number);
                bare_numbers();
            }
        } else if (punct('(')) {
            parse_numbers_in_parens(values);
        } else {
            bare_numbers();
        }
        if (names.size() == names_before && values.size() == values_before) fail(Expect::Names);
        name_ends.push_back(static_cast<int32_t>(names.size()));
        value_ends.push_back(static_cast<int32_t>(values.size()));
        markers.push_back(marker);
    }
    node.list(kNames, SlotKind::Names).names = std::move(names);
    node.list(kGroupNameEnds, SlotKind::Ints).ints = std::move(name_ends);
    node.list(kValues, SlotKind::Doubles).doubles = std::move(values);
    node.list(kGroupValueEnds, SlotKind::Ints).ints = std::move(value_ends);
    node.list(kMarkers, SlotKind::Ints).ints = std::move(markers);
}

// SIMTESTS tests "name = [functions]".
void StatementParser::parse_simtests(NodeBuild& node) {
    using namespace simtestsblock;
    std::vector<std::string> tests, functions;
    std::vector<int32_t> ends;
    while (!end_of_statement()) {
        if (accept(',')) continue;
        tests.push_back(read_name());
        expect('=', Expect::Equals);
        // Needed to notice an empty pair of brackets, since functions also holds those of earlier
        // tests. "t1 = [f g] t2 = [h]" gives functions f g h and ends 2 3.
        const size_t before = functions.size();
        read_bracketed_names(take_open_bracket(Expect::Open), functions);
        // The brackets have been read by now, so the error names the token before pos_, the
        // closing bracket, instead of what follows it.
        if (functions.size() == before)
            fail_at(pos_ - 1, msg::kParseUnexpected,
                    {{MsgArg::Text, 0, 0, token_display(tokens_[pos_ - 1])},
                     {MsgArg::Text, 0, 0, expect_text(Expect::Names)}});
        ends.push_back(static_cast<int32_t>(functions.size()));
    }
    node.list(kTests, SlotKind::Names).names = std::move(tests);
    node.list(kFunctions, SlotKind::Names).names = std::move(functions);
    node.list(kTestEnds, SlotKind::Ints).ints = std::move(ends);
}

// EFFPART items "names [arrow names]".
void StatementParser::parse_effpart(NodeBuild& node) {
    using namespace effpartblock;
    std::vector<std::string> first, second;
    std::vector<int32_t> first_ends, second_ends, directions;
    while (!end_of_statement()) {
        read_names(first);
        int32_t dir = EFF_NONE;
        size_t n = 0;
        const Arrow a = arrow_ahead(&n);
        if (a == Arrow::Both) fail(Expect::Arrow);
        if (a != Arrow::None) {
            take_arrow(Expect::Arrow);
            read_names(second);
            dir = a == Arrow::Right ? EFF_AFFECTING : EFF_AFFECTED_BY;
        }
        // Both ends are stored even without an arrow, which keeps the lists in step: "a b -> c, d"
        // gives first_ends 2 3, second_ends 1 1 and directions EFF_AFFECTING EFF_NONE.
        first_ends.push_back(static_cast<int32_t>(first.size()));
        second_ends.push_back(static_cast<int32_t>(second.size()));
        directions.push_back(dir);
        if (!accept(',')) break;
    }
    node.list(kFirst, SlotKind::Names).names = std::move(first);
    node.list(kFirstEnds, SlotKind::Ints).ints = std::move(first_ends);
    node.list(kSecond, SlotKind::Names).names = std::move(second);
    node.list(kSecondEnds, SlotKind::Ints).ints = std::move(second_ends);
    node.list(kDirections, SlotKind::Ints).ints = std::move(directions);
}

// LMTESTS options and test sets "name = [regions]".
void StatementParser::parse_lmtests(const StatementDef& def, NodeBuild& node) {
    using namespace lmblock;
    SlotBuild& sets = node.list(kSetNames, SlotKind::Names);
    SlotBuild& regions = node.list(kRegions, SlotKind::Ints);
    SlotBuild& region_ends = node.list(kSetRegionEnds, SlotKind::Ints);
    SlotBuild& matrices = node.list(kMatrices, SlotKind::Names);
    SlotBuild& matrix_ends = node.list(kSetMatrixEnds, SlotKind::Ints);
    while (!end_of_statement()) {
        if (accept(',')) continue;
        // A name, "=" and an opening bracket start a test set; whatever else stands here goes to
        // parse_option, with cut_ set around that call as in parse_options.
        if (!(name_ahead() && punct('=', 1) && open_bracket_ahead(2))) {
            const StatementDef* saved = cut_;
            cut_ = &def;
            parse_option(def, node);
            cut_ = saved;
            continue;
        }
        sets.names.push_back(read_name());
        take();  // "="
        const char close = take_open_bracket(Expect::Open);
        while (!accept(close)) {
            if (accept(',')) continue;
            if (word(kLmMatrixRegion) && punct('=', 1)) {
                take();
                take();
                const char inner = take_open_bracket(Expect::Open);
                while (!accept(inner)) {
                    if (accept(',')) continue;
                    if (!name_ahead()) fail(Expect::Close);
                    matrices.names.push_back(read_name());
                }
                continue;
            }
            if (word("MV|LV")) {
                size_t n = 0;
                // Looks past the word for an arrow and then goes back, because MV or LV without a
                // one-way arrow is looked up in kLmRegions like other words.
                const size_t saved = pos_;
                take();
                const Arrow a = arrow_ahead(&n);
                pos_ = saved;
                if (a == Arrow::Right || a == Arrow::Left) {
                    std::string from = word("MV") ? "MV" : "LV";
                    take();
                    take_arrow(Expect::Arrow);
                    if (!word("MV|LV")) fail(Expect::Region);
                    std::string to = word("MV") ? "MV" : "LV";
                    take();
                    // Turns LV <- MV into a path from MV to LV, so the table is searched by source
                    // and target whichever way the arrow was written.
                    if (a == Arrow::Left) std::swap(from, to);
                    for (const LmPathRegion& r : kLmPathRegions) {
                        if (r.from == from && r.to == to) regions.ints.push_back(r.code);
                    }
                    continue;
                }
            }
            const Token& t = tok();
            const NamedCode* found = nullptr;
            if (t.kind == Tok::Name) {
                for (const NamedCode& c : kLmRegions) {
                    if (spelling_matches(c.names, t.raw)) {
                        found = &c;
                        break;
                    }
                }
            }
            if (found == nullptr) {
                if (t.kind != Tok::Name) fail(Expect::Region);
                fail_unknown_value("an LMTESTS region", spelling_lists(kLmRegions));
            }
            regions.ints.push_back(found->code);
            take();
        }
        // Running totals over the sets, stored even when a set adds nothing. A set's entries start
        // at the end of the set before it: ends 2 and 5 give the second set the regions at indexes
        // 2 to 4.
        region_ends.ints.push_back(static_cast<int32_t>(regions.ints.size()));
        matrix_ends.ints.push_back(static_cast<int32_t>(matrices.names.size()));
    }
}

}  // namespace pelox::host::parse
