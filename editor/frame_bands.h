// frame_bands.h -- the renderer's speed machinery: its drawing restricted to bands of rows, and curve
// sampling that resumes its segment search from one sample to the next. Only the renderer draws with it;
// tests and benchmarks include it to check it.
//
// The frame is drawn in bands of a few rows, bottom to top. Each band goes through every step of the
// frame (clear, axes, scanlines, cursor line, curves, rings) and is then copied to the window while it is
// still in the first-level cache. Every pixel receives the same writes in the same order as when each
// step sweeps the whole frame (within one curve, whose pixels all take its colour, the wide sampling may
// set them in another order), so the picture is the same; three sweeps over 1.2 MB (clear, draw, copy)
// would instead spend most of the frame waiting for memory.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "editor_state.h"
#include "sor_curve.h"

// Rows begin .. end-1 of the frame.
struct RowBand {
    int begin;
    int end;
};
constexpr RowBand kWholeFrame = {0, kScreenHeight};

// 16 rows (40 KB) fit the first-level cache; with the wide curve sampling, measured faster than 8 or 32
// (fewer chunks of curve samples to set up, each with more samples).
constexpr int kBandRows = 16;
static_assert(kScreenHeight % kBandRows == 0, "whole bands");
constexpr int kBandCount = kScreenHeight / kBandRows;

// Bottom band first: the curves' sample heights then only rise, so their segment searches resume.
constexpr std::array<RowBand, kBandCount> makeBandsBottomUp() {
    std::array<RowBand, kBandCount> bands{};
    for (int i = 0; i < kBandCount; ++i)
        bands[i] = {kScreenHeight - (i + 1) * kBandRows, kScreenHeight - i * kBandRows};
    return bands;
}
inline constexpr std::array<RowBand, kBandCount> kBandsBottomUp = makeBandsBottomUp();

// The height of sub-row k (0 .. 1919, four per pixel row): the height screenToWorld gives row k / 4,
// so the sample k = 4r has exactly the height of a point placed on row r.
constexpr double sampleHeight(int k) { return -((k * 0.25 - kOriginRow) * kWorldPerPixel); }

constexpr int kSampleCount = 4 * kScreenHeight;

// Samples past the last one that the tables below hold too, so that a register of eight samples may
// begin at any sample; the lanes past the last sample are worked out and never used.
constexpr int kSampleSpill = 8;

// sampleHeight(k) for every k, worked out by the compiler: looking a height up is shorter than the chain
// of operations that makes it, and every curve sample starts with one. Beside it, the offset in the frame
// of each sample's pixel row.
struct SampleHeightTable {
    double height[kSampleCount + kSampleSpill];
    std::int32_t rowOffset[kSampleCount + kSampleSpill];  // (k / 4) * kScreenWidth
};
constexpr SampleHeightTable makeSampleHeightTable() {
    SampleHeightTable table{};
    for (int k = 0; k < kSampleCount + kSampleSpill; ++k) {
        table.height[k] = sampleHeight(k);
        table.rowOffset[k] = (k >> 2) * kScreenWidth;
    }
    return table;
}
inline constexpr SampleHeightTable kSampleHeights = makeSampleHeightTable();

// True when knots[2 .. segmentCount-1] never descend (and hold no NaN): the condition under which
// evaluateSorCurveRising may be used. Requires segmentCount >= 3.
bool sorKnotsAscend(const SorCurve& curve);

// Where the segment search of evaluateSorCurveRising resumes: the first knot not below the previous
// height (from knots[2] on), and the coefficient group of the segment below it.
struct SorSearch {
    const double* knot;
    const double* group;
};

// A search that starts where evaluateSorCurve's does, at knots[2] and segment 1.
inline SorSearch startSorSearch(const SorCurve& curve) {
    return {curve.knots.data() + 2, curve.coefficients.data() + 4};
}

// For sampling a curve at many rising heights: the same value as evaluateSorCurve, bit for bit, provided
// the knots ascend (sorKnotsAscend), h lies within the evaluable range knots[1] .. knots[segmentCount-1]
// (so the clamp has nothing to do) and h never falls from one call to the next. Each call resumes the
// linear search where the previous one stopped, which is sound because with ascending knots the first
// knot not below h can only move up as h rises.
inline double evaluateSorCurveRising(const SorCurve& curve, double h, SorSearch& search) {
    assert(h >= curve.knots[1] && h <= curve.knots[curve.segmentCount - 1] && "height outside the range");
    (void)curve;  // only the check above reads it
    // Stops at knots[segmentCount-1] at the latest: h is at most that knot.
    while (h > *search.knot) {
        ++search.knot;
        search.group += 4;
    }
    return evaluateSorGroup(search.group, h);
}

// One spline's curve during a frame: built before the first band and gone with the frame's plan.
struct CurvePass {
    // Moved, never copied: `search` points into the curve's own arrays, which a move hands over and a
    // copy would not.
    CurvePass() = default;
    CurvePass(CurvePass&&) = default;
    CurvePass& operator=(CurvePass&&) = default;
    CurvePass(const CurvePass&) = delete;
    CurvePass& operator=(const CurvePass&) = delete;

    SorCurve curve;
    std::uint32_t colour;
    int kFirst;        // the samples kFirst .. kEnd-1 pass the range check: second point's height <= y <=
    int kEnd;          // next-to-last point's height
    bool rising;       // the knots ascend, so the segment search may resume from sample to sample
    SorSearch search;  // where it resumes: bands run bottom up, so the heights only rise
};

// Builds the curve of a spline of four or more points into `pass` and returns true, or returns false and
// builds nothing when no sample height passes the range check.
bool startCurvePass(const ControlSpline& spline, std::uint32_t colour, CurvePass& pass);

// Each of these draws what its whole-frame counterpart draws, restricted to the rows of `band`.
void clearRows(std::uint32_t* pixels, RowBand band);
void drawDashedLineRows(std::uint32_t* pixels, int axis, int position, std::uint32_t colour, int dash, RowBand band);
// How many curve samples go to a register: every choice sets the same pixels. AVX and AVX-512 are used
// where the processor has them (chosen at run time, in builds for SSE2; the build itself asks for SSE2 at most),
// except on Windows, whose compiler cannot align the stack for it.
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(_WIN32)
#define KURVEL_CURVE_AVX 1
#else
#define KURVEL_CURVE_AVX 0
#endif
enum class CurveLanes { scalar, sse2, avx, avx512 };
// True when this build and this processor can draw with `lanes`.
bool curveLanesAvailable(CurveLanes lanes);
// The widest lanes available: what the renderer uses.
CurveLanes widestCurveLanes();

// The frame's curves sampled ahead of the bands that draw them (with AVX-512): for a window of rows, each
// rising curve's pixel offsets (row * kScreenWidth + column, or -1 where the column is off screen or not
// finite), one per sample, for the column of x and for that of -x. A band then only sets the pixels of
// its samples' offsets, curve after curve. The window spans as many bands as keep the lists within
// kCurveListBytes, and at least one.
struct CurveSampleLists {
    // Per curve: its window's samples' offsets, then their mirror images'. Left unset until written: a
    // band reads only the offsets of its own samples, which the window's sampling writes every one of.
    std::unique_ptr<std::int32_t[]> offsets;
    std::unique_ptr<std::uint32_t[]> offBands;  // per curve: bit b set where band b's samples may have an offset -1
    std::size_t capacity = 0;                   // offsets room was made for
    std::size_t curveCapacity = 0;              // curves offBands has room for: the lists of more curves,
                                                // each shorter, may fit the offsets' room but not this
    int windowRows = 0;                         // rows a window holds
    int listLength = 0;                         // offsets each list holds: the window's samples and a register's spill
    RowBand window = {0, 0};                    // the rows the lists hold now
    bool mirror = false;                        // whether they hold the mirror images
};
constexpr int kCurveListBytes = 256 * 1024;
// Makes room for the lists of `curveCount` curves, windows of whole bands (throws std::bad_alloc where
// memory is short); before the frame's first band.
void prepareCurveSampleLists(CurveSampleLists& lists, std::size_t curveCount);

// Each curve's samples on the band's rows, curve after curve, in the pixel at the column of x and, with
// `mirror`, of -x. Bands must come bottom up (kBandsBottomUp), or as one kWholeFrame. The lists are the
// frame's, made ready for these curves; without them, the band's own are made for it.
void drawCurveRows(std::uint32_t* pixels, std::vector<CurvePass>& curves, bool mirror, RowBand band,
                   CurveSampleLists& lists, CurveLanes lanes = widestCurveLanes());
void drawCurveRows(std::uint32_t* pixels, std::vector<CurvePass>& curves, bool mirror, RowBand band,
                   CurveLanes lanes = widestCurveLanes());

// The 28 pixels of a ring and their blend weights 1 - |d - 2.5|, for the distance d of each from the
// centre pixel in whole pixels, so that every ring has one shape.
constexpr int kRingPixels = 28;
struct RingWeights {
    double weight[kRingPixels];
};
RingWeights makeRingWeights();
// The centre pixel of a ring as worldToScreenX/Y give it: whole numbers, or far off, or not finite.
struct RingCentre {
    double column;
    double row;
};
// The colour `weight` of the way from base to colour, per channel, truncated and clamped to 0..255.
// Inline: every ring pixel of every frame blends through it.
inline std::uint32_t blendColor(std::uint32_t base, double weight, std::uint32_t colour) {
    std::uint32_t result = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        double from = static_cast<double>((base >> shift) & 0xFF);
        double to = static_cast<double>((colour >> shift) & 0xFF);
        double v = (1.0 - weight) * from + weight * to;
        // Truncated toward zero and clamped to 0 .. 255, with the clamp first: converting a NaN or an
        // out-of-range double to an integer is undefined. Truncation maps (-1, 0] to 0, which the clamp
        // gives too, and a NaN gives 0.
        std::uint32_t channel = !(v > 0.0) ? 0u : v >= 255.0 ? 255u : static_cast<std::uint32_t>(v);
        result |= channel << shift;
    }
    return result;
}
// blendColor towards one colour for every ring pixel, looked up: per pixel of the ring, the blended value
// of each channel for each of the 256 values under it, taken from blendColor itself, so the bits are the
// same. The ring's weights take only a few values, so pixels of the same weight share their tables.
struct RingLookup {
    std::uint8_t table[kRingPixels];            // ring pixel -> its weight's tables
    std::uint8_t channel[kRingPixels][3][256];  // [tables][red, green, blue][value under it]
};
// Worth it where many rings share a colour: it blends 768 values for each distinct weight.
void makeRingLookup(const RingWeights& weights, std::uint32_t colour, RingLookup& lookup);
// Each ring on the band's rows, ring after ring: each of its pixels there becomes
// blendColor(pixel, weight, colour), for the weights and colour the lookup was made for.
void drawRingRows(std::uint32_t* pixels, const std::vector<RingCentre>& centres, const RingLookup& lookup,
                  RowBand band);
void drawRingRows(std::uint32_t* pixels, const RingCentre* first, const RingCentre* last, const RingLookup& lookup,
                  RowBand band);

// The ring centres by the bands of kBandRows rows (kBandsBottomUp's) that their rings reach, so that a band
// visits only its own rings; within a band they keep their order, so a later ring still blends over an
// earlier one. A ring that reaches two bands is in both; one that reaches no row of the frame, in none.
struct RingBands {
    std::vector<RingCentre> centres;  // those of rows 0 .. kBandRows-1 first, then of the next band down, ...
    int start[kBandCount + 1];        // rows kBandRows t .. kBandRows (t+1) - 1: centres[start[t] .. start[t+1]-1]
};
// Allocates (and may throw std::bad_alloc).
void sortRingsIntoBands(const std::vector<RingCentre>& centres, RingBands& bands);
// drawRingRows for one of the bands of kBandsBottomUp, with its own rings.
void drawRingBand(std::uint32_t* pixels, const RingBands& bands, const RingLookup& lookup, RowBand band);

// Copies the band's rows of the frame to the same rows of a 640 x 480 surface whose rows are 2560 bytes apart.
void copyRows(std::uint32_t* surface, const std::uint32_t* pixels, RowBand band);
