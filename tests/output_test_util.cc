// Shared set-up of the output tests.
#include "tests/output_test_util.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "frame/module_records.h"
#include "host/output/output_system.h"
#include "host/output/render.h"
#include "tests/test_util.h"

using pelox::core::call_object_method;
using pelox::core::open_output_manager;
using pelox::core::out_attr_literal;

namespace pelox::test {

void OutputTest::SetUp() {
    // The host comes first because mcn_main takes its context and open_manager() writes into its
    // instance.
    host_ = new pelox::host::Host();
    mcn_main(host_->ctx(), nullptr);
    open_manager();
}

void OutputTest::TearDown() {
    delete host_;
    // Cleared so that the fixture keeps no pointer to the deleted host.
    host_ = nullptr;
}

void OutputTest::open_manager() {
    // Wiping the whole PROCSTATE drops the previous output_manager pointer, so the second
    // assertion below tests what this call stored, also when a test reopens the manager.
    std::memset(&ps_, 0, sizeof ps_);
    host_->instance()->slots[kSlotProcState] = &ps_;
    ASSERT_EQ(open_output_manager(&ps_), 0);
    ASSERT_NE(ps_.output_manager, nullptr);
}

nlohmann::json OutputTest::doc_json() {
    const auto* doc = host_->output().latest_document();
    // EXPECT rather than ASSERT, since ASSERT can only return from a void function; without a
    // document the failure is recorded and a null JSON value comes back.
    EXPECT_NE(doc, nullptr);
    return doc == nullptr ? nlohmann::json() : pelox::host::output::render_json(*doc);
}

std::vector<nlohmann::json> OutputTest::objects(const std::string& type) {
    std::vector<nlohmann::json> out;
    const nlohmann::json doc = doc_json();
    for (const auto& o : doc["objects"]) {
        // Copies the object, because doc is local and gone when the caller reads the result.
        if (o["type"] == type) out.push_back(o);
    }
    return out;
}

std::vector<const pelox::host::output::Folder*> OutputTest::folder_nodes() {
    using pelox::host::output::Folder;
    using pelox::host::output::Node;
    using pelox::host::output::NodeKind;
    // The pointers refer to nodes inside the host's document and are not owned by the caller, so
    // they must not be used after TearDown().
    std::vector<const Folder*> out;
    const auto* doc = host_->output().latest_document();
    EXPECT_NE(doc, nullptr);
    if (doc == nullptr) return out;
    std::vector<std::string> path;
    pelox::host::output::walk(
        doc->root,
        [&](const Node& n, int, const std::vector<std::string>&) {
            // The kind check is what makes the downcast valid.
            if (n.kind == NodeKind::Folder) out.push_back(static_cast<const Folder*>(&n));
        },
        path);
    return out;
}

std::string OutputTest::doc_text() {
    const auto* doc = host_->output().latest_document();
    // Unlike doc_json(), a missing document records no failure here and gives an empty string.
    return doc == nullptr ? std::string() : pelox::host::output::render_text(*doc);
}

OUTOBJ* OutputTest::new_object(const char* kind, const char* name, const char* label) {
    // The handle comes back through the third entry, read as a[2] after the call, so reordering
    // the list means changing that index, and adding to it means changing the count of 6.
    OUTATTR a[] = {
        out_attr_counted(OUTATTR_SERVICE, "rvd", 3),
        out_attr_counted(OUTATTR_OBJECT_KIND, kind, static_cast<int>(std::strlen(kind))),
        out_attr_handle_out(),
        out_attr_int(OUTATTR_POSITION, -1),
        out_attr_literal(OUTATTR_NAME, name),
        out_attr_literal(OUTATTR_LABEL, label),
    };
    EXPECT_EQ(call_object_method(ps_.output_manager, nullptr, OUT_NEW_OBJECT, 6, a), OUT_OK);
    return out_attr_handle_value(a[2]);
}

OUTOBJ* OutputTest::bind(OUTOBJ* table, const char* templ, OUTDATAREF* ref,
                         std::vector<OUTATTR> extra) {
    std::vector<OUTATTR> a;
    // Must stay first: the bound handle is read from a[0] after the call. The table follows as a
    // second positional attribute, or under OUTATTR_DATA_OBJECT when the caller wants an
    // OUTDATAREF.
    a.push_back(out_attr_handle_out(OUTATTR_POSITIONAL));
    a.push_back(ref == nullptr ? out_attr_handle(OUTATTR_POSITIONAL, table)
                               : out_attr_handle(OUTATTR_DATA_OBJECT, table));
    for (const OUTATTR& e : extra) a.push_back(e);
    a.push_back(out_attr_literal(OUTATTR_TEMPLATE, templ));
    if (ref != nullptr) a.push_back(out_attr_pointer(OUTATTR_DATA_REF_OUT, ref));
    EXPECT_EQ(call_object_method(ps_.output_manager, nullptr, OUT_BIND_TEMPLATE,
                                 static_cast<int>(a.size()), a.data()),
              OUT_OK);
    return out_attr_handle_value(a[0]);
}

void OutputTest::render(OUTOBJ* bound) {
    OUTATTR a = out_attr_handle(OUTATTR_POSITIONAL, bound);
    EXPECT_EQ(call_object_method(ps_.output_manager, nullptr, OUT_RENDER, 1, &a), OUT_OK);
}

void mcn_main_for_tests(pelox::host::Host& host) { mcn_main(host.ctx(), nullptr); }

namespace {

// StepRunner is given a plain function, which cannot carry captures, so the body travels through
// this pointer. There is one slot, so run_as_step() calls must not nest or overlap: the inner one
// would leave it null.
std::function<void()>* g_body = nullptr;
void trampoline() { (*g_body)(); }

}  // namespace

pelox::host::StepResult run_as_step(pelox::host::Host& host, std::function<void()> body) {
    // Points at the by-value parameter, which lives until this function returns and so outlasts
    // the run.
    g_body = &body;
    pelox::host::StepRunner runner(host);
    pelox::host::StepResult r = runner.run(&trampoline, true);
    g_body = nullptr;
    return r;
}

std::string golden_dir() { return source_path("tests/host/output/golden"); }

::testing::AssertionResult matches_golden(const std::string& name, const std::string& text) {
    const std::string path = golden_dir() + "/" + name;
    const char* update = std::getenv("PELOX_UPDATE_GOLDEN");
    // Only the exact value 1 rewrites; with any other value the comparison runs. A rewrite reports
    // success without comparing anything.
    if (update != nullptr && std::string(update) == "1") {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        return ::testing::AssertionSuccess() << "rewrote " << path;
    }
    // Binary mode here and in the rewrite keeps line endings untranslated, so the comparison is
    // byte for byte.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return ::testing::AssertionFailure()
               << "no golden file " << path << " (run with PELOX_UPDATE_GOLDEN=1)";
    std::stringstream ss;
    ss << in.rdbuf();
    if (ss.str() == text) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "output differs from " << path << "; got:\n" << text;
}

}  // namespace pelox::test
