// sor_curve.cpp -- fits and evaluates the piecewise cubic (Hermite on v^2) through a profile spline.
//
// The SOR file prints these coefficients with twelve decimals and the scan-info file prints curve values,
// so every expression below keeps one fixed order of operations (left to right, no fused multiply-add):
// a reordering that is algebraically equal changes the last bits and with them the files.
#include "sor_curve.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(_WIN32)
#include <immintrin.h>
#endif

namespace {

// The three row (or column) numbers left when one is struck out, ascending.
constexpr int kRemaining[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};

// Kept inline and fed constant indices by the unrolled loops of invertInPlace, so that the compiler
// resolves every index: the fit spends most of its time here.
inline double signedCofactor(const double* m, int i, int j) {
    const int* r = kRemaining[i];
    const int* c = kRemaining[j];
    double a00 = m[r[0] * 4 + c[0]], a01 = m[r[0] * 4 + c[1]], a02 = m[r[0] * 4 + c[2]];
    double a10 = m[r[1] * 4 + c[0]], a11 = m[r[1] * 4 + c[1]], a12 = m[r[1] * 4 + c[2]];
    double a20 = m[r[2] * 4 + c[0]], a21 = m[r[2] * 4 + c[1]], a22 = m[r[2] * 4 + c[2]];
    double d =
        a11 * a00 * a22 - a00 * a21 * a12 - a10 * a22 * a01 + a10 * a02 * a21 + a20 * a01 * a12 - a11 * a20 * a02;
    return (i + j) % 2 != 0 ? -d : d;
}

// invertMatrix4, inlined into the fit as well: there the compiler sees the matrix's constant entries and
// drops the products by 1.0, which are exact (x 1 is x for every double), so the bits stay the same.
inline __attribute__((always_inline)) void invertInPlace(double* m) {
    double cofactors[16];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i)
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) cofactors[i * 4 + j] = signedCofactor(m, i, j);
    double det = cofactors[0] * m[0] + cofactors[1] * m[1] + cofactors[2] * m[2] + cofactors[3] * m[3];
    // Products with the reciprocal, not quotients by det: the exported coefficients depend on which.
    double r = 1.0 / det;
    for (int k = 0; k < 4; ++k)
        for (int l = 0; l < 4; ++l) m[k * 4 + l] = r * cofactors[l * 4 + k];
}

// The fit for drawing, several segments a register: every operation below is one IEEE operation per lane,
// in the same order as for a single segment, so each lane holds the bits that the scalar fit gives its
// segment alone. Except where two NaNs meet: x86 passes on the first operand's sign and payload, and the
// compiler orders the operands of a sum or product as it likes, differently here and in the scalar fit.
// A NaN of any sign places no pixel, so frames may use this fit; the files take the scalar one.
typedef double Pair __attribute__((vector_size(16)));

// The templates below are always inlined, also into the AVX function, so no register of four crosses a
// call and the warning about how such a call would pass one does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

// signedCofactor and invertInPlace for any number of lanes, with the same operations in the same order.
// With `zeros` (bit 4 r + c for each entry known to be 0.0), the products with such an entry are left out
// of the sums: where every entry is finite and no product of the others overflows, each of them is a zero,
// and leaving a zero out of a sum changes at most the sign of a zero result (the sums of the other terms
// are formed in the same order). The caller's indices and masks are constants, so the choices fold away.
template <typename T>
inline __attribute__((always_inline)) T laneCofactor(const T* m, int i, int j, unsigned zeros = 0) {
    const int* r = kRemaining[i];
    const int* c = kRemaining[j];
    T d = T{};
    if (zeros == 0) {
        T a00 = m[r[0] * 4 + c[0]], a01 = m[r[0] * 4 + c[1]], a02 = m[r[0] * 4 + c[2]];
        T a10 = m[r[1] * 4 + c[0]], a11 = m[r[1] * 4 + c[1]], a12 = m[r[1] * 4 + c[2]];
        T a20 = m[r[2] * 4 + c[0]], a21 = m[r[2] * 4 + c[1]], a22 = m[r[2] * 4 + c[2]];
        d = a11 * a00 * a22 - a00 * a21 * a12 - a10 * a22 * a01 + a10 * a02 * a21 + a20 * a01 * a12 - a11 * a20 * a02;
    } else {
        // The terms of the sum above, in its order: the entries (row of the minor, column) of each product,
        // and whether it is subtracted.
        constexpr int kTerms[6][3][2] = {{{1, 1}, {0, 0}, {2, 2}}, {{0, 0}, {2, 1}, {1, 2}}, {{1, 0}, {2, 2}, {0, 1}},
                                         {{1, 0}, {0, 2}, {2, 1}}, {{2, 0}, {0, 1}, {1, 2}}, {{1, 1}, {2, 0}, {0, 2}}};
        constexpr bool kSubtracted[6] = {false, true, true, false, false, true};
        bool started = false;
#pragma GCC unroll 6
        for (int t = 0; t < 6; ++t) {
            int at[3];
            bool zero = false;
            for (int f = 0; f < 3; ++f) {
                at[f] = r[kTerms[t][f][0]] * 4 + c[kTerms[t][f][1]];
                zero = zero || ((zeros >> at[f]) & 1u) != 0;
            }
            if (zero) continue;
            T term = m[at[0]] * m[at[1]] * m[at[2]];
            if (!started)
                d = kSubtracted[t] ? -term : term;
            else
                d = kSubtracted[t] ? d - term : d + term;
            started = true;
        }
        assert(started && "a cofactor of the fit's matrix has a term without a zero entry");
    }
    if ((i + j) % 2 != 0) return -d;
    return d;
}

// Leaves the cofactors in `cofactors` and returns the determinant.
template <typename T>
inline __attribute__((always_inline)) T laneCofactors(const T* m, T cofactors[16], unsigned zeros) {
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i)
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) cofactors[i * 4 + j] = laneCofactor(m, i, j, zeros);
    return cofactors[0] * m[0] + cofactors[1] * m[1] + cofactors[2] * m[2] + cofactors[3] * m[3];
}

// The inverse from the cofactors and the determinant.
template <typename T>
inline __attribute__((always_inline)) void invertFromCofactors(T* m, const T cofactors[16], T det) {
    // Products with the reciprocal, not quotients by det: the exported coefficients depend on which.
    T r = 1.0 / det;
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k)
#pragma GCC unroll 4
        for (int l = 0; l < 4; ++l) m[k * 4 + l] = r * cofactors[l * 4 + k];
}

// What the fit needs of one knot k (one knot a lane): a register of segments takes the terms of its lower
// knots and of its upper knots, each set in one go.
template <typename T>
struct KnotTerms {
    T y, square, cube, squareTimes3, twice;  // the knot's matrix entries: y^3, y^2, y; 3 y^2, 2 y
    T value2;                                // v^2 at the knot
    T slope;                                 // slope of v^2 from the knot's two neighbours
};

template <typename T>
inline __attribute__((always_inline)) T load(const double* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Knot k (and k + 1 in a pair's second lane); needs knots k - 1 .. k + 1 (k + 2).
template <typename T>
inline __attribute__((always_inline)) KnotTerms<T> knotTerms(const double* Y, const double* V, int k) {
    KnotTerms<T> t;
    t.y = load<T>(Y + k);
    t.square = t.y * t.y;
    t.cube = t.square * t.y;
    t.squareTimes3 = t.square * 3.0;
    t.twice = t.y + t.y;
    T v = load<T>(V + k);
    t.value2 = v * v;
    t.slope = 2.0 * v * (load<T>(V + k + 1) - load<T>(V + k - 1)) / (load<T>(Y + k + 1) - load<T>(Y + k - 1));
    return t;
}

// Whether any lane of a determinant is zero, and whether every lane of a squared height is at most 2^128,
// which holds exactly where the height is a number of magnitude at most 2^64.
constexpr double kLargestSquare = 0x1p128;
inline bool anyZero(double d) { return d == 0.0; }
inline bool allModest(double square) { return square <= kLargestSquare; }
// For registers, lane by lane and always inlined: each takes the instructions of the fit it is inlined
// into, where a call would pass a wide register to a function built without them.
template <typename T>
inline __attribute__((always_inline)) bool anyZero(const T& d) {
    bool any = false;
    for (int i = 0; i < static_cast<int>(sizeof(T) / sizeof(double)); ++i) any = any || d[i] == 0.0;
    return any;
}
template <typename T>
inline __attribute__((always_inline)) bool allModest(const T& square) {
    bool all = true;
    for (int i = 0; i < static_cast<int>(sizeof(T) / sizeof(double)); ++i) all = all && square[i] <= kLargestSquare;
    return all;
}

// Four segments a register where the processor has AVX (chosen at run time, as is AVX-512 below; the build
// asks for SSE2 at most), eight where it has AVX-512. The same operations per lane, without fused
// multiply-adds: the same bits as two a register. Not on Windows, whose compiler cannot align the stack for it.
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(_WIN32)
#define KURVEL_FIT_AVX 1
typedef double Quad __attribute__((vector_size(32)));
typedef double Octet __attribute__((vector_size(64)));
#else
#define KURVEL_FIT_AVX 0
#endif

// A register's coefficients (A of every lane, then B, C, D) into their segments' groups, lane after lane.
template <typename T>
inline __attribute__((always_inline)) void storeGroups(double* out, const T c[4]) {
    constexpr int kLanes = sizeof(T) / sizeof(double);
    for (int lane = 0; lane < kLanes; ++lane)
        for (int r = 0; r < 4; ++r) out[4 * lane + r] = c[r][lane];
}
#if KURVEL_FIT_AVX
// The same as one transpose of four registers by unpacks and lane shuffles: the compiler's own way,
// lane by lane, costs several times the instructions.
__attribute__((target("avx"))) inline void storeGroups(double* out, const Quad c[4]) {
    __m256d ab02 = _mm256_unpacklo_pd(c[0], c[1]), ab13 = _mm256_unpackhi_pd(c[0], c[1]);
    __m256d cd02 = _mm256_unpacklo_pd(c[2], c[3]), cd13 = _mm256_unpackhi_pd(c[2], c[3]);
    _mm256_storeu_pd(out, _mm256_permute2f128_pd(ab02, cd02, 0x20));
    _mm256_storeu_pd(out + 4, _mm256_permute2f128_pd(ab13, cd13, 0x20));
    _mm256_storeu_pd(out + 8, _mm256_permute2f128_pd(ab02, cd02, 0x31));
    _mm256_storeu_pd(out + 12, _mm256_permute2f128_pd(ab13, cd13, 0x31));
}
// Every lane by a mask (here and below): GCC 12's unmasked forms warn of their header's undefined register.
__attribute__((target("avx512f"))) inline void storeGroups(double* out, const Octet c[4]) {
    // Pairs (A, B) and (C, D) of the even lanes and of the odd ones, then gathered 128 bits at a time.
    __m512d abEven = _mm512_maskz_unpacklo_pd(0xFF, c[0], c[1]), abOdd = _mm512_maskz_unpackhi_pd(0xFF, c[0], c[1]);
    __m512d cdEven = _mm512_maskz_unpacklo_pd(0xFF, c[2], c[3]), cdOdd = _mm512_maskz_unpackhi_pd(0xFF, c[2], c[3]);
    __m512d lanes04 = _mm512_maskz_shuffle_f64x2(0xFF, abEven, cdEven, _MM_SHUFFLE(2, 0, 2, 0));  // AB0 AB4 CD0 CD4
    __m512d lanes15 = _mm512_maskz_shuffle_f64x2(0xFF, abOdd, cdOdd, _MM_SHUFFLE(2, 0, 2, 0));
    __m512d lanes26 = _mm512_maskz_shuffle_f64x2(0xFF, abEven, cdEven, _MM_SHUFFLE(3, 1, 3, 1));
    __m512d lanes37 = _mm512_maskz_shuffle_f64x2(0xFF, abOdd, cdOdd, _MM_SHUFFLE(3, 1, 3, 1));
    _mm512_storeu_pd(out, _mm512_maskz_shuffle_f64x2(0xFF, lanes04, lanes15, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm512_storeu_pd(out + 8, _mm512_maskz_shuffle_f64x2(0xFF, lanes26, lanes37, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm512_storeu_pd(out + 16, _mm512_maskz_shuffle_f64x2(0xFF, lanes04, lanes15, _MM_SHUFFLE(3, 1, 3, 1)));
    _mm512_storeu_pd(out + 24, _mm512_maskz_shuffle_f64x2(0xFF, lanes26, lanes37, _MM_SHUFFLE(3, 1, 3, 1)));
}
#endif

// The entries of the fit's matrix that are 0.0 in every segment (bit 4 r + c): the last column's lower two.
constexpr unsigned kFitMatrixZeros = 1u << 11 | 1u << 15;

// A, B, C, D of the segment from knot a to knot b: the Hermite conditions solved through the inverse.
// Where every height is a number of magnitude at most 2^64, the products with the matrix's zero entries
// are left out of the cofactors: no product of up to three entries then overflows, so each left-out one
// is a zero. A cofactor may then differ from the full one in the sign of a zero alone, which changes
// nothing while the determinant is not zero: the determinant's sum keeps its bits, and each coefficient's
// sum starts from +0, to which a zero of either sign adds +0. Where any lane's determinant is zero, the
// full sums are taken.
template <typename T>
inline __attribute__((always_inline)) void segmentCoefficients(const KnotTerms<T>& a, const KnotTerms<T>& b, T out[4]) {
    const T one = T{} + 1.0;
    const T zero = T{} + 0.0;
    T M[16] = {
        a.cube,         a.square, a.y, one,   //
        b.cube,         b.square, b.y, one,   //
        a.squareTimes3, a.twice,  one, zero,  //
        b.squareTimes3, b.twice,  one, zero,
    };
    T cofactors[16];
    T det;
    if (!(allModest(a.square) && allModest(b.square) && !anyZero(det = laneCofactors(M, cofactors, kFitMatrixZeros))))
        det = laneCofactors(M, cofactors, 0);
    invertFromCofactors(M, cofactors, det);
    T w[4] = {a.value2, b.value2, a.slope, b.slope};
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r) {
        T sum = zero;
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c) sum = sum + M[r * 4 + c] * w[c];
        out[r] = sum;
    }
}

// Segments s .. s + kLanes - 1 in one register.
template <typename T, int kLanes>
inline __attribute__((always_inline)) void fitRegister(const double* Y, const double* V, double* out, int s) {
    KnotTerms<T> lower = knotTerms<T>(Y, V, s);
    KnotTerms<T> upper = knotTerms<T>(Y, V, s + 1);
    T c[4];
    segmentCoefficients(lower, upper, c);
    storeGroups(out + 4 * s, c);
}

// Segments first .. last, at least kLanes of them, kLanes a register. What whole registers leave over goes
// in one more register that ends at `last` and so does some segments again, with the same bits.
template <typename T, int kLanes>
inline __attribute__((always_inline)) void fitRegisters(const double* Y, const double* V, double* out, int first,
                                                        int last) {
    assert(last - first + 1 >= kLanes && "a register's worth of segments");
    int s = first;
    for (; s + kLanes - 1 <= last; s += kLanes) fitRegister<T, kLanes>(Y, V, out, s);
    if (s <= last) fitRegister<T, kLanes>(Y, V, out, last - kLanes + 1);
}

#if KURVEL_FIT_AVX
__attribute__((target("avx"))) void fitQuads(const double* Y, const double* V, double* out, int first, int last) {
    fitRegisters<Quad, 4>(Y, V, out, first, last);
}
__attribute__((target("avx512f"))) void fitOctets(const double* Y, const double* V, double* out, int first, int last) {
    fitRegisters<Octet, 8>(Y, V, out, first, last);
}
#endif

// Fills the inner groups of curve.coefficients from curve.knots (the heights) and the values, as fitSorCurve does.
void fitLanesInto(SorCurve& curve, const double* V) {
    const int n = curve.segmentCount;
    // The fit writes every inner group. Groups 0 and segmentCount-1 are never read, but are zeroed as
    // fitSorCurve's are, so that no reader can meet what the arrays held before.
    curve.coefficients.resize(4 * static_cast<std::size_t>(n));
    if (n - 1 <= 1) {
        std::fill(curve.coefficients.begin(), curve.coefficients.end(), 0.0);
        return;
    }
    std::fill_n(curve.coefficients.begin(), 4, 0.0);
    std::fill_n(curve.coefficients.end() - 4, 4, 0.0);
    const double* Y = curve.knots.data();
    double* out = curve.coefficients.data();
    // Slopes of v^2 from each knot's two neighbours; the upper slope of segment s is the lower slope of
    // segment s+1 (the same operands), so neighbouring segments join smoothly.
    const int segments = n - 2;
#if KURVEL_FIT_AVX
    if (segments >= 8 && __builtin_cpu_supports("avx512f")) return fitOctets(Y, V, out, 1, n - 2);
    if (segments >= 4 && __builtin_cpu_supports("avx")) return fitQuads(Y, V, out, 1, n - 2);
#endif
    if (segments >= 2) return fitRegisters<Pair, 2>(Y, V, out, 1, n - 2);
    KnotTerms<double> lower = knotTerms<double>(Y, V, 1);
    KnotTerms<double> upper = knotTerms<double>(Y, V, 2);
    segmentCoefficients(lower, upper, out + 4);
}

// The radii (or their square roots) and the heights of points first .. count-1, as far as whole registers
// go; returns the first point left. The square root instruction gives std::sqrt's bits at every width
// (each rounds correctly and gives the same NaN for a negative radius), without the check on every point
// for a negative one that std::sqrt makes to set errno.
#if defined(__SSE2__)
static_assert(sizeof(ControlPoint) == 2 * sizeof(double) && offsetof(ControlPoint, y) == sizeof(double),
              "a point is its radius and then its height");
std::size_t splitPointPairs(const ControlPoint* points, std::size_t first, std::size_t count, bool useSquareRoot,
                            double* values, double* heights) {
    std::size_t k = first;
    for (; k + 2 <= count; k += 2) {
        __m128d lower = _mm_loadu_pd(&points[k].x);
        __m128d upper = _mm_loadu_pd(&points[k + 1].x);
        __m128d radii = _mm_unpacklo_pd(lower, upper);
        _mm_storeu_pd(values + k, useSquareRoot ? _mm_sqrt_pd(radii) : radii);
        _mm_storeu_pd(heights + k, _mm_unpackhi_pd(lower, upper));
    }
    return k;
}
#endif
#if KURVEL_FIT_AVX
__attribute__((target("avx512f"))) std::size_t splitPointOctets(const ControlPoint* points, std::size_t count,
                                                                bool useSquareRoot, double* values, double* heights) {
    const __m512i radii = _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14);
    const __m512i heightsAt = _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15);
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        __m512d lower = _mm512_loadu_pd(&points[k].x);
        __m512d upper = _mm512_loadu_pd(&points[k + 4].x);
        __m512d x = _mm512_permutex2var_pd(lower, radii, upper);
        _mm512_storeu_pd(values + k, useSquareRoot ? _mm512_maskz_sqrt_pd(0xFF, x) : x);
        _mm512_storeu_pd(heights + k, _mm512_permutex2var_pd(lower, heightsAt, upper));
    }
    return k;
}
#endif

}  // namespace

double cofactor4(const double* m, int i, int j) {
    assert(i >= 0 && i < 4 && j >= 0 && j < 4 && "cofactor index outside the 4 x 4 matrix");
    return signedCofactor(m, i, j);
}

void invertMatrix4(double* m) { invertInPlace(m); }

SorCurve fitSorCurve(const double* heights, const double* values, int segmentCount) {
    assert(segmentCount >= 0 && "a curve needs at least one point");
    SorCurve curve;
    curve.segmentCount = segmentCount;
    curve.knots.assign(heights, heights + segmentCount + 1);
    // Zeroed although groups 0 and segmentCount-1 are never read, so no reader can meet garbage.
    curve.coefficients.assign(4 * static_cast<std::size_t>(segmentCount), 0.0);
    if (segmentCount - 1 <= 1) return curve;

    const double* Y = heights;
    const double* V = values;
    for (int s = 1; s <= segmentCount - 2; ++s) {
        // Slopes of v^2 from each knot's two neighbours; the upper slope of segment s is computed from the
        // same operands as the lower slope of segment s+1, so neighbouring segments join smoothly.
        double w[4] = {
            V[s] * V[s],
            V[s + 1] * V[s + 1],
            2.0 * V[s] * (V[s + 1] - V[s - 1]) / (Y[s + 1] - Y[s - 1]),
            2.0 * V[s + 1] * (V[s + 2] - V[s]) / (Y[s + 2] - Y[s]),
        };
        double a = Y[s];
        double b = Y[s + 1];
        double M[16] = {
            a * a * a,     a * a, a,   1.0,  //
            b * b * b,     b * b, b,   1.0,  //
            (a * a) * 3.0, a + a, 1.0, 0.0,  //
            (b * b) * 3.0, b + b, 1.0, 0.0,
        };
        invertInPlace(M);
        for (int r = 0; r < 4; ++r) {
            double sum = 0.0;
            for (int c = 0; c < 4; ++c) sum = sum + M[r * 4 + c] * w[c];
            curve.coefficients[4 * s + r] = sum;
        }
    }
    return curve;
}

SorCurve buildSorCurve(const ControlSpline& spline, bool useSquareRoot) {
    std::vector<double> heights(spline.size());
    std::vector<double> values(spline.size());
    for (std::size_t k = 0; k < spline.size(); ++k) {
        values[k] = useSquareRoot ? std::sqrt(spline[k].x) : spline[k].x;
        heights[k] = spline[k].y;
    }
    return fitSorCurve(heights.data(), values.data(), static_cast<int>(spline.size()) - 1);
}

double evaluateSorCurve(const SorCurve& curve, double h) {
    assert(curve.segmentCount >= 3 && "only a curve with an inner segment can be evaluated");
    // The lower bound first, the upper one second: the upper bound wins when the knots are out of order.
    if (h < curve.knots[1]) h = curve.knots[1];
    if (h > curve.knots[curve.segmentCount - 1]) h = curve.knots[curve.segmentCount - 1];
    // After the clamp h <= knots[segmentCount-1] (or a NaN compares false), so the search ends there at
    // the latest, whatever the order of the knots.
    int k = 2;
    while (h > curve.knots[k]) ++k;
    return evaluateSorGroup(curve.coefficients.data() + 4 * (k - 1), h);
}

double evaluateSorCurveFrom(const SorCurve& curve, double h, int& knot) {
    assert(curve.segmentCount >= 3 && "only a curve with an inner segment can be evaluated");
    assert(knot >= 2 && knot <= curve.segmentCount - 1 && "the walk starts at knot 2");
    if (h < curve.knots[1]) h = curve.knots[1];
    if (h > curve.knots[curve.segmentCount - 1]) h = curve.knots[curve.segmentCount - 1];
    // The search stops at the first knot from 2 on that h does not exceed, even where the knots are out
    // of order; for a higher h every knot passed before is passed again, so the walk may resume where
    // it stopped.
    int k = knot;
    while (h > curve.knots[k]) ++k;
    knot = k;
    return evaluateSorGroup(curve.coefficients.data() + 4 * (k - 1), h);
}

SorCurve buildSorCurveLanes(const ControlSpline& spline, bool useSquareRoot) {
    SorCurve curve;
    buildSorCurveLanesInto(spline, useSquareRoot, curve);
    return curve;
}

void buildSorCurveLanesInto(const ControlSpline& spline, bool useSquareRoot, SorCurve& curve) {
    assert(!spline.empty() && "a curve needs at least one point");
    curve.segmentCount = static_cast<int>(spline.size()) - 1;
    // Every knot is written below; resize only sets what the arrays did not hold before.
    curve.knots.resize(spline.size());
    // The values of a spline as the frame draws them fit on the stack; only a longer one asks for memory.
    constexpr std::size_t kLocalValues = 256;
    double localValues[kLocalValues];
    std::vector<double> heapValues;
    double* values = localValues;
    if (spline.size() > kLocalValues) {
        heapValues.resize(spline.size());
        values = heapValues.data();
    }
    std::size_t k = 0;
#if KURVEL_FIT_AVX
    if (__builtin_cpu_supports("avx512f"))
        k = splitPointOctets(spline.data(), spline.size(), useSquareRoot, values, curve.knots.data());
#endif
#if defined(__SSE2__)
    k = splitPointPairs(spline.data(), k, spline.size(), useSquareRoot, values, curve.knots.data());
#endif
    for (; k < spline.size(); ++k) {
        values[k] = useSquareRoot ? std::sqrt(spline[k].x) : spline[k].x;
        curve.knots[k] = spline[k].y;
    }
    fitLanesInto(curve, values);
}
