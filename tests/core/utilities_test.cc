// Missing values, name and text helpers, debug words and the host-status check.
#include <bit>
#include <cstring>

#include "core/debug_word.h"
#include "core/host_bindings.h"
#include "core/host_rc.h"
#include "core/missing.h"
#include "core/text_utils.h"
#include "tests/frame/frame_fixture.h"

namespace pelox::test {
namespace {

using UtilitiesTest = FrameTest;

// Pins down exact results of the low-level helpers: bit patterns of missing values, lengths and
// positions in text, debug words, and what reaches the host. Pure helpers are called directly,
// while those that need the host run on the fixture, where host_ supplies the options and its log
// is read back. The status test hands its input over in a global, because the step function
// receives just the process state.
TEST(MissingValues, BitPatternsAndKinds) {
    // Missing values are NaNs, which compare unequal even to themselves, so the tests compare
    // bits.
    EXPECT_EQ(std::bit_cast<uint64_t>(missing_value()), 0xFFFFD10000000000ull);
    EXPECT_EQ(std::bit_cast<uint64_t>(make_missing_underscore()), 0xFFFFD20000000000ull);
    EXPECT_EQ(std::bit_cast<uint64_t>(make_missing_i()), 0xFFFFB60000000000ull);
    EXPECT_EQ(std::bit_cast<uint64_t>(make_missing_m()), 0xFFFFB20000000000ull);
    // Each later letter lowers the third byte by one: A has 0xBE and Z, 25 letters on, 0xA5.
    EXPECT_EQ(missing_letter_bits('A'), 0xFFFFBE0000000000ull);
    EXPECT_EQ(missing_letter_bits('Z'), 0xFFFFA50000000000ull);

    EXPECT_EQ(decode_missing_kind(1.5), 0);
    // Negative zero has its sign bit set, as the missing values do, yet is an ordinary number.
    EXPECT_EQ(decode_missing_kind(-0.0), 0);
    EXPECT_EQ(decode_missing_kind(make_missing_underscore()), 1);
    EXPECT_EQ(decode_missing_kind(missing_value()), 2);
    EXPECT_EQ(decode_missing_kind(missing_letter('A')), 3);
    EXPECT_EQ(decode_missing_kind(make_missing_i()), 3 + ('I' - 'A'));
    EXPECT_EQ(decode_missing_kind(missing_letter('Z')), 28);

    EXPECT_EQ(is_missing(missing_value()), 1);
    EXPECT_EQ(is_missing(1e308), 0);
    const double v[] = {1.0, 2.0, missing_value()};
    // The missing value sits at index 2, outside the two elements examined here.
    EXPECT_EQ(has_nan(v, 2), 0);
    EXPECT_EQ(has_nan(v, 3), 1);
}

TEST_F(UtilitiesTest, CompareNames) {
    struct Case {
        const char* a;
        const char* b;
        int want;
    };
    // Case and trailing blanks do not count. Otherwise the result is the signed 1-based place of
    // the first difference: x1 against X2 differs at the second character, and 1 sorts before 2,
    // hence -2.
    const Case cases[] = {
        {"ABC", "abc   ", 0}, {"AB", "ABC", -3}, {"ABC", "AB", 3}, {"abd", "ABC", 3},
        {"x1", "X2", -2},     {"", "   ", 0},    {"A", "", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compare_names(c.a, static_cast<int>(std::strlen(c.a)), c.b,
                                static_cast<int>(std::strlen(c.b))),
                  c.want)
            << c.a << " vs " << c.b;
    }
    // Without case folding, "a" and "A" differ.
    EXPECT_EQ(compare_padded_bytes("a", 1, "A", 1), 1);
    EXPECT_EQ(compare_padded_bytes("AB ", 3, "AB", 2), 0);
}

TEST(TextHelpers, PaddedTexts) {
    EXPECT_EQ(trimmed_length("        ", 8), 0);
    EXPECT_EQ(trimmed_length("ab  ", 4), 2);
    EXPECT_EQ(trimmed_length(nullptr, 4), 0);
    // Reads three 4-byte entries; the longest without its trailing blanks is abc.
    EXPECT_EQ(max_trimmed_length("a   abc ab  ", 4, 4, 3), 3);
    EXPECT_EQ(max_trimmed_length(nullptr, 4, 4, 3), 0);

    char buf[8];
    EXPECT_EQ(copy_padded("abc", 3, buf, 6), 3);
    EXPECT_EQ(std::string(buf, 6), "abc   ");
    // The minus sign reserves the last of the 5 bytes for a terminator, which EXPECT_STREQ needs;
    // a positive size gives blank padding without one.
    EXPECT_EQ(copy_padded("abcdefgh", 8, buf, -5), 4);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(copy_padded(nullptr, 3, buf, 4), 0);
    EXPECT_EQ(std::string(buf, 4), "    ");

    char field[] = "  ab    ";
    int len = 0, start = 0;
    // The two characters end at the field's edge, so they start at 8 - 2 = 6.
    justify_text(field, 8, 'R', &len, &start);
    EXPECT_EQ(std::string(field, 8), "      ab");
    EXPECT_EQ(len, 2);
    EXPECT_EQ(start, 6);
    EXPECT_EQ(justify_text_length(field, 8, 'c'), 2);
    EXPECT_EQ(std::string(field, 8), "   ab   ");
    char blank[] = "    ";
    // An all-blank field reports start 0, whatever side was asked for.
    justify_text(blank, 4, 'L', &len, &start);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(start, 0);

    EXPECT_EQ(find_substring("xxSYNxx", 7, "SYN", 3), 2);
    EXPECT_EQ(find_substring("xx", 2, "SYN", -1), -1);
    // An empty key matches at once, at position 0, whereas an empty text holds no x.
    EXPECT_EQ(find_substring("xx", 2, "", 0), 0);
    EXPECT_EQ(find_substring("xx", 0, "x", 1), -1);
    EXPECT_EQ(find_char("bdlsu", 5, 's'), 3);
    EXPECT_EQ(find_char(nullptr, 5, 's'), -1);

    char num[16];
    EXPECT_EQ(std::string(num, int_to_text(-2147483647 - 1, num)), "-2147483648");
    EXPECT_EQ(std::string(num, int_to_text(0, num)), "0");
    EXPECT_EQ(all_bytes_equal(' ', "   ", 3), 1);
    EXPECT_EQ(all_bytes_equal(' ', " x ", 3), 0);
}

TEST(TextHelpers, NameListAcrossBlocks) {
    // Two chained blocks: names 0-1 in the first, 2 in the second.
    alignas(8) unsigned char second[40] = {};
    int32_t last2 = 2;
    // The stored number is an index over the whole list, not a count within the block: this block
    // holds one name, number 2.
    std::memcpy(second + 20, &last2, 4);
    std::memcpy(second + 24, "\x02x3", 3);
    alignas(8) unsigned char first[40] = {};
    unsigned char* next = second;
    // The link to the next block is a pointer stored at byte 8; the zeroed one in second ends the
    // list.
    std::memcpy(first + 8, &next, sizeof next);
    int32_t last1 = 1;
    std::memcpy(first + 20, &last1, 4);
    // Seven bytes: length 2 and x1, then length 3 and yy2.
    std::memcpy(first + 24, "\x02x1\x03yy2", 7);

    const char* text = nullptr;
    int length = 0;
    const char* want[] = {"x1", "yy2", "x3"};
    for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(name_list_get(first, n, &text, &length), 0);
        EXPECT_EQ(std::string(text, static_cast<size_t>(length)), want[n]);
    }
    // One past the last name returns 1 instead of 0.
    EXPECT_EQ(name_list_get(first, 3, &text, &length), 1);
}

TEST_F(UtilitiesTest, DebugWords) {
    struct Case {
        const char* text;
        const char* word;
        int want;
    };
    // Matching ignores case and a leading minus sign on the word asked for. A star in the option
    // text matches any ending, but without it the whole word must agree, so ZMAPRINTX does not
    // count. A plain word gives 1, word=number gives the number, and the last of several settings
    // wins.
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
// The status comes from g_check_status, so each case must set it before run_step.
void check_status(PROCSTATE*) { host_rc_check(g_check_status); }

TEST_F(UtilitiesTest, HostStatusCheckToleratesOnlyOneStatus) {
    // Facility bits 0x3F at bits 11..21 and code 0x35.
    g_check_status = static_cast<int>(0x80000000u | 0x1F800u | 0x35u);
    EXPECT_EQ(run_step(&check_status).rc, 0);
    // Same facility, but a code one higher: that is enough to make the step fail and set the
    // macro.
    g_check_status = static_cast<int>(0x80000000u | 0x1F800u | 0x36u);
    EXPECT_EQ(run_step(&check_status).rc, RC_HOST_FAILURE);
    EXPECT_EQ(macro("PELOX_RC"), "OTHER_PROBLEM");
    // The failure bit is set again, now with another facility and code.
    g_check_status = static_cast<int>(0x80008001u);
    EXPECT_EQ(run_step(&check_status).rc, RC_HOST_FAILURE);
    (void)g_status_step_rc;
}

TEST_F(UtilitiesTest, InternalBugReportGoesThroughTheWriter) {
    // The leading %1z comes out as the ERROR: label, and the rest is formatted with the arguments.
    report_internal_bug(nullptr, "%1zzmaalld: matrix number %i out of range.", 42);
    const auto& lines = host_.log().lines();
    // Stops the test here if lines are missing, since the next check indexes the second last one.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[lines.size() - 2].find("A bug in QEL was encountered"), std::string::npos);
    EXPECT_EQ(lines.back(), "ERROR: zmaalld: matrix number 42 out of range.");
    // A text longer than the small buffer is written whole.
    std::string long_word(300, 'x');
    // Without %1z the line carries no label, so it must equal the 300 characters exactly.
    report_internal_bug(nullptr, "%s", long_word.c_str());
    EXPECT_EQ(host_.log().lines().back(), long_word);
}

TEST_F(UtilitiesTest, HostTextServices) {
    char buf[32];
    // A negative width left-justifies in that many characters; a positive one right-justifies.
    EXPECT_EQ(std::string(buf, host_format_integer(7, -4, buf)), "7   ");
    EXPECT_EQ(std::string(buf, host_format_integer(-12, 5, buf)), "  -12");
    // A width too small for the number is exceeded rather than cutting digits: 6 characters come
    // back for width 3.
    EXPECT_EQ(std::string(buf, host_format_integer(123456, 3, buf)), "123456");
    char name[8];
    // The number 7 is written with 2 digits after the prefix, and the name is blank-padded to 8
    // bytes.
    host_make_numbered_name(0, "_Add", 4, 7, 2, name, 8);
    EXPECT_EQ(std::string(name, 8), "_Add07  ");
    // A missing value prints as a period and its letter, right-justified like a number.
    EXPECT_EQ(std::string(buf, host_format_real(missing_letter('C'), 4, -1, buf)), "  .C");
    EXPECT_EQ(std::string(buf, host_format_real(0.5, 6, 2, buf)), "  0.50");

    double v = 0;
    EXPECT_EQ(host_text_to_number(" 2.5e1 ", 7, &v), 0);
    EXPECT_EQ(v, 25.0);
    // The whole text must be a number, so the trailing x is an error.
    EXPECT_NE(host_text_to_number("3x", 2, &v), 0);
    // The word nan is refused, while a single period below is accepted and reads as the plain
    // missing value, kind 2.
    EXPECT_NE(host_text_to_number("nan", 3, &v), 0);
    EXPECT_EQ(host_text_to_number(".", 1, &v), 0);
    EXPECT_EQ(decode_missing_kind(v), 2);

    char text[64];
    const int n = host_get_message_text(352, 2003, text, sizeof text, 1.5);
    EXPECT_EQ(std::string(text, static_cast<size_t>(n)), "The step took 1.5 seconds.");
    // A message number without a text returns -1 in place of a length.
    EXPECT_EQ(host_get_message_text(352, 1, text, sizeof text), -1);
    int len = 0;
    // The same message text, this time made as a host text object and read back through its
    // content pointer and length.
    const char* label = host_text_content(host_make_message_text(352, 2003, 0.25), &len);
    EXPECT_EQ(std::string(label, static_cast<size_t>(len)), "The step took 0.25 seconds.");
}

TEST_F(UtilitiesTest, MessagesCarryTypedArguments) {
    host_emit_message(352, 2029, int64_t{64}, 3);
    host_emit_message(352, 9, 5, "model", 'x', 2.5);  // no text: reported, arguments kept
    const auto& msgs = host_.log().messages();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_FALSE(msgs[0].missing_text);
    // The log keeps the arguments as text, so a 64-bit and a plain integer look alike here.
    EXPECT_EQ(msgs[0].args, (std::vector<std::string>{"64", "3"}));
    EXPECT_TRUE(msgs[1].missing_text);
    EXPECT_EQ(msgs[1].args, (std::vector<std::string>{"model", "x", "2.5"}));
    EXPECT_EQ(host_.log().missing_texts(), 1);
}

}  // namespace
}  // namespace pelox::test
