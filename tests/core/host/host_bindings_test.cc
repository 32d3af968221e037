// The host bindings: debug words, the host-status check, the internal-error
// report, the host's text services and typed message arguments.
#include "core/host/host_bindings.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/data/missing.h"
#include "core/host/debug_word.h"
#include "core/host/host_rc.h"
#include "host/message_numbers.h"
#include "tests/frame/frame_fixture.h"

using namespace pelox::core;

namespace pelox::test {
namespace {

using UtilitiesTest = FrameTest;

TEST_F(UtilitiesTest, DebugWords) {
    struct Case {
        const char* text;
        const char* word;
        int want;
    };
    const Case cases[] = {
        {"ZMA*", "zmaprint", 1},
        {"zma*", "-zmaprint", 1},
        {"ZMAPRINT=3", "zmaprint", 3},
        {"ZMAPRINTX", "zmaprint", 0},
        {"zacorr znthreads", "- znthreads", 1},
        {"zmaprint=2 zmaprint=5", "zmaprint", 5},
        {"", "zmaprint", 0},
        {"ZMAPRINT_", "zmaprint", 0},
    };
    for (const Case& c : cases) {
        host_.set_option("DEBUG", c.text);
        EXPECT_EQ(get_debug_word(c.word), c.want) << "text \"" << c.text << "\" word " << c.word;
    }
}

int g_status_step_rc = -1;
int g_check_status = 0;
void check_status(PROCSTATE*) { host_rc_check(g_check_status); }

TEST_F(UtilitiesTest, HostStatusCheckToleratesOnlyOneStatus) {
    // Facility bits 0x3F at bits 11..21 and code 0x35.
    g_check_status = static_cast<int>(0x80000000u | 0x1F800u | 0x35u);
    EXPECT_EQ(run_step(&check_status).rc, 0);
    g_check_status = static_cast<int>(0x80000000u | 0x1F800u | 0x36u);
    EXPECT_EQ(run_step(&check_status).rc, RC_HOST_FAILURE);
    EXPECT_EQ(macro("PELOX_RC"), "OTHER_PROBLEM");
    g_check_status = static_cast<int>(0x80008001u);
    EXPECT_EQ(run_step(&check_status).rc, RC_HOST_FAILURE);
    (void)g_status_step_rc;
}

// A failed host call that stops the step is said in words, by what failed
// (the service's own error says where and why); a status no service gives
// is named as a fault of pelox.  No raw status code reaches the log.  The
// host's lack of memory (a data-set service's, or the output manager's for
// a row, say) ends the step as out of memory.
TEST_F(UtilitiesTest, HostStatusesThatStopTheStepAreSaidInWords) {
    const struct {
        uint32_t status;
        int number;
        const char* named;  // the one argument of a fault, or null
        int rc;
    } cases[] = {
        {0x8023C009u, msg::host::kStopScratchFile, nullptr, RC_HOST_FAILURE},
        {0x8023C005u, msg::host::kStopDataWrite, nullptr, RC_HOST_FAILURE},
        {0x8023C004u, msg::host::kStopDataRead, nullptr, RC_HOST_FAILURE},
        {0x8023C008u, msg::host::kStopNoMemory, nullptr, RC_MEMORY},
        {0x80008006u, msg::host::kStopNoMemory, nullptr, RC_MEMORY},
        {0x8023C001u, msg::host::kStopServiceFault, "invalid handle", RC_HOST_FAILURE},
        {0x80008002u, msg::host::kStopServiceFault, "OUT_E_BAD_ATTR", RC_HOST_FAILURE},
        {0x80001234u, msg::host::kStopServiceFault, "status 0x80001234", RC_HOST_FAILURE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        host_.log().clear();
        g_check_status = static_cast<int>(c.status);
        EXPECT_EQ(run_step(&check_status).rc, c.rc);
        EXPECT_EQ(macro("PELOX_RC"), c.rc == RC_MEMORY ? "MEM_PROBLEM" : "OTHER_PROBLEM");
        const auto& logged = host_.log().messages();
        const auto said = std::find_if(logged.begin(), logged.end(), [&](const auto& m) {
            return m.catalogue == msg::host::kCatalogue && m.number == c.number;
        });
        ASSERT_NE(said, logged.end());
        EXPECT_FALSE(said->missing_text);
        if (c.named != nullptr) {
            ASSERT_EQ(said->args.size(), 1u);
            EXPECT_EQ(said->args[0], c.named);
        }
        if (c.named != nullptr) continue;
        for (const std::string& line : host_.log().lines()) {
            EXPECT_EQ(line.find("0x"), std::string::npos) << line;
        }
    }
}

TEST_F(UtilitiesTest, InternalBugReportGoesThroughTheWriter) {
    report_internal_bug(nullptr, "%1zzmaalld: matrix number %i out of range.", 42);
    const auto& lines = host_.log().lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[lines.size() - 2].find("A bug in QEL was encountered"), std::string::npos);
    EXPECT_EQ(lines.back(), "ERROR: zmaalld: matrix number 42 out of range.");
    // A text longer than the small buffer is written whole.
    std::string long_word(300, 'x');
    report_internal_bug(nullptr, "%s", long_word.c_str());
    EXPECT_EQ(host_.log().lines().back(), long_word);
}

TEST_F(UtilitiesTest, HostTextServices) {
    char buf[32];
    EXPECT_EQ(std::string(buf, host_format_integer(7, -4, buf, sizeof buf)), "7   ");
    EXPECT_EQ(std::string(buf, host_format_integer(-12, 5, buf, sizeof buf)), "  -12");
    EXPECT_EQ(std::string(buf, host_format_integer(123456, 3, buf, sizeof buf)), "123456");
    char name[8];
    host_make_numbered_name(0, "_Add", 4, 7, 2, name, 8);
    EXPECT_EQ(std::string(name, 8), "_Add07  ");
    EXPECT_EQ(std::string(buf, host_format_real(missing_letter('C'), 4, -1, buf, sizeof buf)),
              "  .C");
    EXPECT_EQ(std::string(buf, host_format_real(0.5, 6, 2, buf, sizeof buf)), "  0.50");

    double v = 0;
    EXPECT_EQ(host_text_to_number(" 2.5e1 ", 7, &v), 0);
    EXPECT_EQ(v, 25.0);
    EXPECT_NE(host_text_to_number("3x", 2, &v), 0);
    EXPECT_NE(host_text_to_number("nan", 3, &v), 0);
    EXPECT_EQ(host_text_to_number(".", 1, &v), 0);
    EXPECT_EQ(decode_missing_kind(v), 2);

    char text[64];
    const int n = host_get_message_text(msg::kCatalogue, msg::kElapsed, text, sizeof text, 1.5);
    EXPECT_EQ(std::string(text, static_cast<size_t>(n)), "The step took 1.5 seconds.");
    EXPECT_EQ(host_get_message_text(msg::kCatalogue, 1, text, sizeof text), -1);
    int len = 0;
    const char* label =
        host_text_content(host_make_message_text(msg::kCatalogue, msg::kElapsed, 0.25), &len);
    EXPECT_EQ(std::string(label, static_cast<size_t>(len)), "The step took 0.25 seconds.");
}

// Whatever the number, the host writes no more than the buffer the caller
// names holds: a field the room narrows shows the number in E notation, or
// as stars when not even that fits.
TEST_F(UtilitiesTest, NumbersStayInTheCallersBuffer) {
    struct Case {
        double value;
        int width, decimals, size;
        const char* expected;
    };
    const Case cases[] = {
        {1e300, -7, 2, 16, "1E+300 "},    // 303 characters in fixed point
        {-1.7e62, -7, 2, 16, "-2E+62 "},  // a label of the path diagram
        {1e40, 12, 2, 8, "1.00E+40"},     // the room narrows the field
        {1e300, 0, 99, 5, "*****"},       // not even E notation fits
        {1.23456e125, -10, 4, 32, "1.235E+125"},
        {0.5, 6, 2, 16, "  0.50"},
    };
    char buf[32];
    for (const Case& c : cases) {
        std::memset(buf, '#', sizeof buf);
        const int n = host_format_real(c.value, c.width, c.decimals, buf, c.size);
        EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), c.expected) << c.value;
        const int room = std::min(c.size, static_cast<int>(sizeof buf));
        EXPECT_EQ(std::string(buf + room, sizeof buf - static_cast<size_t>(room)),
                  std::string(sizeof buf - static_cast<size_t>(room), '#'))
            << c.value << " written past its room";
    }
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(std::string(buf, host_format_integer(-1234567890123, 4, buf, 6)), "******");
    EXPECT_EQ(std::string(buf, host_format_integer(42, -6, buf, 4)), "42  ");
    EXPECT_EQ(buf[6], '#');
}

// A message without arguments reads the same every time it is made in a
// step; one without a text, or whose placeholders lack arguments, is
// reported at every use, not only the first.
TEST_F(UtilitiesTest, MessageTextsWithoutArgumentsAndTheirFaults) {
    const auto text_of = [](HOSTTEXT* t) {
        int len = 0;
        const char* p = host_text_content(t, &len);
        return std::string(p, static_cast<size_t>(len));
    };
    HOSTTEXT* label = host_make_message_text(msg::kCatalogue, msg::kMlEstimatesFolder);
    EXPECT_EQ(text_of(label), "Maximum Likelihood Estimates");
    EXPECT_EQ(host_make_message_text(msg::kCatalogue, msg::kMlEstimatesFolder), label);
    EXPECT_EQ(text_of(host_make_message_text(msg::kCatalogue, msg::kElapsed, 2.0)),
              "The step took 2 seconds.");

    const auto reported = [&](const std::string& what) {
        int n = 0;
        for (const std::string& line : host_.log().lines())
            n += line.find(what) != std::string::npos ? 1 : 0;
        return n;
    };
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(text_of(host_make_message_text(msg::kCatalogue, 1)),
                  "?" + std::to_string(msg::kCatalogue) + "-1?");
        EXPECT_EQ(text_of(host_make_message_text(msg::kCatalogue, msg::kElapsed)),
                  "The step took <?1> seconds.");
    }
    EXPECT_EQ(reported("has no catalogue text"), 2);
    EXPECT_EQ(reported("Catalogue fault"), 2);
}

TEST_F(UtilitiesTest, MessagesCarryTypedArguments) {
    host_emit_message(msg::kCatalogue, msg::kOutOfMemory, int64_t{64}, 3);
    // no text: reported, arguments kept
    host_emit_message(msg::kCatalogue, 9, 5, "model", 'x', 2.5);
    const auto& msgs = host_.log().messages();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_FALSE(msgs[0].missing_text);
    EXPECT_EQ(msgs[0].args, (std::vector<std::string>{"64", "3"}));
    EXPECT_TRUE(msgs[1].missing_text);
    EXPECT_EQ(msgs[1].args, (std::vector<std::string>{"model", "x", "2.5"}));
    EXPECT_EQ(host_.log().missing_texts(), 1);
}

}  // namespace
}  // namespace pelox::test
