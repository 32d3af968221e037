// Runs one step: the procedure entry under the trap mode, the stop, the
// end-of-step callback exactly once, and the release of the step's memory.
#pragma once

#include <string>

#include "host/step/host.h"

namespace pelox::host {

struct StepResult {
    int rc = 0;                  // the return code the step ended with
    bool stopped = false;        // ended through the stop service
    std::string fault;           // the operation of a floating-point fault, if any
    bool out_of_memory = false;  // ended by an allocation nothing took up
    size_t leaked_blocks = 0;    // pool blocks the module still held after its callback
};

class StepRunner {
  public:
    explicit StepRunner(Host& host) : host_(host) {}
    StepResult run(void (*entry)(), bool traps);

  private:
    Host& host_;
};

}  // namespace pelox::host
