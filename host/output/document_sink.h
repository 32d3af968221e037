// Where a step's output goes while the step runs: the output manager hands
// over the document's nodes as soon as nothing can change them any more, and
// frees them, so that a step with many BY groups holds only its open part.
#pragma once

#include <memory>
#include <vector>

#include "host/output/document.h"

namespace pelox::host::output {

class DocumentSink {
  public:
    virtual ~DocumentSink() = default;
    // Complete top-level nodes of `doc`, in document order, each with
    // everything below it; every node of a document comes exactly once.
    // Called inside the step: it must not throw (a sink records its own
    // failures) and runs with floating-point traps masked.
    virtual void write_nodes(const Document& doc,
                             const std::vector<std::unique_ptr<Node>>& nodes) = 0;
    // The document is complete (its step ended); nothing more comes.
    virtual void end_document(const Document& doc) = 0;
};

}  // namespace pelox::host::output
