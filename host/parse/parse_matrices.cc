// The matrix-based model statements: RAM, MATRIX, COSAN and VARNAMES.
#include "host/message_numbers.h"
#include "host/missing_values.h"
#include "host/parse/nearest_names.h"
#include "host/parse/parser.h"

namespace pelox::host::parse {

using namespace grammar;

namespace {

// Reads the RAM, MATRIX, COSAN and VARNAMES statements from the token stream into flat lists that
// are handed to a NodeBuild. Each parser gathers its entries in local vectors and moves them into
// the node's slots once its loop is over. Groups of varying length are kept as running ends: a
// group's items run from the previous end up to its own. Lists that describe the same entries must
// therefore grow together, even where an entry gives nothing. Names from a fixed set are looked up
// by spelling in NamedCode tables, and a token that is not a name matches nothing there.
const NamedCode* find_code(std::span<const NamedCode> table, const Token& t) {
    if (t.kind != Tok::Name) return nullptr;
    for (const NamedCode& c : table) {
        if (spelling_matches(c.names, t.raw)) return &c;
    }
    return nullptr;
}

// Shared by rows, columns, VAR= positions, MATRIX index lists and COSAN column counts. The lower
// bound of 1 leaves 0 free to mean "not given" in parse_cosan_factor.
constexpr NumberRule kIndexRule = int_between(1, 9999);

}  // namespace

// RAM [VAR= names | VAR=[names = positions ...],] entries "matrix row column
// [specification]".
void StatementParser::parse_ram(NodeBuild& node) {
    using namespace ramblock;
    std::vector<int32_t> codes, spec_codes, seg_names, seg_positions;
    std::vector<std::string> parm_names, var_names;
    std::vector<double> numbers, positions, var_positions;

    // VAR is a keyword only when "=" follows it; otherwise the token is left for
    // parse_ram_location to look up as a matrix.
    if (word("VAR") && punct('=', 1)) {
        take();
        take();
        parse_ram_variables(var_names, var_positions, seg_names, seg_positions);
        // The statement may consist of the variable list alone, so the comma is required only when
        // entries follow.
        if (!end_of_statement()) expect(',', Expect::Comma);
    }
    while (!end_of_statement()) {
        parse_ram_location(codes, positions);
        // Codes and spec_codes gain one element per entry, but positions gain two or three, so an
        // entry's positions can be found only by walking codes from the start.
        spec_codes.push_back(parse_ram_spec(parm_names, numbers));
        if (!accept(',')) break;
    }
    node.list(kMatrixCodes, SlotKind::Ints).ints = std::move(codes);
    node.list(kParmNames, SlotKind::Names).names = std::move(parm_names);
    node.list(kNumbers, SlotKind::Doubles).doubles = std::move(numbers);
    node.list(kSpecCodes, SlotKind::Ints).ints = std::move(spec_codes);
    node.list(kPositions, SlotKind::Doubles).doubles = std::move(positions);
    node.list(kVarNames, SlotKind::Names).names = std::move(var_names);
    node.list(kVarPositions, SlotKind::Doubles).doubles = std::move(var_positions);
    node.list(kVarNameEnds, SlotKind::Ints).ints = std::move(seg_names);
    node.list(kVarPositionEnds, SlotKind::Ints).ints = std::move(seg_positions);
}

// After "VAR=": names, or in brackets segments "names [= positions]", each
// segment's end in the names and in the positions kept.
void StatementParser::parse_ram_variables(std::vector<std::string>& names,
                                          std::vector<double>& positions,
                                          std::vector<int32_t>& name_ends,
                                          std::vector<int32_t>& position_ends) {
    // Bare names leave positions and both end lists empty, whereas the bracketed form records a
    // pair of ends for each segment.
    if (!open_bracket_ahead()) {
        read_names(names);
        return;
    }
    const char close = take_open_bracket(Expect::Open);
    while (!accept(close)) {
        // Commas between segments are skipped wherever they stand, so they are optional and may
        // repeat.
        if (accept(',')) continue;
        if (!name_ahead()) fail(Expect::Close);
        read_names(names);
        if (accept('=')) read_number_list(positions, kIndexRule, true, "VAR=", close);
        // Both ends are pushed even when the segment has no positions, which then repeats the
        // previous position end. "[a b = 1 2, c]" gives name ends 2, 3 and position ends 2, 2.
        name_ends.push_back(static_cast<int32_t>(names.size()));
        position_ends.push_back(static_cast<int32_t>(positions.size()));
    }
}

// An entry's matrix (by name or number 1 to 3), row and column.
void StatementParser::parse_ram_location(std::vector<int32_t>& codes,
                                         std::vector<double>& positions) {
    using namespace ramblock;
    if (const NamedCode* m = find_code(kRamMatrices, tok())) {
        take();
        codes.push_back(m->code);
    } else if (tok().kind == Tok::Number) {
        const Num n = read_number(false);
        check_rule(n, int_between(1, 3), "the RAM matrix number");
        // The matrix number goes in front of the row and column, so "2 3 1" stores RAM_BY_NUMBER
        // with positions 2, 3, 1, while a named matrix stores its own code with just the row and
        // column.
        codes.push_back(RAM_BY_NUMBER);
        positions.push_back(n.v);
    } else {
        fail(Expect::Matrix);
    }
    for (int k = 0; k < 2; ++k) {
        const Num n = read_number(false);
        check_rule(n, kIndexRule, k == 0 ? "the RAM row" : "the RAM column");
        positions.push_back(n.v);
    }
}

// An entry's specification: "." (delete), a name with an optional start
// value, a fixed value with an optional name, "(start)" with an optional
// name, or nothing.
int32_t StatementParser::parse_ram_spec(std::vector<std::string>& parm_names,
                                        std::vector<double>& numbers) {
    using namespace ramblock;
    // The dot means deletion only when the entry ends right after it, which is why the token
    // behind it is checked before anything is taken.
    if (punct('.') && (punct(',', 1) || punct(';', 1) || tok(1).kind == Tok::End)) {
        take();
        return SPEC_DELETE;
    }
    // The returned code tells a reader how much was pushed: SPEC_START one name and one number,
    // SPEC_NAMES one name, SPEC_FIXED and SPEC_START_ONLY one number, SPEC_DELETE and SPEC_NONE
    // nothing. A new form has to keep this, as no ends are stored for these lists.
    if (name_ahead()) {
        parm_names.push_back(read_name());
        if (number_ahead(false)) {
            numbers.push_back(read_number(false).v);
            return SPEC_START;
        }
        if (accept('(')) {
            numbers.push_back(read_number(false).v);
            expect(')', Expect::Close);
            return SPEC_START;
        }
        return SPEC_NAMES;
    }
    int32_t spec = SPEC_NONE;
    if (number_ahead(false)) {
        numbers.push_back(read_number(false).v);
        spec = SPEC_FIXED;
    } else if (accept('(')) {
        numbers.push_back(read_number(false).v);
        expect(')', Expect::Close);
        spec = SPEC_START_ONLY;
    } else {
        return SPEC_NONE;
    }
    // A name after either number form changes the code to SPEC_START, so "0.5 p" and "(0.5) p"
    // store the same as "p 0.5".
    if (name_ahead()) {
        parm_names.push_back(read_name());
        spec = SPEC_START;
    }
    return spec;
}

// MATRIX name [locations]: "[rows, columns] [[=] specification]" or
// "= specification".
void StatementParser::parse_matrix(NodeBuild& node) {
    using namespace matrixblock;
    SlotBuild& name = node.slot(kName);
    name.given = true;
    name.kind = SlotKind::Text;
    name.text = read_name();

    SpecLists spec;
    std::vector<int32_t> index_ends, location_items, marks;
    std::vector<double> index_numbers;
    // Reads one side of a location and adds one mark and one end, whatever its form. After "@"
    // there is exactly one index, with no upper limit; otherwise there is a list, which may be
    // empty. "[@2, 3 4]" gives numbers 2, 3, 4, ends 1, 3 and the marks plain, continuing.
    auto part = [&](char stop) {
        if (accept('@')) {
            const Num n = read_number(false);
            check_rule(n, int_at_least(1), "an index after @");
            index_numbers.push_back(n.v);
            marks.push_back(kPartPlain);
        } else {
            // With the stop character next the side is empty, and its end simply repeats the one
            // before.
            if (!punct(stop))
                read_number_list(index_numbers, kIndexRule, false, "a matrix index", 0);
            marks.push_back(kPartContinuing);
        }
        index_ends.push_back(static_cast<int32_t>(index_numbers.size()));
    };
    // Matches the ways an item can begin in parse_spec_after_equals, so that the "=" may be
    // dropped after a location; the two must be kept in step. Only "[." is tested here, so a
    // missing "]" is reported there as a bad specification.
    auto spec_item_ahead = [&] {
        return name_ahead() || number_ahead(true) || punct('(') ||
               ((punct('[') || punct('{')) && punct('.', 1));
    };
    while (!end_of_statement()) {
        if (open_bracket_ahead()) {
            const char close = take_open_bracket(Expect::Location);
            part(',');
            expect(',', Expect::Comma);
            part(close);
            expect(close, Expect::Close);
            if (accept('=') || spec_item_ahead()) {
                parse_spec_after_equals(spec);
            } else {
                // A location without a specification still gets an item, so that every location
                // owns at least one. Its end is the current number count because it adds no
                // numbers.
                spec.item(SPEC_NONE, spec.numbers.size());
            }
        } else if (accept('=')) {
            // The whole matrix: a location with two empty parts.
            for (int k = 0; k < 2; ++k) {
                // Two marks and two ends are needed here as well, because a reader finds a
                // location's sides by counting in pairs.
                marks.push_back(kPartContinuing);
                index_ends.push_back(static_cast<int32_t>(index_numbers.size()));
            }
            parse_spec_after_equals(spec);
        } else {
            fail(Expect::Location);
        }
        // Counts items, not names or numbers; the items' own ends lead on to those.
        location_items.push_back(static_cast<int32_t>(spec.kinds.size()));
        if (!accept(',')) break;
    }
    node.list(kIndexEnds, SlotKind::Ints).ints = std::move(index_ends);
    node.list(kIndexNumbers, SlotKind::Doubles).doubles = std::move(index_numbers);
    store_spec(node, kSpec, spec);
    node.list(kLocationItemEnds, SlotKind::Ints).ints = std::move(location_items);
    node.list(kMarks, SlotKind::Ints).ints = std::move(marks);
}

// COSAN [VAR= names,] terms joined by "+"; a term is factors "M(columns,
// type, transform)" optionally joined by "*", and an optional "[mean]".
void StatementParser::parse_cosan(NodeBuild& node) {
    using namespace cosanblock;
    CosanTerms terms;
    std::vector<std::string> var_names;
    if (word("VAR") && punct('=', 1)) {
        take();
        take();
        read_names(var_names);
        if (!end_of_statement()) expect(',', Expect::Comma);
    }
    while (!end_of_statement()) {
        parse_cosan_term(terms);
        if (!accept('+')) break;
    }
    SlotBuild& count = node.slot(kTermCount);
    count.given = true;
    count.kind = SlotKind::Count;
    // Has to be read before factor_ends is moved into its slot below.
    count.count = static_cast<int32_t>(terms.factor_ends.size());
    node.list(kFactorNames, SlotKind::Names).names = std::move(terms.factors);
    node.list(kColumns, SlotKind::Doubles).doubles = std::move(terms.columns);
    node.list(kTypes, SlotKind::Doubles).doubles = std::move(terms.types);
    node.list(kTransforms, SlotKind::Doubles).doubles = std::move(terms.transforms);
    node.list(kTermFactorEnds, SlotKind::Ints).ints = std::move(terms.factor_ends);
    node.list(kVarNames, SlotKind::Names).names = std::move(var_names);
    node.list(kMeanNames, SlotKind::Names).names = std::move(terms.means);
    node.list(kTermMeanEnds, SlotKind::Ints).ints = std::move(terms.mean_ends);
}

// One term: factors joined by "*", up to an optional "[mean]".
void StatementParser::parse_cosan_term(CosanTerms& terms) {
    // The factor list is shared by all terms, so this start index is what tells the term's first
    // factor from later ones.
    const size_t factors_before = terms.factors.size();
    bool mean = false;
    while (true) {
        if (punct('[')) {
            take();
            // A slash of either kind, "MEAN=" or nothing may stand before the mean's name. Once a
            // slash is taken "MEAN=" is not looked for, and a MEAN without "=" is read as the name
            // itself.
            if (!accept('/') && !accept('\\') && word("MEAN") && punct('=', 1)) {
                take();
                take();
            }
            terms.means.push_back(read_name());
            expect(']', Expect::Close);
            mean = true;
            break;
        }
        // The "*" is optional between factors, but once written it must be followed by a name. In
        // front of the first factor it is not taken, and the term then fails as empty.
        if (terms.factors.size() > factors_before && punct('*')) {
            take();
            if (!name_ahead()) fail(Expect::Matrix);
        }
        if (!name_ahead()) break;
        terms.factors.push_back(read_name());
        parse_cosan_factor(terms);
    }
    // A term may be a mean alone, but not entirely empty.
    if (terms.factors.size() == factors_before && !mean) fail(Expect::Matrix);
    terms.factor_ends.push_back(static_cast<int32_t>(terms.factors.size()));
    // A term without a mean repeats the previous end: "A*P + B [m]" gives factor ends 2, 3 and
    // mean ends 0, 1.
    terms.mean_ends.push_back(static_cast<int32_t>(terms.means.size()));
}

// A factor's "(columns, type, transform)", each part optional, and the
// whole optional (0 for what is not given).
void StatementParser::parse_cosan_factor(CosanTerms& terms) {
    using namespace cosanblock;
    double columns = 0, type = 0, transform = 0;
    if (accept('(')) {
        // Anything but a number leaves columns at 0 and the token unread, so "(, type)" can skip
        // the first part.
        if (tok().kind == Tok::Number) {
            const Num n = read_number(false);
            check_rule(n, kIndexRule, "the number of columns");
            columns = n.v;
        }
        if (accept(',')) {
            type = read_named_code(kCosanTypes, "the matrix type");
            if (accept(',')) transform = read_named_code(kCosanTransforms, "the matrix transform");
        }
        expect(')', Expect::Close);
    }
    // Pushed even when there are no parentheses, to keep the three lists aligned with the factor
    // names.
    terms.columns.push_back(columns);
    terms.types.push_back(type);
    terms.transforms.push_back(transform);
}

// Returns 0 and takes nothing when the next token is not a name, which is how an empty part such
// as the one in "(3,,transform)" passes. A name that is not in the table fails with the table's
// spellings as the choices. The code after that relies on fail_unknown_value not returning.
double StatementParser::read_named_code(std::span<const NamedCode> table, const char* what) {
    if (tok().kind != Tok::Name) return 0;
    const NamedCode* c = find_code(table, tok());
    if (c == nullptr) fail_unknown_value(what, spelling_lists(table));
    take();
    return c->code;
}

// VARNAMES entries "matrix = other", "matrix = [names]" or "matrix names".
void StatementParser::parse_varnames(NodeBuild& node) {
    using namespace varnamesblock;
    std::vector<std::string> matrices, columns, others;
    // Entries take one or two codes: 1 for another matrix, or 2 followed by the running end in
    // columns. "A = [x y], B = C, D z" gives 2, 2, 1, 2, 3, so the list has to be walked in order.
    std::vector<int32_t> codes;
    while (!end_of_statement()) {
        matrices.push_back(read_name());
        if (accept('=')) {
            if (open_bracket_ahead()) {
                read_bracketed_names(take_open_bracket(Expect::Open), columns);
                codes.push_back(2);
                codes.push_back(static_cast<int32_t>(columns.size()));
            } else {
                // A bare name after "=" is a matrix; columns after "=" need the brackets.
                others.push_back(read_name());
                codes.push_back(1);
            }
        } else {
            // Stored exactly like the bracketed form, so the two cannot be told apart later.
            read_names(columns);
            codes.push_back(2);
            codes.push_back(static_cast<int32_t>(columns.size()));
        }
        if (!accept(',')) break;
    }
    node.list(kMatrixNames, SlotKind::Names).names = std::move(matrices);
    node.list(kColumnNames, SlotKind::Names).names = std::move(columns);
    node.list(kCodes, SlotKind::Ints).ints = std::move(codes);
    node.list(kOtherMatrices, SlotKind::Names).names = std::move(others);
}

}  // namespace pelox::host::parse
