// Column layout of a matrix listing.
#include "zma/listing_layout.h"

#include <algorithm>

namespace pelox::zma {

ListingLayout compute_listing_layout(const ListingLayoutIn& in) {
    ListingLayout o;
    const int L = std::max(in.line_size, 1);
    const int ncols = std::max(in.ncols, 1);
    const bool automatic = in.cell_width == 0;
    o.gap = in.gap == 0 ? kListingDefaultGap : std::max(in.gap, 0);
    const int limit =
        in.spacing_limit == 0 ? kListingDefaultSpacingLimit : std::max(in.spacing_limit, 0);
    int w = automatic ? kListingMinCell : std::min(std::abs(in.cell_width), kListingMaxCell);
    // The row labels leave room for one column of the cell width at least.
    o.row_label = std::clamp(in.row_label, 0, std::max(L - (std::min(w, L) + o.gap), 0));
    int A = L - o.row_label;
    if (automatic) w = std::max(std::min(A / ncols - o.gap, kListingMaxAutoCell), kListingMinCell);
    w = std::min(w, std::max(A - o.gap, 1));
    o.column_label = std::clamp(in.column_label, 0, std::max(A - o.gap, 0));
    int W = std::max(w, o.column_label) + o.gap;
    int RL = in.right_label;
    // The right label gives way first: it is cut to what one column of width W and the gap leave,
    // and dropped (-1) when nothing remains.
    if (RL > A - o.gap - W) RL = A - o.gap - W;
    if (RL > 0) A -= o.gap + RL;
    o.right_label = RL > 0 ? RL : -1;
    int k = std::clamp(A / W, 1, ncols);
    // Evens out the blocks: 10 columns at 8 per line need b = 2 blocks, so k becomes 5 and they
    // print as 5 and 5, not 8 and 2.
    if (k < ncols) {
        const int b = (ncols + k - 1) / k;
        k = (ncols + b - 1) / b;
    }
    int S = A - W * k;
    if (automatic && S > 0) {
        w = std::min(S / k + w, kListingMaxAutoCell);
        W = std::max(w, o.column_label) + o.gap;
        S = A - k * W;
    }
    // The slack is shared by the k columns and the right label, if there is one: S = 7 and k = 3
    // with a label give 7 / 4 = 1, capped by limit.
    const int e = std::clamp(S / (k + (o.right_label > 0 ? 1 : 0)), 0, limit);
    o.available = A;
    o.cell = w;
    o.spacing = e;
    o.column = W + e;
    o.per_block = k;
    o.blocks = (ncols + k - 1) / k;
    return o;
}

}  // namespace pelox::zma
