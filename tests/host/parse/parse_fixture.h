// In-process fixture for the statement parser: a stand-in host with the
// module bound to it; a submission is parsed through the module's binding
// and its nodes, slots, lists and flags are read back as the module reads them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/host/host_bindings.h"
#include "core/text/text_utils.h"
#include "frame/grammar/grammar_descriptor.h"
#include "frame/module_records.h"
#include "grammar/grammar_types.h"
#include "host/step/fp_traps.h"
#include "host/step/host.h"
#include "parserec.h"
#include "stmtnode.h"
#include "tests/test_util.h"

namespace pelox::test {

class ParseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host_.log().set_stream(nullptr);
        mcn_main(host_.ctx(), nullptr);
    }

    // Parses text as the running step's submission, with the step's
    // floating-point traps on.
    PARSEREC& parse(const std::string& text) {
        host_.log().clear();
        host_.step().submission = text;
        host_.step().first_line = 1;
        std::memset(&pr_, 0, sizeof pr_);
        std::memset(&work_, 0, sizeof work_);
        GRAMMARDESC* desc = pelox::frame::make_grammar_descriptor();
        host::TrapScope traps(true);
        EXPECT_EQ(pelox::core::host_parse_statements(desc, &pr_, nullptr, nullptr, nullptr, nullptr,
                                                     &work_, 1, nullptr),
                  0);
        return pr_;
    }
    // Parses text and expects no syntax error.
    PARSEREC& parse_ok(const std::string& text) {
        parse(text);
        EXPECT_EQ(pr_.syntax_errors, 0) << text << "\n" << log_text();
        return pr_;
    }
    // The syntax-error messages (numbers) of the last parse.
    std::vector<int> error_numbers() {
        std::vector<int> v;
        for (const auto& m : host_.log().messages()) {
            if (m.severity == host::Severity::Error) v.push_back(m.number);
        }
        return v;
    }
    std::string log_text() {
        std::string s;
        for (const auto& m : host_.log().messages())
            s += std::to_string(m.number) + ": " + m.text + "\n";
        return s;
    }
    bool all_messages_have_texts() {
        for (const auto& m : host_.log().messages()) {
            if (m.missing_text) return false;
        }
        return true;
    }

    // The k-th node (0 = PROC) with the given keyword, or null.
    STMTNODE* node(const char* keyword, int k = 0) const {
        char key[8];
        std::memset(key, ' ', 8);
        std::memcpy(key, keyword, std::min<size_t>(8, std::strlen(keyword)));
        for (STMTNODE* n = pr_.root; n != nullptr; n = n->next) {
            if (std::memcmp(n->keyword, key, 8) == 0 && k-- == 0) return n;
        }
        return nullptr;
    }
    int node_count() const {
        int c = 0;
        for (STMTNODE* n = pr_.root; n != nullptr; n = n->next) ++c;
        return c;
    }
    static std::string keyword(const STMTNODE* n) {
        std::string k(n->keyword, 8);
        while (!k.empty() && k.back() == ' ') k.pop_back();
        return k;
    }

    // Readers of slots, as the module reads them.  A missing node or slot is
    // a test failure, not a crash.
    static const OPTSLOT* slot_of(STMTNODE* n, int slot) {
        static const OPTSLOT kEmpty{};
        if (n == nullptr || slot < 0 || slot >= n->nvalues) {
            ADD_FAILURE() << "no such node or slot " << slot;
            return &kEmpty;
        }
        return &n->values[slot];
    }
    static std::vector<std::string> names(STMTNODE* n, int slot) {
        std::vector<std::string> v;
        const OPTSLOT* s = slot_of(n, slot);
        const char* text;
        int length;
        for (int i = 0; pelox::core::name_list_get(s->extra, i, &text, &length) == 0; ++i)
            v.emplace_back(text, length);
        EXPECT_EQ(static_cast<int>(v.size()), s->value.count) << "slot " << slot;
        return v;
    }
    static std::vector<double> doubles(STMTNODE* n, int slot) {
        const OPTSLOT* s = slot_of(n, slot);
        const auto* p = static_cast<const double*>(s->extra);
        return std::vector<double>(p, p + s->value.count);
    }
    static std::vector<int> ints(STMTNODE* n, int slot) {
        const OPTSLOT* s = slot_of(n, slot);
        const auto* p = static_cast<const int32_t*>(s->extra);
        return std::vector<int>(p, p + s->value.count);
    }
    static double number(STMTNODE* n, int slot) { return slot_of(n, slot)->value.number; }
    static bool given(STMTNODE* n, int slot) { return slot_of(n, slot)->given != 0; }
    static int count(STMTNODE* n, int slot) { return slot_of(n, slot)->value.count; }
    static std::string text(STMTNODE* n, int slot) {
        const OPTSLOT* s = slot_of(n, slot);
        if (s->extra == nullptr) return {};
        return std::string(static_cast<const char*>(s->extra), static_cast<size_t>(s->value.count));
    }
    static bool flag(STMTNODE* n, int byte, int mask) {
        if (n == nullptr) {
            ADD_FAILURE() << "no node";
            return false;
        }
        return stmt_bit(n, byte, static_cast<uint8_t>(mask));
    }
    static bool flag(STMTNODE* n, OptFlag f) { return flag(n, f.byte, f.bit); }
    // Option flag number n (a FITINDEX ON= or OFF= word, a PATHDIAGRAM
    // FITINDEX= code) as the node flag it sets.
    static OptFlag numbered_flag(int n) {
        const grammar::FlagBit f = grammar::flag_number(n);
        return OptFlag{f.byte, f.mask};
    }
    static std::string flag_text(int byte, int mask) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%d.0x%02x", byte, mask);
        return buf;
    }
    // All set flag bits of a node as "byte.0xmask" strings, by byte and then
    // from the high bit down.
    static std::vector<std::string> set_flags(STMTNODE* n) {
        std::vector<std::string> v;
        if (n == nullptr) {
            ADD_FAILURE() << "no node";
            return v;
        }
        for (int b = 40; b < 72; ++b) {
            for (int m = 0x80; m != 0; m >>= 1) {
                if (stmt_bit(n, b, static_cast<uint8_t>(m))) v.push_back(flag_text(b, m));
            }
        }
        return v;
    }
    // The texts of named flags in set_flags order: what set_flags shows when
    // exactly these are set.
    static std::vector<std::string> flag_texts(std::vector<OptFlag> flags) {
        std::sort(flags.begin(), flags.end(), [](OptFlag a, OptFlag b) {
            return a.byte != b.byte ? a.byte < b.byte : a.bit > b.bit;
        });
        std::vector<std::string> v;
        for (OptFlag f : flags) v.push_back(flag_text(f.byte, f.bit));
        return v;
    }

    static std::string read_program(const std::string& rel) {
        std::ifstream in(source_path(rel));
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    host::Host host_;
    PARSEREC pr_{};
    PARSEWORK work_{};
};

}  // namespace pelox::test
