// The matrix listing printer and its default callbacks.
#include "zma/matrix_listing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/host/host_bindings.h"
#include "core/memory/work_memory.h"
#include "core/text/text_utils.h"
#include "host/missing_values.h"
#include "packed_index.h"
#include "zma/listing_layout.h"

using namespace pelox::core;

namespace pelox::zma {

namespace {

// Prints a matrix as one or more blocks of columns. print_matrix_listing fills in default
// callbacks, measures the labels, has compute_listing_layout set the widths, picks format codes
// where needed and then runs Printer::block over successive column ranges. A block decides on a
// page break, sets the left margin and prints the header and the rows. The title pieces sit in one
// static shared by split_listing_title and print_listing_title, so a split for one title replaces
// the pieces of the one before. The host's left margin is saved before the first block and put
// back after the last.
constexpr int kMaxTitlePieces = 10;
constexpr int kDefaultRightLabelWidth = 40;
constexpr int kDefaultLabelWidth = 8;
constexpr int kBestCode = 99;
constexpr int kFixedBestCode = 98;
constexpr int kExponentCode = -99;
// Tiny-value marking applies to decimal codes up to this one.
constexpr int kLargestMarkedCode = 32;
constexpr int kMaxTinyDigits = 8;
constexpr int kMaxTinyExponent = 31;
constexpr int kTitleSplitFlags = 0x20000;
constexpr int kBoundedWidth = 6;
constexpr int kBoundedDecimals = 4;
// Widest field that format_bounded_value hands to the number formatter. It also sizes the stack
// buffer in Printer::cell, so the two change together.
constexpr int kMaxBoundedWidth = 32;

// Page record fields (host_get_page_info).
struct PageInfo {
    int line_size = 0;
    int lines_left = 0;
    int margin = 1;
    bool centring = false;
    bool one_line = false;
};

// Asks the host anew on each call, so lines_left reflects what has been printed so far; a copy
// held across output goes stale. A margin of zero or less becomes 1.
PageInfo page_info() {
    int32_t page[8] = {};
    host_get_page_info(nullptr, page);
    PageInfo p;
    p.line_size = page[0];
    p.lines_left = page[1];
    p.margin = page[2] > 0 ? page[2] : 1;
    p.centring = page[3] != 0;
    p.one_line = page[4] != 0;
    return p;
}

// Holds offsets and lengths into text, not the characters, so the caller's string has to stay
// alive and unchanged from the split to the last print of the title.
struct TitlePieces {
    int count = 0;
    int start[kMaxTitlePieces] = {};
    int length[kMaxTitlePieces] = {};
    const char* text = nullptr;
};

TitlePieces& title_pieces() {
    static TitlePieces pieces;
    return pieces;
}

}  // namespace

// What the default callbacks need of the printer's computed widths.
struct ListingState {
    ListingLayout layout;
    int row_label = 0;
};

const char* listing_kind_name(char kind) {
    switch (kind) {
        case kListingPerColumn:
            return "per-column";
        case kListingExponent:
            return "exponent";
        case kListingBounded:
            return "bounded";
        case kListingBest:
            return "best";
        case kListingFixedBest:
            return "fixed-best";
        default:
            return "given";
    }
}

double zpmval(MATLISTING* d, int i, int j) {
    const double* x = d->data;
    const int64_t packed = pelox::packed_index(i, j);
    switch (d->shape) {
        case 'c':
            // The stride is widened to long before the multiplication, so a large matrix does not
            // overflow int where long is wider. With 3 rows and no ld, element (1, 2) is x[1 + 3 *
            // 2] = x[7].
            return x[i + static_cast<long>(d->ld > 0 ? d->ld : d->nrows) * j];
        case 0:
        case 'r':
            return x[j + static_cast<long>(d->ld > 0 ? d->ld : d->ncols) * i];
        case 'd':
            return i == j ? x[i] : 0.0;
        case 's':
            return x[packed];
        case 'l':
        case 't':
            // Outside the stored triangle the answer is 0 without touching the data, which has no
            // place for those elements.
            return i >= j ? x[packed] : 0.0;
        case 'u':
            return i <= j ? x[packed] : 0.0;
        default: {
            char text[40];
            // A bad shape is reported for each element asked for, and the listing goes on with
            // zeros. The message is 23 characters long, so it fits and n is its true length.
            const int n = std::snprintf(text, sizeof text, "zpmval: invalid shape=%c", d->shape);
            host_report_internal_error(text, n);
            return 0.0;
        }
    }
}

void print_listing_row_label(MATLISTING* d, int i, int width) {
    if (width <= 0) return;
    host_set_print_position(0);
    if (d->row_labels == nullptr) {
        host_print_repeated(' ', width);
        return;
    }
    const int w = d->row_label_width > 0 ? d->row_label_width : kDefaultLabelWidth;
    const int stride = d->row_label_stride > 0 ? d->row_label_stride : w;
    const char* label = d->row_labels + static_cast<long>(stride) * i;
    // Trailing blanks go first, then the label is cut to the field. This keeps n at or below
    // width, so the padding count cannot turn negative.
    const int n = std::min(trimmed_length(label, w), width);
    host_print_text(label, n);
    host_print_repeated(' ', width - n);
}

void print_listing_column_label(MATLISTING* d, int j, int width) {
    if (width <= 0) return;
    if (d->col_labels == nullptr) {
        // Blanks are still printed without labels: this callback sets no print position, so the
        // next column's label starts wherever this one stops. A replacement callback has to fill
        // exactly width characters too.
        host_print_repeated(' ', width);
        return;
    }
    const int w = d->col_label_width > 0 ? d->col_label_width : kDefaultLabelWidth;
    const int stride = d->col_label_stride > 0 ? d->col_label_stride : w;
    const char* label = d->col_labels + static_cast<long>(stride) * j;
    const int n = std::min(trimmed_length(label, w), width);
    // Padding comes before the text, so the label ends at the right edge of its column, where the
    // cell's field ends as well.
    host_print_repeated(' ', width - n);
    host_print_text(label, n);
}

int split_listing_title(int flags, const char* text) {
    TitlePieces& t = title_pieces();
    t.count = 0;
    t.text = text;
    if (text == nullptr) return 0;
    const int length = static_cast<int>(std::strlen(text));
    const int width = page_info().line_size;
    int cursor = 0;
    // The count is tested before the host call, so no piece is written past the arrays. Text left
    // over after the tenth piece is not printed.
    while (t.count < kMaxTitlePieces &&
           host_next_text_piece(flags, text, length, width, &cursor, &t.start[t.count],
                                &t.length[t.count]) >= 0)
        ++t.count;
    return t.count + 1;
}

int print_listing_title(const char* text, int, int, int) {
    TitlePieces& t = title_pieces();
    // Compares addresses, not contents: the same pointer reuses the earlier split, any other is
    // split here. A string edited in place would therefore print with its old offsets.
    if (text != t.text) split_listing_title(kTitleSplitFlags, text);
    if (t.count + 1 <= page_info().lines_left)
        host_end_print_line(0);
    else
        host_wrap_print_line(0, 0, t.count);
    // Centring is worked out over the full line, so the block's margin is set aside while the
    // title prints and restored afterwards.
    const int margin = host_set_left_margin(1);
    for (int p = 0; p < t.count; ++p) {
        // centred_print_column counts from 1 while print positions count from 0, hence the
        // subtraction.
        host_set_print_position(centred_print_column(t.length[p]) - 1);
        host_print_text(t.text + t.start[p], t.length[p]);
        host_end_print_line(0);
    }
    host_set_left_margin(margin);
    return 0;
}

int centred_print_column(int width) {
    const PageInfo p = page_info();
    // On a line of 80, a width of 20 gives (80 - 20) / 2 + 1 = 31. A width equal to the line gives
    // 1.
    if (p.centring && width <= p.line_size) return (p.line_size - width) / 2 + 1;
    return 1;
}

int format_bounded_value(double x, int width, int decimals, char* buffer) {
    if (width < 1) width = kBoundedWidth;
    if (width <= 2) {
        std::memset(buffer, '*', static_cast<size_t>(width));
        return 1;
    }
    // A wider field is blank-filled on the left and the value goes into its last 32 characters.
    // For width 40 the first 8 are blanks and buffer moves on by 8.
    if (width > kMaxBoundedWidth) {
        std::memset(buffer, ' ', static_cast<size_t>(width));
        buffer += width - kMaxBoundedWidth;
        width = kMaxBoundedWidth;
    }
    // Leaves two characters for the point and what stands before it. This bound also keeps the
    // index of the '<' below from becoming negative.
    if (decimals < 1 || decimals > width - 2) decimals = width - 2;
    if (is_missing(x)) return host_format_missing(x, width, buffer);
    if (x < 0.0) x = 0.0;
    const double floor_value = std::pow(10.0, -decimals);
    // An exact zero, including a negative value just raised to 0, is left out here and prints as
    // an ordinary number.
    if (x < floor_value && x != 0.0) {
        const int n = host_format_real(floor_value, width, decimals, buffer, width);
        // Overwrites the digit before the decimal point. With width 8 and 4 decimals the index is
        // 8 - 4 - 2 = 2, turning "  0.0001" into "  <.0001".
        buffer[width - decimals - 2] = '<';
        return n;
    }
    FMTREQ r{width, decimals, &x, static_cast<int32_t>(sizeof x), buffer, 0, nullptr};
    return host_format_with_request(&r);
}

namespace {

char rule_character() {
    int length = 0;
    const char* formchar = host_get_option_text("FORMCHAR", &length);
    // A negative length from the host is taken to mean a null-terminated string, so it is measured
    // before the second character is read.
    if (formchar != nullptr && length < 0) length = static_cast<int>(std::strlen(formchar));
    return formchar != nullptr && length >= 2 ? formchar[1] : '-';
}

// Covers columns j0 up to but not including j1. Missing and infinite values are skipped, so they
// cannot force a format on the others; if nothing is left the result is 0.
double largest_magnitude(MATLISTING* d, int j0, int j1) {
    double m = 0.0;
    for (int i = 0; i < d->nrows; ++i)
        for (int j = j0; j < j1; ++j) {
            const double x = d->element(d, i, j);
            if (!is_missing(x) && std::isfinite(x)) m = std::max(m, std::fabs(x));
        }
    return m;
}

// One format code per column, by the kind of the listing; work memory
// (std::bad_alloc when it cannot be had).
WorkVector<int> cell_codes(MATLISTING* d, int w) {
    // When no codes are given, the given and per-column kinds read the elements here and again
    // while printing. A custom element callback must return the same values both times.
    WorkVector<int> codes = work_vector<int>(static_cast<size_t>(d->ncols));
    for (int j = 0; j < d->ncols; ++j) {
        switch (d->kind) {
            case kListingPerColumn:
                codes[j] = d->codes != nullptr
                               ? d->codes[j]
                               : host_format_real_width(largest_magnitude(d, j, j + 1), w);
                break;
            case kListingExponent:
                codes[j] = kExponentCode;
                break;
            case kListingBest:
                codes[j] = kBestCode;
                break;
            case kListingFixedBest:
                codes[j] = kFixedBestCode;
                break;
            case kListingBounded:
                codes[j] = kBoundedDecimals;
                break;
            default:
                // One code serves the whole matrix. Without a given code it is derived at column 0
                // from all columns and copied from codes[0] afterwards, so the full scan runs
                // once.
                codes[j] =
                    d->codes != nullptr
                        ? d->codes[0]
                        : (j == 0 ? host_format_real_width(largest_magnitude(d, 0, d->ncols), w)
                                  : codes[0]);
        }
    }
    return codes;
}

// The code of one cell: a value too small to show enough digits with the
// column's decimals gets E notation when marking is on.
int cell_code(const MATLISTING* d, int code, int w, double x) {
    // The special codes 99, 98 and -99 fall outside the decimal range and pass through unchanged,
    // as do missing values and zero.
    if (!d->mark_tiny || code > kLargestMarkedCode || code < 0 || is_missing(x) || x == 0.0)
        return code;
    const int digits = std::min(kMaxTinyDigits, w - 7);
    const int exponent = std::clamp(digits - code, -kMaxTinyExponent, kMaxTinyExponent);
    // With w = 8 and code 4, digits is 1 and exponent is -3, so magnitudes below 0.001 get code
    // -1. In narrower cells digits drops below 1 and is raised to 1, which keeps the returned code
    // negative.
    if (std::fabs(x) < std::pow(10.0, exponent)) return -std::max(1, digits);
    return code;
}

struct Printer {
    MATLISTING* d;
    ListingState state;
    // Stays empty when a cell printer is set or the kind is bounded; cell() returns before
    // indexing it in both cases.
    WorkVector<int> codes{work_memory()};
    int R = 0;
    int C = 0;
    int right = -1;
    // The stored length of a right label, used for trimming, whereas right is the printed width
    // after the layout has lowered it.
    int right_width = 0;
    int right_stride = 0;
    char rule = '-';
    int title_count = 0;

    const ListingLayout& lay() const { return state.layout; }

    void title() {
        if (d->title == nullptr) return;
        if (d->title_printer != nullptr)
            d->title_printer(d->title, 0, 0, 0);
        else
            print_listing_title(d->title, 0, 0, 0);
    }

    void header(int first, int last) {
        // Without column labels the corner text and the rule are left out as well.
        if (C <= 0) return;
        host_end_print_line(0);
        if (d->corner != nullptr) {
            host_set_print_position(0);
            host_print_text(d->corner, std::min(static_cast<int>(std::strlen(d->corner)), R));
        }
        host_set_print_position(R);
        for (int j = first; j < last; ++j) d->col_label_printer(d, j, lay().column);
        if (d->header_rule) {
            host_end_print_line(0);
            host_print_repeated(rule, R + lay().column * (last - first));
        }
    }

    void cell(int i, int j, int first) {
        const int w = lay().cell;
        // Puts the gap and extra spacing before the cell. With R = 10, a column of 14 and a cell
        // of 12, the first cell covers positions 12 to 23 and the second starts at 26.
        const int at = R + (lay().column - w) + lay().column * (j - first);
        if (d->cell_printer != nullptr) {
            host_set_print_position(at);
            d->cell_printer(d, i, j, w);
            return;
        }
        double x = d->element(d, i, j);
        if (d->kind == kListingBounded) {
            char buf[kMaxBoundedWidth + 1];
            format_bounded_value(x, w, kBoundedDecimals, buf);
            host_set_print_position(at);
            // Prints w characters rather than the returned count, because that count is 1 when the
            // field is filled with asterisks.
            host_print_text(buf, w);
            return;
        }
        // No buffer is given here; the request carries the print position instead. It also holds
        // the address of x, so x must live until the host call returns.
        FMTREQ r{w,       cell_code(d, codes[static_cast<size_t>(j)], w, x),
                 &x,      static_cast<int32_t>(sizeof x),
                 nullptr, at,
                 nullptr};
        host_format_with_request(&r);
    }

    void row(int i, int first, int last) {
        // Ends the line before this row and leaves the row's own line open. The next row, block or
        // the final call in print_matrix_listing closes it.
        host_end_print_line(0);
        d->row_label_printer(d, i, R);
        for (int j = first; j < last; ++j) cell(i, j, first);
        if (right > 0) {
            host_set_print_position(R + lay().column * (last - first) + lay().gap + lay().spacing);
            const char* label = d->right_labels + static_cast<long>(right_stride) * i;
            host_print_text(label, std::min(trimmed_length(label, right_width), right));
        }
    }

    void block(int first, int last, bool first_block, int first_margin) {
        const PageInfo page = page_info();
        // Counts a separator between groups but none after the last: 10 rows in groups of 3 need
        // 10 + 9 / 3 = 13 lines, 9 rows need 9 + 8 / 3 = 11.
        int n = d->nrows + (d->row_group > 0 ? (d->nrows - 1) / d->row_group : 0);
        if (page.one_line) n = 1;
        if (first_block) {
            if (d->title != nullptr) {
                if (n + title_count + 3 >= page.lines_left) host_wrap_print_line(0, 0, n + 2);
                title();
            } else if (n + 2 > page.lines_left) {
                host_wrap_print_line(0, 0, n + 2);
            }
        } else if (n + 4 <= page.lines_left) {
            // A later block that still fits stays on the page without a title; the title is
            // repeated when a new page is started.
            host_end_print_line(0);
            host_end_print_line('b');
            host_print_control(2, 0, n + 2);
        } else {
            host_wrap_print_line(0, 0, n + 2);
            title();
        }
        int width = (last - first) * lay().column + R;
        if (right > 0) width += lay().gap + lay().spacing + right;
        // With centre_once, a narrower last block keeps the first block's margin and lines up
        // under it instead of being centred by itself.
        const int margin =
            d->centre_once && !first_block ? first_margin : centred_print_column(width);
        host_end_print_line(0);
        host_set_left_margin(margin);
        if (first_block) {
            // print_matrix_listing reads first_indent back after the first block and passes it to
            // the later ones.
            d->first_indent = margin;
            d->first_width = width;
        }
        header(first, last);
        for (int i = 0; i < d->nrows; ++i) {
            row(i, first, last);
            if (d->row_group > 0 && (i + 1) % d->row_group == 0 && i + 1 < d->nrows) {
                // Size of the next group, which is kept whole where possible. With 10 rows in
                // groups of 3, after the ninth row rest is 1, and a page with fewer than 2 lines
                // left is ended.
                const int rest = std::min(d->row_group, d->nrows - i - 1);
                if (rest + 1 > page_info().lines_left) {
                    host_wrap_print_line(0, 0, rest + 2);
                    title();
                    host_set_left_margin(margin);
                    header(first, last);
                } else {
                    host_end_print_line('b');
                }
            }
        }
    }
};

}  // namespace

int print_matrix_listing(MATLISTING* d) {
    if (d == nullptr || d->nrows < 1 || d->ncols < 1) return 0;
    // Defaults are written into the caller's descriptor and remain there after the call.
    if (d->element == nullptr) d->element = &zpmval;
    if (d->row_label_printer == nullptr) d->row_label_printer = &print_listing_row_label;
    if (d->col_label_printer == nullptr) d->col_label_printer = &print_listing_column_label;
    Printer p{d, {}};
    const PageInfo page = page_info();
    const int rw = d->row_label_width > 0 ? d->row_label_width : kDefaultLabelWidth;
    const int cw = d->col_label_width > 0 ? d->col_label_width : kDefaultLabelWidth;
    int R = d->row_labels != nullptr
                ? max_trimmed_length(d->row_labels, rw,
                                     d->row_label_stride > 0 ? d->row_label_stride : rw, d->nrows)
                : 0;
    // The corner text widens the row label field but does not create one: with R at 0 it is later
    // cut to nothing.
    if (R != 0 && d->corner != nullptr) R = std::max(R, static_cast<int>(std::strlen(d->corner)));
    const int C =
        d->col_labels != nullptr
            ? max_trimmed_length(d->col_labels, cw,
                                 d->col_label_stride > 0 ? d->col_label_stride : cw, d->ncols)
            : 0;
    int RL = -1;
    if (d->right_labels != nullptr) {
        p.right_width = d->right_label_width > 0 ? d->right_label_width : kDefaultRightLabelWidth;
        p.right_stride = d->right_label_stride > 0 ? d->right_label_stride : p.right_width;
        RL = max_trimmed_length(d->right_labels, p.right_width, p.right_stride, d->nrows);
    }
    p.rule = rule_character();
    ListingLayoutIn in;
    in.line_size = page.line_size;
    in.row_label = R;
    in.column_label = C;
    in.right_label = RL;
    in.ncols = d->ncols;
    // The bounded kind ignores the caller's cell_width.
    in.cell_width = d->kind == kListingBounded ? kBoundedWidth : d->cell_width;
    in.gap = d->gap;
    in.spacing_limit = d->spacing_limit;
    p.state.layout = compute_listing_layout(in);
    // From here on the widths cut by the layout are used, not the measured ones, so the positions
    // agree with the line size.
    p.R = p.state.layout.row_label;
    p.C = p.state.layout.column_label;
    p.right = p.state.layout.right_label;
    p.state.row_label = p.R;
    // Points into a local object for the callbacks to use, so each way out below has to reset it
    // to null.
    d->state = &p.state;
    // Done before any output or margin change, so a failed allocation can return with nothing to
    // undo but the state pointer.
    if (d->cell_printer == nullptr && d->kind != kListingBounded) {
        try {
            p.codes = cell_codes(d, p.state.layout.cell);
        } catch (const std::bad_alloc&) {
            d->state = nullptr;
            return kListingNoMemory;
        }
    }
    if (d->title != nullptr && d->title_printer == nullptr)
        p.title_count = split_listing_title(kTitleSplitFlags, d->title) - 1;
    else
        p.title_count = d->title_lines;
    const int margin = host_set_left_margin(page.margin);
    const int k = p.state.layout.per_block;
    int first_margin = 1;
    // Relies on the layout giving at least one column per block, or the loop would not advance.
    // Ten columns with k = 4 print as 0-3, 4-7 and 8-9.
    for (int first = 0; first < d->ncols; first += k) {
        p.block(first, std::min(first + k, d->ncols), first == 0, first_margin);
        if (first == 0) first_margin = d->first_indent;
    }
    host_end_print_line(0);
    host_set_left_margin(margin);
    d->state = nullptr;
    return 0;
}

}  // namespace pelox::zma
