// povray_test.cpp -- POV-Ray, the point list's real consumer, turns what kurvex writes into the right solid.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const char kPovray[] = "/usr/bin/povray";

struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // row-major from the top, three bytes a pixel
    const unsigned char* at(int column, int row) const {
        return &rgb[(static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(column)) *
                    3];
    }
};

// A binary PPM ("P6", 8 bits a channel), as POV-Ray writes it with +FP, comments included.
bool parsePpm(const std::string& bytes, Image& image) {
    if (bytes.compare(0, 2, "P6") != 0) return false;
    std::size_t at = 2;
    int fields[3] = {0, 0, 0};  // width, height, largest channel value
    for (int& field : fields) {
        while (at < bytes.size() && (std::isspace(static_cast<unsigned char>(bytes[at])) || bytes[at] == '#')) {
            if (bytes[at] == '#')
                while (at < bytes.size() && bytes[at] != '\n') ++at;
            else
                ++at;
        }
        std::size_t start = at;
        while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && field < 100000)
            field = field * 10 + (bytes[at++] - '0');
        if (at == start || field <= 0) return false;
    }
    if (fields[2] != 255 || at >= bytes.size()) return false;
    ++at;  // the one blank that ends the header
    image.width = fields[0];
    image.height = fields[1];
    std::size_t size = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3;
    if (bytes.size() - at != size) return false;
    image.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
    return true;
}

// Renders scene (a file in dir) without anti-aliasing into a PPM and reads it back.
void render(const ScratchDir& dir, const std::string& scene, int width, int height, Image& image) {
    ProcessResult result = runProcess(kPovray,
                                      {"+I" + scene, "+Orender.ppm", "+FP", "+W" + std::to_string(width),
                                       "+H" + std::to_string(height), "-A", "-D", "-V"},
                                      dir.path, {"HOME=" + dir.path});
    ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
    std::string bytes;
    ASSERT_TRUE(readWholeFile(dir.file("render.ppm"), bytes));
    ASSERT_TRUE(parsePpm(bytes, image));
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
}

void convert(const ScratchDir& dir, const std::string& scanInfo) {
    ProcessResult result = runProcess(KURVEX_BINARY, {scanInfo, "profile.inc"}, dir.path);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
}

// A white lathe on black, seen side-on through an orthographic camera that shows x from -1 to 1 and y from
// -0.5 to 1.5 over 200 x 200 pixels: 100 pixels a unit, so a row's white run is twice the radius there.
const char kSilhouetteScene[] =
    "camera { orthographic location <0, 0.5, -5> look_at <0, 0.5, 0> right <2, 0, 0> up <0, 2, 0> }\n"
    "background { rgb 0 }\n"
    "lathe {\n"
    "  linear_spline\n"
    "  #include \"profile.inc\"\n"
    "  pigment { rgb 1 } finish { ambient 1 diffuse 0 }\n"
    "}\n";
constexpr int kSide = 200;
constexpr double kPixelsPerUnit = 100.0;

double rowHeight(int row) { return 1.5 - (row + 0.5) / kPixelsPerUnit; }

TEST(PovrayConsumer, LatheSilhouetteHasTheOutsideRadiusAtEachHeight) {
    ScratchDir dir;
    // Outside (curve 0) widening from 0.2 to 0.6, inside (curve 1) 0.1 less: asymmetric in x and y, so a
    // swap of radius and height, or a wrong scale, shows.
    writeWholeFile(dir.file("scan.txt"),
                   "0.000000 1 0 0.200000\n"
                   "0.500000 2 0 0.400000 1 0.300000\n"
                   "1.000000 2 0 0.600000 1 0.500000\n");
    writeWholeFile(dir.file("scene.pov"), kSilhouetteScene);
    ASSERT_NO_FATAL_FAILURE(convert(dir, "scan.txt"));
    Image image;
    ASSERT_NO_FATAL_FAILURE(render(dir, "scene.pov", kSide, kSide, image));

    for (int row : {10, 74, 124, 190}) {
        double h = rowHeight(row);
        double radius = h >= 0.0 && h <= 1.0 ? 0.2 + 0.4 * h : 0.0;
        int left = -1, right = -1;
        for (int column = 0; column < kSide; ++column) {
            if (image.at(column, row)[0] < 128) continue;
            if (left < 0) left = column;
            right = column;
        }
        SCOPED_TRACE("row " + std::to_string(row) + ", height " + std::to_string(h));
        if (radius == 0.0) {
            EXPECT_EQ(left, -1) << "the lathe reaches beyond its heights";
            continue;
        }
        ASSERT_GE(left, 0);
        EXPECT_NEAR((right - left + 1) / 2.0, radius * kPixelsPerUnit, 1.5);
        EXPECT_NEAR((left + right) / 2.0, (kSide - 1) / 2.0, 1.0) << "not centred on the axis";
    }
}

TEST(PovrayConsumer, ExampleCupRenders) {
    ScratchDir dir;
    std::string scene;
    ASSERT_TRUE(readWholeFile(EXAMPLES_DIR "/lathe.pov", scene));
    writeWholeFile(dir.file("lathe.pov"), scene);
    ASSERT_NO_FATAL_FAILURE(convert(dir, EXAMPLES_DIR "/profile.scaninfo"));
    Image image;
    ASSERT_NO_FATAL_FAILURE(render(dir, "lathe.pov", 160, 120, image));
    // The floor is grey and the sky nearly so; only the cup is clearly red.
    int cupPixels = 0;
    for (int row = 0; row < image.height; ++row)
        for (int column = 0; column < image.width; ++column) {
            const unsigned char* p = image.at(column, row);
            if (p[0] > p[2] + 40) ++cupPixels;
        }
    EXPECT_GT(cupPixels, image.width * image.height / 10);
}

}  // namespace
