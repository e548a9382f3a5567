// kill_loop_test.cpp -- kill -9 at random moments during hundreds of saves: a replaced file holds its old
// or its new bytes, and no partial temporary file is ever left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fault_child.h"
#include "test_support.h"

namespace {

// Starts a writer process again and again, ends it with SIGKILL after a random delay, then checks
// what the working folder holds. Each row of the table picks the program, whether the target is
// renamed over or written in place, and the user. The test first records the complete bytes that
// two inputs produce, then times one undisturbed run to set the range of delays, then alternates
// the inputs. Every round starts from the target the round before it left.
constexpr int kKillsPerCase = 60;

// InPlace is brought about by giving the target a second hard link; its target may end up half
// written, so its bytes are not compared.
enum class Path { Rename, InPlace };

struct KillCase {
    const char* behaviour;
    bool editor;  // the editor's save file, or kurvex's point list
    Path path;
    // False leaves the uid at 0, so the child runs as the test does.
    bool asUserA;
};

const KillCase kCases[] = {
    {"EditorRenameAsRoot", true, Path::Rename, false},    {"EditorRenameAsUser", true, Path::Rename, true},
    {"EditorInPlaceAsRoot", true, Path::InPlace, false},  {"EditorInPlaceAsUser", true, Path::InPlace, true},
    {"KurvexRenameAsRoot", false, Path::Rename, false},   {"KurvexRenameAsUser", false, Path::Rename, true},
    {"KurvexInPlaceAsRoot", false, Path::InPlace, false}, {"KurvexInPlaceAsUser", false, Path::InPlace, true},
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.behaviour; }

// A document of about half a megabyte, different for each variant, so that a save takes a few milliseconds.
std::string document(int variant) {
    std::string text = "1\n20000\n";
    char line[64];
    for (int i = 0; i < 20000; ++i) {
        // Every line differs between variants: for i = 7, variant 0 gives "0.7 7" and variant 1
        // gives "1.7 7", so a mix of the two cannot pass for either.
        std::snprintf(line, sizeof line, "%d.%d %d\n", variant, i, i);
        text += line;
    }
    return text + "0\n";
}

std::string scanInfo(int variant) {
    std::string text;
    char line[96];
    for (int i = 0; i < 20000; ++i) {
        std::snprintf(line, sizeof line, "%d.%05d 1 0 %d.5\n", i, variant, variant);
        text += line;
    }
    return text;
}

class KillLoop : public testing::TestWithParam<KillCase> {};

TEST_P(KillLoop, LeavesTheOldOrNewFileAndNoTemporaryFile) {
    const KillCase& c = GetParam();
    if (c.asUserA && geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    ScratchDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    const std::string work = dir.file("work");
    ASSERT_EQ(mkdir(work.c_str(), 0777), 0);
    // The umask can take bits from mkdir's mode but not from chmod's, and user A must be able to
    // create files here.
    ASSERT_EQ(chmod(work.c_str(), 0777), 0);
    const std::string target = work + "/" + (c.editor ? "kurvel.save" : "profile.inc");

    // Two inputs, and what each becomes, from runs nobody interrupts.
    std::string results[2];
    ChildRun run;
    run.workFolder = work;
    if (c.asUserA) run.uid = kUserA;
    for (int variant = 0; variant < 2; ++variant) {
        // Inputs stay outside the working folder, where any name but the target counts as left
        // behind.
        const std::string input = dir.file("input" + std::to_string(variant));
        writeWholeFile(input, c.editor ? document(variant) : scanInfo(variant));
        run.argv = c.editor ? std::vector<std::string>{EXPORT_DRIVER_BINARY, "save", input}
                            : std::vector<std::string>{KURVEX_BINARY, input, "profile.inc"};
        unlink(target.c_str());
        ChildResult clean = runChild(run);
        ASSERT_EQ(clean.status, 0) << clean.output << clean.errorOutput;
        ASSERT_TRUE(readWholeFile(target, results[variant]));
    }
    if (c.asUserA) {
        ASSERT_EQ(chown(target.c_str(), kUserA, kSharedGroup), 0);
    }
    if (c.path == Path::InPlace) {
        // A rename would leave this second name on the old file. It is made before the timing run,
        // so that run meets the same target as the kills.
        ASSERT_EQ(link(target.c_str(), dir.file("second-name").c_str()), 0);
    }

    // How long one save takes, so that the kills land before, during and after the writing.
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(runChild(run).status, 0);
    const auto typical = std::chrono::steady_clock::now() - started;

    const unsigned seed = std::random_device{}();
    std::printf("kill loop %s: seed %u, a save takes %lld us\n", c.behaviour, seed,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(typical).count()));
    std::mt19937 random(seed);
    // From zero to one and a half times a whole run, process start included: 4000 us gives delays
    // of 0 to 6000 us.
    std::uniform_int_distribution<long long> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(typical).count() * 3 / 2);
    int leftBehind = 0;
    for (int kill = 0; kill < kKillsPerCase; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill) + ", seed " + std::to_string(seed));
        const int variant = kill % 2;
        const std::string input = dir.file("input" + std::to_string(variant));
        run.argv = c.editor ? std::vector<std::string>{EXPORT_DRIVER_BINARY, "save", input}
                            : std::vector<std::string>{KURVEX_BINARY, input, "profile.inc"};
        pid_t pid = startChild(run);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        // Waiting again after an interrupted call ensures the child is gone before its files are
        // read. Its status is ignored, as it may have finished before the kill.
        while (waitpid(pid, &status, 0) < 0) {}

        std::string now;
        ASSERT_TRUE(readWholeFile(target, now));
        if (c.path == Path::Rename) {
            ASSERT_TRUE(now == results[0] || now == results[1]) << "a mix of " << now.size() << " bytes";
        }
        // Only the moment between naming the complete new file and renaming it may leave a file behind,
        // and that file is complete.
        for (const std::string& name : folderEntries(work)) {
            const std::string path = work + "/" + name;
            if (path == target) continue;
            std::string content;
            ASSERT_TRUE(readWholeFile(path, content));
            ASSERT_EQ(name.rfind(c.editor ? "kurvel.save." : "profile.inc.", 0), 0u) << name;
            ASSERT_TRUE(content == results[0] || content == results[1]) << name << " is partial";
            ++leftBehind;
            // Removed so that later rounds do not count it again.
            unlink(path.c_str());
        }
    }
    // The count is only reported; complete leftovers do not fail the test.
    std::printf("kill loop %s: %d complete files left behind in %d kills\n", c.behaviour, leftBehind, kKillsPerCase);
}

INSTANTIATE_TEST_SUITE_P(, KillLoop, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<KillCase>& info) { return info.param.behaviour; });

}  // namespace
