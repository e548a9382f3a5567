// kurvex_cli_test.cpp -- the converter as a user runs it: arguments, messages, exit statuses, output bytes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "exit_status.h"
#include "limit_steps.h"
#include "test_support.h"

namespace {

// Stands in the output file before every run: a run that must not write leaves it as it is, and one that
// writes must replace all of it, however short the new list.
const char kStale[] = "stale content from an earlier run, longer than any list below\n";

// One run of the program and what it must leave behind. The rows of kCases fill the fields by
// position, so a new field belongs at the end or every row has to change with it.
struct CliCase {
    // Becomes the last part of the test's name, so it must be unique among the rows and hold only
    // letters and digits; googletest rejects duplicates and blanks.
    const char* behaviour;
    std::vector<std::string> arguments;  // {in}, {out} and {dir} stand for the input, the output and the folder
    // An empty string still creates the file: "" tests an empty input, nullptr a missing one.
    const char* input;                   // content of {in}; nullptr: there is no such file
    // Refusals and usage messages are expected here too, since Behaves demands an empty error
    // output of every row.
    const char* expectedStdout;          // with {in}, {out} and {dir} replaced as in the arguments
    // Only the low eight bits of a status reach the shell, so a program that returns -2 is seen as
    // 254. The rows use 255 for a wrong number of arguments, 254 for a refused input and 253 for
    // an output that cannot be opened or written.
    int expectedStatus;                  // as the shell sees it
    const char* expectedOutput;          // the bytes of {out} afterwards; nullptr: kStale, untouched
};

// Has to stay above kCases, whose rows copy it while they are initialized; within one source file
// that happens from top to bottom.
const std::vector<std::string> kInOut = {"{in}", "{out}"};
const char kTooMany[] = "Too much curves (no more than 2 are supported)\n";

const CliCase kCases[] = {
    {"EmptyInputGivesEmptyList", kInOut, "", "", 0, "0,\n"},
    {"CountsOfZeroOrBelowAddNothing", kInOut, "0.100000 0\n0.200000 -3\n0.300000 1 0 0.500000\n0.400000 -2147483648\n",
     "", 0, "1,\n<0.5000, 0.3000>\n"},
    {"OnlyCurveZeroKeepsFileOrder", kInOut, "0.100000 1 0 0.500000\n0.200000 1 0 0.600000\n0.300000 1 0 0.700000\n", "",
     0, "3,\n<0.5000, 0.1000>,\n<0.6000, 0.2000>,\n<0.7000, 0.3000>\n"},
    {"OnlyCurveOneRunsBackwards", kInOut, "0.100000 1 1 0.500000\n0.200000 1 1 0.600000\n0.300000 1 1 0.700000\n", "",
     0, "3,\n<0.7000, 0.3000>,\n<0.6000, 0.2000>,\n<0.5000, 0.1000>\n"},
    {"CurveZeroUpThenCurveOneDown", kInOut,
     "-0.050000 1 0 0.200000\n0.000000 2 0 0.300000 1 0.250000\n0.400000 2 0 0.350000 1 0.300000\n"
     "0.800000 2 0 0.500000 1 0.450000\n",
     "", 0,
     "7,\n<0.2000, -0.0500>,\n<0.3000, 0.0000>,\n<0.3500, 0.4000>,\n<0.5000, 0.8000>,\n"
     "<0.4500, 0.8000>,\n<0.3000, 0.4000>,\n<0.2500, 0.0000>\n"},
    {"TwoPairsOfOneCurveKeepLineOrder", kInOut, "0.100000 2 0 0.500000 0 0.250000\n0.200000 2 1 0.400000 1 0.300000\n",
     "", 0, "4,\n<0.5000, 0.1000>,\n<0.2500, 0.1000>,\n<0.3000, 0.2000>,\n<0.4000, 0.2000>\n"},
    {"SinglePointHasNoComma", kInOut, "0.100000 1 0 0.500000\n", "", 0, "1,\n<0.5000, 0.1000>\n"},
    {"ValuesGetFourDecimals", kInOut, "0.123456 1 0 0.123456\n-0.000040 1 0 -0.000049\n100000 1 1 1e5\n", "", 0,
     "3,\n<0.1235, 0.1235>,\n<-0.0000, -0.0000>,\n<100000.0000, 100000.0000>\n"},
    {"NotANumberAndInfinityPassThrough", kInOut, "0.100000 2 0 nan 1 -nan\n0.200000 1 0 inf\n", "", 0,
     "3,\n<nan, 0.1000>,\n<inf, 0.2000>,\n<-nan, 0.1000>\n"},
    {"NumbersInEverySpellingFscanfTakes", kInOut, "+.5 1 +0 0x1p-2\n1e-1 1 1 5E-1\n", "", 0,
     "2,\n<0.2500, 0.5000>,\n<0.5000, 0.1000>\n"},
    {"TabsCarriageReturnsAndNoFinalNewline", kInOut, "0.1\t1\t0\t0.5\r\n0.2 1 0 0.6", "", 0,
     "2,\n<0.5000, 0.1000>,\n<0.6000, 0.2000>\n"},
    {"TrailingTextEndsReadingQuietly", kInOut, "0.100000 1 0 0.500000\nend of scan\n0.200000 1 0 0.600000\n", "", 0,
     "1,\n<0.5000, 0.1000>\n"},

    {"ThreePairsOnALine", kInOut, "0.100000 1 0 0.500000\n0.200000 3 0 0.1 0 0.2 0 0.3\n", kTooMany, kExitInputRefused,
     nullptr},
    {"CountIsRefusedBeforeItsPairs", kInOut, "0.100000 1 0 0.500000\n0.200000 3\n", kTooMany, kExitInputRefused,
     nullptr},
    {"LargestCountIsRefused", kInOut, "0.100000 2147483647 0 0.5\n", kTooMany, kExitInputRefused, nullptr},
    {"ThirdSplineIndex", kInOut, "0.100000 1 0 0.500000\n0.200000 2 1 0.400000 2 0.450000\n", kTooMany,
     kExitInputRefused, nullptr},
    {"NegativeCurveIndex", kInOut, "0.100000 1 0 0.500000\n0.200000 1 -1 0.400000\n", "Bad curve index in `{in}'\n",
     kExitInputRefused, nullptr},

    {"CutShortInsideAPair", kInOut, "0.100000 1 0 0.500000\n0.200000 2 0 0.600000 1", "", 0,
     "2,\n<0.5000, 0.1000>,\n<0.6000, 0.2000>\n"},
    {"CutShortBeforeASecondPair", kInOut, "0.100000 2 0 0.500000\n", "", 0, "1,\n<0.5000, 0.1000>\n"},
    {"CutShortAfterAHeight", kInOut, "0.100000 1 0 0.500000\n0.200000", "", 0, "1,\n<0.5000, 0.1000>\n"},
    {"CutShortInsideANumber", kInOut, "0.100000 1 0 0.500000\n0.200000 1 0 -", "", 0, "1,\n<0.5000, 0.1000>\n"},
    // Out of the range of int, a count or index means what its saturated value means.
    {"CountBeyondIntIsTooManyCurves", kInOut, "0.100000 1 0 0.500000\n0.200000 2147483648 0 0.6 1 0.7\n",
     "Too much curves (no more than 2 are supported)\n", kExitInputRefused, nullptr},
    {"HugeCountIsTooManyCurves", kInOut, "0.100000 1 0 0.500000\n0.200000 99999999999999999999 0 0.6\n",
     "Too much curves (no more than 2 are supported)\n", kExitInputRefused, nullptr},
    {"CountWrappingToZeroIsTooManyCurves", kInOut, "0.100000 1 0 0.500000\n0.200000 4294967296 0 0.6\n",
     "Too much curves (no more than 2 are supported)\n", kExitInputRefused, nullptr},
    {"NegativeCountAddsNothing", kInOut, "0.1 1 0 0.5\n0.2 -1\n0.3 1 0 0.7\n", "", 0,
     "2,\n<0.5000, 0.1000>,\n<0.7000, 0.3000>\n"},
    {"CountBelowIntAddsNothing", kInOut, "0.1 1 0 0.5\n0.2 -2147483649\n0.3 1 0 0.7\n", "", 0,
     "2,\n<0.5000, 0.1000>,\n<0.7000, 0.3000>\n"},
    {"IndexBeyondIntIsTooManyCurves", kInOut, "0.100000 1 0 0.500000\n0.200000 1 2147483648 0.6\n",
     "Too much curves (no more than 2 are supported)\n", kExitInputRefused, nullptr},
    {"IndexBelowIntIsABadIndex", kInOut, "0.100000 1 0 0.500000\n0.200000 1 -2147483649 0.6\n",
     "Bad curve index in `{in}'\n", kExitInputRefused, nullptr},
    {"ExponentWhereAnIntegerIsDueEndsTheLine", kInOut, "0.1 1 0 0.5\n0.2 1e20 0 0.6\n", "", 0,
     "1,\n<0.5000, 0.1000>\n"},

    {"NoArguments", {}, "0.1 1 0 0.5\n", "Usage: kurvex <scaninfo> <POVRay_File>\n", kExitUsage, nullptr},
    {"OneArgument", {"{in}"}, "0.1 1 0 0.5\n", "Usage: kurvex <scaninfo> <POVRay_File>\n", kExitUsage, nullptr},
    {"ThreeArguments",
     {"{in}", "{out}", "extra"},
     "0.1 1 0 0.5\n",
     "Usage: kurvex <scaninfo> <POVRay_File>\n",
     kExitUsage,
     nullptr},
    {"MissingInput", kInOut, nullptr, "No such file: `{in}'\n", kExitInputRefused, nullptr},
    {"InputIsAFolder", {"{dir}", "{out}"}, nullptr, "No such file: `{dir}'\n", kExitInputRefused, nullptr},
    // A message stays one line, whatever a name holds: its control characters show as '?', other bytes as
    // they are.
    {"ControlCharactersOfANameShowAsQuestionMarks",
     {"{dir}/no\nsuch\r\033c\t.scan", "{out}"},
     nullptr,
     "No such file: `{dir}/no?such??c?.scan'\n",
     kExitInputRefused,
     nullptr},
    {"BytesThatAreNoUtf8ShowAsGiven",
     {"{dir}/\xff\xfe", "{out}"},
     nullptr,
     "No such file: `{dir}/\xff\xfe'\n",
     kExitInputRefused,
     nullptr},
    {"OutputDeviceIsFull",
     {"{in}", "/dev/full"},
     "0.1 1 0 0.5\n",
     "Cannot write to `/dev/full'\n",
     kExitOutputFailed,
     nullptr},
    {"OutputIsAFolder",
     {"{in}", "{dir}"},
     "0.1 1 0 0.5\n",
     "Cannot open `{dir}' for writing!\n",
     kExitOutputFailed,
     nullptr},
    {"OutputInMissingFolder",
     {"{in}", "{dir}/missing/profile.inc"},
     "0.1 1 0 0.5\n",
     "Cannot open `{dir}/missing/profile.inc' for writing!\n",
     kExitOutputFailed,
     nullptr},
    {"OutputNameWithANewline",
     {"{in}", "{dir}/missing\n/profile.inc"},
     "0.1 1 0 0.5\n",
     "Cannot open `{dir}/missing?/profile.inc' for writing!\n",
     kExitOutputFailed,
     nullptr},
};

class KurvexCli : public testing::TestWithParam<CliCase> {};

TEST_P(KurvexCli, Behaves) {
    const CliCase& c = GetParam();
    CliCaseRun cli("profile.inc");

    ProcessResult result = cli.run(KURVEX_BINARY, c.arguments, c.input, kStale);

    EXPECT_EQ(result.output, cli.expand(c.expectedStdout));
    EXPECT_EQ(result.errorOutput, "");
    EXPECT_EQ(result.exitStatus, c.expectedStatus);
    std::string written;
    ASSERT_TRUE(readWholeFile(cli.out, written));
    EXPECT_EQ(written, c.expectedOutput ? c.expectedOutput : kStale);
}

// The empty prefix and the name function give names such as KurvexCli.Behaves/MissingInput instead
// of a row number.
INSTANTIATE_TEST_SUITE_P(, KurvexCli, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CliCase>& info) { return info.param.behaviour; });

}  // namespace

namespace {

// Runs the program with /dev/stdout as its output file, once appending to a log and once between
// two echoes that share one open file. Truncating would lose "header"; writing at an offset of its
// own would leave the shell's at 7, just after "header" and its newline, and "footer" would land
// on the list instead of after its 20 bytes.
TEST(KurvexStandardOutput, IsWrittenAtItsPositionNeverTruncatedOrReplaced) {
    ScratchDir dir;
    writeWholeFile(dir.file("in"), "0.1 1 0 0.5\n");
    writeWholeFile(dir.file("log"), "earlier lines\n");
    // The && lets a failure of the first run reach the exit status. The braces end with the status
    // of the last echo, so the second run is judged by the bytes of framed. The single quotes keep
    // a binary path with blanks in one piece.
    const std::string script = std::string("'") + KURVEX_BINARY + "' in /dev/stdout >> log && " + "{ echo header; '" +
                               KURVEX_BINARY + "' in /dev/stdout; echo footer; } > framed";
    // The script names its files without a folder, so it depends on running inside the scratch
    // folder.
    ProcessResult result = runProcess("/bin/sh", {"-c", script}, dir.path);
    EXPECT_EQ(result.exitStatus, 0) << result.output << result.errorOutput;
    std::string log, framed;
    ASSERT_TRUE(readWholeFile(dir.file("log"), log));
    ASSERT_TRUE(readWholeFile(dir.file("framed"), framed));
    EXPECT_EQ(log, "earlier lines\n1,\n<0.5000, 0.1000>\n");
    EXPECT_EQ(framed, "header\n1,\n<0.5000, 0.1000>\nfooter\n");
}

}  // namespace

namespace {

// Running out of memory ends the converter with one line and its own status, the old list in place; a
// real limit on the address space, so the library's own allocations fail where they would.
TEST(KurvexOutOfMemory, EndsWithOneLineAndItsStatusKeepingTheOldList) {
    if (KURVEL_SANITIZED) GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
    ScratchDir dir;
    // Eight million points hold 128 MB as doubles, beyond a 96 MB address space with the program in it.
    writeWholeFile(dir.file("big.txt"), denseScanInfo(8000000));
    writeWholeFile(dir.file("profile.inc"), kStale);
    ChildSetup setup;
    setup.workingDir = dir.path;
    setup.addressLimit = 96ull << 20;

    ProcessResult result = runProcess(KURVEX_BINARY, {"big.txt", "profile.inc"}, setup);

    EXPECT_EQ(result.output, "Out of memory: `profile.inc' not written\n");
    EXPECT_EQ(result.errorOutput, "");
    EXPECT_EQ(result.exitStatus, kExitOutOfMemory);
    std::string written;
    ASSERT_TRUE(readWholeFile(dir.file("profile.inc"), written));
    EXPECT_EQ(written, kStale);
    EXPECT_EQ(folderEntries(dir.path), (std::set<std::string>{"big.txt", "profile.inc"}));
}

// Just above the limit the program starts under, memory is too short even for the throw that says it
// ran out (the runtime's "terminate called without an active exception", an abort) or for the stream
// that opens the input: every limit between that and the one the list is written under still ends with
// the one line and its status.
TEST(KurvexOutOfMemory, EveryLimitBelowTheListIsTheOneLine) {
    if (KURVEL_SANITIZED) GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
    ScratchDir dir;
    writeWholeFile(dir.file("cup.txt"), "0.000000 2 0 0.300000 1 0.200000\n0.500000 2 0 0.350000 1 0.250000\n");
    ChildSetup setup;
    setup.workingDir = dir.path;
    const auto runUnder = [&](unsigned long long limit) {
        writeWholeFile(dir.file("profile.inc"), kStale);
        setup.addressLimit = limit;
        return runProcess(KURVEX_BINARY, {"cup.txt", "profile.inc"}, setup);
    };
    expectOneLineUnderEveryLimitBelowTheWork(runUnder, dir.file("profile.inc"), "profile.inc", kStale);
    EXPECT_EQ(folderEntries(dir.path), (std::set<std::string>{"cup.txt", "profile.inc"}));
}

}  // namespace
