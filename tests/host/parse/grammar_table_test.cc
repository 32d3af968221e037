// The grammar descriptor and the declarative statement table: header
// numbers, the vocabulary tables, and the table's own consistency (every
// spelling a vocabulary name, no spelling ambiguous, every place inside the
// statement's block).
#include <set>
#include <string>

#include "grammar/statement_table.h"
#include "grammar/vocabulary.h"
#include "tests/host/parse/parse_fixture.h"

using pelox::frame::make_grammar_descriptor;

namespace pelox::test {
namespace {

using namespace grammar;
using GrammarTableTest = ParseTest;

// Checks the grammar's tables against each other, without parsing a program. The first test reads
// the descriptor as raw bytes and compares its packed vocabulary with kVocabulary. The other two
// walk kStatements down through options and values, splitting each names string at "|" with
// spellings(). The vocabulary check uses the pieces exactly as written, while the check for
// duplicates passes them through typed() first. Because both walk the tables themselves, a new
// statement or option is covered without a new test.
std::vector<std::string> spellings(std::string_view names) {
    std::vector<std::string> v;
    size_t start = 0;
    while (true) {
        const size_t bar = names.find('|', start);
        // For "A|B$|C" the pieces are "A" from 0, "B$" from 2 and "C" from 5, where no bar follows
        // and the rest is taken.
        v.emplace_back(names.substr(
            start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        // An empty string gives one empty piece, not an empty list, so callers must skip fields
        // that may be empty.
        if (bar == std::string_view::npos) return v;
        start = bar + 1;
    }
}

// The spelling as typed: without a trailing "$", upper case.
std::string typed(std::string s) {
    // One "$" at most is dropped, and a name that is only "$" stays whole.
    if (s.size() > 1 && s.back() == '$') s.pop_back();
    // toupper is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TEST_F(GrammarTableTest, DescriptorHeaderAndVocabularyTables) {
    GRAMMARDESC* d = make_grammar_descriptor();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(grammar_desc_valid(d));
    const auto* bytes = reinterpret_cast<const unsigned char*>(d);
    // Reads 16 bits with the low byte first: bytes F8 03 give 248 + 3 * 256 = 1016.
    auto word = [&](int at) { return bytes[at] | (bytes[at + 1] << 8); };
    EXPECT_EQ(word(0), 1);
    EXPECT_EQ(word(2), 1016);
    EXPECT_EQ(word(4), 1015);
    EXPECT_EQ(word(6), 28580);
    EXPECT_EQ(word(128), 127);
    EXPECT_EQ(word(130), 63);
    EXPECT_EQ(word(132), 1249);
    EXPECT_EQ(word(192), 19);
    for (int at = 134; at < 328; ++at) {
        // Bytes 192 and 193 are the two halves of the word checked above; the rest of the range
        // must be zero.
        if (at != 192 && at != 193) {
            EXPECT_EQ(bytes[at], 0) << "byte " << at;
        }
    }

    const auto* vocab = static_cast<const uint8_t*>(d->tables[8]);
    const auto* offsets = static_cast<const uint16_t*>(d->tables[9]);
    const auto* tokens = static_cast<const uint16_t*>(d->tables[10]);
    const auto* attrs = static_cast<const uint8_t*>(d->tables[11]);
    int sum = 0;
    for (int i = 0; i < kVocabularySize; ++i) {
        // sum is the length of all earlier entries, so equality proves they are packed without
        // gaps. ENDJB takes a length byte and 5 characters, which puts the next entry at 6.
        EXPECT_EQ(offsets[i], sum) << i;
        EXPECT_EQ(vocab[offsets[i]], kVocabulary[i].size()) << i;
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(vocab) + offsets[i] + 1, vocab[offsets[i]]),
            std::string(kVocabulary[i]));
        // Token numbers start at 1, so no name has token 0.
        EXPECT_EQ(tokens[i], i + 1);
        sum += 1 + static_cast<int>(kVocabulary[i].size());
    }
    // The total counts one length byte per name as well as the characters, so adding or renaming a
    // word changes it.
    EXPECT_EQ(sum, 7588);
    EXPECT_EQ(attrs[0], 10);  // ENDJB
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(attrs[i], 50) << kVocabulary[i];
    EXPECT_EQ(attrs[11], 10);
    EXPECT_EQ(kVocabulary[kVocabularySize - 1], "$$$");
    EXPECT_EQ(attrs[kVocabularySize - 1], 127);
    EXPECT_EQ(kVocabulary[0], "ENDJB");
    EXPECT_EQ(kVocabulary[18], "RESERVED5");
}

TEST_F(GrammarTableTest, EverySpellingIsAVocabularyName) {
    std::set<std::string> vocab;
    for (std::string_view v : kVocabulary) vocab.emplace(v);
    auto check = [&](std::string_view names, const std::string& where) {
        for (const std::string& s : spellings(names))
            EXPECT_TRUE(vocab.count(s)) << s << " in " << where;
    };
    for (const StatementDef& s : kStatements) {
        check(s.names, "statements");
        for (const auto& group : s.options) {
            for (const Option& o : group) {
                check(o.names, std::string(s.names));
                for (const KeywordValue& v : o.values) {
                    check(v.names, std::string(o.names));
                    for (const KeywordValue& a : v.alternatives)
                        check(a.names, std::string(v.names));
                }
                for (const KeywordValue& v : o.paren) check(v.names, std::string(o.names));
                // Without this test an option with no sub word would look up an empty name and
                // fail.
                if (!o.sub.empty()) check(o.sub, std::string(o.names));
            }
        }
    }
    // These code lists stand outside kStatements, so the walk above does not reach them.
    for (const NamedCode& c : kLmRegions) check(c.names, "LMTESTS regions");
    for (const NamedCode& c : kCosanTypes) check(c.names, "COSAN types");
    for (const NamedCode& c : kRamMatrices) check(c.names, "RAM matrices");
}

TEST_F(GrammarTableTest, SpellingsAreUnambiguousAndPlacesFitTheBlock) {
    std::set<std::string> statement_words;
    for (const StatementDef& s : kStatements) {
        for (const std::string& w : spellings(s.names)) {
            // insert() reports false for a word already in the set. As typed() drops the "$" and
            // the case, "Abc" and "ABC$" would clash.
            EXPECT_TRUE(statement_words.insert(typed(w)).second) << "statement spelling " << w;
        }
        // A fresh set per statement: two statements may share an option word, but one statement
        // may not use it twice.
        std::set<std::string> option_words;
        std::set<std::pair<int, int>> flag_bits;
        for (const auto& group : s.options) {
            for (const Option& o : group) {
                for (const std::string& w : spellings(o.names)) {
                    EXPECT_TRUE(option_words.insert(typed(w)).second)
                        << w << " twice in " << s.names;
                }
                for (int slot : {o.slot, o.slot2}) EXPECT_LE(slot, s.last_slot) << o.names;
                // A path list fills five slots in a row, from o.slot to o.slot + 4, so the last
                // must fit as well.
                if (o.kind == OptKind::PathList) {
                    EXPECT_LE(o.slot + 4, s.last_slot) << o.names;
                }
                for (FlagBit f : {o.flag, o.alone_flag}) {
                    // An option without a flag is skipped, as it has no byte to test.
                    if (f.set()) {
                        EXPECT_GE(f.byte, 40);
                        EXPECT_LE(f.byte, 71);
                    }
                }
                std::set<std::string> value_words;
                for (const KeywordValue& v : o.values) {
                    for (const std::string& w : spellings(v.names)) {
                        EXPECT_TRUE(value_words.insert(typed(w)).second)
                            << w << " twice in " << o.names;
                    }
                    // A negative list slot means that the value has no list.
                    if (v.list_slot >= 0) {
                        EXPECT_LE(v.list_slot, s.last_slot) << v.names;
                    }
                    if (v.flag.set()) {
                        EXPECT_LE(v.flag.byte, 71) << v.names;
                    }
                }
            }
        }
        if (s.lead_slot >= 0) {
            EXPECT_LE(s.lead_slot, s.last_slot);
        }
    }
    // Fit-index flags: ON n is flag number n, OFF n is n + 100.
    EXPECT_EQ(flag_number(27).byte, 43);
    EXPECT_EQ(flag_number(27).mask, 0x10);
    EXPECT_EQ(kFitOffValues[0].flag.byte, flag_number(101).byte);
}

}  // namespace
}  // namespace pelox::test
