// The step's text pool: one entry per distinct text, at a fixed address
// until the step ends, however many texts come.
#include "host/services/text_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelox::host {
namespace {

TEST(TextPool, EqualTextsShareOneEntryThroughGrowthAndClear) {
    TextPool pool;
    // Enough texts to grow the index several times; some equal but for
    // their last byte, some empty or with NULs inside.
    std::vector<HostText*> made;
    for (int k = 0; k < 5000; ++k)
        made.push_back(pool.keep(std::string_view("label " + std::to_string(k))));
    HostText* empty = pool.keep(std::string_view());
    HostText* nul = pool.keep(std::string_view("a\0b", 3));
    EXPECT_EQ(pool.size(), 5002u);
    for (int k = 0; k < 5000; ++k) {
        const std::string text = "label " + std::to_string(k);
        ASSERT_EQ(made[k]->text, text);
        ASSERT_EQ(pool.keep(std::string_view(text)), made[k]) << text;
        ASSERT_EQ(pool.keep(std::string(text)), made[k]) << text;
    }
    EXPECT_EQ(pool.keep(std::string()), empty);
    EXPECT_EQ(empty->text, "");
    EXPECT_EQ(pool.keep(std::string_view("a\0b", 3)), nul);
    EXPECT_NE(pool.keep(std::string_view("a\0c", 3)), nul);
    EXPECT_EQ(pool.size(), 5003u);

    pool.keep_message(352, 12, made[7]);
    EXPECT_EQ(pool.message(352, 12), made[7]);
    EXPECT_EQ(pool.message(352, 13), nullptr);
    EXPECT_EQ(pool.message(353, 12), nullptr);

    pool.clear();
    EXPECT_EQ(pool.size(), 0u);
    EXPECT_EQ(pool.message(352, 12), nullptr);
    HostText* again = pool.keep(std::string_view("label 7"));
    EXPECT_EQ(again->text, "label 7");
    EXPECT_EQ(pool.keep(std::string_view("label 7")), again);
    EXPECT_EQ(pool.size(), 1u);
}

}  // namespace
}  // namespace pelox::host
