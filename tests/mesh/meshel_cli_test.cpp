// meshel_cli_test.cpp -- the mesh tool as F6 and a user run it: arguments, defaults, messages, exit
// statuses, and the exact bytes it writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "exit_status.h"
#include "limit_steps.h"
#include "test_support.h"

namespace {

// Stands in the mesh file before every run: a run that must not write leaves it as it is.
const char kStale[] = "stale mesh from an earlier run\n";

#define USAGE "Usage: meshel [-n N] [<scaninfo> [<mesh.obj|mesh.stl>]]\n"
const char kCup[] = "0.100000 1 0 0.300000\n0.500000 1 0 0.400000\n0.900000 1 0 0.250000\n";
const char kTooMany[] = "More than two curves in `{in}': `{out}' not written\n";
const char kHelp[] =
    "Usage: meshel [-n N] [<scaninfo> [<mesh.obj|mesh.stl>]]\n"
    "Turns the profile of a scan-info file (kurvel's F5 and F6 write one) about the vertical axis into a\n"
    "closed triangle mesh. Without names it reads scaninfo.txt and writes sor.obj, as F6 runs it.\n"
    "\n"
    "  -n N       N segments around the axis, 3 to 100000 (96 unless given)\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "The mesh name's extension picks the format: .obj (Wavefront OBJ) or .stl (binary STL).\n"
    "Exit status: 0 done, 255 a bad command line, 254 the input refused, 253 the mesh not written.\n";
const char kVersion[] = "meshel (kurvel) " KURVEL_VERSION "\n";
// A bad segment count, with what -n takes.
#define BAD_SEGMENTS(text) "Bad segment count `" text "': -n takes a whole number from 3 to 100000\n"

// A cylinder of radius 0.5 from height 0.25 to 0.75 in four segments, worked out by hand: the bottom
// pole, two rings, the top pole; each ring has the cap's normals and the side's, since a cap never shares
// them; triangles counter-clockwise seen from outside.
const char kCylinder[] = "0.25 1 0 0.5\n0.75 1 0 0.5\n";
// The test compares the whole text, so the order of vertices and faces matters as much as their
// values. There are 10 positions (1 + 4 + 4 + 1) but 18 normals (1 + 4 + 4 + 4 + 4 + 1): position
// 2 appears as 2//2 in the bottom cap and as 2//6 in the side.
const char kCylinderObj[] =
    "# surface of revolution, 4 segments\n"
    "v 0 0.25 0\n"
    "v 0.5 0.25 0\nv 0 0.25 0.5\nv -0.5 0.25 0\nv 0 0.25 -0.5\n"
    "v 0.5 0.75 0\nv 0 0.75 0.5\nv -0.5 0.75 0\nv 0 0.75 -0.5\n"
    "v 0 0.75 0\n"
    "vn 0 -1 0\n"
    "vn 0 -1 0\nvn 0 -1 0\nvn 0 -1 0\nvn 0 -1 0\n"
    "vn 1 0 0\nvn 0 0 1\nvn -1 0 0\nvn 0 0 -1\n"
    "vn 1 0 0\nvn 0 0 1\nvn -1 0 0\nvn 0 0 -1\n"
    "vn 0 1 0\nvn 0 1 0\nvn 0 1 0\nvn 0 1 0\n"
    "vn 0 1 0\n"
    "f 1//1 2//2 3//3\nf 1//1 3//3 4//4\nf 1//1 4//4 5//5\nf 1//1 5//5 2//2\n"
    "f 2//6 6//10 7//11\nf 2//6 7//11 3//7\nf 3//7 7//11 8//12\nf 3//7 8//12 4//8\n"
    "f 4//8 8//12 9//13\nf 4//8 9//13 5//9\nf 5//9 9//13 6//10\nf 5//9 6//10 2//6\n"
    "f 6//14 10//18 7//15\nf 7//15 10//18 8//16\nf 8//16 10//18 9//17\nf 9//17 10//18 6//14\n";

enum class Outcome { Untouched, Mesh };

// One run of the tool and what it must leave behind. The behaviour also becomes the test's name,
// so it has to be unique and made of letters, digits or underscores.
struct CliCase {
    const char* behaviour;
    std::vector<std::string> arguments;  // {in}, {out} and {dir} stand for the input, the output and the folder
    // An empty string is not the same as nullptr: it creates an empty file, which gives the "No
    // curve" message instead of "No such file".
    const char* input;                   // content of {in}; nullptr: there is no such file
    const char* expectedStdout;          // with {in}, {out} and {dir} replaced
    // Only the low eight bits of an exit status reach the parent process, so the value here lies
    // between 0 and 255.
    int expectedStatus;                  // as the shell sees it
    Outcome outcome;                     // Mesh: {out} holds a new mesh of the format its name says
};

// CTest lists a case by its behaviour, not by its bytes.
void PrintTo(const CliCase& c, std::ostream* os) { *os << c.behaviour; }

// Must stay above kCases: the table copies this vector during dynamic initialisation, which runs
// in order of definition within a file.
const std::vector<std::string> kInOut = {"{in}", "{out}"};

const CliCase kCases[] = {
    {"WritesAMeshSilently", kInOut, kCup, "", 0, Outcome::Mesh},
    {"SegmentsAtTheLowerBound", {"-n", "3", "{in}", "{out}"}, kCup, "", 0, Outcome::Mesh},
    {"OptionAfterTheNames", {"{in}", "{out}", "-n", "5"}, kCup, "", 0, Outcome::Mesh},
    {"DoubleDashEndsOptions", {"--", "{in}", "{out}"}, kCup, "", 0, Outcome::Mesh},
    {"CrossingProfileIsReportedAndStillMeshed", kInOut,
     "0.000000 2 0 0.300000 1 0.200000\n0.500000 2 0 0.300000 1 0.400000\n1.000000 2 0 0.300000 1 0.200000\n",
     "The profile in `{in}' crosses itself at height 0.250000\n", 0, Outcome::Mesh},
    {"CrossingAtAZeroOfEitherSignIsNamedAtZero",
     {"-n", "3", "{in}", "{out}"},
     "2e-09 2 1 0.979326 0 2.3517109086256287\n-0.0 2 1 0.669886 0 0.238401\n-0.0 1 1 0.342219\n"
     "-0.0 1 1 0.286957\n-0.0 1 1 0.033695\n-0.0 1 1 0.000000\n-0.0 1 1 0.480747\n-0.0 1 1 0.000000\n"
     "-0.0 1 1 0.397226\n",
     "The profile in `{in}' crosses itself at height 0.000000\n",
     0,
     Outcome::Mesh},
    {"BalancedFigureEightMeshedWithNote", kInOut,
     "0.000000 2 0 0.600000 1 0.400000\n1.000000 2 0 0.400000 1 0.600000\n",
     "The profile in `{in}' crosses itself at height 0.500000\n", 0, Outcome::Mesh},
    {"HeightsEqualAsFloats", kInOut, "1.0 1 0 0.3\n1.000000000001 1 0 0.4\n",
     "Curve 0 in `{in}' has fewer than two heights: `{out}' not written\n", 254, Outcome::Untouched},
    {"WallsEqualAsFloats", kInOut, "0 2 0 0.400000000001 1 0.4\n1 2 0 0.400000000001 1 0.4\n",
     "The profile in `{in}' encloses no area: `{out}' not written\n", 254, Outcome::Untouched},

    {"SingleScanline", kInOut, "0.500000 2 0 0.300000 1 0.200000\n",
     "Curve 0 in `{in}' has fewer than two heights: `{out}' not written\n", kExitInputRefused, Outcome::Untouched},
    {"EmptyInput", kInOut, "", "No curve in `{in}': `{out}' not written\n", kExitInputRefused, Outcome::Untouched},
    {"NegativeRadius", kInOut, "0.100000 1 0 0.300000\n0.500000 1 0 -0.100000\n0.900000 1 0 -0.200000\n",
     "Bad radius -0.100000 at height 0.500000 in `{in}': `{out}' not written\n", kExitInputRefused, Outcome::Untouched},
    {"NotANumberRadius", kInOut, "0.100000 2 0 0.300000 1 0.200000\n0.500000 2 0 0.400000 1 -nan\n",
     "Bad radius -nan at height 0.500000 in `{in}': `{out}' not written\n", kExitInputRefused, Outcome::Untouched},
    {"NotANumberHeight", kInOut, "0.100000 1 0 0.300000\nnan 1 0 0.400000\n",
     "Bad height nan in `{in}': `{out}' not written\n", kExitInputRefused, Outcome::Untouched},
    {"ProfileOnTheAxis", kInOut, "0.100000 1 0 0.000000\n0.500000 1 0 0.000000\n",
     "The profile in `{in}' encloses no area: `{out}' not written\n", kExitInputRefused, Outcome::Untouched},
    {"ThirdCurve", kInOut, "0.100000 1 0 0.300000\n0.200000 2 1 0.200000 2 0.100000\n", kTooMany, kExitInputRefused,
     Outcome::Untouched},
    {"ThreePairsOnALine", kInOut, "0.100000 3 0 0.3 0 0.2 1 0.1\n", kTooMany, kExitInputRefused, Outcome::Untouched},
    {"NegativeCurveIndex", kInOut, "0.100000 1 -1 0.300000\n", "Bad curve index in `{in}': `{out}' not written\n",
     kExitInputRefused, Outcome::Untouched},
    {"MissingInput", kInOut, nullptr, "Cannot read `{in}': `{out}' not written\n", kExitInputRefused,
     Outcome::Untouched},
    {"InputIsAFolder",
     {"{dir}/folder.obj", "{out}"},
     nullptr,
     "Cannot read `{dir}/folder.obj': `{out}' not written\n",
     kExitInputRefused,
     Outcome::Untouched},
    // A message stays one line, whatever a name holds: its control characters show as '?'.
    {"ControlCharactersOfANameShowAsQuestionMarks",
     {"{dir}/no\nsuch\r\033c", "{out}"},
     nullptr,
     "Cannot read `{dir}/no?such??c': `{out}' not written\n",
     kExitInputRefused,
     Outcome::Untouched},

    {"HelpOnStandardOutput", {"--help"}, kCup, kHelp, 0, Outcome::Untouched},
    {"HelpAmongNames", {"{in}", "{out}", "--help"}, kCup, kHelp, 0, Outcome::Untouched},
    {"VersionOnStandardOutput", {"--version"}, kCup, kVersion, 0, Outcome::Untouched},
    {"HelpAfterDoubleDashIsAName",
     {"--", "{in}", "--help"},
     kCup,
     "Bad mesh name `--help': it must end in .obj or .stl\n" USAGE,
     kExitUsage,
     Outcome::Untouched},

    {"TooFewSegments", {"-n", "2", "{in}", "{out}"}, kCup, BAD_SEGMENTS("2") USAGE, kExitUsage, Outcome::Untouched},
    {"TooManySegments",
     {"-n", "100001", "{in}", "{out}"},
     kCup,
     BAD_SEGMENTS("100001") USAGE,
     kExitUsage,
     Outcome::Untouched},
    {"SegmentsNotAWholeNumber",
     {"-n", "12.5", "{in}", "{out}"},
     kCup,
     BAD_SEGMENTS("12.5") USAGE,
     kExitUsage,
     Outcome::Untouched},
    {"SegmentsWithASign",
     {"-n", "+12", "{in}", "{out}"},
     kCup,
     BAD_SEGMENTS("+12") USAGE,
     kExitUsage,
     Outcome::Untouched},
    {"SegmentsBeyondLong",
     {"-n", "99999999999999999999", "{in}", "{out}"},
     kCup,
     BAD_SEGMENTS("99999999999999999999") USAGE,
     kExitUsage,
     Outcome::Untouched},
    {"SegmentsEndingInANewline",
     {"-n", "12\n", "{in}", "{out}"},
     kCup,
     BAD_SEGMENTS("12?") USAGE,
     kExitUsage,
     Outcome::Untouched},
    {"SegmentsMissing",
     {"{in}", "{out}", "-n"},
     kCup,
     "No segment count after -n: it takes a whole number from 3 to 100000\n" USAGE,
     kExitUsage,
     Outcome::Untouched},
    {"UnknownOption",
     {"-v", "{in}", "{out}"},
     kCup,
     "Unknown option `-v': the options are -n N, --help and --version\n" USAGE,
     kExitUsage,
     Outcome::Untouched},
    {"ThreeNames",
     {"{in}", "{out}", "extra.obj"},
     kCup,
     "One name too many, `extra.obj': meshel takes a scan-info file and a mesh file\n" USAGE,
     kExitUsage,
     Outcome::Untouched},
    {"OtherExtension",
     {"{in}", "{dir}/profile.inc"},
     kCup,
     "Bad mesh name `{dir}/profile.inc': it must end in .obj or .stl\n" USAGE,
     kExitUsage,
     Outcome::Untouched},
    {"NoExtension",
     {"{in}", "/dev/stdout"},
     kCup,
     "Bad mesh name `/dev/stdout': it must end in .obj or .stl\n" USAGE,
     kExitUsage,
     Outcome::Untouched},

    {"OutputIsAFolder",
     {"{in}", "{dir}/folder.obj"},
     kCup,
     "Cannot open `{dir}/folder.obj' for writing!\n",
     kExitOutputFailed,
     Outcome::Untouched},
    {"OutputInMissingFolder",
     {"{in}", "{dir}/missing/sor.obj"},
     kCup,
     "Cannot open `{dir}/missing/sor.obj' for writing!\n",
     kExitOutputFailed,
     Outcome::Untouched},
    {"OutputNameWithControlCharacters",
     {"{in}", "{dir}/missing\t\x7f\nx/sor.obj"},
     kCup,
     "Cannot open `{dir}/missing???x/sor.obj' for writing!\n",
     kExitOutputFailed,
     Outcome::Untouched},
};

class MeshelCli : public testing::TestWithParam<CliCase> {};

TEST_P(MeshelCli, Behaves) {
    const CliCase& c = GetParam();
    CliCaseRun cli("goblet mesh.obj");
    ASSERT_EQ(mkdir(cli.dir.file("folder.obj").c_str(), 0755), 0);

    ProcessResult result = cli.run(MESHEL_BINARY, c.arguments, c.input, kStale);

    EXPECT_EQ(result.output, cli.expand(c.expectedStdout));
    EXPECT_EQ(result.errorOutput, "");
    EXPECT_EQ(result.exitStatus, c.expectedStatus);
    std::string written;
    ASSERT_TRUE(readWholeFile(cli.out, written));
    if (c.outcome == Outcome::Untouched)
        EXPECT_EQ(written, kStale);
    else
        EXPECT_EQ(written.rfind("# surface of revolution, ", 0), 0u) << written.substr(0, 80);
    // Nothing else is left behind: no temporary file, no mesh under another name.
    std::set<std::string> expectedEntries = {"folder.obj", "goblet mesh.obj"};
    if (c.input) expectedEntries.insert("scan info.txt");
    EXPECT_EQ(folderEntries(cli.dir.path), expectedEntries);
}

INSTANTIATE_TEST_SUITE_P(, MeshelCli, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CliCase>& info) { return info.param.behaviour; });

// Only the segment count is given, so both file names come from the defaults. With four segments
// the ring points fall on the x and z axes, which keeps the expected numbers short enough to check
// by hand.
TEST(Meshel, WithoutArgumentsTurnsScanInfoIntoSorObjAsF6Expects) {
    ScratchDir dir;
    writeWholeFile(dir.file("scaninfo.txt"), kCylinder);
    ProcessResult result = runProcess(MESHEL_BINARY, {"-n", "4"}, dir.path);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.exitStatus, 0);
    std::string mesh;
    ASSERT_TRUE(readWholeFile(dir.file("sor.obj"), mesh));
    EXPECT_EQ(mesh, kCylinderObj);
}

TEST(Meshel, DefaultIsNinetySixSegments) {
    ScratchDir dir;
    writeWholeFile(dir.file("scaninfo.txt"), kCylinder);
    ProcessResult result = runProcess(MESHEL_BINARY, {}, dir.path);
    EXPECT_EQ(result.exitStatus, 0);
    std::string mesh;
    ASSERT_TRUE(readWholeFile(dir.file("sor.obj"), mesh));
    EXPECT_EQ(mesh.rfind("# surface of revolution, 96 segments\n", 0), 0u);
    // Two poles and two rings of 96.
    std::size_t positions = 0;
    // The newline before and the blank after the v keep out the normals, which start with vn. The
    // heading takes the first line, so no position is missed for want of a newline before it.
    for (std::size_t at = mesh.find("\nv "); at != std::string::npos; at = mesh.find("\nv ", at + 1)) ++positions;
    EXPECT_EQ(positions, 2u + 2u * 96u);
}

std::uint32_t littleEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    // Starts at the highest byte, so each shift makes room for the next lower one: bytes 01 02 00
    // 00 give 0x0201, or 513. The cast to unsigned char stops a byte of 0x80 or more from being
    // sign-extended over the bits already gathered.
    for (int k = 3; k >= 0; --k)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]);
    return value;
}

float littleEndianFloat(const std::string& bytes, std::size_t at) {
    const std::uint32_t bits = littleEndian32(bytes, at);
    float value;
    // Copying the bytes reinterprets the bit pattern without breaking the aliasing rules, as a
    // pointer cast would.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The upper-case extension must select STL as well. The expected triangles are parsed from
// kCylinderObj, so both formats are held to the same hand-made solid, in the same triangle order.
TEST(Meshel, StlHoldsTheObjTrianglesWithTheirPlanesNormals) {
    ScratchDir dir;
    writeWholeFile(dir.file("scaninfo.txt"), kCylinder);
    ProcessResult result = runProcess(MESHEL_BINARY, {"-n", "4", "scaninfo.txt", "cylinder.STL"}, dir.path);
    EXPECT_EQ(result.output, "");
    ASSERT_EQ(result.exitStatus, 0);
    std::string stl;
    ASSERT_TRUE(readWholeFile(dir.file("cylinder.STL"), stl));

    // The OBJ above, read back: its positions and its triangles' corners.
    std::vector<std::vector<float>> positions;
    std::vector<std::vector<int>> triangles;
    std::istringstream lines(kCylinderObj);
    std::string line;
    while (std::getline(lines, line)) {
        float x, y, z;
        int a, b, c, na, nb, nc;
        // A vn line fails this pattern, because the n stands where a number is expected, so only
        // positions are gathered. OBJ counts vertices from 1, hence the subtraction for the faces
        // below.
        if (std::sscanf(line.c_str(), "v %f %f %f", &x, &y, &z) == 3) positions.push_back({x, y, z});
        if (std::sscanf(line.c_str(), "f %d//%d %d//%d %d//%d", &a, &na, &b, &nb, &c, &nc) == 6)
            triangles.push_back({a - 1, b - 1, c - 1});
    }
    ASSERT_EQ(triangles.size(), 16u);

    // A binary STL has an 80-byte header, a 4-byte count and 50 bytes per triangle, here 84 + 50 *
    // 16 = 884. Checking the size first keeps the reads below inside the string.
    ASSERT_EQ(stl.size(), 84u + 50u * triangles.size());
    EXPECT_NE(stl.compare(0, 5, "solid"), 0) << "a binary STL must not look like an ASCII one";
    EXPECT_EQ(littleEndian32(stl, 80), triangles.size());
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        const std::size_t at = 84 + 50 * t;
        float f[12];
        // The twelve floats are the normal in f[0] to f[2], then three corners of three
        // coordinates each. The corners can be compared exactly because 0, 0.25, 0.5 and 0.75 have
        // exact float values.
        for (int k = 0; k < 12; ++k) f[k] = littleEndianFloat(stl, at + 4 * static_cast<std::size_t>(k));
        for (int corner = 0; corner < 3; ++corner)
            for (int axis = 0; axis < 3; ++axis)
                EXPECT_EQ(f[3 + 3 * corner + axis], positions[static_cast<std::size_t>(triangles[t][corner])][axis])
                    << "triangle " << t << " corner " << corner;
        // The normal: unit length, along the cross product of the corners (which face outwards, as the
        // OBJ's hand-checked winding says).
        const double u[3] = {f[6] - f[3], f[7] - f[4], f[8] - f[5]};
        const double v[3] = {f[9] - f[3], f[10] - f[4], f[11] - f[5]};
        // For the first side triangle, corners 2, 6 and 7, u is (0, 0.5, 0) and v is (-0.5, 0.5,
        // 0.5). That gives n = (0.25, 0, 0.25), so the stored normal must be about (0.707, 0,
        // 0.707), the plane's own and not the OBJ's vertex normal (1, 0, 0).
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        EXPECT_NEAR(f[0] * f[0] + f[1] * f[1] + f[2] * f[2], 1.0, 1e-6);
        EXPECT_NEAR((f[0] * n[0] + f[1] * n[1] + f[2] * n[2]) / length, 1.0, 1e-6) << "triangle " << t;
        // The last two bytes of a record are the attribute count, which must be zero.
        EXPECT_EQ(stl[at + 48], 0);
        EXPECT_EQ(stl[at + 49], 0);
    }
}

}  // namespace

namespace {

// Running out of memory ends the mesh tool with one line and its own status, the old mesh in place; a real
// limit on the address space, so the library's own allocations fail where they would. Both formats.
TEST(MeshelOutOfMemory, EndsWithOneLineAndItsStatusKeepingTheOldMesh) {
    if (KURVEL_SANITIZED) GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
    ScratchDir dir;
    // Eight million points hold 128 MB as doubles, beyond a 96 MB address space with the program in it.
    writeWholeFile(dir.file("big.txt"), denseScanInfo(8000000));
    for (const char* mesh : {"sor.obj", "sor.stl"}) {
        SCOPED_TRACE(mesh);
        writeWholeFile(dir.file(mesh), kStale);
        ChildSetup setup;
        setup.workingDir = dir.path;
        setup.addressLimit = 96ull << 20;

        ProcessResult result = runProcess(MESHEL_BINARY, {"big.txt", mesh}, setup);

        EXPECT_EQ(result.output, std::string("Out of memory: `") + mesh + "' not written\n");
        EXPECT_EQ(result.errorOutput, "");
        EXPECT_EQ(result.exitStatus, kExitOutOfMemory);
        std::string written;
        ASSERT_TRUE(readWholeFile(dir.file(mesh), written));
        EXPECT_EQ(written, kStale);
    }
    EXPECT_EQ(folderEntries(dir.path), (std::set<std::string>{"big.txt", "sor.obj", "sor.stl"}));
}

// Every address-space limit from the one the program barely starts under to the one it meshes under:
// each run is the mesh or the one line, never another program's reason. Just above the start-up, there
// is memory for the program but none for the scan-info file's stream, and opening it fails for want of
// memory, not because the file cannot be read.
TEST(MeshelOutOfMemory, EveryLimitBelowTheMeshIsTheOneLineEvenWhereTheInputCannotBeOpened) {
    if (KURVEL_SANITIZED) GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
    ScratchDir dir;
    writeWholeFile(dir.file("cup.txt"), kCup);
    ChildSetup setup;
    setup.workingDir = dir.path;
    const auto runUnder = [&](unsigned long long limit) {
        writeWholeFile(dir.file("sor.obj"), kStale);
        setup.addressLimit = limit;
        return runProcess(MESHEL_BINARY, {"-n", "3", "cup.txt", "sor.obj"}, setup);
    };
    expectOneLineUnderEveryLimitBelowTheWork(runUnder, dir.file("sor.obj"), "sor.obj", kStale);
    EXPECT_EQ(folderEntries(dir.path), (std::set<std::string>{"cup.txt", "sor.obj"}));
}

// A file as the editor writes it (six decimals a number, both walls on every line) is meshed within an
// address space of twice its size beside the program's own: the points are held once, in about 21 bytes
// each, where holding every phase's copy took over 100.
TEST(MeshelMemory, MeshesAnEditorsFileWithinTwiceItsSize) {
    if (KURVEL_SANITIZED) GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
    ScratchDir dir;
    std::string text;
    char line[96];
    for (int i = 0; i < 400000; ++i) {
        const double height = 0.000001 * i, outside = 0.3 + 0.1 * std::sin(6.0 * height);
        const int length = std::snprintf(line, sizeof line, "%lf 2 0 %lf 1 %lf\n", height, outside, outside - 0.02);
        text.append(line, static_cast<std::size_t>(length));
    }
    writeWholeFile(dir.file("scaninfo.txt"), text);
    // The whole mesh is made and written, and nothing of its 240 MB stored.
    ASSERT_EQ(symlink("/dev/null", dir.file("sor.stl").c_str()), 0);
    ChildSetup setup;
    setup.workingDir = dir.path;
    // The program, its libraries and the writer's blocks take 6 MB of address space on the goblet.
    setup.addressLimit = (16ull << 20) + 2 * text.size();

    ProcessResult result = runProcess(MESHEL_BINARY, {"-n", "3", "scaninfo.txt", "sor.stl"}, setup);

    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errorOutput, "");
    EXPECT_EQ(result.exitStatus, kExitDone);
}

}  // namespace
