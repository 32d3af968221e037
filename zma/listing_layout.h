// Column layout of a matrix listing: how many columns fit the print line, in
// balanced blocks, with which cell and column widths and extra spacing.
#pragma once

namespace pelox::zma {

// Cell widths of the listing: automatic widths run from the minimum to the
// maximum; a given width is capped at the largest.
inline constexpr int kListingMinCell = 8;
inline constexpr int kListingMaxAutoCell = 12;
inline constexpr int kListingMaxCell = 32;
inline constexpr int kListingDefaultGap = 2;
inline constexpr int kListingDefaultSpacingLimit = 4;

struct ListingLayoutIn {
    int line_size = 0;     // L
    int row_label = 0;     // R, the row label field (and corner text)
    int column_label = 0;  // C, the longest column label
    int right_label = -1;  // RL; negative: no right labels
    int ncols = 0;
    int cell_width = 0;     // 0 = automatic, else abs(value)
    int gap = 0;            // 0 = default, negative = none
    int spacing_limit = 0;  // 0 = default, negative = none
};

struct ListingLayout {
    int row_label = 0;     // R, cut so that one column fits the line
    int column_label = 0;  // C, cut so that one column fits the line
    int right_label = -1;  // RL after lowering; negative: none
    int gap = 0;           // g
    int available = 0;     // A, the room for cells
    int cell = 0;          // w
    int column = 0;        // W, with the extra spacing
    int per_block = 0;     // k
    int spacing = 0;       // e
    int blocks = 0;
};

// The width rules: A = L - R; w = min(A / ncols - g, 12) raised to 8 when
// automatic; W = max(w, C) + g; k = A / W balanced over ceil(ncols / k)
// blocks; the slack widens an automatic w up to 12 and is then spread as
// extra spacing e = S / k (k + 1 with right labels), at most the limit.
// A row label field as wide as the line is cut so that one column of the
// minimum cell width still fits: nothing is placed past the line.
ListingLayout compute_listing_layout(const ListingLayoutIn& in);

}  // namespace pelox::zma
