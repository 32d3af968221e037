// In-process fixture of the matrix-library tests: a host with the module
// bound, a published PROCSTATE, the library started, and helpers to fill
// and read matrices.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/frame_fixture.h"
#include "zma/zma_internal.h"

namespace pelox::test {

class ZmaTest : public FrameTest {
  protected:
    // Starts the library with the debug words given (the DEBUG option).
    void start(const std::string& debug = "", int matmax = 20) {
        if (!debug.empty()) host_.set_option("DEBUG", debug);
        ps_ptr = bare_procstate();
        ASSERT_EQ(pelox::zma::zmainit(matmax, 512, 4096, 2, 90), 0);
    }
    void TearDown() override {
        if (ps_ptr != nullptr && ps_ptr->zma.table != nullptr) pelox::zma::zmaend();
    }

    ZMAPROC& z() { return ps_ptr->zma; }
    ZMAMAT& mat(int m) { return ps_ptr->zma.table[m]; }

    // Allocates m and stores `stored` as its doubles; the matrix is left unlocked.
    void make(int m, int rows, int cols, char type, const std::vector<double>& stored) {
        ASSERT_EQ(pelox::zma::zmaallo(m, rows, cols, type), 0);
        double* p = pelox::zma::zmawrit(m);
        ASSERT_EQ(static_cast<int64_t>(stored.size()), pelox::zma::zma_count(rows, cols, type));
        for (size_t k = 0; k < stored.size(); ++k) p[k] = stored[k];
        pelox::zma::zmakey(m, 'p');
    }
    // Places m on disk only and writes `stored` there.
    void make_on_disk(int m, int rows, int cols, char type, const std::vector<double>& stored) {
        ASSERT_EQ(pelox::zma::zmaalld(m, rows, cols, type), 0);
        for (size_t k = 0; k < stored.size(); ++k)
            pelox::zma::zma_set_stored_element(m, static_cast<int>(k), stored[k]);
    }
    std::vector<double> stored(int m) {
        std::vector<double> v(
            static_cast<size_t>(pelox::zma::zma_count(mat(m).nrows, mat(m).ncols, mat(m).type)));
        for (size_t k = 0; k < v.size(); ++k)
            v[k] = pelox::zma::zma_get_stored_element(m, static_cast<int>(k));
        return v;
    }
    double el(int m, int i, int j) { return pelox::zma::zma_get_element(&z(), m, i, j); }
    // The full matrix, row by row.
    std::vector<double> full(int m) {
        std::vector<double> v;
        for (int i = 0; i < mat(m).nrows; ++i) {
            for (int j = 0; j < mat(m).ncols; ++j) v.push_back(el(m, i, j));
        }
        return v;
    }
    // Messages of a catalogue and number logged so far.
    int logged(int catalogue, int number) {
        int n = 0;
        for (const auto& msg : host_.log().messages())
            n += msg.catalogue == catalogue && msg.number == number;
        return n;
    }
    bool log_has(const std::string& text) {
        for (const std::string& line : host_.log().lines()) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

    PROCSTATE* ps_ptr = nullptr;
};

// Stored doubles 1, 2, 3, ... scaled, for a matrix of n stored doubles.
inline std::vector<double> sequence(int64_t n, double scale = 1.0, double offset = 1.0) {
    std::vector<double> v(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k)
        v[static_cast<size_t>(k)] = scale * (offset + static_cast<double>(k));
    return v;
}

// Deterministic values in (-1, 1) that are not simple fractions.
inline std::vector<double> pseudo_random(int64_t n, unsigned seed) {
    std::vector<double> v(static_cast<size_t>(n));
    unsigned s = seed * 2654435761u + 12345u;
    for (auto& x : v) {
        s = s * 1103515245u + 12345u;
        x = (static_cast<double>((s >> 8) & 0xFFFF) / 32768.0) - 1.0 + 1.0 / 7.0;
    }
    return v;
}

}  // namespace pelox::test
