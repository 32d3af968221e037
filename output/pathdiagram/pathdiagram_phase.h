// Entry point of the path diagrams, which the run driver calls after the
// results of a fit.  Until the phase is built its entry is a placeholder
// (pathdiagram_placeholders.cc).
#pragma once

void print_path_diagrams();
