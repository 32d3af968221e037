// The generated regions of a manual page: the lines between
// "<!-- generated: SPEC -->" and "<!-- end generated -->" are the list SPEC
// names; everything else on the page is written by hand.
#pragma once

#include <string>
#include <vector>

#include "tools/manual/manual_lists.h"

namespace pelox::manual {

// `out` is `text` with every region's lines replaced by its list; `stale`
// names the regions whose lines differed.  False with the fault in `error`
// for a region that is not closed or not known.
bool rewrite_regions(const std::string& text, ListContext& ctx, std::string& out,
                     std::vector<std::string>& stale, std::string& error);

}  // namespace pelox::manual
