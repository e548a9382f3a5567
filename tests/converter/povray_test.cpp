// povray_test.cpp -- POV-Ray, the point list's real consumer, turns what kurvex writes into the right solid.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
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

// Every line of POV-Ray's output that tells of an error or a warning in the scene. POV-Ray's lines about
// its own configuration file and its console streams come on every run and are not the scene's.
std::vector<std::string> sceneProblems(const ProcessResult& result) {
    std::vector<std::string> problems;
    std::istringstream lines(result.output + result.errorOutput);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("configuration file") != std::string::npos) continue;
        if (line.find("Stream to console") != std::string::npos) continue;
        if (line.find("Warning") != std::string::npos || line.find("rror") != std::string::npos)
            problems.push_back(line);
    }
    return problems;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Renders scene (a file in dir) small, without anti-aliasing, for its messages.
ProcessResult renderForMessages(const ScratchDir& dir, const std::string& scene) {
    return runProcess(kPovray, {"+I" + scene, "+Orender.ppm", "+FP", "+W80", "+H60", "-A", "-D"}, dir.path,
                      {"HOME=" + dir.path});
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

// A cone, radius 0.2 + 0.4 h, through five scanlines 0.25 apart: every point lies on its line, so a smooth
// fit through them is the line itself, and where the solid begins and ends shows which points it uses.
const char kConeProfile[] =
    "0.000000 1 0 0.200000\n0.250000 1 0 0.300000\n0.500000 1 0 0.400000\n0.750000 1 0 0.500000\n"
    "1.000000 1 0 0.600000\n";
// The same outside with an inside 0.1 less from 0.25 up: the list runs up the outside and back down.
const char kConeWithInside[] =
    "0.000000 1 0 0.200000\n0.250000 2 0 0.300000 1 0.200000\n0.500000 2 0 0.400000 1 0.300000\n"
    "0.750000 2 0 0.500000 1 0.400000\n1.000000 2 0 0.600000 1 0.500000\n";

double coneRadius(double h) { return 0.2 + 0.4 * h; }

// The object around the point list, seen by the silhouette camera.
std::string silhouetteScene(const std::string& opening, const std::string& closing) {
    return std::string("#version 3.7;\nglobal_settings { assumed_gamma 1 }\n") +
           "camera { orthographic location <0, 0.5, -5> look_at <0, 0.5, 0> right <2, 0, 0> up <0, 2, 0> }\n"
           "background { rgb 0 }\n" +
           opening + "\n  #include \"profile.inc\"\n  " + closing +
           "\n  pigment { rgb 1 } finish { ambient 1 diffuse 0 }\n}\n";
}

struct SmoothForm {
    const char* name;
    const char* opening;  // the object up to the point list
    const char* closing;  // what follows it inside the object
    const char* scanInfo;
    double lowest;  // the heights the solid spans
    double highest;
};

void PrintTo(const SmoothForm& form, std::ostream* out) { *out << form.name; }

// The smooth forms use the first and the last point only for the slope at the ends: the cone shows from
// its second scanline (0.25) to its next-to-last, the inside's 0.5 for two profiles (the outside's next-to-
// last is the rim's 1.0); the banded form runs through every point.
const SmoothForm kSmoothForms[] = {
    {"SorOfOneProfile", "sor {", "sturm", kConeProfile, 0.25, 0.75},
    {"CubicLatheOfOneProfile", "lathe { cubic_spline", "", kConeProfile, 0.25, 0.75},
    {"CubicLatheOfTwoProfiles", "lathe { cubic_spline", "", kConeWithInside, 0.25, 1.0},
    {"LinearLatheRunsThroughEveryPoint", "lathe { linear_spline", "", kConeProfile, 0.0, 1.0},
};

class PovrayForm : public testing::TestWithParam<SmoothForm> {};

TEST_P(PovrayForm, TakesThePointListAsItStands) {
    const SmoothForm& form = GetParam();
    ScratchDir dir;
    writeWholeFile(dir.file("scan.txt"), form.scanInfo);
    ASSERT_NO_FATAL_FAILURE(convert(dir, "scan.txt"));
    writeWholeFile(dir.file("scene.pov"), silhouetteScene(form.opening, form.closing));
    EXPECT_EQ(joined(sceneProblems(renderForMessages(dir, "scene.pov"))), "");
    Image image;
    ASSERT_NO_FATAL_FAILURE(render(dir, "scene.pov", kSide, kSide, image));
    // Rows a little inside and outside each end, and two in the middle; the rim of two profiles is left
    // out, where the cubic's turn from outside to inside may bulge.
    for (double h : {0.1, 0.4, 0.6, 0.9}) {
        if (h > 0.75 && form.highest == 1.0 && form.lowest > 0.0) continue;
        const int row = static_cast<int>(std::lround((1.5 - h) * kPixelsPerUnit - 0.5));
        int left = -1, right = -1;
        for (int column = 0; column < kSide; ++column) {
            if (image.at(column, row)[0] < 128) continue;
            if (left < 0) left = column;
            right = column;
        }
        SCOPED_TRACE("height " + std::to_string(h));
        if (h < form.lowest || h > form.highest) {
            EXPECT_EQ(left, -1) << "the solid reaches beyond the points it uses";
            continue;
        }
        ASSERT_GE(left, 0) << "the solid is missing where its points are";
        EXPECT_NEAR((right - left + 1) / 2.0, coneRadius(h) * kPixelsPerUnit, 1.5);
    }
}

INSTANTIATE_TEST_SUITE_P(, PovrayForm, testing::ValuesIn(kSmoothForms),
                         [](const testing::TestParamInfo<SmoothForm>& info) { return info.param.name; });

struct RefusedForm {
    const char* name;
    const char* opening;
    const char* closing;
    const char* scanInfo;
    const char* error;  // POV-Ray's words (as far as its line wraps them), or nullptr where the list renders
};

void PrintTo(const RefusedForm& form, std::ostream* out) { *out << form.name; }

const char kThreePoints[] = "0.000000 1 0 0.200000\n0.500000 1 0 0.400000\n1.000000 1 0 0.600000\n";
const char kTwoAtOneHeight[] =
    "0.000000 1 0 0.200000\n0.250000 1 0 0.300000\n0.500000 1 0 0.400000\n0.500000 1 0 0.450000\n"
    "0.750000 1 0 0.500000\n1.000000 1 0 0.600000\n";

// Where each form fails, and the fallback that holds there.
const RefusedForm kRefusedForms[] = {
    {"SorRefusesTwoProfiles", "sor {", "sturm", kConeWithInside, "Incorrect point in surface of"},
    {"SorRefusesTwoPointsAtOneHeight", "sor {", "sturm", kTwoAtOneHeight, "Incorrect point in surface of"},
    {"SorRefusesFewerThanFourPoints", "sor {", "sturm", kThreePoints, "Surface of revolution must have at least"},
    {"CubicLatheRefusesFewerThanFourPoints", "lathe { cubic_spline", "", kThreePoints, "cubic splines must have at"},
    {"CubicLatheTakesTwoPointsAtOneHeight", "lathe { cubic_spline", "", kTwoAtOneHeight, nullptr},
    {"LinearLatheTakesFewerThanFourPoints", "lathe { linear_spline", "", kThreePoints, nullptr},
};

class PovrayLimit : public testing::TestWithParam<RefusedForm> {};

TEST_P(PovrayLimit, IsWhereEachFormFails) {
    const RefusedForm& form = GetParam();
    ScratchDir dir;
    writeWholeFile(dir.file("scan.txt"), form.scanInfo);
    ASSERT_NO_FATAL_FAILURE(convert(dir, "scan.txt"));
    writeWholeFile(dir.file("scene.pov"), silhouetteScene(form.opening, form.closing));
    ProcessResult result = renderForMessages(dir, "scene.pov");
    const std::string problems = joined(sceneProblems(result));
    if (!form.error) {
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(problems, "");
        return;
    }
    EXPECT_NE(result.exitStatus, 0);
    EXPECT_NE(problems.find("Parse Error"), std::string::npos) << problems;
    EXPECT_NE(problems.find(form.error), std::string::npos) << problems;
}

INSTANTIATE_TEST_SUITE_P(, PovrayLimit, testing::ValuesIn(kRefusedForms),
                         [](const testing::TestParamInfo<RefusedForm>& info) { return info.param.name; });

// The example scenes, each in a copy of its folder after the kurvex command its opening comment gives
// ("//   kurvex IN OUT"): each declares its version and gamma, and renders without an error or a warning.
TEST(PovrayExamples, EverySceneRendersWithoutErrorOrWarning) {
    std::vector<std::string> folders = {EXAMPLES_DIR};
    std::vector<std::string> scenes;  // folder/name.pov
    for (std::size_t i = 0; i < folders.size(); ++i)
        for (const std::string& entry : folderEntries(folders[i])) {
            const std::string path = folders[i] + "/" + entry;
            struct stat info {};
            if (stat(path.c_str(), &info) != 0) continue;
            if (S_ISDIR(info.st_mode))
                folders.push_back(path);
            else if (entry.size() > 4 && entry.compare(entry.size() - 4, 4, ".pov") == 0)
                scenes.push_back(path);
        }
    ASSERT_GE(scenes.size(), 4u) << "lathe.pov, sor.pov, goblet/goblet.pov, goblet/goblet-smooth.pov";
    for (const std::string& scene : scenes) {
        SCOPED_TRACE(scene);
        const std::string folder = scene.substr(0, scene.rfind('/'));
        const std::string name = scene.substr(scene.rfind('/') + 1);
        std::string text;
        ASSERT_TRUE(readWholeFile(scene, text));
        EXPECT_NE(text.find("\n#version 3.7;\n"), std::string::npos);
        EXPECT_NE(text.find("global_settings { assumed_gamma 1 "), std::string::npos);
        const std::size_t command = text.find("//   kurvex ");
        ASSERT_NE(command, std::string::npos) << "no kurvex command in the opening comment";
        std::istringstream words(text.substr(command + 12, text.find('\n', command) - command - 12));
        std::string input, output;
        words >> input >> output;
        ScratchDir dir;
        for (const std::string& entry : folderEntries(folder)) {
            std::string bytes;
            if (readWholeFile(folder + "/" + entry, bytes)) writeWholeFile(dir.file(entry), bytes);
        }
        ProcessResult converted = runProcess(KURVEX_BINARY, {input, output}, dir.path);
        ASSERT_EQ(converted.exitStatus, 0) << converted.output;
        ProcessResult rendered = renderForMessages(dir, name);
        EXPECT_EQ(rendered.exitStatus, 0) << rendered.errorOutput;
        EXPECT_EQ(joined(sceneProblems(rendered)), "");
        struct stat picture {};
        EXPECT_EQ(stat(dir.file("render.ppm").c_str(), &picture), 0);
    }
}

// A manual page's example, as the shell or POV-Ray reads it: roff's escapes for the dash, the quote and
// the backslash undone.
std::string unescapeRoff(std::string text) {
    const std::pair<const char*, const char*> escapes[] = {{"\\-", "-"}, {"\\(aq", "'"}, {"\\e", "\\"}};
    for (const auto& escape : escapes) {
        const std::string from = escape.first;
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
            text.replace(at, from.size(), escape.second);
    }
    return text;
}

// Every block of example text in a manual page (between .EX and .EE), unescaped.
std::vector<std::string> manualExamples(const std::string& page) {
    std::string source;
    EXPECT_TRUE(readWholeFile(std::string(MAN_DIR) + "/" + page, source));
    std::vector<std::string> blocks;
    std::istringstream lines(source);
    std::string line, block;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (line == ".EX") {
            inside = true;
            block.clear();
        } else if (line == ".EE") {
            inside = false;
            blocks.push_back(unescapeRoff(block));
        } else if (inside) {
            block += line + "\n";
        }
    }
    return blocks;
}

// The scenes the manual pages show render as cleanly: kurvel(1)'s whole scene, and each object kurvex(1)
// shows, in a scene of the same opening.
TEST(PovrayExamples, ManualPageScenesRenderWithoutErrorOrWarning) {
    ScratchDir dir;
    ProcessResult vase = runProcess(KURVEX_BINARY, {EXAMPLES_DIR "/vase.scaninfo", "vase.inc"}, dir.path);
    ASSERT_EQ(vase.exitStatus, 0) << vase.output;
    ProcessResult goblet = runProcess(KURVEX_BINARY, {EXAMPLES_DIR "/goblet/scaninfo.txt", "goblet.inc"}, dir.path);
    ASSERT_EQ(goblet.exitStatus, 0) << goblet.output;

    std::vector<std::string> scenes;
    for (const std::string& block : manualExamples("kurvel.1")) {
        const std::string start = "<<'END'\n";
        const std::size_t at = block.find(start);
        if (at != std::string::npos)
            scenes.push_back(
                block.substr(at + start.size(), block.find("END\n", at + start.size()) - at - start.size()));
    }
    ASSERT_EQ(scenes.size(), 1u) << "kurvel(1) shows one scene";
    const std::string opening = scenes[0].substr(0, scenes[0].find("lathe"));
    std::size_t objects = 0;
    for (const std::string& block : manualExamples("kurvex.1"))
        if (block.rfind("lathe {", 0) == 0 || block.rfind("sor {", 0) == 0) {
            scenes.push_back(opening + block);
            ++objects;
        }
    EXPECT_EQ(objects, 2u) << "kurvex(1) shows a cubic lathe and a sor";
    for (const std::string& scene : scenes) {
        SCOPED_TRACE(scene);
        writeWholeFile(dir.file("scene.pov"), scene);
        ProcessResult rendered = renderForMessages(dir, "scene.pov");
        EXPECT_EQ(rendered.exitStatus, 0) << rendered.errorOutput;
        EXPECT_EQ(joined(sceneProblems(rendered)), "");
    }
}

}  // namespace
