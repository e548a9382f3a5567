// preview_script_test.cpp -- scripts/preview turns a scan-info file or a coefficient file into a PNG
// picture, or says in one line why it cannot.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "editor_state.h"
#include "save_file.h"
#include "sor_curve.h"
#include "test_support.h"
#include "window_harness.h"

namespace {

// Absolute paths, because the runs below take a scratch folder as their working directory, where a
// path relative to the source tree would find nothing.
const std::string kPreview = std::string(SOURCE_DIR) + "/scripts/preview";
const std::string kGobletScanInfo = std::string(SOURCE_DIR) + "/examples/goblet/scaninfo.txt";
const std::string kGoblet = std::string(SOURCE_DIR) + "/examples/goblet";

// Compared whole, final newline included, with standard error in the cases that expect exit status
// 2; a change to the script's usage line has to be made here too.
const char kUsage[] = "usage: preview [-f] [-s WIDTHxHEIGHT] [-l SCENE.pov] SCANINFO|FILE.sor OUT.png\n";

// Reads four bytes, most significant first: 00 00 02 80 gives 2 * 256 + 128 = 640. The step
// through unsigned char matters where char is signed, since a byte of 0x80 or more would otherwise
// extend its sign over the higher bytes. The caller makes sure that at + 3 lies inside the string.
std::uint32_t bigEndian32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

TEST(PreviewScript, WritesAPictureOfTheScanInfoFile) {
    ScratchDir folder;
    const std::string out = folder.file("goblet.png");
    ProcessResult run =
        runProcess(kPreview, {kGobletScanInfo, out}, folder.path, {"KURVEX=" KURVEX_BINARY, "HOME=" + folder.path});
    ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errorOutput, "");
    std::string png;
    ASSERT_TRUE(readWholeFile(out, png));
    // Eight bytes of signature, four of chunk length, four of chunk type, then width and height of
    // four bytes each: 24 in all. Asserted first, because the reads at 16 and 20 do not check the
    // length themselves.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // No -s was given, so this pins the script's default size, 640 x 480.
    EXPECT_EQ(bigEndian32(png, 16), 640u);
    EXPECT_EQ(bigEndian32(png, 20), 480u);
}

// One row of the table below. The rows are filled by position, so the order of the members
// matters; the last two have defaults, which lets a row without options or a special file name
// leave them out.
struct FailureCase {
    const char* name;
    // When false the file is not written, but its path still goes on the command line.
    bool inputExists;
    std::string input;                     // the scan-info file's content
    std::vector<std::string> environment;  // on top of KURVEX naming the converter under test
    // Leaves out the picture's path, so the script gets the input alone.
    bool oneArgument;
    std::string message;  // "@" stands for the input's path
    int status;
    std::vector<std::string> options = {};  // before the file names
    // The ending counts: the row that offers a scene together with a coefficient file needs a name
    // in .sor, while the others do with a plain text name.
    std::string inputName = "profile.txt";
};

TEST(PreviewScript, ReportsAFailedStepInOneLine) {
    // Two heights with two curves each: a height, the number of curves, then pairs of curve number
    // and radius. Being valid, it leaves the missing tool, the option or the argument count as the
    // one cause of a failure.
    const std::string good = "0.500000 2 0 0.300000 1 0.200000\n1.000000 2 0 0.350000 1 0.250000\n";
    // Status 2 goes with the usage text, for a command line that makes no sense; status 1 goes
    // with a sensible command that could not be carried out.
    const FailureCase cases[] = {
        {"missing input", false, "", {}, false, "preview: no such file: `@'\n", 1},
        {"three curves",
         true,
         "0.500000 3 0 0.100000 1 0.200000 2 0.300000\n",
         {},
         false,
         "preview: kurvex cannot convert `@': Too much curves (no more than 2 are supported)\n",
         1},
        {"no points", true, "", {}, false, "preview: nothing to render: `@' holds fewer than two points\n", 1},
        {"povray missing",
         true,
         good,
         {"POVRAY=povray-not-installed"},
         false,
         "preview: povray not found: `povray-not-installed' (scripts/install-deps installs it)\n",
         1},
        {"kurvex missing",
         true,
         good,
         {"KURVEX=/nonexistent/kurvex"},
         false,
         "preview: kurvex not found: `/nonexistent/kurvex' (make build builds it)\n",
         1},
        {"one argument", true, good, {}, true, kUsage, 2},
        {"unknown option", true, good, {}, false, kUsage, 2, {"-q"}},
        {"size not WIDTHxHEIGHT", true, good, {}, false, kUsage, 2, {"-s", "320"}},
        {"own scene for a coefficient file", true, "1.0 2.0\n", {}, false, kUsage, 2, {"-l", "scene.pov"}, "test.sor"},
        {"own scene missing",
         true,
         good,
         {},
         false,
         "preview: no such file: `scene-not-there.pov'\n",
         1,
         {"-l", "scene-not-there.pov"}},
    };
    // A fresh folder for each case, so that the check for a missing out.png cannot be upset by a
    // file from an earlier one.
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir folder;
        const std::string input = folder.file(c.inputName);
        if (c.inputExists) writeWholeFile(input, c.input);
        std::vector<std::string> environment = {"KURVEX=" KURVEX_BINARY, "HOME=" + folder.path};
        // The case's own settings go last. The "kurvex missing" case thus passes KURVEX twice and
        // relies on the later entry taking effect.
        environment.insert(environment.end(), c.environment.begin(), c.environment.end());
        // Same order as in the usage line: options, input, output.
        std::vector<std::string> arguments = c.options;
        arguments.push_back(input);
        if (!c.oneArgument) arguments.push_back(folder.file("out.png"));
        ProcessResult run = runProcess(kPreview, arguments, folder.path, environment);

        std::string message = c.message;
        std::size_t at = message.find('@');
        // Messages without a "@", such as the usage text, stay as they are; replace would throw if
        // it were given npos as a position.
        if (at != std::string::npos) message.replace(at, 1, input);
        EXPECT_EQ(run.exitStatus, c.status);
        EXPECT_EQ(run.errorOutput, message);
        EXPECT_EQ(run.output, "");
        // access gives 0 for a file that exists, so anything else means that the failed run left
        // no picture behind.
        EXPECT_NE(access(folder.file("out.png").c_str(), F_OK), 0) << "a picture was written";
    }
}

// The editor's view (-f) at 320 x 240: half the editor's scale, so 150 pixels a unit, radius 0 at
// column 160 and height 0 at row 210; rows and columns are numbered from 0 at the top left.
constexpr int kViewWidth = 320;
constexpr int kViewHeight = 240;
constexpr double kPixelsPerUnit = 150.0;
constexpr int kAxisColumn = 160;
constexpr int kZeroRow = 210;

// Rows count downwards while heights grow upwards, hence the subtraction: height 0.3 lies 45
// pixels above row 210, on row 165, and height 0.8 on row 90.
int rowAt(double height) { return static_cast<int>(std::lround(kZeroRow - kPixelsPerUnit * height)); }
// The inverse of rowAt for a row's centre: row 60 gives (210 - 60) / 150 = 1.0, and rows below 210
// give negative heights.
double heightAt(int row) { return (kZeroRow - row) / kPixelsPerUnit; }

// What the editor writes for "no scanlines" on the first line of a coefficient file.
std::string noScanlines() {
    // With %.5lf, 1e99 prints as a hundred digits before the point, so the two numbers take over
    // 200 characters. The start lies above the end, which makes the range an empty one.
    char line[1024];
    std::snprintf(line, sizeof line, "%.5lf %.5lf\n", 1e99, -1e99);
    return line;
}

// Runs the preview in folder with the converter under test; POV-Ray reads its settings from HOME.
ProcessResult runPreview(const ScratchDir& folder, const std::vector<std::string>& arguments) {
    // HOME is the scratch folder, so settings in the user's own home directory cannot change the
    // outcome.
    return runProcess(kPreview, arguments, folder.path, {"KURVEX=" KURVEX_BINARY, "HOME=" + folder.path});
}

// Reads the picture through ImageMagick, a real reader of PNG files.
::testing::AssertionResult readPicture(const ScratchDir& folder, const std::string& png, Image& image) {
    // Converts the PNG to a binary PPM in the scratch folder and hands that to parsePpm. A second
    // call with the same folder writes over picture.ppm, which does no harm, as the pixels have
    // been copied into image by then.
    const std::string convert = findProgram("convert");
    if (convert.empty()) return ::testing::AssertionFailure() << "convert is not installed (scripts/install-deps)";
    ProcessResult run = runProcess(convert, {png, "-strip", folder.file("picture.ppm")});
    if (run.exitStatus != 0) return ::testing::AssertionFailure() << "convert: " << run.errorOutput;
    std::string bytes;
    if (!readWholeFile(folder.file("picture.ppm"), bytes) || !parsePpm(bytes, image))
        return ::testing::AssertionFailure() << "no picture in " << png;
    return ::testing::AssertionSuccess();
}

// The editor's view leaves the background plain, so whatever differs from its corner is the solid,
// see-through parts included.
bool isSolid(const Image& image, int column, int row) {
    // Relies on the corner pixel being background: a solid that reached row 0, column 0 would turn
    // the answers round.
    const std::uint32_t pixel = image.at(column, row), background = image.at(0, 0);
    // The shifts 0, 8 and 16 pick blue, green and red out of 0xRRGGBB.
    for (int shift = 0; shift <= 16; shift += 8) {
        int a = static_cast<int>(pixel >> shift & 0xFF), b = static_cast<int>(background >> shift & 0xFF);
        // One channel is enough. A difference of 6 still passes for background, 7 counts as solid.
        if (std::abs(a - b) > 6) return true;
    }
    return false;
}

// Both distances are positive when the solid lies on both sides of the axis, so a solid of
// revolution seen from the front has left and right about equal. While any is false they are 0 and
// mean nothing.
struct Silhouette {
    bool any = false;
    int left = 0;   // pixels from the axis to the leftmost solid pixel
    int right = 0;  // pixels from the axis to the rightmost one
};

// Goes through the row from left to right: the first solid pixel fixes left, and each later one
// moves right further out. Solid pixels in columns 115 to 205 give 45 on both sides, a radius of
// 0.3. A gap between the outermost pixels goes unnoticed.
Silhouette silhouetteAt(const Image& image, int row) {
    Silhouette s;
    for (int column = 0; column < image.width; ++column) {
        if (!isSolid(image, column, row)) continue;
        if (!s.any) s.left = kAxisColumn - column;
        // Set after the test above it, which must still see false at the first solid pixel.
        s.any = true;
        s.right = column - kAxisColumn;
    }
    return s;
}

// Positive for a bluish pixel, negative for a reddish one, from -255 to 255. The channels become
// int before the subtraction, as unsigned values would wrap round below zero.
int blueOverRed(std::uint32_t pixel) { return static_cast<int>(pixel & 0xFF) - static_cast<int>(pixel >> 16 & 0xFF); }

// A known curve: a cylinder of radius 0.3 from 0.1 to 0.5, then x^2 = 0.09 + (h - 0.5)^3 up to 0.9.
const std::string kKnownCurve =
    "4 0.10000 0.50000 0.90000 0.000000000000 0.000000000000 0.000000000000 0.090000000000 "
    "1.000000000000 -1.500000000000 0.750000000000 -0.035000000000\n";

// In kKnownCurve three heights bound two segments of four coefficients each, highest power first,
// and the leading number is one more than the count of heights. The second segment is the cube
// written out: 0.09 - 0.125 gives the constant -0.035.
TEST(PreviewScript, CoefficientFileSilhouetteHasTheCurvesRadius) {
    ScratchDir folder;
    writeWholeFile(folder.file("known.sor"), noScanlines() + kKnownCurve);
    ProcessResult run = runPreview(folder, {"-f", "-s", "320x240", folder.file("known.sor"), folder.file("known.png")});
    ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errorOutput, "") << "no max_gradient warning, nothing skipped";
    Image image;
    ASSERT_TRUE(readPicture(folder, folder.file("known.png"), image));
    // The size is settled first, because rowAt and kAxisColumn hold for 320 x 240 alone.
    ASSERT_EQ(image.width, kViewWidth);
    ASSERT_EQ(image.height, kViewHeight);

    // One height in each segment. At 0.3 the cylinder's radius is 45 pixels; at 0.8 the radius is
    // sqrt(0.09 + 0.027), about 0.342, or 51.3 pixels.
    const struct {
        double height;
        double radius;
    } rows[] = {{0.3, 0.3}, {0.8, std::sqrt(0.09 + 0.3 * 0.3 * 0.3)}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.height);
        Silhouette s = silhouetteAt(image, rowAt(r.height));
        ASSERT_TRUE(s.any);
        EXPECT_NEAR(s.left, kPixelsPerUnit * r.radius, 1.5);
        EXPECT_NEAR(s.right, kPixelsPerUnit * r.radius, 1.5);
    }
    // Height 0.05 is 7.5 pixels under the curve's lower end and 0.95 as far over its upper end, so
    // a softened edge cannot reach these rows.
    EXPECT_FALSE(silhouetteAt(image, rowAt(0.05)).any) << "below the curve";
    EXPECT_FALSE(silhouetteAt(image, rowAt(0.95)).any) << "above the curve";
}

// The goblet's coefficient file, in the editor's view, is where the editor's own curve of squared radii
// puts it on every row; in the perspective view it renders too. Neither draws a POV-Ray warning.
TEST(PreviewScript, GobletCoefficientFileShowsTheGobletWhereItsCurveLies) {
    // The expected outline comes from the editor's saved document and its own curve code, not from
    // test.sor, so the picture is measured against an independent source.
    std::string saved;
    ASSERT_TRUE(readWholeFile(kGoblet + "/kurvel.save", saved));
    SplineList splines;
    ScanlineList scanlines;
    ASSERT_TRUE(readDocumentText(saved, splines, scanlines));
    ASSERT_GE(splines.size(), 2u);
    SorCurve outside = buildSorCurve(splines[0], false);
    // The solid is expected between these two knots; the row loop below demands an empty picture
    // beyond them.
    const double bottom = outside.knots[1], top = outside.knots[outside.segmentCount - 1];
    // A pixel covers half a row above and below its centre: its silhouette may show any radius there.
    auto radiusRange = [&](double height) {
        // Starts the wrong way round, least huge and most zero, so that the first sample replaces
        // both ends.
        std::pair<double, double> range(1e9, 0.0);
        for (double rows : {-0.5, -0.25, 0.0, 0.25, 0.5}) {
            // Near the ends a sample may fall off the curve by up to half a pixel; it is then
            // taken at the end itself.
            double h = std::min(std::max(height + rows / kPixelsPerUnit, bottom), top);
            // The curve gives squared radii, and a value slightly below zero would make the square
            // root NaN.
            double radius = std::sqrt(std::max(evaluateSorCurve(outside, h), 0.0));
            range.first = std::min(range.first, radius);
            range.second = std::max(range.second, radius);
        }
        return range;
    };

    ScratchDir folder;
    ProcessResult run = runPreview(folder, {"-f", "-s", "320x240", kGoblet + "/test.sor", folder.file("front.png")});
    ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errorOutput.find("max_gradient"), std::string::npos) << run.errorOutput;
    EXPECT_EQ(run.errorOutput, "");
    Image image;
    ASSERT_TRUE(readPicture(folder, folder.file("front.png"), image));
    int rowsChecked = 0;
    for (int row = 0; row < image.height; ++row) {
        const double height = heightAt(row);
        // One pixel is 1/150 of a unit. Rows further out than that must be empty; rows within a
        // pixel of either end are skipped by the next test, since they may or may not show the
        // rim.
        if (height < bottom - 1.0 / kPixelsPerUnit || height > top + 1.0 / kPixelsPerUnit) {
            EXPECT_FALSE(silhouetteAt(image, row).any) << "row " << row << " lies beyond the goblet";
            continue;
        }
        if (height < bottom + 1.0 / kPixelsPerUnit || height > top - 1.0 / kPixelsPerUnit) continue;
        const auto [least, most] = radiusRange(height);
        Silhouette s = silhouetteAt(image, row);
        ASSERT_TRUE(s.any) << "row " << row;
        EXPECT_GE(s.left, kPixelsPerUnit * least - 1.5) << "row " << row;
        EXPECT_LE(s.left, kPixelsPerUnit * most + 1.5) << "row " << row;
        EXPECT_GE(s.right, kPixelsPerUnit * least - 1.5) << "row " << row;
        EXPECT_LE(s.right, kPixelsPerUnit * most + 1.5) << "row " << row;
        ++rowsChecked;
    }
    // Keeps the loop from passing by skipping its rows: more than 150 checked rows means more than
    // one unit of height was compared.
    EXPECT_GT(rowsChecked, 150);

    // Without -f the camera gives no fixed scale, so radii cannot be measured here; a quiet run
    // and the right size are what is checked.
    run = runPreview(folder, {"-s", "160x120", kGoblet + "/test.sor", folder.file("perspective.png")});
    ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
    EXPECT_EQ(run.errorOutput, "");
    Image perspective;
    ASSERT_TRUE(readPicture(folder, folder.file("perspective.png"), perspective));
    EXPECT_EQ(perspective.width, 160);
    EXPECT_EQ(perspective.height, 120);
}

TEST(PreviewScript, SkipsASegmentWhoseCoefficientsAreNotNumbersInOneLine) {
    ScratchDir folder;
    // A cylinder of radius 0.3 from 0.1 to 0.7 whose middle segment, 0.3 to 0.5, the editor could not
    // fit (two points at the same height).
    writeWholeFile(folder.file("gap.sor"),
                   noScanlines() +
                       "5 0.10000 0.30000 0.50000 0.70000 0.000000000000 0.000000000000 0.000000000000 "
                       "0.090000000000 nan -nan nan nan 0.000000000000 0.000000000000 0.000000000000 "
                       "0.090000000000\n");
    ProcessResult run = runPreview(folder, {"-f", "-s", "320x240", folder.file("gap.sor"), folder.file("gap.png")});
    ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errorOutput, "preview: skipped segment 2 on line 2 of `" + folder.file("gap.sor") +
                                   "': its coefficients are not numbers (nan -nan nan nan)\n");
    Image image;
    ASSERT_TRUE(readPicture(folder, folder.file("gap.png"), image));
    // Looks on the axis, which a solid of any radius covers: rows 180, 150 and 120 for the heights
    // 0.2, 0.4 and 0.6.
    EXPECT_TRUE(isSolid(image, kAxisColumn, rowAt(0.2)));
    EXPECT_FALSE(isSolid(image, kAxisColumn, rowAt(0.4))) << "the skipped segment";
    EXPECT_TRUE(isSolid(image, kAxisColumn, rowAt(0.6)));
}

// A cylinder of radius 0.3 from 0.1 to 0.9, cut to the scanline range unless there are no scanlines.
TEST(PreviewScript, CutsTheCoefficientFileToItsScanlineRange) {
    const std::string cylinder = "3 0.10000 0.90000 0.000000000000 0.000000000000 0.000000000000 0.090000000000\n";
    // In rows, the first case should reach from 120 down to 165, the second from 75 down to 195.
    const struct {
        const char* name;
        std::string firstLine;
        double bottom, top;
    } cases[] = {
        {"scanlines from 0.3 to 0.6", "0.30000 0.60000\n", 0.3, 0.6},
        {"no scanlines", noScanlines(), 0.1, 0.9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir folder;
        writeWholeFile(folder.file("cut.sor"), c.firstLine + cylinder);
        ProcessResult run = runPreview(folder, {"-f", "-s", "320x240", folder.file("cut.sor"), folder.file("cut.png")});
        ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
        EXPECT_EQ(run.errorOutput, "");
        Image image;
        ASSERT_TRUE(readPicture(folder, folder.file("cut.png"), image));
        // If nothing is solid both stay -1, far from any expected row, and the checks after the
        // loop fail.
        int highest = -1, lowest = -1;
        for (int row = 0; row < image.height; ++row) {
            if (!isSolid(image, kAxisColumn, row)) continue;
            // Rows count from the top, so the first solid row is the solid's upper end and the
            // last one its lower end.
            if (highest < 0) highest = row;
            lowest = row;
        }
        EXPECT_NEAR(highest, rowAt(c.top), 1);
        EXPECT_NEAR(lowest, rowAt(c.bottom), 1);
    }
}

// An outside of radius 0.4 from 0.1 to 0.9 and an inside of radius 0.2 from 0.3 to 0.7: both show, the
// inside through the outside in a colour of its own.
TEST(PreviewScript, ShowsEveryCurveOfTheCoefficientFile) {
    ScratchDir folder;
    writeWholeFile(folder.file("two.sor"),
                   "0.10000 0.90000\n"
                   "3 0.10000 0.90000 0.000000000000 0.000000000000 0.000000000000 0.160000000000\n"
                   "3 0.30000 0.70000 0.000000000000 0.000000000000 0.000000000000 0.040000000000\n");
    ProcessResult run = runPreview(folder, {"-f", "-s", "320x240", folder.file("two.sor"), folder.file("two.png")});
    ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
    EXPECT_EQ(run.errorOutput, "");
    Image image;
    ASSERT_TRUE(readPicture(folder, folder.file("two.png"), image));
    // The heights lie below, within and above the inside curve. The outline has to stay at 60
    // pixels throughout, for the narrower inside must not alter it.
    for (double height : {0.2, 0.5, 0.8}) {
        Silhouette s = silhouetteAt(image, rowAt(height));
        EXPECT_NEAR(s.left, kPixelsPerUnit * 0.4, 1.5) << height;
        EXPECT_NEAR(s.right, kPixelsPerUnit * 0.4, 1.5) << height;
    }
    const int middle = rowAt(0.5);
    const int inside = blueOverRed(image.at(kAxisColumn, middle));
    // Two places where the outside stands alone: beside the inside on the same row, at a radius
    // between 0.2 and 0.4, and on the axis above the inside's top at 0.7.
    const int outsideOnly = blueOverRed(image.at(kAxisColumn + 45, middle));  // radius 0.3
    const int outsideAbove = blueOverRed(image.at(kAxisColumn, rowAt(0.8)));
    EXPECT_GT(inside, outsideOnly + 20) << "the inside shows through the outside";
    EXPECT_GT(inside, outsideAbove + 20) << "the inside shows through the outside";
}

TEST(PreviewScript, RefusesACoefficientFileWithNothingToDrawInOneLine) {
    // The cut-off line promises one segment but gives two of its four coefficients. The last case
    // asks for 0.95 to 0.99, wholly above the curve's end at 0.9.
    const struct {
        const char* name;
        std::string content;
        std::string message;  // "@" stands for the input's path
    } cases[] = {
        {"no curve", noScanlines(), "preview: nothing to render: `@' holds no curve\n"},
        {"empty", "", "preview: nothing to render: `@' holds no curve\n"},
        {"a curve line cut short", "0.10000 0.90000\n3 0.10000 0.90000 0.0 0.0\n",
         "preview: line 2 of `@' is not a curve line\n"},
        {"no segment within the scanlines", "0.95000 0.99000\n" + kKnownCurve,
         "preview: nothing to render: no segment of `@' gives a solid between its scanlines 0.95 and 0.99\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir folder;
        const std::string input = folder.file("test.sor");
        writeWholeFile(input, c.content);
        ProcessResult run = runPreview(folder, {input, folder.file("out.png")});
        std::string message = c.message;
        // Needs no test for npos, as each message in this table names the input; a new row without
        // "@" would make replace throw.
        message.replace(message.find('@'), 1, input);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.errorOutput, message);
        EXPECT_EQ(run.output, "");
        EXPECT_NE(access(folder.file("out.png").c_str(), F_OK), 0) << "a picture was written";
    }
}

// A scene of your own takes the point list as profile.inc: the example cup turned by examples/lathe.pov.
TEST(PreviewScript, RendersAScanInfoFileInASceneOfItsOwn) {
    ScratchDir folder;
    ProcessResult run =
        runPreview(folder, {"-l", std::string(SOURCE_DIR) + "/examples/lathe.pov", "-s", "80x60",
                            std::string(SOURCE_DIR) + "/examples/profile.scaninfo", folder.file("cup.png")});
    ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errorOutput, "");
    Image image;
    ASSERT_TRUE(readPicture(folder, folder.file("cup.png"), image));
    ASSERT_EQ(image.width, 80);
    ASSERT_EQ(image.height, 60);
    // The centre of the 80 x 60 picture, where the cup is expected to be.
    const std::uint32_t middle = image.at(40, 30);
    EXPECT_GT(static_cast<int>(middle >> 16 & 0xFF), static_cast<int>(middle & 0xFF) + 40) << "the cup's clay red";
}

// Every warning POV-Ray gives reaches the user as one line, here the one for a max_gradient too low.
TEST(PreviewScript, PassesPovRaysWarningsOnInOneLineEach) {
    ScratchDir folder;
    // A valid profile, so that the run gets as far as POV-Ray. The scene never includes it: the
    // function's gradient is 2 at the unit sphere's surface, far above the 0.1 it declares, and
    // that provokes the warning.
    writeWholeFile(folder.file("profile.txt"), "0.500000 1 0 0.300000\n1.000000 1 0 0.350000\n");
    writeWholeFile(folder.file("holes.pov"),
                   "#version 3.7;\n"
                   "global_settings { assumed_gamma 1.0 }\n"
                   "camera { location <0, 0, -4> look_at 0 }\n"
                   "light_source { <-5, 5, -5> color rgb 1 }\n"
                   "isosurface {\n"
                   "  function { x * x + y * y + z * z - 1 }\n"
                   "  contained_by { box { -1.2, 1.2 } }\n"
                   "  max_gradient 0.1\n"
                   "  pigment { color rgb 1 }\n"
                   "}\n");
    // Bare file names, which also shows that they are looked up in the folder the script is run
    // from.
    ProcessResult run = runPreview(folder, {"-l", "holes.pov", "-s", "40x30", "profile.txt", "holes.png"});
    ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
    // Start and end are compared apart, because the figure POV-Ray reports between them is not
    // predictable.
    const std::string start = "preview: povray warns: The maximum gradient found was ";
    const std::string end =
        "The isosurface may contain holes! Adjust max_gradient to get a proper rendering of the "
        "isosurface.\n";
    EXPECT_EQ(run.errorOutput.compare(0, start.size(), start), 0) << run.errorOutput;
    // Without this the subtraction on the next line could wrap below zero and make substr throw.
    ASSERT_GT(run.errorOutput.size(), end.size());
    EXPECT_EQ(run.errorOutput.substr(run.errorOutput.size() - end.size()), end) << run.errorOutput;
    EXPECT_EQ(std::count(run.errorOutput.begin(), run.errorOutput.end(), '\n'), 1) << run.errorOutput;
    // A warning does not cost the picture: the status is 0 and the file is there.
    EXPECT_EQ(access(folder.file("holes.png").c_str(), F_OK), 0);
}

}  // namespace
