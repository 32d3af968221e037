// In-process fixture: a stand-in host with the module bound to it, and a way
// to run one step with a driver of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "frame/module_records.h"
#include "frame/procedure_main.h"
#include "host/step/host.h"
#include "host/step/step_runner.h"

namespace pelox::test {

class FrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host_.log().set_stream(nullptr);
        mcn_main(host_.ctx(), nullptr);
    }

    // Runs one step of the procedure entry with `driver` in place of the
    // phases; returns the host's view of how it ended.
    host::StepResult run_step(void (*driver)(PROCSTATE*), bool traps = true) {
        driver_ = driver;
        return host::StepRunner(host_).run(&entry, traps);
    }

    std::string macro(const char* name) {
        const std::string* v = host_.macro(name);
        return v ? *v : std::string("<unset>");
    }

    // Publishes a zeroed PROCSTATE in slot 4 for tests that call module
    // routines directly, outside a step.
    PROCSTATE* bare_procstate() {
        ps_ = PROCSTATE{};
        host_.instance()->slots[kSlotProcState] = &ps_;
        return &ps_;
    }

    host::Host host_;
    PROCSTATE ps_{};
    static inline void (*driver_)(PROCSTATE*) = nullptr;
    static void entry() { pelox::frame::procedure_step(driver_); }
};

}  // namespace pelox::test
