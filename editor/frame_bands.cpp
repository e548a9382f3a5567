// frame_bands.cpp -- the frame's drawing restricted to bands of rows, and the resumed curve sampling.
#include "frame_bands.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if KURVEL_CURVE_AVX
#include <immintrin.h>
#endif

namespace {

// A horizontal dashed line with a dash length fixed at compile time, so the runs unroll.
template <int dash>
void drawDashedRow(std::uint32_t* row, std::uint32_t colour) {
    static_assert(kScreenWidth % (2 * dash) == 0, "the row holds whole periods");
    for (int first = 0; first < kScreenWidth; first += 2 * dash)
        for (int n = 0; n < dash; ++n) row[first + n] = colour;
}

// The ring's pixels, rows top to bottom, each left to right: those within 4 pixels of the centre whose
// distance d from it has |d - 2.5| < 1.
struct RingOffset {
    int dx;
    int dy;
};
constexpr RingOffset kRingOffsets[] = {
    {-1, -3}, {0, -3},  {1, -3},                    //
    {-2, -2}, {-1, -2}, {0, -2}, {1, -2}, {2, -2},  //
    {-3, -1}, {-2, -1}, {2, -1}, {3, -1},           //
    {-3, 0},  {-2, 0},  {2, 0},  {3, 0},            //
    {-3, 1},  {-2, 1},  {2, 1},  {3, 1},            //
    {-2, 2},  {-1, 2},  {0, 2},  {1, 2},  {2, 2},   //
    {-1, 3},  {0, 3},   {1, 3},
};
static_assert(sizeof kRingOffsets / sizeof kRingOffsets[0] == kRingPixels, "one weight per ring pixel");
constexpr int kRingReach = 3;  // rows (and columns) a ring extends from its centre
// Where each of the ring's rows, dy = -3 .. 3, begins in kRingOffsets, and where the last one ends.
constexpr int kRingRowStart[2 * kRingReach + 2] = {0, 3, 8, 12, 16, 20, 25, 28};
constexpr bool ringRowsStartThere() {
    for (int dy = -kRingReach; dy <= kRingReach; ++dy)
        for (int i = kRingRowStart[dy + kRingReach]; i < kRingRowStart[dy + kRingReach + 1]; ++i)
            if (kRingOffsets[i].dy != dy) return false;
    return kRingRowStart[2 * kRingReach + 1] == kRingPixels;
}
static_assert(ringRowsStartThere(), "kRingRowStart follows kRingOffsets");
// Each ring pixel's place in the frame relative to the centre pixel's.
struct RingPixelOffsets {
    int offset[kRingPixels];
    constexpr int operator[](int i) const { return offset[i]; }
};
constexpr RingPixelOffsets makeRingPixelOffsets() {
    RingPixelOffsets offsets{};
    for (int i = 0; i < kRingPixels; ++i) offsets.offset[i] = kRingOffsets[i].dy * kScreenWidth + kRingOffsets[i].dx;
    return offsets;
}
constexpr RingPixelOffsets kRingPixelOffset = makeRingPixelOffsets();

// Sample heights fall as k grows (a fixed product rounded monotonically, then negated), so the samples
// inside [low, high] form one run of k. First k whose height is at most `high`.
int firstSampleAtMost(double high) {
    int low = 0;
    int end = kSampleCount;
    while (low < end) {
        int middle = low + (end - low) / 2;
        if (kSampleHeights.height[middle] <= high)
            end = middle;
        else
            low = middle + 1;
    }
    return low;
}

// One past the last k whose height is at least `low`.
int endOfSamplesAtLeast(double low) {
    int first = 0;
    int end = kSampleCount;
    while (first < end) {
        int middle = first + (end - first) / 2;
        if (kSampleHeights.height[middle] >= low)
            first = middle + 1;
        else
            end = middle;
    }
    return first;
}

// Sets the pixel of `row` at the column worldToScreenX gives to x, if that column is on screen, and
// with `mirror` also the one it gives to -x.
template <bool mirror>
inline void setCurvePixels(std::uint32_t* row, double x, std::uint32_t colour) {
    // The column without the floor: floor(v) lies in 0 .. 639 exactly when 0 <= v < 640, and then
    // truncation equals the floor. A non-finite x fails the test, as it should.
    double scaled = x * kPixelsPerWorld;
    double column = scaled + kOriginColumn + 0.5;
    if (column >= 0.0 && column < kScreenWidth) row[static_cast<int>(column)] = colour;
    if (mirror) {
        // The column of -x with the same rounding ((-x) 300 is -(x 300) exactly), not 640 minus the
        // column: the two differ where x 300 + 0.5 is a whole number.
        double mirrored = -scaled + kOriginColumn + 0.5;
        if (mirrored >= 0.0 && mirrored < kScreenWidth) row[static_cast<int>(mirrored)] = colour;
    }
}

// Draws samples kLow .. kHigh-1 of a curve, bottom row first. This loop runs up to 1920 times per
// spline and frame, so the choices between the two searches and about the mirror image are made outside.
template <bool rising, bool mirror>
void drawCurveSamples(std::uint32_t* pixels, CurvePass& pass, int kLow, int kHigh) {
    // Locals, not the pass's fields: a pixel is a uint32_t like the colour, so the compiler would reload
    // the colour, and the search with it, around every pixel write.
    const std::uint32_t colour = pass.colour;
    SorSearch search = pass.search;
    for (int k = kHigh - 1; k >= kLow;) {
        // The samples of one pixel row share its address.
        std::uint32_t* row = pixels + (k >> 2) * kScreenWidth;
        int kRowStart = (k & ~3) > kLow ? (k & ~3) : kLow;
        for (; k >= kRowStart; --k) {
            double y = kSampleHeights.height[k];
            double x = rising ? evaluateSorCurveRising(pass.curve, y, search) : evaluateSorCurve(pass.curve, y);
            setCurvePixels<mirror>(row, x, colour);
        }
    }
    pass.search = search;
}

#if defined(__SSE2__)
// The rising sampling of drawCurveSamples, two samples to a register. Every lane goes through the
// operations of the scalar code in their order (the same cubic in Horner form, the same column
// arithmetic), and IEEE arithmetic gives each lane the bits the scalar code gives it.
//
// The samples go in pairs k, k + 1 with k even, which share a pixel row; where a run starts or ends
// inside a pair, its one sample fills both lanes and sets its pixels twice. The samples of a band are
// one chunk: first every column of the chunk is worked out and tested, then, when all of them lie on
// screen (the usual case), the pixels are set without a test each. A chunk with any column off screen is
// drawn again by the scalar code, which tests every pixel, from the same search position.
constexpr int kChunk = 4 * kBandRows;

// Draws samples kBase .. kTop-1 (at most kChunk of them) and returns false, having drawn nothing and
// moved no search, when one of their columns is off screen.
template <bool mirror>
bool drawRisingChunk(std::uint32_t* pixels, CurvePass& pass, int kBase, int kTop) {
    const double* heights = kSampleHeights.height;
    const int mBase = kBase & ~1;
    const int mTop = (kTop - 1) & ~1;
    SorSearch search = pass.search;
    const double* g = search.group;
    __m128d a = _mm_set1_pd(g[0]), b = _mm_set1_pd(g[1]), c = _mm_set1_pd(g[2]), d = _mm_set1_pd(g[3]);
    const __m128d scale = _mm_set1_pd(kPixelsPerWorld);
    const __m128d origin = _mm_set1_pd(kOriginColumn);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128i width = _mm_set1_epi32(kScreenWidth);
    // Sign bits of every column, and every column less 640 as an integer: a column lies in 0 .. 639
    // exactly when its sign is clear and its truncation less 640 is negative (a NaN or a column past
    // the integers truncates to INT_MIN, which less 640 is positive; -0.0 never occurs, since 0.5 is
    // added last).
    __m128d signs = _mm_setzero_pd();
    __m128i below = _mm_set1_epi32(-1);
    // Per pair: the columns of its even and odd sample, then their mirror images.
    alignas(16) std::int32_t columns[kChunk / 2 + 1][4];
    // Lane 0 holds the pair's even sample, lane 1 its odd one, whose height `low` is the lower.
    auto pair = [&](int slot, __m128d h, double low, double high) {  // slot: the pair's index in `columns`
        __m128d ca = a, cb = b, cc = c, cd = d;
        if (high > *search.knot) {
            // The segment changes within the pair or before it: each lane takes the coefficients of the
            // segment the scalar search finds for its own height.
            while (low > *search.knot) {
                ++search.knot;
                search.group += 4;
            }
            const double* lowGroup = search.group;
            while (high > *search.knot) {
                ++search.knot;
                search.group += 4;
            }
            g = search.group;
            a = _mm_set1_pd(g[0]);
            b = _mm_set1_pd(g[1]);
            c = _mm_set1_pd(g[2]);
            d = _mm_set1_pd(g[3]);
            ca = _mm_set_pd(lowGroup[0], g[0]);
            cb = _mm_set_pd(lowGroup[1], g[1]);
            cc = _mm_set_pd(lowGroup[2], g[2]);
            cd = _mm_set_pd(lowGroup[3], g[3]);
        }
        __m128d x = _mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(ca, h), cb), h), cc), h), cd);
        __m128d scaled = _mm_mul_pd(x, scale);
        __m128d column = _mm_add_pd(_mm_add_pd(scaled, origin), half);
        signs = _mm_or_pd(signs, column);
        __m128i lanes = _mm_cvttpd_epi32(column);
        if (mirror) {
            // (-x 300) + 320 is 320 - x 300 exactly: a subtraction is the addition of the negation.
            __m128d image = _mm_add_pd(_mm_sub_pd(origin, scaled), half);
            signs = _mm_or_pd(signs, image);
            lanes = _mm_unpacklo_epi64(lanes, _mm_cvttpd_epi32(image));
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(columns[slot]), lanes);
        below = _mm_and_si128(below, _mm_sub_epi32(lanes, width));
    };
    int m = mTop;
    if (m + 1 >= kTop) {
        // The chunk's first sample is the even one of its pair: alone in both lanes.
        double h = heights[m];
        pair((m - mBase) >> 1, _mm_set1_pd(h), h, h);
        m -= 2;
    }
    for (; m > mBase || (m == mBase && m >= kBase); m -= 2)
        pair((m - mBase) >> 1, _mm_loadu_pd(heights + m), heights[m + 1], heights[m]);
    if (m == mBase) {
        // The chunk's last sample is the odd one of its pair.
        double h = heights[m + 1];
        pair(0, _mm_set1_pd(h), h, h);
    }
    if (_mm_movemask_pd(signs) != 0 || _mm_movemask_ps(_mm_castsi128_ps(below)) != 0xF) return false;
    const std::uint32_t colour = pass.colour;
    for (int p = (mTop - mBase) / 2; p >= 0; --p) {
        std::uint32_t* row = pixels + ((mBase + 2 * p) >> 2) * kScreenWidth;
        row[columns[p][0]] = colour;
        row[columns[p][1]] = colour;
        if (mirror) {
            row[columns[p][2]] = colour;
            row[columns[p][3]] = colour;
        }
    }
    pass.search = search;
    return true;
}

#if KURVEL_CURVE_AVX
// The same chunks four samples to a register, where the processor has AVX (without fused multiply-add,
// so the bits stay those of the scalar code). Four samples k = 4r .. 4r+3 are one pixel row r; where a
// chunk starts or ends inside a row, the row's missing lanes repeat the nearest sample of the chunk and
// set its pixels again.
template <bool mirror>
__attribute__((target("avx"))) bool drawRisingChunkAvx(std::uint32_t* pixels, CurvePass& pass, int kBase, int kTop) {
    const double* heights = kSampleHeights.height;
    const int rBase = kBase >> 2;
    const int rTop = (kTop - 1) >> 2;
    SorSearch search = pass.search;
    const double* g = search.group;
    __m256d a = _mm256_set1_pd(g[0]), b = _mm256_set1_pd(g[1]), c = _mm256_set1_pd(g[2]), d = _mm256_set1_pd(g[3]);
    const __m256d scale = _mm256_set1_pd(kPixelsPerWorld);
    const __m256d origin = _mm256_set1_pd(kOriginColumn);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m128i width = _mm_set1_epi32(kScreenWidth);
    // As in drawRisingChunk: every sign bit, and every truncated column less 640.
    __m256d signs = _mm256_setzero_pd();
    __m128i below = _mm_set1_epi32(-1);
    // Per row: the columns of its samples 4r .. 4r+3, then their mirror images.
    alignas(32) std::int32_t columns[kChunk / 4 + 1][8];
    for (int r = rTop; r >= rBase; --r) {
        __m256d h;
        const double* lane[4];
        bool edge = 4 * r < kBase || 4 * r + 3 >= kTop;
        if (!edge) {
            h = _mm256_loadu_pd(heights + 4 * r);
        } else {
            double v[4];
            for (int i = 0; i < 4; ++i) {
                int k = 4 * r + i < kBase ? kBase : 4 * r + i >= kTop ? kTop - 1 : 4 * r + i;
                v[i] = heights[k];
            }
            h = _mm256_set_pd(v[3], v[2], v[1], v[0]);
        }
        __m256d ca = a, cb = b, cc = c, cd = d;
        // Lane 0 holds the row's highest sample.
        if (_mm256_cvtsd_f64(h) > *search.knot) {
            // The segment changes within the row or before it: each lane takes the coefficients of the
            // segment the scalar search finds for its own height, lowest height first.
            alignas(32) double v[4];
            _mm256_store_pd(v, h);
            for (int i = 3; i >= 0; --i) {
                while (v[i] > *search.knot) {
                    ++search.knot;
                    search.group += 4;
                }
                lane[i] = search.group;
            }
            g = search.group;
            a = _mm256_set1_pd(g[0]);
            b = _mm256_set1_pd(g[1]);
            c = _mm256_set1_pd(g[2]);
            d = _mm256_set1_pd(g[3]);
            ca = _mm256_set_pd(lane[3][0], lane[2][0], lane[1][0], lane[0][0]);
            cb = _mm256_set_pd(lane[3][1], lane[2][1], lane[1][1], lane[0][1]);
            cc = _mm256_set_pd(lane[3][2], lane[2][2], lane[1][2], lane[0][2]);
            cd = _mm256_set_pd(lane[3][3], lane[2][3], lane[1][3], lane[0][3]);
        }
        __m256d x = _mm256_add_pd(
            _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(ca, h), cb), h), cc), h), cd);
        __m256d scaled = _mm256_mul_pd(x, scale);
        __m256d column = _mm256_add_pd(_mm256_add_pd(scaled, origin), half);
        signs = _mm256_or_pd(signs, column);
        __m128i lanes = _mm256_cvttpd_epi32(column);
        _mm_store_si128(reinterpret_cast<__m128i*>(columns[r - rBase]), lanes);
        below = _mm_and_si128(below, _mm_sub_epi32(lanes, width));
        if (mirror) {
            __m256d image = _mm256_add_pd(_mm256_sub_pd(origin, scaled), half);
            signs = _mm256_or_pd(signs, image);
            __m128i images = _mm256_cvttpd_epi32(image);
            _mm_store_si128(reinterpret_cast<__m128i*>(columns[r - rBase] + 4), images);
            below = _mm_and_si128(below, _mm_sub_epi32(images, width));
        }
    }
    if (_mm256_movemask_pd(signs) != 0 || _mm_movemask_ps(_mm_castsi128_ps(below)) != 0xF) return false;
    const std::uint32_t colour = pass.colour;
    for (int r = rTop; r >= rBase; --r) {
        std::uint32_t* row = pixels + r * kScreenWidth;
        const std::int32_t* at = columns[r - rBase];
        row[at[0]] = colour;
        row[at[1]] = colour;
        row[at[2]] = colour;
        row[at[3]] = colour;
        if (mirror) {
            row[at[4]] = colour;
            row[at[5]] = colour;
            row[at[6]] = colour;
            row[at[7]] = colour;
        }
    }
    pass.search = search;
    return true;
}

// The same chunks eight samples, two pixel rows, to a register, where the processor has AVX-512. Each
// lane finds its segment without a branch: the samples of a chunk lie in at most four segments (checked
// once, at its highest sample; a chunk that spans more is drawn in halves), and a lane takes the
// coefficients of the segment that the scalar search stops at for its height by blends on its comparisons
// with the knots it passes. The register covers samples 8j .. 8j+7; where the chunk starts or ends inside
// it, the lanes outside repeat the nearest sample of the chunk, its height and its row, and set its pixels
// again. A lane's pixel is worked out as an offset in the frame, so the pixels are set without a row each.
template <bool mirror>
__attribute__((target("avx512f"))) bool drawRisingChunkAvx512(std::uint32_t* pixels, CurvePass& pass, int kBase,
                                                              int kTop) {
    const double* heights = kSampleHeights.height;
    const SorSearch search = pass.search;
    // Knots from the search's place to the last evaluable one: no height lies above that one, so none of
    // the knots after it can be passed, and they count as infinitely high.
    const int knotsLeft = static_cast<int>(pass.curve.knots.data() + pass.curve.segmentCount - 1 - search.knot) + 1;
    constexpr double kNever = __builtin_inf();
    const double knot1 = knotsLeft > 1 ? search.knot[1] : kNever;
    const double knot2 = knotsLeft > 2 ? search.knot[2] : kNever;
    // The chunk's highest height is its first sample's; a chunk whose samples pass four knots or more is
    // left to the per-row code.
    const double top = heights[kBase];
    if (knotsLeft > 3 && top > search.knot[3]) {
        // More segments than the blends choose from: in halves, bottom first, each drawn whichever way it
        // can be, down to one register's samples, which go a row at a time.
        if (kTop - kBase <= 8) return drawRisingChunkAvx<mirror>(pixels, pass, kBase, kTop);
        int kMiddle = ((kBase + kTop) / 2) & ~7;
        if (kMiddle <= kBase) kMiddle = (kBase + kTop) / 2;
        if (!drawRisingChunkAvx512<mirror>(pixels, pass, kMiddle, kTop))
            drawCurveSamples<true, mirror>(pixels, pass, kMiddle, kTop);
        if (!drawRisingChunkAvx512<mirror>(pixels, pass, kBase, kMiddle))
            drawCurveSamples<true, mirror>(pixels, pass, kBase, kMiddle);
        return true;
    }
    const int passed = (top > search.knot[0]) + (top > knot1) + (top > knot2);
    // Segments past the curve's last are never chosen; their place is taken by its last one.
    const double* group[4];
    for (int i = 0; i < 4; ++i) group[i] = search.group + 4 * (i < knotsLeft ? i : knotsLeft - 1);
    __m512d coefficient[4][4];
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 4; ++i) coefficient[c][i] = _mm512_set1_pd(group[i][c]);
    const __m512d knot[3] = {_mm512_set1_pd(search.knot[0]), _mm512_set1_pd(knot1), _mm512_set1_pd(knot2)};
    const __m512d scale = _mm512_set1_pd(kPixelsPerWorld);
    const __m512d origin = _mm512_set1_pd(kOriginColumn);
    const __m512d half = _mm512_set1_pd(0.5);
    const __m256i width = _mm256_set1_epi32(kScreenWidth);
    const __m256i pairRows = _mm256_setr_epi32(0, 0, 0, 0, kScreenWidth, kScreenWidth, kScreenWidth, kScreenWidth);
    // As in drawRisingChunk: every sign bit, and every truncated column less 640.
    __m512i signs = _mm512_setzero_si512();
    __m256i below = _mm256_set1_epi32(-1);
    const int jBase = kBase >> 3;
    const int jTop = (kTop - 1) >> 3;
    // Per register: the offsets of its samples' pixels, then of their mirror images.
    alignas(32) std::int32_t offsets[kChunk / 8 + 1][16];
    for (int j = jTop; j >= jBase; --j) {
        const int k0 = 8 * j;
        __m512d h;
        __m256i rows;
        if (k0 >= kBase && k0 + 8 <= kTop) {
            h = _mm512_loadu_pd(heights + k0);
            rows = _mm256_add_epi32(_mm256_set1_epi32((k0 >> 2) * kScreenWidth), pairRows);
        } else {
            alignas(64) double laneHeights[8];
            alignas(32) std::int32_t laneRows[8];
            for (int i = 0; i < 8; ++i) {
                const int k = k0 + i < kBase ? kBase : k0 + i >= kTop ? kTop - 1 : k0 + i;
                laneHeights[i] = heights[k];
                laneRows[i] = (k >> 2) * kScreenWidth;
            }
            h = _mm512_load_pd(laneHeights);
            rows = _mm256_load_si256(reinterpret_cast<const __m256i*>(laneRows));
        }
        // Where a lane's height passes knot i, it takes segment i + 1 and not i (the knots ascend, so a
        // lane that passes a knot has passed every one before it).
        const __mmask8 passes[3] = {_mm512_cmp_pd_mask(h, knot[0], _CMP_GT_OQ),
                                    _mm512_cmp_pd_mask(h, knot[1], _CMP_GT_OQ),
                                    _mm512_cmp_pd_mask(h, knot[2], _CMP_GT_OQ)};
        __m512d lane[4];
        for (int c = 0; c < 4; ++c) {
            lane[c] = coefficient[c][0];
            for (int i = 0; i < 3; ++i) lane[c] = _mm512_mask_blend_pd(passes[i], lane[c], coefficient[c][i + 1]);
        }
        __m512d x = _mm512_add_pd(
            _mm512_mul_pd(_mm512_add_pd(_mm512_mul_pd(_mm512_add_pd(_mm512_mul_pd(lane[0], h), lane[1]), h), lane[2]),
                          h),
            lane[3]);
        __m512d scaled = _mm512_mul_pd(x, scale);
        __m512d column = _mm512_add_pd(_mm512_add_pd(scaled, origin), half);
        signs = _mm512_or_si512(signs, _mm512_castpd_si512(column));
        __m256i columns = _mm512_maskz_cvttpd_epi32(0xFF, column);
        below = _mm256_and_si256(below, _mm256_sub_epi32(columns, width));
        _mm256_store_si256(reinterpret_cast<__m256i*>(offsets[jTop - j]), _mm256_add_epi32(rows, columns));
        if (mirror) {
            __m512d image = _mm512_add_pd(_mm512_sub_pd(origin, scaled), half);
            signs = _mm512_or_si512(signs, _mm512_castpd_si512(image));
            __m256i images = _mm512_maskz_cvttpd_epi32(0xFF, image);
            below = _mm256_and_si256(below, _mm256_sub_epi32(images, width));
            _mm256_store_si256(reinterpret_cast<__m256i*>(offsets[jTop - j] + 8), _mm256_add_epi32(rows, images));
        }
    }
    if (_mm512_test_epi64_mask(signs, _mm512_set1_epi64(INT64_MIN)) != 0 ||
        _mm256_movemask_ps(_mm256_castsi256_ps(below)) != 0xFF)
        return false;
    const std::uint32_t colour = pass.colour;
    for (int slot = 0; slot <= jTop - jBase; ++slot)
        for (int i = 0; i < (mirror ? 16 : 8); ++i) pixels[offsets[slot][i]] = colour;
    pass.search = {search.knot + passed, search.group + 4 * passed};
    return true;
}
#endif

// The rising sampling chunk by chunk with `drawChunk`, each chunk with a column off screen by the
// per-pixel code.
template <bool mirror, bool (*drawChunk)(std::uint32_t*, CurvePass&, int, int)>
void drawRisingChunks(std::uint32_t* pixels, CurvePass& pass, int kLow, int kHigh) {
    for (int kTop = kHigh; kTop > kLow;) {
        const int kBase = kTop - kChunk > kLow ? kTop - kChunk : kLow;
        if (!drawChunk(pixels, pass, kBase, kTop)) drawCurveSamples<true, mirror>(pixels, pass, kBase, kTop);
        kTop = kBase;
    }
}
#endif

#if KURVEL_CURVE_AVX
// First k in kFrom .. kTo-1 whose height is at most `high`, or kTo: where a run of samples at or below a
// knot begins. The heights' formula only guesses it; the table's own comparisons with the knot decide,
// as the scalar search's do (a height equal to a knot belongs to the segment below it).
inline int firstSampleAtMostFrom(double high, int kFrom, int kTo) {
    const double* heights = kSampleHeights.height;
    const double guess = (kOriginRow - high * kPixelsPerWorld) * 4.0;
    // Compared before it is converted: the knot may be infinite, and the guess then too.
    int k = !(guess > kFrom) ? kFrom : !(guess < kTo) ? kTo : static_cast<int>(guess);
    while (k > kFrom && heights[k - 1] <= high) --k;
    while (k < kTo && heights[k] > high) ++k;
    return k;
}

// The window's samples kLow .. kHigh-1 of a rising curve into its lists (offsets[k - kLow], and images[]
// with `mirror`), eight to an AVX-512 register. With the knots ascending, the samples of one segment form
// one run of k, so each run is worked out with its segment's coefficients alone, from the top segment
// down: no lane chooses a segment. A run's last register also works out samples past its end, which the
// next run's first register, or nobody, overwrites. Every lane goes through the scalar code's operations
// in their order, so each offset is the pixel that code sets.
template <bool mirror>
__attribute__((target("avx512f,avx512vl"))) void sampleRisingRuns(CurvePass& pass, int kLow, int kHigh,
                                                                  std::int32_t* offsets, std::int32_t* images,
                                                                  std::uint32_t& offBands) {
    const double* heights = kSampleHeights.height;
    const std::int32_t* rowOffsets = kSampleHeights.rowOffset;
    // The segment of the window's highest sample, its first: the scalar search, resumed, since the
    // windows come bottom up.
    SorSearch search = pass.search;
    while (heights[kLow] > *search.knot) {
        ++search.knot;
        search.group += 4;
    }
    pass.search = search;
    const double* knot = search.knot;    // the top of the current segment s: knots[s + 1]
    const double* group = search.group;  // its coefficients
    const double* bottomGroup = pass.curve.coefficients.data() + 4;
    const __m512d scale = _mm512_set1_pd(kPixelsPerWorld);
    const __m512d origin = _mm512_set1_pd(kOriginColumn);
    const __m512d half = _mm512_set1_pd(0.5);
    const __m256i width = _mm256_set1_epi32(kScreenWidth);
    const __m256i none = _mm256_set1_epi32(-1);
    for (int k = kLow;;) {
        // Segment s holds the heights above knots[s] (segment 1 every height down to the curve's end).
        const int end = group == bottomGroup ? kHigh : firstSampleAtMostFrom(knot[-1], k, kHigh);
        if (k < end) {
            const __m512d a = _mm512_set1_pd(group[0]), b = _mm512_set1_pd(group[1]);
            const __m512d c = _mm512_set1_pd(group[2]), d = _mm512_set1_pd(group[3]);
            const int kRun = k;
            __mmask8 allOn = 0xFF;
            for (; k < end; k += 8) {
                const __m512d h = _mm512_loadu_pd(heights + k);
                const __m512d x = _mm512_add_pd(
                    _mm512_mul_pd(_mm512_add_pd(_mm512_mul_pd(_mm512_add_pd(_mm512_mul_pd(a, h), b), h), c), h), d);
                const __m512d scaled = _mm512_mul_pd(x, scale);
                const __m256i rows = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rowOffsets + k));
                // The column's floor as an integer lies in 0 .. 639 exactly when 0 <= column < 640 (a NaN, or
                // a column past the integers, converts to INT_MIN), and then equals its truncation.
                const __m512d column = _mm512_add_pd(_mm512_add_pd(scaled, origin), half);
                const __m256i columns =
                    _mm512_maskz_cvt_roundpd_epi32(0xFF, column, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
                const __mmask8 on = _mm256_cmplt_epu32_mask(columns, width);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(offsets + (k - kLow)),
                                    _mm256_mask_add_epi32(none, on, rows, columns));
                allOn &= on;
                if (mirror) {
                    // (-x 300) + 320 is 320 - x 300 exactly: a subtraction is the addition of the negation.
                    const __m512d image = _mm512_add_pd(_mm512_sub_pd(origin, scaled), half);
                    const __m256i imageColumns =
                        _mm512_maskz_cvt_roundpd_epi32(0xFF, image, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
                    const __mmask8 imageOn = _mm256_cmplt_epu32_mask(imageColumns, width);
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(images + (k - kLow)),
                                        _mm256_mask_add_epi32(none, imageOn, rows, imageColumns));
                    allOn &= imageOn;
                }
            }
            // Every band of the run's registers, also of the samples past its end: an off-screen lane
            // there only costs its band the tested drawing.
            if (allOn != 0xFF) {
                constexpr int kBandSamples = 4 * kBandRows;
                for (int band = kRun / kBandSamples; band <= (k - 1) / kBandSamples; ++band) offBands |= 1u << band;
            }
            k = end;
        }
        if (k >= kHigh) return;
        --knot;
        group -= 4;
    }
}

// Sets the pixels of samples 0 .. count-1 of the lists (and of their mirror images), skipping each -1
// unless `onScreen` says none is: then without a test each.
template <bool mirror>
inline void setListedPixels(std::uint32_t* pixels, const std::int32_t* offsets, const std::int32_t* images, int count,
                            bool onScreen, std::uint32_t colour) {
    if (onScreen) {
#pragma GCC unroll 8
        for (int i = 0; i < count; ++i) {
            pixels[offsets[i]] = colour;
            if (mirror) pixels[images[i]] = colour;
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (offsets[i] >= 0) pixels[offsets[i]] = colour;
        if (mirror && images[i] >= 0) pixels[images[i]] = colour;
    }
}
#endif

// Room for windows of `windowRows` rows.
void prepareListsOfRows(CurveSampleLists& lists, std::size_t curveCount, int windowRows) {
    lists.windowRows = windowRows;
    lists.listLength = 4 * windowRows + kSampleSpill;
    const std::size_t needed = 2 * curveCount * static_cast<std::size_t>(lists.listLength);
    if (needed > lists.capacity || curveCount > lists.curveCapacity) {
        lists.offsets.reset();
        lists.offBands.reset();
        lists.capacity = 0;
        lists.curveCapacity = 0;
        lists.offsets.reset(new std::int32_t[needed]);
        lists.offBands.reset(new std::uint32_t[curveCount]);
        lists.capacity = needed;
        lists.curveCapacity = curveCount;
    }
    lists.window = {0, 0};
}

// One curve of drawCurveRows.
// One curve of drawCurveRows.
void drawPassRows(std::uint32_t* pixels, CurvePass& pass, bool mirror, RowBand band, CurveLanes lanes) {
    int kLow = pass.kFirst > 4 * band.begin ? pass.kFirst : 4 * band.begin;
    int kHigh = pass.kEnd < 4 * band.end ? pass.kEnd : 4 * band.end;
    if (kLow >= kHigh) return;
    if (!pass.rising) {
        mirror ? drawCurveSamples<false, true>(pixels, pass, kLow, kHigh)
               : drawCurveSamples<false, false>(pixels, pass, kLow, kHigh);
        return;
    }
    switch (lanes) {
#if KURVEL_CURVE_AVX
        case CurveLanes::avx512:
            mirror ? drawRisingChunks<true, drawRisingChunkAvx512<true>>(pixels, pass, kLow, kHigh)
                   : drawRisingChunks<false, drawRisingChunkAvx512<false>>(pixels, pass, kLow, kHigh);
            return;
        case CurveLanes::avx:
            mirror ? drawRisingChunks<true, drawRisingChunkAvx<true>>(pixels, pass, kLow, kHigh)
                   : drawRisingChunks<false, drawRisingChunkAvx<false>>(pixels, pass, kLow, kHigh);
            return;
#endif
#if defined(__SSE2__)
        case CurveLanes::sse2:
            mirror ? drawRisingChunks<true, drawRisingChunk<true>>(pixels, pass, kLow, kHigh)
                   : drawRisingChunks<false, drawRisingChunk<false>>(pixels, pass, kLow, kHigh);
            return;
#endif
        default:
            mirror ? drawCurveSamples<true, true>(pixels, pass, kLow, kHigh)
                   : drawCurveSamples<true, false>(pixels, pass, kLow, kHigh);
    }
}

}  // namespace

bool sorKnotsAscend(const SorCurve& curve) {
    assert(curve.segmentCount >= 3 && "only a curve with an inner segment can be evaluated");
    for (int k = 2; k < curve.segmentCount - 1; ++k)
        if (!(curve.knots[k] <= curve.knots[k + 1])) return false;
    return true;
}

bool startCurvePass(const ControlSpline& spline, std::uint32_t colour, CurvePass& pass) {
    assert(spline.size() >= 4 && "only a spline of four or more points has an inner segment");
    // The run of samples within [second point's height, next-to-last point's height], both included.
    int kFirst = firstSampleAtMost(spline[spline.size() - 2].y);
    int kEnd = endOfSamplesAtLeast(spline[1].y);
    if (kFirst >= kEnd) return false;
    // The fit for drawing: its NaNs may differ from the files' fit in sign alone, and no NaN places a pixel.
    buildSorCurveLanesInto(spline, true, pass.curve);
    pass.colour = colour;
    pass.kFirst = kFirst;
    pass.kEnd = kEnd;
    pass.rising = sorKnotsAscend(pass.curve);
    pass.search = startSorSearch(pass.curve);
    return true;
}

void clearRows(std::uint32_t* pixels, RowBand band) {
    std::memset(pixels + band.begin * kScreenWidth, 0, (band.end - band.begin) * kScreenWidth * sizeof *pixels);
}

void drawDashedLineRows(std::uint32_t* pixels, int axis, int position, std::uint32_t colour, int dash, RowBand band) {
    assert((axis == 0 || axis == 1) && "axis is 0 (horizontal) or 1 (vertical)");
    assert(dash >= 0 && "a dash length is 0 (solid) or more");
    if (axis == 1) {
        if (position < 0 || position >= kScreenWidth) return;
        // floor(row / dash) kept as a count that steps every dash rows: one division per band, not per row.
        int dashIndex = dash == 0 ? 0 : band.begin / dash;
        int inDash = dash == 0 ? 0 : band.begin % dash;
        for (int row = band.begin; row < band.end; ++row) {
            if (dashIndex % 2 == 0) pixels[row * kScreenWidth + position] = colour;
            if (dash != 0 && ++inDash == dash) {
                inDash = 0;
                ++dashIndex;
            }
        }
        return;
    }
    if (position < band.begin || position >= band.end) return;
    std::uint32_t* row = pixels + position * kScreenWidth;
    if (dash == 2) return drawDashedRow<2>(row, colour);  // scanlines: there may be hundreds
    if (dash == 4) return drawDashedRow<4>(row, colour);
    // Whole dashes at a time: pixel n is drawn when floor(n / dash) is even, in the runs [0, dash),
    // [2 dash, 3 dash), ...; a division per pixel would cost more than the writes.
    int run = dash == 0 ? kScreenWidth : dash;
    int period = dash == 0 ? kScreenWidth : 2 * dash;
    for (int first = 0; first < kScreenWidth; first += period)
        for (int n = first; n < first + run && n < kScreenWidth; ++n) row[n] = colour;
}

bool curveLanesAvailable(CurveLanes lanes) {
    switch (lanes) {
        case CurveLanes::scalar:
            return true;
        case CurveLanes::sse2:
#if defined(__SSE2__)
            return true;
#else
            return false;
#endif
        case CurveLanes::avx:
#if KURVEL_CURVE_AVX
            return __builtin_cpu_supports("avx");
#else
            return false;
#endif
        case CurveLanes::avx512:
#if KURVEL_CURVE_AVX
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
#else
            return false;
#endif
    }
    return false;
}

CurveLanes widestCurveLanes() {
    static const CurveLanes widest = curveLanesAvailable(CurveLanes::avx512) ? CurveLanes::avx512
                                     : curveLanesAvailable(CurveLanes::avx)  ? CurveLanes::avx
                                     : curveLanesAvailable(CurveLanes::sse2) ? CurveLanes::sse2
                                                                             : CurveLanes::scalar;
    return widest;
}

void prepareCurveSampleLists(CurveSampleLists& lists, std::size_t curveCount) {
    constexpr std::size_t kBandListBytes = 2 * 4 * kBandRows * sizeof(std::int32_t);  // one curve's, one band's
    const std::size_t fit = kCurveListBytes / (kBandListBytes * (curveCount > 0 ? curveCount : 1));
    const int bands = fit < 1 ? 1 : fit > kBandCount ? kBandCount : static_cast<int>(fit);
    prepareListsOfRows(lists, curveCount, bands * kBandRows);
}

void drawCurveRows(std::uint32_t* pixels, std::vector<CurvePass>& curves, bool mirror, RowBand band,
                   CurveSampleLists& lists, CurveLanes lanes) {
    assert(curveLanesAvailable(lanes) && "lanes this build and processor offer");
#if KURVEL_CURVE_AVX
    if (lanes == CurveLanes::avx512) {
        assert(lists.capacity >= 2 * curves.size() * static_cast<std::size_t>(lists.listLength) &&
               "the lists were made ready for these curves");
        for (int end = band.end; end > band.begin;) {
            if (!(lists.window.begin < end && end <= lists.window.end) || lists.mirror != mirror) {
                // The next window up: the one the band's top row, and the rows above it, lie in.
                assert((lists.window.end == 0 || end <= lists.window.begin || lists.mirror != mirror) &&
                       "bands come bottom up");
                lists.window = {end - lists.windowRows > 0 ? end - lists.windowRows : 0, end};
                lists.mirror = mirror;
                for (std::size_t i = 0; i < curves.size(); ++i) {
                    CurvePass& pass = curves[i];
                    if (!pass.rising) continue;
                    const int kLow = pass.kFirst > 4 * lists.window.begin ? pass.kFirst : 4 * lists.window.begin;
                    const int kHigh = pass.kEnd < 4 * lists.window.end ? pass.kEnd : 4 * lists.window.end;
                    if (kLow >= kHigh) continue;
                    std::int32_t* offsets = lists.offsets.get() + 2 * i * lists.listLength;
                    lists.offBands[i] = 0;
                    mirror ? sampleRisingRuns<true>(pass, kLow, kHigh, offsets, offsets + lists.listLength,
                                                    lists.offBands[i])
                           : sampleRisingRuns<false>(pass, kLow, kHigh, offsets, offsets + lists.listLength,
                                                     lists.offBands[i]);
                }
            }
            const RowBand piece = {band.begin > lists.window.begin ? band.begin : lists.window.begin, end};
            // The piece's bands, as bits of offBands.
            const std::uint32_t pieceBands = (2u << ((piece.end - 1) / kBandRows)) - (1u << (piece.begin / kBandRows));
            for (std::size_t i = 0; i < curves.size(); ++i) {
                CurvePass& pass = curves[i];
                if (!pass.rising) {
                    drawPassRows(pixels, pass, mirror, piece, CurveLanes::scalar);
                    continue;
                }
                const int kLow = pass.kFirst > 4 * piece.begin ? pass.kFirst : 4 * piece.begin;
                const int kHigh = pass.kEnd < 4 * piece.end ? pass.kEnd : 4 * piece.end;
                if (kLow >= kHigh) continue;
                const int kWindow = pass.kFirst > 4 * lists.window.begin ? pass.kFirst : 4 * lists.window.begin;
                const std::int32_t* offsets = lists.offsets.get() + 2 * i * lists.listLength + (kLow - kWindow);
                const bool onScreen = (lists.offBands[i] & pieceBands) == 0;
                mirror ? setListedPixels<true>(pixels, offsets, offsets + lists.listLength, kHigh - kLow, onScreen,
                                               pass.colour)
                       : setListedPixels<false>(pixels, offsets, nullptr, kHigh - kLow, onScreen, pass.colour);
            }
            end = piece.begin;
        }
        return;
    }
#endif
    (void)lists;
    for (CurvePass& pass : curves) drawPassRows(pixels, pass, mirror, band, lanes);
}

void drawCurveRows(std::uint32_t* pixels, std::vector<CurvePass>& curves, bool mirror, RowBand band, CurveLanes lanes) {
    CurveSampleLists lists;
    if (lanes == CurveLanes::avx512) prepareListsOfRows(lists, curves.size(), band.end - band.begin);
    drawCurveRows(pixels, curves, mirror, band, lists, lanes);
}

RingWeights makeRingWeights() {
    RingWeights weights;
    for (int i = 0; i < kRingPixels; ++i) {
        const RingOffset& offset = kRingOffsets[i];
        double d = std::sqrt(static_cast<double>(offset.dx * offset.dx + offset.dy * offset.dy));
        weights.weight[i] = 1.0 - std::fabs(d - 2.5);
    }
    return weights;
}

void makeRingLookup(const RingWeights& weights, std::uint32_t colour, RingLookup& lookup) {
    int tables = 0;
    for (int i = 0; i < kRingPixels; ++i) {
        int same = 0;
        while (same < i && std::memcmp(&weights.weight[same], &weights.weight[i], sizeof(double)) != 0) ++same;
        if (same < i) {
            lookup.table[i] = lookup.table[same];
            continue;
        }
        lookup.table[i] = static_cast<std::uint8_t>(tables);
        for (int c = 0; c < 3; ++c) {
            const int shift = 16 - 8 * c;
            for (std::uint32_t v = 0; v < 256; ++v)
                lookup.channel[tables][c][v] =
                    static_cast<std::uint8_t>(blendColor(v << shift, weights.weight[i], colour) >> shift);
        }
        ++tables;
    }
}

namespace {

// blendColor of the ring pixel i over `pixel`, channel by channel from the lookup (blendColor reads no
// byte above the red one and sets none).
inline std::uint32_t lookUpBlend(const RingLookup& lookup, int i, std::uint32_t pixel) {
    const std::uint8_t(&channel)[3][256] = lookup.channel[lookup.table[i]];
    return static_cast<std::uint32_t>(channel[0][(pixel >> 16) & 0xFF]) << 16 |
           static_cast<std::uint32_t>(channel[1][(pixel >> 8) & 0xFF]) << 8 | channel[2][pixel & 0xFF];
}

}  // namespace

void drawRingRows(std::uint32_t* pixels, const std::vector<RingCentre>& centres, const RingLookup& lookup,
                  RowBand band) {
    drawRingRows(pixels, centres.data(), centres.data() + centres.size(), lookup, band);
}

void drawRingRows(std::uint32_t* pixels, const RingCentre* first, const RingCentre* last, const RingLookup& lookup,
                  RowBand band) {
    for (const RingCentre* at = first; at != last; ++at) {
        const RingCentre& centre = *at;
        if (!(centre.row + kRingReach >= band.begin && centre.row - kRingReach < band.end)) continue;
        if (centre.column >= kRingReach && centre.column < kScreenWidth - kRingReach) {
            // A whole ring's width on screen, and (by the test above) a row near the band: both whole
            // numbers of pixels, so only the ring rows within the band are visited, without a test each.
            const int row = static_cast<int>(centre.row);
            const int column = static_cast<int>(centre.column);
            const int dyLow = band.begin - row > -kRingReach ? band.begin - row : -kRingReach;
            const int dyHigh = band.end - 1 - row < kRingReach ? band.end - 1 - row : kRingReach;
            // The ring's pixels are distinct, so all of them are read before any is written: the reads
            // then wait for the cache together, not each behind the write before it.
            std::uint32_t* centrePixel = pixels + row * kScreenWidth + column;
            const int iFirst = kRingRowStart[dyLow + kRingReach];
            const int iEnd = kRingRowStart[dyHigh + kRingReach + 1];
            std::uint32_t under[kRingPixels];
            for (int i = iFirst; i < iEnd; ++i) under[i] = centrePixel[kRingPixelOffset[i]];
            for (int i = iFirst; i < iEnd; ++i) centrePixel[kRingPixelOffset[i]] = lookUpBlend(lookup, i, under[i]);
            continue;
        }
        for (int i = 0; i < kRingPixels; ++i) {
            // Offsets are added in double: the centre may be huge or not finite, and only a sum that lies
            // in the buffer is ever converted to an integer.
            double row = centre.row + kRingOffsets[i].dy;
            double column = centre.column + kRingOffsets[i].dx;
            if (!(row >= band.begin && row < band.end) || !pixelInRange(column, kScreenWidth)) continue;
            std::uint32_t& pixel = pixels[static_cast<int>(row) * kScreenWidth + static_cast<int>(column)];
            pixel = lookUpBlend(lookup, i, pixel);
        }
    }
}

namespace {

// The first and last band (rows kBandRows t ..) whose rows the ring of `centre` reaches, or false when it
// reaches no row of the frame (a centre far off or not finite).
bool ringBandsReached(const RingCentre& centre, int& firstBand, int& lastBand) {
    if (!(centre.row + kRingReach >= 0 && centre.row - kRingReach < kScreenHeight)) return false;
    // Rows are whole numbers, and now near the frame: the ones reached, clipped to it, convert exactly.
    const int low = centre.row - kRingReach > 0 ? static_cast<int>(centre.row) - kRingReach : 0;
    const int high =
        centre.row + kRingReach < kScreenHeight - 1 ? static_cast<int>(centre.row) + kRingReach : kScreenHeight - 1;
    firstBand = low / kBandRows;
    lastBand = high / kBandRows;
    return true;
}

}  // namespace

void sortRingsIntoBands(const std::vector<RingCentre>& centres, RingBands& bands) {
    // Counted, then placed: one allocation, and each band's centres in their order.
    int count[kBandCount] = {};
    int firstBand;
    int lastBand;
    for (const RingCentre& centre : centres)
        if (ringBandsReached(centre, firstBand, lastBand))
            for (int t = firstBand; t <= lastBand; ++t) ++count[t];
    bands.start[0] = 0;
    for (int t = 0; t < kBandCount; ++t) bands.start[t + 1] = bands.start[t] + count[t];
    bands.centres.resize(bands.start[kBandCount]);
    int next[kBandCount];
    std::copy(bands.start, bands.start + kBandCount, next);
    for (const RingCentre& centre : centres)
        if (ringBandsReached(centre, firstBand, lastBand))
            for (int t = firstBand; t <= lastBand; ++t) bands.centres[next[t]++] = centre;
}

void drawRingBand(std::uint32_t* pixels, const RingBands& bands, const RingLookup& lookup, RowBand band) {
    assert(band.begin % kBandRows == 0 && band.end == band.begin + kBandRows && "one of kBandsBottomUp");
    const int t = band.begin / kBandRows;
    const RingCentre* centres = bands.centres.data();
    drawRingRows(pixels, centres + bands.start[t], centres + bands.start[t + 1], lookup, band);
}

void copyRows(std::uint32_t* surface, const std::uint32_t* pixels, RowBand band) {
    std::memcpy(surface + band.begin * kScreenWidth, pixels + band.begin * kScreenWidth,
                (band.end - band.begin) * kScreenWidth * sizeof *pixels);
}
