// Counted-name and blank-padded text helpers: name comparison, padded
// copies and justification, searches, numbers as text and parsed name lists.
#include "core/text/text_utils.h"

#include <cstring>
#include <string>

#include "tests/frame/frame_fixture.h"

using namespace pelox::core;

namespace pelox::test {
namespace {

using UtilitiesTest = FrameTest;

// Checks the counted-text helpers against results worked out by hand, from name comparison to
// reading names out of chained blocks. Lengths are passed explicitly, so most inputs and results
// need no terminator. Within a test, buffers are reused: a later check may start from what the
// previous call left behind.
TEST_F(UtilitiesTest, CompareNames) {
    struct Case {
        const char* a;
        const char* b;
        int want;
    };
    // The size of the result is the 1-based position of the first difference and its sign tells
    // which name is greater. The shorter name counts as blank-padded: AB against ABC differs at
    // position 3, blank before C, hence -3.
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
    EXPECT_EQ(max_trimmed_length("a   abc ab  ", 4, 4, 3), 3);
    EXPECT_EQ(max_trimmed_length(nullptr, 4, 4, 3), 0);

    char buf[8];
    EXPECT_EQ(copy_padded("abc", 3, buf, 6), 3);
    EXPECT_EQ(std::string(buf, 6), "abc   ");
    // A negative size asks for a terminated copy: of 5 bytes, 4 hold text and the last the
    // terminator.
    EXPECT_EQ(copy_padded("abcdefgh", 8, buf, -5), 4);
    EXPECT_STREQ(buf, "abcd");
    // A null source counts as empty text, so the target is filled with blanks.
    EXPECT_EQ(copy_padded(nullptr, 3, buf, 4), 0);
    EXPECT_EQ(std::string(buf, 4), "    ");

    char field[] = "  ab    ";
    int len = 0, start = 0;
    justify_text(field, 8, 'R', &len, &start);
    EXPECT_EQ(std::string(field, 8), "      ab");
    EXPECT_EQ(len, 2);
    EXPECT_EQ(start, 6);
    // Works on the right-justified field from above: the 6 spare blanks are split 3 and 3.
    EXPECT_EQ(justify_text_length(field, 8, 'c'), 2);
    EXPECT_EQ(std::string(field, 8), "   ab   ");
    char blank[] = "    ";
    justify_text(blank, 4, 'L', &len, &start);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(start, 0);

    EXPECT_EQ(find_substring("xxSYNxx", 7, "SYN", 3), 2);
    EXPECT_EQ(find_substring("xx", 2, "SYN", -1), -1);
    EXPECT_EQ(find_substring("xx", 2, "", 0), 0);
    EXPECT_EQ(find_substring("xx", 0, "x", 1), -1);
    EXPECT_EQ(find_char("bdlsu", 5, 's'), 3);
    EXPECT_EQ(find_char(nullptr, 5, 's'), -1);

    char num[16];
    // The smallest int is spelled as an expression because 2147483648 does not fit an int literal.
    EXPECT_EQ(std::string(num, int_to_text(-2147483647 - 1, num)), "-2147483648");
    EXPECT_EQ(std::string(num, int_to_text(0, num)), "0");
    EXPECT_EQ(all_bytes_equal(' ', "   ", 3), 1);
    EXPECT_EQ(all_bytes_equal(' ', " x ", 3), 0);
}

TEST(TextHelpers, NameListAcrossBlocks) {
    // Two chained blocks: names 0-1 in the first, 2 in the second.
    alignas(8) unsigned char second[40] = {};
    int32_t last2 = 2;
    // Byte 20 of a block holds the list-wide number of its last name; the names follow from byte
    // 24, each behind a length byte.
    std::memcpy(second + 20, &last2, 4);
    std::memcpy(second + 24, "\x02x3", 3);
    alignas(8) unsigned char first[40] = {};
    unsigned char* next = second;
    std::memcpy(first + 8, &next, sizeof next);
    int32_t last1 = 1;
    std::memcpy(first + 20, &last1, 4);
    std::memcpy(first + 24, "\x02x1\x03yy2", 7);

    const char* text = nullptr;
    int length = 0;
    const char* want[] = {"x1", "yy2", "x3"};
    // Number 2 exceeds the first block's last number, 1, so the lookup has to follow the pointer
    // at byte 8.
    for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(name_list_get(first, n, &text, &length), 0);
        EXPECT_EQ(std::string(text, static_cast<size_t>(length)), want[n]);
    }
    EXPECT_EQ(name_list_get(first, 3, &text, &length), 1);
}

}  // namespace
}  // namespace pelox::test
