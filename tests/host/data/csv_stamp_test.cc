// The stamp that ties a sidecar to its CSV file: XXH64 against the published
// test vectors and a stamp an earlier build recorded, the same digest however
// a text is cut into appends, the digest's text form, and the stamp's round
// trip through a sidecar.
#include "host/data/csv_stamp.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "host/data/sidecar.h"
#include "host/data/xxh64.h"
#include "tests/test_util.h"

namespace pelox::test {
namespace {

using host::data::CsvStamp;
using host::data::CsvStampBuilder;
using host::data::Sidecar;
using host::data::Variable;
using host::data::Xxh64;

// Vectors of the reference implementation (its own test suite and the
// examples of its Python binding's documentation).
TEST(Xxh64, PublishedVectors) {
    const struct {
        const char* text;
        uint64_t seed;
        uint64_t digest;
    } cases[] = {
        {"", 0, 0xEF46DB3751D8E999ull},
        {"a", 0, 0xD24EC4F1A98C6E5Bull},
        {"abc", 0, 0x44BC2CF5AD770999ull},
        {"xxhash", 0, 0x32DD38952C4BC720ull},
        {"xxhash", 20141025, 0xB559B98D844E0635ull},
        {"Nobody inspects the spammish repetition", 0, 0xFBCEA83C8A378BF1ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(host::data::xxh64(c.text, c.seed), c.digest);
    }
}

// A data set is written row by row: every cut of a text into appends gives
// the digest of the whole, across the 32-byte stripes and the tail.
TEST(Xxh64, AppendsGiveTheDigestOfTheWhole) {
    std::mt19937 random(20240611);
    std::string text;
    for (int k = 0; k < 1000; ++k) text += static_cast<char>(random() & 0xFF);
    for (size_t length :
         {size_t{0}, size_t{3}, size_t{31}, size_t{32}, size_t{33}, size_t{100}, text.size()}) {
        const std::string whole = text.substr(0, length);
        const uint64_t expected = host::data::xxh64(whole);
        for (int trial = 0; trial < 20; ++trial) {
            Xxh64 h;
            size_t at = 0;
            while (at < whole.size()) {
                const size_t n = std::min(whole.size() - at, static_cast<size_t>(random() % 40));
                h.update(std::string_view(whole).substr(at, n));
                at += n;
            }
            EXPECT_EQ(h.digest(), expected) << "length " << length << ", trial " << trial;
        }
    }
}

// The stamp of a file that an earlier build recorded in its sidecar (the
// example data, 18,169 bytes: many 32-byte stripes and a tail) is what the
// system's XXH64 gives, whole or read in pieces: stored sidecars stay valid.
TEST(CsvStamp, StampRecordedByAnEarlierBuildStillHolds) {
    std::ifstream file(source_path("examples/data/holzinger_swineford_1939.csv"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    const CsvStamp recorded{18169, 0x8c5322c29f28fc1dull};
    EXPECT_EQ(host::data::csv_stamp(text), recorded);
    host::data::MemoryText source(text, 1000);
    host::data::StampedText stamped(source);
    char piece[777];
    while (stamped.read(piece, sizeof piece) > 0) {
    }
    EXPECT_EQ(stamped.stamp(), recorded);
}

TEST(CsvStamp, BuilderAgreesWithTheWholeText) {
    const std::string rows[] = {"a,b\n", "1,2\n", "3,\"x, y\"\n"};
    CsvStampBuilder b;
    std::string whole;
    for (const std::string& r : rows) {
        b.add(r);
        whole += r;
    }
    EXPECT_EQ(b.stamp(), host::data::csv_stamp(whole));
    EXPECT_EQ(b.stamp().bytes, whole.size());
    // One byte more is another version of the file.
    EXPECT_NE(host::data::csv_stamp(whole + "\n"), b.stamp());
}

TEST(CsvStamp, DigestTextRoundTripAndBadForms) {
    for (uint64_t d : {uint64_t{0}, uint64_t{1}, uint64_t{0xEF46DB3751D8E999ull}, ~uint64_t{0}}) {
        const std::string text = host::data::digest_text(d);
        EXPECT_EQ(text.size(), 16u);
        uint64_t back = 0;
        ASSERT_TRUE(host::data::parse_digest_text(text, &back)) << text;
        EXPECT_EQ(back, d);
    }
    uint64_t d = 0;
    for (const char* bad : {"", "ef46db3751d8e99", "ef46db3751d8e9990", "EF46DB3751D8E999",
                            "+f46db3751d8e999", "ef46db3751d8e99g", " ef46db3751d8e99"}) {
        EXPECT_FALSE(host::data::parse_digest_text(bad, &d)) << bad;
    }
}

TEST(CsvStamp, SidecarCarriesTheStamp) {
    Variable v;
    v.name = "x";
    const CsvStamp stamp{123, 0x0123456789ABCDEFull};
    Sidecar back;
    ASSERT_EQ(host::data::read_sidecar(host::data::sidecar_text("EST", "", {v}, stamp), &back), "");
    ASSERT_TRUE(back.csv.has_value());
    EXPECT_EQ(*back.csv, stamp);

    // A sidecar without the entry (by hand, or by an earlier version) reads
    // as before; a malformed entry is refused.
    Sidecar old;
    EXPECT_EQ(host::data::read_sidecar(R"({"type": "EST", "variables": [{"name": "x"}]})", &old),
              "");
    EXPECT_FALSE(old.csv.has_value());
    for (const char* bad : {R"({"csv": 5})", R"({"csv": {"bytes": 5}})",
                            R"({"csv": {"bytes": -5, "xxh64": "0123456789abcdef"}})",
                            R"({"csv": {"bytes": 5, "xxh64": "0123"}})"}) {
        Sidecar s;
        EXPECT_NE(host::data::read_sidecar(bad, &s).find("\"csv\" entry"), std::string::npos)
            << bad;
    }
}

}  // namespace
}  // namespace pelox::test
