// debian_package_test.cpp -- `make package`'s .deb, built with CPack from this build tree (by the set-up
// test package.build) and unpacked into a scratch root: what it holds, its Depends line, its programs at
// work, and lintian's verdict.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sdl_runtime.h"
#include "test_support.h"
#include "window_harness.h"

namespace {

// Compares a .deb with the source tree it was built from. The fixture finds the package once and
// unpacks it into a shared scratch folder, and the tests then read the archive through dpkg-deb or
// the unpacked tree under root. Most expectations are derived at run time from man/,
// examples/goblet and docs/packaging.md, so a new page or example changes what is expected without
// an edit here. External tools go through run(), which turns a missing tool into a result the
// assertions can print. The last suite reuses the same unpacked tree to open the packaged editor
// on a virtual display.
const std::string kSource = SOURCE_DIR;
const std::string kDoc = "usr/share/doc/kurvel/";

// Splits at '\n' and drops it. A final newline adds no empty last element: "a\nb\n" gives {"a",
// "b"}, and empty text gives an empty vector.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) result.push_back(line);
    return result;
}

// The size test has to come first: for a text shorter than end the subtraction would wrap around,
// and compare would throw out_of_range. "ab" against ".deb" stops at 2 >= 4.
bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// EXPECT is used because gtest's ASSERT macros need a function returning void. After a failed read
// the test is marked failed but goes on with whatever bytes holds.
std::string sourceFile(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(readWholeFile(kSource + "/" + path, bytes)) << path;
    return bytes;
}

// A tool that is not found is reported through errorOutput instead of being started, so callers
// that stream errorOutput into their assertion show which tool to install.
ProcessResult run(const std::string& tool, const std::vector<std::string>& arguments, const std::string& folder = "") {
    const std::string program = findProgram(tool);
    if (program.empty()) {
        ProcessResult missing;
        missing.errorOutput = tool + " is not installed (scripts/install-deps)";
        return missing;
    }
    return runProcess(program, arguments, folder);
}

// text as the build fills it in: the project's version for every "@PROJECT_VERSION@" (the manual pages).
std::string withVersion(std::string text) {
    const std::string placeholder = "@PROJECT_VERSION@";
    // The search resumes at the start of the text just inserted, so the loop ends because the
    // version does not itself contain the placeholder. Text without a placeholder comes back
    // unchanged.
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at))
        text.replace(at, placeholder.size(), KURVEL_VERSION);
    return text;
}

// The manual pages in man/; every one names a program of the package.
std::vector<std::string> programsWithPages() {
    // Drops the two characters of ".1", so "kurvex.1" gives "kurvex". The tests use this list as
    // the set of programs the package must hold, so a program without a page would show up as an
    // unexpected file.
    std::vector<std::string> programs;
    for (const std::string& entry : folderEntries(kSource + "/man"))
        if (endsWith(entry, ".1")) programs.push_back(entry.substr(0, entry.size() - 2));
    return programs;
}

// The package the set-up test package.build made, unpacked once for the whole program and removed
// when it ends.
class DebianPackage : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // gtest calls this once for each suite that inherits it, so it runs again for
        // PackagedKurvel. The guard keeps the tree already unpacked, and problem keeps the result
        // of the first attempt.
        if (scratch) return;
        scratch = std::make_unique<ScratchDir>();
        for (const std::string& entry : folderEntries(PACKAGE_DIR))
            if (endsWith(entry, ".deb")) package = std::string(PACKAGE_DIR) + "/" + entry;
        // A failure is stored in problem rather than asserted here, so that SetUp can report it in
        // each test that depends on the package.
        if (package.empty()) {
            problem = "no package in " PACKAGE_DIR " (the set-up test package.build makes it)";
            return;
        }
        root = scratch->file("root");
        ProcessResult unpacked = run("dpkg-deb", {"-x", package, root});
        if (unpacked.exitStatus != 0) problem = "dpkg-deb -x failed: " + unpacked.errorOutput;
    }
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can rely on package
    // and root being filled in.
    void SetUp() override { ASSERT_EQ(problem, ""); }

    // The returned value keeps the newline dpkg-deb prints after it. Callers either compare with a
    // text ending in "\n" or cut it off themselves.
    static std::string field(const std::string& name) {
        ProcessResult result = run("dpkg-deb", {"-f", package, name});
        EXPECT_EQ(result.exitStatus, 0) << result.errorOutput;
        return result.output;
    }

    // Static, so that the suites share one unpacked tree. The folder lives as long as this
    // pointer, which is destroyed at program exit, after the last test has used root.
    static std::unique_ptr<ScratchDir> scratch;
    static std::string package;  // the .deb
    static std::string root;     // where it is unpacked
    static std::string problem;
};

std::unique_ptr<ScratchDir> DebianPackage::scratch;
std::string DebianPackage::package;
std::string DebianPackage::root;
std::string DebianPackage::problem;

TEST_F(DebianPackage, HoldsProgramsPagesExampleDocsAllOwnedByRoot) {
    ProcessResult listing = run("dpkg-deb", {"-c", package});
    ASSERT_EQ(listing.exitStatus, 0) << listing.errorOutput;
    std::set<std::string> files;
    for (const std::string& line : lines(listing.output)) {
        // "-rw-r--r-- root/root  1234 2026-01-01 00:00 ./usr/share/..."
        std::istringstream fields(line);
        std::string mode, owner, size, day, time, path;
        // Reading with >> skips runs of blanks, so the padding of the size column does not matter.
        // The path is read up to its first blank.
        fields >> mode >> owner >> size >> day >> time >> path;
        EXPECT_EQ(owner, "root/root") << line;
        // Directories are checked for mode and owner but kept out of files, so the comparison at
        // the end is about files alone.
        if (mode[0] == 'd') {
            EXPECT_EQ(mode, "drwxr-xr-x") << line;
            continue;
        }
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        // Whatever is not under usr/bin must be a plain 0644 file; a symbolic link would fail too,
        // since its mode starts with 'l'.
        const bool program = path.rfind("./usr/bin/", 0) == 0;
        EXPECT_EQ(mode, program ? "-rwxr-xr-x" : "-rw-r--r--") << line;
        // Cuts the leading "./", so "./usr/bin/kurvex" becomes "usr/bin/kurvex", the form used in
        // expected.
        files.insert(path.substr(2));
    }
    std::set<std::string> expected = {kDoc + "copyright", kDoc + "changelog.gz"};
    for (const std::string& program : programsWithPages()) {
        expected.insert("usr/bin/" + program);
        expected.insert("usr/share/man/man1/" + program + ".1.gz");
    }
    for (const std::string& example : folderEntries(kSource + "/examples/goblet"))
        expected.insert(kDoc + "examples/goblet/" + example);
    // Comparing whole sets catches both directions: a file that was not packaged and a file that
    // nobody expected.
    EXPECT_EQ(files, expected);
}

TEST_F(DebianPackage, DocsAreTheSourcesGzippedWithoutNameOrTime) {
    struct Document {
        std::string packaged;
        std::string source;
    };
    // Pairs a path under root with its path in the source tree. Here too the pages and examples
    // are listed from the source folders, so additions are covered without naming them.
    std::vector<Document> documents = {{kDoc + "copyright", "packaging/copyright"},
                                       {kDoc + "changelog.gz", "packaging/changelog"}};
    for (const std::string& program : programsWithPages())
        documents.push_back({"usr/share/man/man1/" + program + ".1.gz", "man/" + program + ".1"});
    for (const std::string& example : folderEntries(kSource + "/examples/goblet"))
        documents.push_back({kDoc + "examples/goblet/" + example, "examples/goblet/" + example});
    for (const Document& d : documents) {
        SCOPED_TRACE(d.packaged);
        std::string bytes;
        ASSERT_TRUE(readWholeFile(root + "/" + d.packaged, bytes));
        // The header is checked on the compressed bytes first. Then bytes is replaced by gzip's
        // output, so that compressed and plain documents meet in the same comparison below.
        if (endsWith(d.packaged, ".gz")) {
            // Magic, deflate, no flags (so no file name), a modification time of 0.
            ASSERT_GE(bytes.size(), 10u);
            EXPECT_EQ(bytes.substr(0, 8), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8));
            // Byte 8 of a gzip header holds the extra flags, where 2 means the compressor used its
            // slowest, strongest setting. The size check above keeps this index in range.
            EXPECT_EQ(bytes[8], '\x02') << "not compressed with -9";
            ProcessResult unpacked = run("gzip", {"-dc", root + "/" + d.packaged});
            EXPECT_EQ(unpacked.exitStatus, 0);
            bytes = unpacked.output;
        }
        // withVersion is applied to every source, which leaves those without the placeholder as
        // they are.
        EXPECT_EQ(bytes, withVersion(sourceFile(d.source)));
    }
}

TEST_F(DebianPackage, ProgramsAreStripped) {
    for (const std::string& program : programsWithPages()) {
        SCOPED_TRACE(program);
        ProcessResult sections = run("readelf", {"-S", "-W", root + "/usr/bin/" + program});
        ASSERT_EQ(sections.exitStatus, 0) << sections.errorOutput;
        // Shows that readelf really listed the sections. Without it, empty output would satisfy
        // the two checks for absent sections below.
        EXPECT_NE(sections.output.find(".text"), std::string::npos);
        EXPECT_EQ(sections.output.find(".symtab"), std::string::npos);
        EXPECT_EQ(sections.output.find(".debug_"), std::string::npos);
    }
}

TEST_F(DebianPackage, DependsIsWhatDpkgShlibdepsFindsForItsPrograms) {
    EXPECT_EQ(field("Package"), "kurvel\n");
    EXPECT_EQ(field("Version"), KURVEL_VERSION "\n");
    // Asks the machine running the test, so the expected architecture is not fixed here. Both
    // outputs end in a newline and are compared as they are.
    ProcessResult architecture = run("dpkg", {"--print-architecture"});
    EXPECT_EQ(field("Architecture"), architecture.output);

    // dpkg-shlibdeps asks for a source package's control file, even a bare one.
    ScratchDir work;
    ASSERT_EQ(mkdir(work.file("debian").c_str(), 0755), 0);
    writeWholeFile(work.file("debian/control"), "Source: kurvel\n\nPackage: kurvel\nArchitecture: any\n");
    // With -O dpkg-shlibdeps prints the substitution variable to standard output instead of
    // writing it to a file under debian/. It runs in work.path because it looks for debian/control
    // relative to the current folder.
    std::vector<std::string> arguments = {"-O"};
    for (const std::string& program : programsWithPages()) arguments.push_back("-e" + root + "/usr/bin/" + program);
    ProcessResult found = run("dpkg-shlibdeps", arguments, work.path);
    ASSERT_EQ(found.exitStatus, 0) << found.errorOutput;
    const std::string prefix = "shlibs:Depends=";
    ASSERT_EQ(found.output.rfind(prefix, 0), 0u) << found.output;
    const std::string depends = field("Depends");
    // The whole text after "shlibs:Depends=" must match, so order, version bounds and the final
    // newline count as well as the library names.
    EXPECT_EQ(depends, found.output.substr(prefix.size()));
    // The SDL 1.2 runtime, which the classic library and libsdl1.2-compat-shim both provide.
    EXPECT_NE(depends.find("libsdl1.2debian (>= 1.2.15)"), std::string::npos) << depends;
}

TEST_F(DebianPackage, PackagedKurvexWritesTheSameBytesAsTheBuiltOne) {
    // The input is the packaged copy of the example, so the run also shows that the installed
    // example works with the installed program.
    const std::string input = root + "/" + kDoc + "examples/goblet/scaninfo.txt";
    ScratchDir out;
    ProcessResult packaged = runProcess(root + "/usr/bin/kurvex", {input, out.file("packaged.inc")});
    ProcessResult built = runProcess(KURVEX_BINARY, {input, out.file("built.inc")});
    EXPECT_EQ(packaged.exitStatus, 0);
    EXPECT_EQ(packaged.output, "");
    EXPECT_EQ(built.exitStatus, 0);
    std::string fromPackage, fromBuild;
    ASSERT_TRUE(readWholeFile(out.file("packaged.inc"), fromPackage));
    ASSERT_TRUE(readWholeFile(out.file("built.inc"), fromBuild));
    EXPECT_EQ(fromPackage, fromBuild);
    // Ties both results to the output kept in the source tree. If the two programs changed in the
    // same way, the comparison above would still pass and this one would fail.
    EXPECT_EQ(fromPackage, sourceFile("examples/goblet/goblet.inc"));
}

// The packaged programs that can show a version show the package's: one version for both.
TEST_F(DebianPackage, PackagedProgramsGiveThePackagesVersion) {
    // Keeps its trailing newline, which doubles as the newline the programs must print after their
    // version.
    const std::string version = field("Version");
    ProcessResult editor = runProcess(root + "/usr/bin/kurvel", {"--version"});
    EXPECT_EQ(editor.exitStatus, 0);
    EXPECT_EQ(editor.output, "kurvel " + version);
    ProcessResult mesh = runProcess(root + "/usr/bin/meshel", {"--version"});
    EXPECT_EQ(mesh.exitStatus, 0);
    EXPECT_EQ(mesh.output, "meshel (kurvel) " + version);
    // kurvex keeps its usage rule; its version stands in its manual page's title line.
    ProcessResult unpacked = run("gzip", {"-dc", root + "/usr/share/man/man1/kurvex.1.gz"});
    // Here the newline has to go, because a closing quote follows the version in the page: a field
    // of "1.4.0\n" has size 6, and the first 5 characters are searched for as "kurvel 1.4.0" in
    // quotes.
    EXPECT_NE(unpacked.output.find("\"kurvel " + version.substr(0, version.size() - 1) + "\""), std::string::npos);
}

// The relations docs/packaging.md gives ("Field: value" lines in its ```control block), each the real
// control file's. A sanitized build's programs also depend on the sanitizer runtimes, which no
// release package has: those entries are left out of the comparison there.
TEST_F(DebianPackage, PackagingPageGivesTheRealRelations) {
    std::vector<std::string> documented;
    bool inBlock = false;
    for (const std::string& line : lines(sourceFile("docs/packaging.md"))) {
        if (line.rfind("```", 0) == 0) {
            // Only a fence reading exactly ```control opens the block. Any other fence, including
            // the plain closing one, ends it, so code blocks in other languages are passed over.
            inBlock = line == "```control";
            continue;
        }
        if (inBlock) documented.push_back(line);
    }
    ASSERT_FALSE(documented.empty()) << "no ```control block in docs/packaging.md";
    std::set<std::string> fields;
    for (const std::string& line : documented) {
        const std::size_t colon = line.find(": ");
        ASSERT_NE(colon, std::string::npos) << line;
        const std::string name = line.substr(0, colon);
        fields.insert(name);
        std::string value = field(name);
        if (KURVEL_SANITIZED && name == "Depends") {
            std::string kept;
            // The newline is cut before splitting, or it would stick to the last entry and survive
            // in the middle of the comparison. It is put back once the entries are joined.
            std::istringstream entries(value.substr(0, value.find('\n')));
            std::string entry;
            while (std::getline(entries, entry, ',')) {
                const std::size_t start = entry.find_first_not_of(' ');
                // Removes the blanks after each comma, so the prefix tests see the package name
                // first. With "libasan6, libc6, libubsan1" the loop skips the first and last
                // entries and keeps "libc6".
                entry = entry.substr(start == std::string::npos ? entry.size() : start);
                if (entry.rfind("libasan", 0) == 0 || entry.rfind("libubsan", 0) == 0) continue;
                kept += (kept.empty() ? "" : ", ") + entry;
            }
            value = kept + "\n";
        }
        EXPECT_EQ(name + ": " + value, line + "\n");
    }
    // The loop checks just the fields the page mentions. These two lines make sure that Depends
    // and Suggests cannot be dropped from the page unnoticed.
    EXPECT_EQ(fields.count("Depends"), 1u);
    EXPECT_EQ(fields.count("Suggests"), 1u);
}

// The accepted lintian warnings: the tags the packaging page lists ("- `tag`: why") under its heading
// "Accepted lintian warnings".
std::set<std::string> acceptedWarnings() {
    std::set<std::string> tags;
    bool inSection = false;
    for (const std::string& line : lines(sourceFile("docs/packaging.md"))) {
        // Each heading decides afresh, so the section ends at the next heading of whatever level,
        // unless that one holds the same words.
        if (line.rfind("#", 0) == 0) inSection = line.find("Accepted lintian warnings") != std::string::npos;
        // The tag starts at index 3, after the dash, the blank and the backquote. For "-
        // `some-tag`: why" the closing backquote is at 11, so 11 - 3 = 8 characters are taken.
        if (inSection && line.rfind("- `", 0) == 0) tags.insert(line.substr(3, line.find('`', 3) - 3));
    }
    return tags;
}

TEST_F(DebianPackage, LintianFindsNoErrorAndNoWarningTheReadmeDoesNotAccept) {
    // No overrides of any kind travel with the package.
    std::set<std::string> shared = folderEntries(root + "/usr/share");
    EXPECT_EQ(shared.count("lintian"), 0u);
    // Without this option lintian shortens long runs of the same tag, and the loop below could not
    // see every line.
    ProcessResult verdict = run("lintian", {"--no-tag-display-limit", package});
    // Lintian's exit status is otherwise ignored, because the decision is made from the lines it
    // prints: errors fail at once, while warnings are looked up in the accepted tags.
    EXPECT_NE(verdict.exitStatus, -1);
    const std::set<std::string> accepted = acceptedWarnings();
    for (const std::string& line : lines(verdict.output)) {
        EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
        if (line.rfind("W: ", 0) == 0) {
            // "W: kurvel: tag-name [details]"
            std::istringstream fields(line);
            // Inside this block package is the second word of the line and hides the fixture's
            // path of the same name, which was last needed for the lintian run above.
            std::string level, package, tag;
            fields >> level >> package >> tag;
            EXPECT_EQ(accepted.count(tag), 1u)
                << line << "\n(not among the accepted lintian warnings of docs/packaging.md)";
        }
    }
}

// Adds the SDL runtime as a parameter while inheriting the unpacked package and the SetUp check.
class PackagedKurvel : public DebianPackage, public testing::WithParamInterface<SdlRuntime> {};

TEST_P(PackagedKurvel, OpensItsWindowAndQuitsWithEscape) {
    // The order of these locals matters: they are destroyed in reverse, so the editor session goes
    // before the display it was given, and the folder holding their logs goes last.
    ScratchDir folder;
    VirtualDisplay display;
    ASSERT_TRUE(startVirtualDisplay(display, folder.file("xvfb.log")));
    const std::string work = folder.file("editor");
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    EditorSession editor(display);
    ASSERT_TRUE(
        editor.start(root + "/usr/bin/kurvel", work, folder.file("console.txt"), runtimeEnvironment(GetParam())));
    EXPECT_TRUE(runsOn(editor.pid(), GetParam()));
    ASSERT_TRUE(editor.quitWithEscape());
    EXPECT_EQ(editor.errors(), "");
    EXPECT_TRUE(editor.consoleIs("\n\n"));
    std::string saved;
    ASSERT_TRUE(readWholeFile(work + "/kurvel.save", saved));
    // The save of an untouched document: one spline, 0 points in it, then 0 scanlines. It is read
    // from work, the folder the editor was started with, so the save must land there and not
    // beside the program.
    EXPECT_EQ(saved, "1\n0\n0\n");
}

INSTANTIATE_TEST_SUITE_P(, PackagedKurvel, testing::ValuesIn(kSdlRuntimes), runtimeTestName);

}  // namespace
