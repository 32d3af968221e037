// Shared set-up of the output tests: an in-process host with the module's
// globals bound, a PROCSTATE in slot 4 and an open output manager, plus small
// builders of the protocol's message sequences.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/output/output_calls.h"
#include "core/output/output_folders.h"
#include "host/output/document.h"
#include "host/step/host.h"
#include "host/step/step_runner.h"
#include "procstate.h"

namespace pelox::test {

class OutputTest : public ::testing::Test {
  public:
    void SetUp() override;
    void TearDown() override;

    // Opens the manager on a fresh PROCSTATE (call again after a host option change).
    void open_manager();
    // The running document as JSON (render_json).
    nlohmann::json doc_json();
    // The objects of the document of the given type ("table", "matrix", ...).
    std::vector<nlohmann::json> objects(const std::string& type);
    // Every folder of the running document in document order, those that
    // hold nothing (and so are in no rendering) among them.
    std::vector<const pelox::host::output::Folder*> folder_nodes();
    std::string doc_text();

    // A data table through OUT_NEW_OBJECT; returns its handle.
    OUTOBJ* new_object(const char* kind, const char* name, const char* label);
    // OUT_BIND_TEMPLATE of a table; returns the bound handle.  With ref, the
    // table is bound as a data object and ref receives its OUTDATAREF.
    OUTOBJ* bind(OUTOBJ* table, const char* templ, OUTDATAREF* ref = nullptr,
                 std::vector<OUTATTR> extra = {});
    void render(OUTOBJ* bound);

    pelox::host::Host* host_ = nullptr;
    PROCSTATE ps_{};
};

// OUT_ADD_COLUMN of a column of the given type bound to cell.
inline void add_column(OUTOBJ* t, int type, const char* name, void* cell,
                       std::vector<OUTATTR> extra = {}) {
    std::vector<OUTATTR> a = {out_attr_int(OUTATTR_COLUMN_TYPE, type),
                              pelox::core::out_attr_literal(OUTATTR_NAME, name)};
    for (const OUTATTR& e : extra) a.push_back(e);
    a.push_back(out_attr_cell(cell));
    ASSERT_EQ(pelox::core::call_object_method(t, nullptr, OUT_ADD_COLUMN,
                                              static_cast<int>(a.size()), a.data()),
              OUT_OK);
}

// Binds the module's globals to the host (mcn_main).
void mcn_main_for_tests(pelox::host::Host& host);

// Runs body as the procedure entry of one step (through StepRunner).
pelox::host::StepResult run_as_step(pelox::host::Host& host, std::function<void()> body);

// The directory of the golden files.
std::string golden_dir();
// Compares text with the golden file; with PELOX_UPDATE_GOLDEN=1 rewrites it.
::testing::AssertionResult matches_golden(const std::string& name, const std::string& text);

}  // namespace pelox::test
