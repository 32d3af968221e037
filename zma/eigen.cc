// Eigen decomposition of a symmetric numbered matrix: all eigenvalues, and
// the eigenvectors of the largest ones, back-transformed one vector at a
// time when the vector matrix cannot be held in memory; accuracy problems
// are reported as notes in the log and, optionally, in the output.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/host/debug_word.h"
#include "core/output/output_calls.h"
#include "host/message_numbers.h"
#include "numeric/eigenvector_clusters.h"
#include "numeric/symmetric_eigen.h"
#include "numeric/tridiag_eigenvalues.h"
#include "numeric/tridiag_eigenvectors.h"
#include "zma/zma_internal.h"

using namespace pelox::core;

namespace pelox::zma {

namespace {

constexpr int kNoteAccuracyBase = 3;  // 4, 5, 6 for the three weaker classes
constexpr int kWorstClass = 3;
// Eigenvalues at or below this fraction of the largest count as zero.
constexpr double kSmallEigenFraction = 1.110223024625157e-13;
// The work matrix w2 holds n * 9 doubles, laid out as consecutive stretches of n: 0 to 3n the
// tridiagonal form, from 3n scratch, 5n to 8n the copy of the form, from 8n the block numbers as
// ints. For n = 100 the copy starts at double 500 and the blocks at 800. The offsets in
// eigenvectors and eigenvalues_of_packed must change together with this width.
constexpr int kTridiagWidth = 9;  // doubles per row of the eigen work matrix

bool has_option(const char* opt, char letter) {
    return opt != nullptr && std::strchr(opt, letter) != nullptr;
}

// The note goes to the log in either case; a null target only keeps it out of the output.
HOSTTEXT* issue_note(int number, void* target) {
    HOSTTEXT* text = host_make_message_text(msg::eigen::kCatalogue, number);
    host_emit_message(msg::eigen::kCatalogue, number);
    if (target != nullptr) {
        OUTATTR attrs[5] = {
            out_attr_text(OUTATTR_NAME, host_make_text("EigenNote", 9)),
            out_attr_text(OUTATTR_TEXT, text),
            out_attr_int(OUTATTR_OPTION_280, 1),
            out_attr_int(OUTATTR_OPTION_371, 1),
            out_attr_char(OUTATTR_JUSTIFY, 'c'),
        };
        call_object_method(static_cast<OUTOBJ*>(target), nullptr, OUT_WRITE_TEXT, 5, attrs);
    }
    return text;
}

void print_vector(const char* label, const double* v, int n) {
    std::string line = label;
    char buf[32];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, " %12g", v[i]);
        line += buf;
    }
    host_log_printf("%s", line.c_str());
}

}  // namespace

// Decodes the sum built up by zmaeig: 100 for a retry, the units digit 1 for bisection, the tens
// for the accuracy class. For -121 it issues the retry note, goes on with -21, issues the
// bisection note and then note 3 + 2 = 5. The last note issued is returned, or null when there was
// none.
HOSTTEXT* zma_eigen_note(int code, void* target) {
    if (code >= 0) return nullptr;
    HOSTTEXT* last = nullptr;
    // The 100 must come off before the tens are read: -120 would otherwise give class 12, be
    // capped at 3 and stop the step.
    if (code <= -100) {
        if (target != nullptr)
            call_object_method(static_cast<OUTOBJ*>(target), nullptr, OUT_BREAK, 0, nullptr);
        last = issue_note(msg::eigen::kNoteRetry, target);
        code += 100;
    }
    if ((-code) % 10 == 1) last = issue_note(msg::eigen::kNoteBisection, target);
    const int b = min_int(kWorstClass, -code / 10);
    if (b >= 1) {
        last = issue_note(kNoteAccuracyBase + b, target);
        if (b == kWorstClass) host_stop_step(RC_INTERNAL, 0);
    }
    return last;
}

namespace {

// The steps of zmaeig after the eigenvalues; 0 done, 1 when a key or an
// allocation failed.
int eigenvectors(int src, int wval, int wvec, int w2, int w3, int n, int nvec, const char* opt,
                 int* code) {
    ZMAPROC& z = zst();
    // src now holds the reduction, not the input, and is not needed until the back-transformation,
    // so it is put away while wvec is allocated.
    if (zmakeyl(kKeyPutAway, {src, wval, w2}) != 0 || zmakeyl(kKeyLock, {wval, w2}) != 0) return 1;
    const double* val = zmaread(wval);
    const double small = kSmallEigenFraction * val[0];
    int c = nvec;
    // Takes in further eigenvalues tied with the last one requested, so that the cluster step sees
    // the whole group. With values 5, 3, 3, 1 and nvec = 2, c becomes 3; the extra column is
    // dropped by zmashap at the end. The test relies on descending order.
    if (has_option(opt, 'u') && nvec < n) {
        while (c < n && val[c] + small > val[nvec - 1]) ++c;
    }
    if (zmaallo(wvec, n, c, 'c') != 0) return 1;
    char fill = has_option(opt, 'z') ? 'z' : has_option(opt, '.') ? '.' : 0;
    bool retried = false;
    int r = 0;
    while (true) {
        double* values = zmawrit(wval);
        double* t = zmawrit(w2);
        double* vec = zmawrit(wvec);
        // With a fill, every column is preset, because those past a reduced c are never computed
        // and must keep the fill value.
        if (fill != 0) {
            const double v = fill == 'z' ? 0.0 : missing_value();
            for (int64_t k = 0; k < static_cast<int64_t>(c) * n; ++k) vec[k] = v;
            int above = n;
            // Scans up from the smallest eigenvalue and sets the negligible ones to zero in the
            // caller's result too. The negated comparison also catches NaN. For 4, 1, 1e-15,
            // -1e-16 the limit is about 4.4e-13, so above ends at 2 and at most two vectors are
            // computed.
            for (int k = n - 1; k >= 0 && !(values[k] > small); --k) {
                values[k] = 0.0;
                above = k;
            }
            if (above < c) c = above;
        }
        // The block numbers at 8n were written by the eigenvalue routine and must survive in w2
        // until this call.
        r = pelox::numeric::compute_tridiag_eigenvectors(
            n, c, t, values, reinterpret_cast<int*>(t + 8 * static_cast<int64_t>(n)), vec,
            t + 3 * static_cast<int64_t>(n));
        // Option 'f' allows one second pass, now with missing values as fill, so the negligible
        // eigenvalues are zeroed and their vectors left out. The status of the first pass is
        // discarded; only the 100 subtracted below records it.
        if (r == pelox::numeric::kVectorsGrowthTiny && fill == 0 && has_option(opt, 'f') &&
            !retried) {
            fill = '.';
            retried = true;
            continue;
        }
        break;
    }
    *code += r;
    if (retried) *code -= 100;
    zmakeyl(kKeyPutAway, {wval, wvec, w2});
    if (zmakey(src, kKeyLock) != 0) return 1;
    // If wvec cannot be held in memory together with src, only one column at a time is brought in
    // through w3, transformed and written back.
    if (zmakey(wvec, kKeyFasten) == 0 && z.table[wvec].ptr != nullptr) {
        if (z.comflow != 0 || z.detail) host_log_printf("zmaeig : process all eigenvectors.");
        pelox::numeric::back_transform_eigenvectors(n, c, zmaread(src), zmawrit(wvec));
    } else {
        if (z.comflow != 0 || z.detail)
            host_log_printf("zmaeig : process one eigenvector at a time.");
        if (zmaallo(w3, n, 1, 'r') != 0) return 1;
        double* one = zmawrit(w3);
        for (int i = 0; i < c; ++i) {
            zmavec(wvec, 'c', i, 0, n - 1, one, 'c');
            if (z.detail) print_vector("zmaeig: trid vector:", one, n);
            pelox::numeric::back_transform_eigenvectors(n, 1, zmaread(src), one);
            if (z.detail) print_vector("zmaeig: back vector:", one, n);
            zmavec(wvec, 'c', i, 0, n - 1, one, 'w');
        }
        zmakey(w3, kKeyRelease);
    }
    zmakey(src, kKeyPutAway);
    // A single vector has no cluster to settle. Unlike the back-transformation, this step needs
    // the whole of wvec locked; failing that, zmaeig returns 1.
    if (c >= 2) {
        if (zmakeyl(kKeyLock, {wval, wvec, w2}) != 0) return 1;
        double* t = zmawrit(w2);
        pelox::numeric::canonicalize_eigenvector_clusters(n, c, t, zmaread(wval), zmawrit(wvec),
                                                          t + 3 * static_cast<int64_t>(n));
        zmakeyl(kKeyPutAway, {wval, w2});
    }
    // Works in both directions: surplus tied columns are cut off, and columns left at the fill
    // value count again. Column storage keeps the first nvec vectors in place.
    if (c != nvec) zmashap(wvec, n, nvec, 'c');
    if (has_option(opt, 'r')) {
        if (zmakey(wvec, kKeyLock) != 0) return 1;
        pelox::numeric::zero_tiny_elements(n, min_int(c, nvec), zmawrit(wvec));
    }
    return 0;
}

// The n eigenvalues of the packed symmetric src (destroyed) into wval: the
// tridiagonal form in w2 (a copy kept behind it), QL iterations, and
// bisection on the copy when they do not converge.  Returns the note code:
// 0, or kEigenBisectionUsed.
int eigenvalues_of_packed(int src, int w2, int wval, int n) {
    double* a = zmawrit(src);
    double* t = zmawrit(w2);
    double* values = zmawrit(wval);
    const int64_t n3 = 3 * static_cast<int64_t>(n);
    int* blocks = reinterpret_cast<int*>(t + 8 * static_cast<int64_t>(n));
    pelox::numeric::tridiagonalize_packed(n, a, t);
    // Bisection must start from the unchanged tridiagonal form, whatever the failed QL iterations
    // did to t. The scratch passed to QL therefore has only the 2n doubles before the copy.
    std::memcpy(t + 5 * static_cast<int64_t>(n), t, static_cast<size_t>(n3) * sizeof(double));
    if (pelox::numeric::compute_tridiag_eigenvalues_ql(n, t, values, blocks, t + n3) == 0) return 0;
    std::memcpy(t, t + 5 * static_cast<int64_t>(n), static_cast<size_t>(n3) * sizeof(double));
    pelox::numeric::compute_tridiag_eigenvalues_bisect(n, n, 0.0, t, values, blocks, t + n3);
    return pelox::numeric::kEigenBisectionUsed;
}

}  // namespace

int zmaeig(int val, int vec, int in, int nvec, const char* opt) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmaeig : val=%i %s vec=%i %s in=%i %s nvec=%i opt=%s.", val, zma_name(val),
                   vec, zma_name(vec), in, zma_name(in), nvec, opt != nullptr ? opt : "");
    if (!zma_in_range(z, in) || !zma_in_range(z, val) || !zma_in_range(z, vec))
        return zma_refuse_call(z, "%1zzmaeig: matrix number out of range.", "zmaeig : rc=%d.", 1);
    zma_print_if(1, in, "zmaeig input");
    int rc = 1;
    zmakeyl(kKeyMark, {val, vec, in});
    int w1 = kNoArg, w2 = kNoArg, w3 = kNoArg;
    zmanuml(kWorkStruct, {&w1, &w2, &w3});
    int rows = 0;
    int n = 0;
    const char type = zmagord(in, &rows, &n);
    // An output that is also the input is built in the temporary matrix, since allocating it
    // directly would replace the input too early.
    const int wval = val == in ? kTempMatrix : val;
    const int wvec = vec == in ? kTempMatrix : vec;
    bool ok = w3 != kNoArg;
    if (!letter_in(type, "bds")) {
        // Not reduced: the packed reduction would read a full matrix wrongly.
        if (z.check) {
            host_log_printf("%1zzmaeig: input matrix %d is not symmetric.", in);
            zma_dump_matrix_struct(in);
        }
        zmaerr(kErrInvalid);
        ok = false;
    }
    int src = in;
    // The reduction needs packed storage and overwrites it. Option 's' preserves an input of type
    // 's' by working on a copy; without it, that input itself is destroyed.
    if (ok && (has_option(opt, 's') || type != 's')) {
        if (zmacopy(w1, 's', in) != 0) ok = false;
        src = w1;
    }
    if (ok && zmakey(src, kKeyLock) != 0) ok = false;
    // A negative nvec asks for all vectors. One above n is flagged as an error but cut to n, and
    // the computation goes on.
    if (nvec < 0) nvec = n;
    if (ok && nvec > n) {
        if (z.check) host_log_printf("%1zzmaeig: invalid number of eigenvectors: %d.", nvec);
        nvec = n;
        zmaerr(kErrInvalid);
    }
    if (ok && wval == wvec) {
        if (z.check) {
            host_log_printf("%1zzmaeig: output matrices must be different.");
            zmaerr(kErrInvalid);
        }
        if (nvec > 0) ok = false;  // one matrix cannot hold both results
    }
    if (ok && (zmaallo(w2, n, kTridiagWidth, 'r') != 0 || zmaallo(wval, n, 1, 'r') != 0))
        ok = false;
    int code = 0;
    // An empty matrix skips the computation, leaves code at 0 and still returns rc 0 without a
    // note.
    if (ok && n > 0) {
        code = eigenvalues_of_packed(src, w2, wval, n);
        if (nvec >= 1 && eigenvectors(src, wval, wvec, w2, w3, n, nvec, opt, &code) != 0)
            ok = false;
    }
    if (ok) {
        // Option 'n' keeps notes out of the output, but the debug word overrides it.
        void* target = has_option(opt, 'n') ? nullptr : z.output_manager;
        if (get_debug_word("zmaeignote") != 0) target = z.output_manager;
        HOSTTEXT* note = zma_eigen_note(code, target);
        // Only the first note is kept; later calls do not replace it.
        if (z.eigen_note == nullptr) z.eigen_note = note;
        rc = 0;
    }
    zmaclea(wval == kTempMatrix ? val : vec);
    zma_print_if(0, val, "zmaeig eigenvalues");
    if (nvec > 0) zma_print_if(0, vec, "zmaeig eigenvectors");
    zma_call_return(z, "zmaeig : rc=%d.", rc);
    return rc;
}

}  // namespace pelox::zma
