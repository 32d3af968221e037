// The model statements with parameter specifications: PATH, LINEQS, the
// VARIANCE family, COV and PCOV, FACTOR and RENAMEPARM.
#include "host/missing_values.h"
#include "host/parse/parser.h"

namespace pelox::host::parse {

using namespace grammar;

// Reads the model statements whose entries carry parameter specifications and stores them as flat
// lists in a NodeBuild. PATH, the variance and covariance lists and confirmatory FACTOR share one
// SpecLists per statement, filled by parse_spec_after_equals or parse_spec_values and written out
// here by copying. An entry records the running item count, and each item has a kind and an end in
// either the names or the numbers. LINEQS and RENAMEPARM keep lists of their own with similar
// ends. An entry's ends must be pushed only after its names and items have been read.
void StatementParser::store_spec(NodeBuild& node, const SpecSlots& slots, const SpecLists& s) {
    node.list(slots.parm_names, SlotKind::Names).names = s.names;
    node.list(slots.numbers, SlotKind::Doubles).doubles = s.numbers;
    node.list(slots.item_ends, SlotKind::Ints).ints = s.ends;
    node.list(slots.item_kinds, SlotKind::Ints).ints = s.kinds;
}

// Appends the numbers of a parenthesised list to out, which may already hold earlier ones;
// comparing with the size on entry is what makes "()" fail. Commas are optional and may repeat. A
// wrong token is reported as a missing number while the list is empty, and as a missing ")" after
// that.
void StatementParser::parse_numbers_in_parens(std::vector<double>& out) {
    expect('(', Expect::Open);
    const size_t before = out.size();
    while (!accept(')')) {
        if (accept(',')) continue;
        if (!number_ahead(true)) fail(out.size() == before ? Expect::Number : Expect::Close);
        out.push_back(read_number(true).v);
    }
    if (out.size() == before) fail(Expect::Number);
}

// Reads items until a token fits none of the forms, and needs at least one. An item's end counts
// names for SPEC_NAMES and numbers for the other kinds. "= a b (0.5) 1 2" gives the kinds
// SPEC_NAMES, SPEC_START, SPEC_FIXED with ends 2, 1, 3. A comma between items is not taken, so it
// is left to end the caller's entry.
void StatementParser::parse_spec_after_equals(SpecLists& s) {
    bool any = false;
    while (true) {
        if (name_ahead()) {
            read_names(s.names);
            s.item(SPEC_NAMES, s.names.size());
            // Parentheses directly after names are start values for those names; standing
            // elsewhere they become SPEC_START_ONLY below.
            if (punct('(')) {
                parse_numbers_in_parens(s.numbers);
                s.item(SPEC_START, s.numbers.size());
            }
        } else if (number_ahead(true)) {
            while (number_ahead(true)) s.numbers.push_back(read_number(true).v);
            // A run of bare numbers makes one item, not one for each number.
            s.item(SPEC_FIXED, s.numbers.size());
        } else if (punct('(')) {
            parse_numbers_in_parens(s.numbers);
            // No names belong to this item, which is what sets it apart from SPEC_START.
            s.item(SPEC_START_ONLY, s.numbers.size());
        } else if ((punct('[') && punct('.', 1) && punct(']', 2)) ||
                   (punct('{') && punct('.', 1) && punct('}', 2))) {
            take();
            take();
            take();
            // All three tokens were checked before any was taken. The item adds no numbers, so its
            // end equals the current count.
            s.item(SPEC_REPEAT, s.numbers.size());
        } else {
            break;
        }
        any = true;
    }
    if (!any) fail(Expect::Spec);
}

// Reads a specification written without "=", where only numbers and parenthesised starts are
// allowed, because a name there could be the next variable. Returns false with nothing taken or
// stored when neither is ahead, so callers can add a SPEC_NONE item instead.
bool StatementParser::parse_spec_values(SpecLists& s) {
    bool any = false;
    while (true) {
        if (number_ahead(true)) {
            while (number_ahead(true)) s.numbers.push_back(read_number(true).v);
            s.item(SPEC_FIXED, s.numbers.size());
        } else if (punct('(')) {
            parse_numbers_in_parens(s.numbers);
            s.item(SPEC_START_ONLY, s.numbers.size());
        } else {
            break;
        }
        any = true;
    }
    return any;
}

// PATH entries: "names arrow names", "<-> names", "<-> (names)",
// "<-> [names]", "<-> |(names)|" and "1 -> names", each with an optional
// specification.
void StatementParser::parse_path(NodeBuild& node) {
    using namespace pathblock;
    SpecLists spec;
    std::vector<std::string> left, right;
    std::vector<int32_t> item_ends, left_ends, right_ends, codes;
    while (!end_of_statement()) {
        size_t n = 0;
        const Arrow lead = arrow_ahead(&n);
        int32_t code;
        // A leading two-headed arrow has no left side, so only right grows and the left end pushed
        // below repeats the previous one. The bracketing alone picks the code.
        if (lead == Arrow::Both) {
            take_arrow(Expect::Arrow);
            if (accept('(')) {
                read_names(right);
                expect(')', Expect::Close);
                code = PATH_COV_AMONG;
            } else if (accept('[')) {
                read_names(right);
                expect(']', Expect::Close);
                code = PATH_VARCOV_AMONG;
            } else if (punct('|') && punct('(', 1)) {
                take();
                take();
                read_names(right);
                expect(')', Expect::Close);
                expect('|', Expect::Close);
                // The form with bars and the one with square brackets store the same code.
                code = PATH_VARCOV_AMONG;
            } else {
                read_names(right);
                code = PATH_VAR;
            }
        } else if (lead != Arrow::None) {
            // A one-way arrow needs names before it, so it cannot open an entry.
            fail(Expect::Names);
        } else if (tok().kind == Tok::Number && tok().integer && tok().number == 1) {
            // Only the whole number 1 opens a mean path. It must be followed by a right arrow,
            // which is checked before take_arrow because that call alone would not settle the
            // direction.
            take();
            if (arrow_ahead(&n) != Arrow::Right) fail(Expect::RightArrow);
            take_arrow(Expect::RightArrow);
            read_names(right);
            code = PATH_MEAN;
        } else {
            read_names(left);
            const Arrow a = take_arrow(Expect::Arrow);
            read_names(right);
            // A two-headed arrow between two name lists gives PATH_COV, whereas the same arrow in
            // front of a bare list gave PATH_VAR.
            code = a == Arrow::Right ? PATH_RIGHT : a == Arrow::Left ? PATH_LEFT : PATH_COV;
        }
        if (accept('=')) {
            parse_spec_after_equals(spec);
        } else if (!parse_spec_values(spec)) {
            spec.item(SPEC_NONE, spec.numbers.size());
        }
        // One end of each sort per entry: "a b -> c = p, <-> d 0.5" gives left ends 2, 2, right
        // ends 1, 2 and item ends 1, 2, with codes PATH_RIGHT and PATH_VAR.
        left_ends.push_back(static_cast<int32_t>(left.size()));
        right_ends.push_back(static_cast<int32_t>(right.size()));
        item_ends.push_back(static_cast<int32_t>(spec.kinds.size()));
        codes.push_back(code);
        if (!accept(',')) break;
    }
    node.list(kLeftNames, SlotKind::Names).names = std::move(left);
    node.list(kRightNames, SlotKind::Names).names = std::move(right);
    store_spec(node, kSpec, spec);
    node.list(kPathItemEnds, SlotKind::Ints).ints = std::move(item_ends);
    node.list(kLeftEnds, SlotKind::Ints).ints = std::move(left_ends);
    node.list(kRightEnds, SlotKind::Ints).ints = std::move(right_ends);
    node.list(kCodes, SlotKind::Ints).ints = std::move(codes);
}

// LINEQS equations "dependent = terms" or "dependent = .".
void StatementParser::parse_lineqs(NodeBuild& node) {
    using namespace lineqsblock;
    std::vector<std::string> dependents;
    std::vector<int32_t> ends;
    LineqsTerms terms;
    while (!end_of_statement()) {
        dependents.push_back(read_name());
        expect('=', Expect::Equals);
        if (punct('.') && (punct(',', 1) || punct(';', 1) || tok(1).kind == Tok::End)) {
            take();
            // The deleted equation still gets one term, which has no name, so names cannot be
            // indexed by term. The missing value stands in for the number it lacks.
            terms.add(SPEC_DELETE, missing_value(), kMarkPlus);
        } else {
            parse_lineqs_terms(terms);
        }
        ends.push_back(static_cast<int32_t>(terms.kinds.size()));
        if (!accept(',')) break;
    }
    // Counted before dependents is moved away in the next statement, since the work list needs one
    // zero for each equation.
    const size_t neq = dependents.size();
    node.list(kDependents, SlotKind::Names).names = std::move(dependents);
    node.list(kNumbers, SlotKind::Doubles).doubles = std::move(terms.numbers);
    node.list(kTermNames, SlotKind::Names).names = std::move(terms.names);
    node.list(kKinds, SlotKind::Ints).ints = std::move(terms.kinds);
    node.list(kTermEnds, SlotKind::Ints).ints = std::move(ends);
    node.list(kMarks, SlotKind::Ints).ints = std::move(terms.marks);
    node.list(kWork, SlotKind::Ints).ints.assign(neq, 0);
}

// The terms of an equation's right side, each with its sign; a further term
// needs a sign unless it starts with a number.
void StatementParser::parse_lineqs_terms(LineqsTerms& terms) {
    using namespace lineqsblock;
    bool first = true;
    while (true) {
        int32_t mark = kMarkPlus;
        if (punct('+') || punct('-')) {
            if (punct('-')) mark = kMarkMinus;
            take();
        } else if (!first && tok().kind != Tok::Number) {
            break;
        }
        parse_lineqs_term(mark, terms);
        first = false;
    }
}

// One term after its sign: "* name", "(start) [*] name", "number [*] name",
// "name (start) [*] name", "name [*] name" or a name alone.
void StatementParser::parse_lineqs_term(int32_t mark, LineqsTerms& terms) {
    using namespace lineqsblock;
    // The sign is multiplied into fixed values and unit coefficients but not into start values,
    // where the mark alone carries it. "- 2 x" stores -2 and "- (2) x" stores 2, both marked
    // kMarkMinus, so a reader must not apply the mark to a fixed value again.
    const double sign = mark == kMarkMinus ? -1.0 : 1.0;
    if (accept('*')) {
        terms.names.push_back(read_name());
        // No coefficient was written, so the number is missing rather than 1.
        terms.add(SPEC_NONE, missing_value(), mark);
    } else if (punct('(')) {
        take();
        const Num start = read_number(false);
        expect(')', Expect::Close);
        accept('*');
        terms.names.push_back(read_name());
        terms.add(SPEC_START_ONLY, start.v, mark);
    } else if (tok().kind == Tok::Number) {
        const Num fixed = read_number(false);
        accept('*');
        terms.names.push_back(read_name());
        terms.add(SPEC_FIXED, sign * fixed.v, mark);
    } else if (name_ahead()) {
        // Whether this name is a parameter or the term's variable shows only in what follows, so
        // it is held back until then.
        std::string first_name = read_name();
        if (punct('(')) {
            take();
            const Num start = read_number(false);
            expect(')', Expect::Close);
            accept('*');
            // The parameter goes in before the variable. SPEC_START and SPEC_NAMES terms own two
            // names, SPEC_DELETE none and the other kinds one, which is how a reader steps through
            // the names.
            terms.names.push_back(std::move(first_name));
            terms.names.push_back(read_name());
            terms.add(SPEC_START, start.v, mark);
        } else if (accept('*') || name_ahead()) {
            terms.names.push_back(std::move(first_name));
            terms.names.push_back(read_name());
            terms.add(SPEC_NAMES, missing_value(), mark);
        } else {
            terms.names.push_back(std::move(first_name));
            // A name alone has the coefficient 1, or -1 after a minus sign.
            terms.add(SPEC_UNIT, sign, mark);
        }
    } else {
        fail(Expect::Term);
    }
}

// STD, VARIANCE, PVAR, MEAN (pairs false) and COV, PCOV (pairs true).
void StatementParser::parse_variance_list(NodeBuild& node, bool pairs) {
    using namespace listblock;
    SpecLists spec;
    std::vector<std::string> first, second;
    std::vector<int32_t> group_ends, second_ends, group_items;
    while (!end_of_statement()) {
        // Each turn reads one group, and several may follow one another without commas. "a b 1 2 c
        // 3, d" gives group ends 2, 3, 4 and item ends 1, 2, 3, the last item being SPEC_NONE.
        while (true) {
            read_names(first);
            // The second list is optional even for pairs; a group without it repeats the previous
            // second end.
            if (pairs && accept('*')) read_names(second);
            group_ends.push_back(static_cast<int32_t>(first.size()));
            second_ends.push_back(static_cast<int32_t>(second.size()));
            bool more = false;
            if (accept('=')) {
                // Names after "=" are read as parameters, so more stays false and the next group
                // needs a comma.
                parse_spec_after_equals(spec);
            } else if (parse_spec_values(spec)) {
                // Values without "=" may be followed by the next variables.
                more = name_ahead();
            } else {
                spec.item(SPEC_NONE, spec.numbers.size());
            }
            group_items.push_back(static_cast<int32_t>(spec.kinds.size()));
            if (!more) break;
        }
        if (!accept(',')) break;
    }
    node.list(kNames, SlotKind::Names).names = std::move(first);
    node.list(kGroupEnds, SlotKind::Ints).ints = std::move(group_ends);
    store_spec(node, kSpec, spec);
    node.list(kGroupItemEnds, SlotKind::Ints).ints = std::move(group_items);
    // Without pairs the second list stays empty and its slots are left alone.
    if (pairs) {
        node.list(pairblock::kSecondNames, SlotKind::Names).names = std::move(second);
        node.list(pairblock::kSecondEnds, SlotKind::Ints).ints = std::move(second_ends);
    }
}

// FACTOR: confirmatory entries "factor -> variables [specification]", the
// exploratory options, or nothing at all (the takeover mark).
void StatementParser::parse_factor(const StatementDef& def, NodeBuild& node) {
    using namespace listblock;
    if (end_of_statement()) {
        node.set_flag(F(factorblock::kTakeoverByte, factorblock::kTakeoverBit));
        return;
    }
    size_t n = 0;
    // Looks past one name for an arrow and then puts pos_ back, so whichever branch follows starts
    // at the name. Any arrow counts, so one pointing the wrong way is reported as an arrow error
    // below instead of being read as an option.
    const bool confirmatory = name_ahead() && [&] {
        const size_t saved = pos_;
        take();
        const bool arrow = arrow_ahead(&n) != Arrow::None;
        pos_ = saved;
        return arrow;
    }();
    if (!confirmatory) {
        parse_options(def, node);
        return;
    }
    node.set_flag(F(factorblock::kConfirmatoryByte, factorblock::kConfirmatoryBit));
    SpecLists spec;
    std::vector<std::string> vars, factors;
    std::vector<int32_t> group_ends, group_items;
    while (!end_of_statement()) {
        // Exactly one factor per entry, so the factor names line up with the groups of variables.
        factors.push_back(read_name());
        if (arrow_ahead(&n) != Arrow::Right) fail(Expect::RightArrow);
        take_arrow(Expect::RightArrow);
        read_names(vars);
        group_ends.push_back(static_cast<int32_t>(vars.size()));
        if (accept('=')) {
            parse_spec_after_equals(spec);
        } else if (!parse_spec_values(spec)) {
            spec.item(SPEC_NONE, spec.numbers.size());
        }
        group_items.push_back(static_cast<int32_t>(spec.kinds.size()));
        if (!accept(',')) break;
    }
    node.list(kNames, SlotKind::Names).names = std::move(vars);
    // Copied, not moved, because the same ends are stored once more for kFactorEnds below.
    node.list(kGroupEnds, SlotKind::Ints).ints = group_ends;
    store_spec(node, kSpec, spec);
    node.list(kGroupItemEnds, SlotKind::Ints).ints = std::move(group_items);
    node.list(kFactorNames, SlotKind::Names).names = std::move(factors);
    node.list(kFactorEnds, SlotKind::Ints).ints = std::move(group_ends);
}

// RENAMEPARM clauses "old names = new names, numbers, (numbers)".
void StatementParser::parse_renameparm(NodeBuild& node) {
    using namespace renameblock;
    std::vector<std::string> old_names, new_names;
    std::vector<double> numbers;
    std::vector<int32_t> clause_old, item_ends, clause_items, kinds;
    while (!end_of_statement()) {
        read_names(old_names);
        clause_old.push_back(static_cast<int32_t>(old_names.size()));
        expect('=', Expect::Equals);
        // Kinds holds the items of all clauses, so this mark is what shows whether the present
        // clause added any.
        const size_t before = kinds.size();
        while (true) {
            if (name_ahead()) {
                read_names(new_names);
                kinds.push_back(SPEC_NAMES);
                // The end refers to new_names here and to numbers for the other two kinds. "a b =
                // c d 0.5 (1)" gives kinds SPEC_NAMES, SPEC_FIXED, SPEC_START with ends 2, 1, 2.
                item_ends.push_back(static_cast<int32_t>(new_names.size()));
            } else if (number_ahead(true)) {
                while (number_ahead(true)) numbers.push_back(read_number(true).v);
                kinds.push_back(SPEC_FIXED);
                item_ends.push_back(static_cast<int32_t>(numbers.size()));
            } else if (punct('(')) {
                parse_numbers_in_parens(numbers);
                // Recorded as SPEC_START whether or not names came before, unlike in
                // parse_spec_after_equals.
                kinds.push_back(SPEC_START);
                item_ends.push_back(static_cast<int32_t>(numbers.size()));
            } else {
                break;
            }
        }
        if (kinds.size() == before) fail(Expect::Spec);
        clause_items.push_back(static_cast<int32_t>(kinds.size()));
        // Items inside a clause follow one another without commas, since a comma ends the clause
        // and the next one begins with old names.
        if (!accept(',')) break;
    }
    node.list(kOldNames, SlotKind::Names).names = std::move(old_names);
    node.list(kClauseOldEnds, SlotKind::Ints).ints = std::move(clause_old);
    node.list(kNewNames, SlotKind::Names).names = std::move(new_names);
    node.list(kNumbers, SlotKind::Doubles).doubles = std::move(numbers);
    node.list(kItemEnds, SlotKind::Ints).ints = std::move(item_ends);
    node.list(kClauseItemEnds, SlotKind::Ints).ints = std::move(clause_items);
    node.list(kItemKinds, SlotKind::Ints).ints = std::move(kinds);
}

}  // namespace pelox::host::parse
