// The matrix listing printer: a matrix on the host's print output in balanced
// blocks of columns that fit the line, with a centred title, a column header
// (optionally ruled with the second character of FORMCHAR), labelled rows,
// right-hand labels and row groups. A descriptor drives it; each callback
// has a default.
#pragma once

namespace pelox::zma {

struct MATLISTING;

using ListingElement = double (*)(MATLISTING* desc, int i, int j);
using ListingCell = void (*)(MATLISTING* desc, int i, int j, int width);
using ListingLabel = void (*)(MATLISTING* desc, int index, int width);
using ListingTitle = int (*)(const char* text, int a, int b, int c);

// Kinds of a listing (the format code of its cells).
enum ListingKind : char {
    kListingPerColumn = 'c',  // one code per column
    kListingExponent = 'e',   // -99
    kListingBounded = 'p',    // format_bounded_value(x, 6, 4)
    kListingBest = 'b',       // 99
    kListingFixedBest = 'q',  // 98
};
const char* listing_kind_name(char kind);

struct ListingState;

// All fields zero unless set; the caller owns it.
struct MATLISTING {
    int nrows = 0;
    int ncols = 0;
    const double* data = nullptr;
    char shape = 0;  // c, r (or 0), d, s, l/t, u
    int ld = 0;      // leading dimension of c and r data; 0 = nrows for c, ncols otherwise
    ListingElement element = nullptr;
    ListingCell cell_printer = nullptr;
    int cell_width = 0;     // 0 automatic (8 to 12), else abs(value) capped at 32
    int gap = 0;            // 0 = 2, negative = 0
    int spacing_limit = 0;  // 0 = 4, negative = 0
    int row_group = 0;
    const int* codes = nullptr;
    const char* row_labels = nullptr;
    int row_label_width = 0;
    int row_label_stride = 0;
    ListingLabel row_label_printer = nullptr;
    const char* col_labels = nullptr;
    int col_label_width = 0;
    int col_label_stride = 0;
    ListingLabel col_label_printer = nullptr;
    const char* corner = nullptr;
    ListingTitle title_printer = nullptr;
    int title_lines = 0;
    const char* title = nullptr;
    const char* right_labels = nullptr;
    int right_label_width = 0;
    int right_label_stride = 0;
    char kind = 0;
    char centre_once = 0;
    char header_kind_h = 0;
    char mark_tiny = 0;
    char header_rule = 0;
    int user = 0;
    int first_indent = 0;  // out
    int first_width = 0;   // out
    ListingState* state = nullptr;
};

// Prints the listing; a listing without rows or columns prints nothing. 0,
// or kListingNoMemory with nothing printed when the format codes of the
// columns cannot be had in work memory.
int print_matrix_listing(MATLISTING* desc);
inline constexpr int kListingNoMemory = 1;

// The default element getter: element (i, j) of desc->data by its shape.
double zpmval(MATLISTING* desc, int i, int j);
void print_listing_row_label(MATLISTING* desc, int i, int width);
void print_listing_column_label(MATLISTING* desc, int j, int width);
// Splits the title into at most 10 pieces that fit the line; 0 for a null
// text, else the number of pieces plus 1.
int split_listing_title(int flags, const char* text);
int print_listing_title(const char* text, int a, int b, int c);
// x in width characters with decimals: "**" below width 3, the missing text
// for a missing value, negative values as 0, a value below 10^-decimals as
// "<" and 10^-decimals (0.00003, 6, 4 gives "<.0001"). Returns the characters
// written (1 for "**").
int format_bounded_value(double x, int width, int decimals, char* buffer);
// The column that centres width characters on the line (1 without centring
// or when it does not fit).
int centred_print_column(int width);

}  // namespace pelox::zma
