// The method look-up of call_object_method, the fixed class slots, and what
// a failed output call does to the step (host_rc_check).
#include <cstring>

#include "frame/module_records.h"
#include "host/output/output_system.h"
#include "tests/output_test_util.h"

using namespace pelox::core;

namespace pelox::test {
namespace {

// A tiny class hierarchy built by hand, as the host would lay it out.
int32_t record_call(OUTOBJ*, void* data, int32_t kind, int32_t count, OUTATTR*) {
    // Packs the tag, the kind and the argument count into one number, so a test sees which entry
    // was reached: tag 2, kind 7 and two arguments give 2072.
    return *static_cast<int32_t*>(data) * 1000 + kind * 10 + count;
}

// The members point at one another (obj at child, child at base, both classes at their bucket
// arrays), so a copy would still point into the original. Each test builds its own in place.
struct HandClasses {
    int32_t base_tag = 1;
    int32_t child_tag = 2;
    int32_t other_tag = 3;
    OUTMETHODREC rec{&record_call, 7};
    // Base: selector 299; child: 298 and 314 (314 & 15 == 298 & 15 == 10: one chain).
    OUTMETHOD base_299{nullptr, &base_tag, &rec, 299};
    OUTMETHOD child_298{nullptr, &child_tag, &rec, 298};
    // Heads the chain, so 298 is found only by following next. Its data is other_tag, which puts a
    // hit on 314 in the 3000s where 298 gives the 2000s.
    OUTMETHOD child_314{&child_298, &other_tag, &rec, 314};
    const OUTMETHOD* base_buckets[16] = {};
    const OUTMETHOD* child_buckets[16] = {};
    OUTCLASS base{};
    OUTCLASS child{};
    OUTOBJ obj{&child};

    // The mask 15 picks the bucket: 299 & 15 is 11 in the base, 314 & 15 is 10 in the child. The
    // other buckets stay null, as empty chains.
    HandClasses() {
        base_buckets[299 & 15] = &base_299;
        child_buckets[314 & 15] = &child_314;
        base = OUTCLASS{nullptr, base_buckets, {}, {}, 15};
        child = OUTCLASS{&base, child_buckets, {}, {}, 15};
    }
};

TEST(CallObjectMethod, FindsSelectorOnOwnClassThroughTheBucketChain) {
    HandClasses h;
    EXPECT_EQ(call_object_method(&h.obj, nullptr, 298, 2, nullptr), 2 * 1000 + 70 + 2);
    EXPECT_EQ(call_object_method(&h.obj, nullptr, 314, 0, nullptr), 3 * 1000 + 70);
}

TEST(CallObjectMethod, SelectorOnlyOnSuperclassIsServedByIt) {
    HandClasses h;
    // Bucket 11 of the child is empty, so the look-up goes on to the base, whose tag 1 gives 1071.
    EXPECT_EQ(call_object_method(&h.obj, nullptr, 299, 1, nullptr), 1 * 1000 + 70 + 1);
}

TEST(CallObjectMethod, UnknownSelectorReturnsNoMethod) {
    HandClasses h;
    EXPECT_EQ(call_object_method(&h.obj, nullptr, 282, 0, nullptr),
              OUT_E_NO_METHOD);  // 282 & 15 == 10 too
    // 4711 & 15 is 7, an empty bucket in both classes. The cast compares the bit pattern, as the
    // status has its top bit set and is negative as an int32_t.
    EXPECT_EQ(static_cast<uint32_t>(call_object_method(&h.obj, nullptr, 4711, 0, nullptr)),
              0x80008001u);
}

TEST(CallObjectMethod, GivenClassIsUsedInsteadOfTheObjects) {
    HandClasses h;
    // Starting at the base class, the child's selector is not found.
    EXPECT_EQ(call_object_method(&h.obj, &h.base, 298, 0, nullptr), OUT_E_NO_METHOD);
    // Both classes lead to 299, so only the refusal of 298 above proves that the given class
    // replaces the object's own.
    EXPECT_EQ(call_object_method(&h.obj, &h.base, 299, 0, nullptr), 1 * 1000 + 70);
}

TEST(CallObjectMethod, NullObjectWithoutClassIsRejected) {
    EXPECT_EQ(call_object_method(nullptr, nullptr, 299, 0, nullptr), OUT_E_BAD_OBJECT);
}

// Bytes are copied out at fixed offsets instead of read through the members, so a moved or resized
// field fails here. The double at 8 fills bytes 8 to 15 and overlaps the count at 10 and the flag
// at 12, so it cannot be held along with either.
TEST(OutAttrLayout, WireOffsetsAreFixed) {
    OUTATTR a = out_attr_counted(OUTATTR_SERVICE, "rvd", 3);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&a);
    uint16_t key, type, count;
    const void* ptr;
    std::memcpy(&key, bytes + 0, 2);
    std::memcpy(&type, bytes + 2, 2);
    std::memcpy(&count, bytes + 10, 2);
    std::memcpy(&ptr, bytes + 16, 8);
    EXPECT_EQ(key, 143);
    EXPECT_EQ(type, 20);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::memcmp(ptr, "rvd", 3), 0);
    OUTATTR b = out_attr_bool(OUTATTR_FOLDER_MODE, true);
    int32_t flag;
    std::memcpy(&flag, reinterpret_cast<const unsigned char*>(&b) + 12, 4);
    EXPECT_EQ(flag, 1);
    OUTATTR d = out_attr_double(OUTATTR_VALUE, 2.5);
    double v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(&d) + 8, 8);
    EXPECT_EQ(v, 2.5);
}

using HostClasses = OutputTest;

TEST_F(HostClasses, EndRowsOfATableIsServedByItsSuperclass) {
    OUTOBJ* table = new_object("data", "T", "T");
    // The table's own class has no OUT_END_ROWS ...
    const OUTCLASS* cls = table->cls;
    bool own = false;
    // Walks the chain of the table's own class by hand, because call_object_method would go on to
    // the superclass and hide where the method was found.
    for (const OUTMETHOD* m = cls->buckets[OUT_END_ROWS & cls->mask]; m != nullptr; m = m->next) {
        own = own || m->selector == OUT_END_ROWS;
    }
    EXPECT_FALSE(own);
    ASSERT_NE(cls->superclass, nullptr);
    // ... and the call is still served.
    EXPECT_EQ(call_object_method(table, nullptr, OUT_END_ROWS, 0, nullptr), OUT_OK);
}

TEST_F(HostClasses, ManagerAnswersTheGraphicsQuery) {
    EXPECT_EQ(ps_.graphics_enabled, 1);
    host_->set_option("GRAPHICS", "off");
    open_manager();
    EXPECT_EQ(ps_.graphics_enabled, 0);
}

TEST_F(HostClasses, MessageToAReleasedObjectIsRejected) {
    OUTOBJ* folder = nullptr;
    open_output_folder(&ps_, &folder, 0, "ModelSpec", 4701);
    ASSERT_NE(folder, nullptr);
    // close_output_folder sets the handle it is given to null, so a copy must be taken first to
    // address the released folder.
    OUTOBJ* stale = folder;
    close_output_folder(&folder);
    EXPECT_EQ(folder, nullptr);
    EXPECT_EQ(release_output_object(stale), OUT_E_BAD_OBJECT);
}

TEST(HostRcCheck, UnknownSelectorEndsTheStepWithRc120) {
    pelox::host::Host host;
    mcn_main(host.ctx(), nullptr);
    static PROCSTATE ps;
    const auto r = run_as_step(host, [&] {
        std::memset(&ps, 0, sizeof ps);
        host.instance()->slots[kSlotProcState] = &ps;
        open_output_manager(&ps);
        // The failed status ends the step inside send_output: run_as_step returns with stopped set
        // and the next line is not reached.
        send_output(ps.output_manager, 4711, 0, nullptr);
        ADD_FAILURE() << "the step went on after a failed output call";
    });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.rc, RC_HOST_FAILURE);
    // Said as a fault of pelox, by the status's name.
    bool reported = false;
    for (const std::string& line : host.log().lines())
        reported = reported || line.find("failed (OUT_E_NO_METHOD)") != std::string::npos;
    EXPECT_TRUE(reported);
}

TEST(HostRcCheck, InjectedErrorStopsAndInjectedWarningIsTolerated) {
    pelox::host::Host host;
    mcn_main(host.ctx(), nullptr);
    static PROCSTATE ps;
    auto write_line = [&](const char* text) {
        OUTATTR a[] = {out_attr_literal(OUTATTR_TEXT, text), out_attr_int(OUTATTR_OPTION_280, 1),
                       out_attr_int(OUTATTR_OPTION_371, 1), out_attr_char(OUTATTR_JUSTIFY, 'c')};
        return send_output(ps.output_manager, OUT_WRITE_TEXT, 4, a);
    };
    // The second argument says which matching call is hit: 1 makes "first" return the warning,
    // while 2 further down lets "kept" through and stops at "fails".
    host.fail_service("output-warning:358", 1);
    int32_t warned = 0;
    auto r = run_as_step(host, [&] {
        std::memset(&ps, 0, sizeof ps);
        host.instance()->slots[kSlotProcState] = &ps;
        open_output_manager(&ps);
        warned = write_line("first");
        write_line("second");
    });
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(warned, OUT_W_WARNING);
    // The warned call was still carried out.
    const auto* doc = host.output().document(host.step().number);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->root.children.size(), 2u);

    host.fail_service("output:358", 2);
    r = run_as_step(host, [&] {
        std::memset(&ps, 0, sizeof ps);
        host.instance()->slots[kSlotProcState] = &ps;
        open_output_manager(&ps);
        write_line("kept");
        write_line("fails");
        ADD_FAILURE() << "not reached";
    });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.rc, RC_HOST_FAILURE);
}

}  // namespace
}  // namespace pelox::test
