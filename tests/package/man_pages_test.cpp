// man_pages_test.cpp -- every manual page in man/ renders without a single warning, holds the sections a
// user looks for, and `make install` puts it, compressed, under share/man/man1 beside its program.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"
#include "window_harness.h"

namespace {

// Checks the manual pages twice: as sources, and as an installation delivers them. manualPages()
// supplies the list for both. ManualPage runs its tests once per page found, while the plain tests
// below look at the set as a whole, first for the pages that must exist and then for what cmake
// --install puts into a scratch prefix. Page names carry the ".1" ending throughout, and
// programOf() turns one into the program's name.
const std::string kManFolder = std::string(SOURCE_DIR) + "/man";

// The pages, found the way the install rule finds them: every man/*.1.
std::vector<std::string> manualPages() {
    std::vector<std::string> pages;
    // The size test keeps the start position from wrapping around on short names, and also leaves
    // out a file called just ".1".
    for (const std::string& entry : folderEntries(kManFolder))
        if (entry.size() > 2 && entry.compare(entry.size() - 2, 2, ".1") == 0) pages.push_back(entry);
    return pages;
}

// Expects a name ending in ".1", as manualPages() gives: "kurvel.1" has 8 characters, and the
// first 6 remain.
std::string programOf(const std::string& page) { return page.substr(0, page.size() - 2); }

class ManualPage : public testing::TestWithParam<std::string> {
protected:
    std::string path() const { return kManFolder + "/" + GetParam(); }
};

// Both formatters exit 0 even when they warn, so anything on standard error is a failure.
TEST_P(ManualPage, RendersWithoutWarnings) {
    struct Lint {
        const char* tool;
        std::vector<std::string> arguments;
    };
    // With -z groff formats the page but prints no result, and mandoc's lint mode only checks, so
    // a page without complaints leaves standard output empty for both.
    const Lint lints[] = {
        {"groff", {"-ww", "-z", "-man"}},
        {"mandoc", {"-T", "lint", "-W", "warning"}},
    };
    for (const Lint& lint : lints) {
        SCOPED_TRACE(lint.tool);
        const std::string program = findProgram(lint.tool);
        ASSERT_FALSE(program.empty()) << lint.tool << " is not installed (scripts/install-deps)";
        std::vector<std::string> arguments = lint.arguments;
        arguments.push_back(path());
        ProcessResult result = runProcess(program, arguments);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.errorOutput, "");
        // Needed beside the check of standard error because mandoc's lint mode sends its messages
        // to standard output.
        EXPECT_EQ(result.output, "");
    }
}

TEST_P(ManualPage, HoldsTheSectionsAUserLooksFor) {
    std::string page;
    ASSERT_TRUE(readWholeFile(path(), page));
    std::string upper = programOf(GetParam());
    // The cast to unsigned char is required: toupper is undefined for negative values other than
    // EOF, which a plain char can hold.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Compares two positions: the first title line must be the one that names this program in
    // capitals, as in ".TH KURVEX 1 ". If it names another, the left search finds nothing or a
    // later place.
    EXPECT_EQ(page.find(".TH " + upper + " 1 "), page.find(".TH ")) << "the title names another program";
    EXPECT_NE(page.find("\n" + programOf(GetParam()) + " \\- "), std::string::npos) << "NAME line";
    // The newlines on both sides make the heading fill its line, so a longer heading that merely
    // begins with one of these words does not count.
    for (const char* section :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "FILES", "EXIT STATUS", "ENVIRONMENT", "EXAMPLES", "SEE ALSO"})
        EXPECT_NE(page.find(std::string("\n.SH ") + section + "\n"), std::string::npos) << section;
}

// The ending is removed because gtest allows only letters, digits and underscores in a parameter's
// name, so the dot of "kurvel.1" would be refused.
INSTANTIATE_TEST_SUITE_P(, ManualPage, testing::ValuesIn(manualPages()),
                         [](const testing::TestParamInfo<std::string>& info) { return programOf(info.param); });

// The names are written out on purpose: the parameterized tests cover the pages that exist, so a
// deleted page would simply vanish from them.
TEST(ManualPages, ComeForEveryProgram) {
    const std::vector<std::string> pages = manualPages();
    const std::set<std::string> found(pages.begin(), pages.end());
    EXPECT_EQ(found.count("kurvel.1"), 1u);
    EXPECT_EQ(found.count("kurvex.1"), 1u);
    EXPECT_EQ(found.count("meshel.1"), 1u);
}

TEST(MakeInstall, PutsEveryProgramInBinAndItsPageCompressedInShareManMan1) {
    ScratchDir prefix;
    ProcessResult install = runProcess(CMAKE_COMMAND, {"--install", BUILD_DIR, "--prefix", prefix.path});
    ASSERT_EQ(install.exitStatus, 0) << install.output << install.errorOutput;
    std::set<std::string> programs, pages;
    for (const std::string& page : manualPages()) {
        programs.insert(programOf(page));
        pages.insert(page + ".gz");
    }
    // Equality of sets means that an installed program without a page fails here, just as a page
    // without its program does.
    EXPECT_EQ(folderEntries(prefix.file("bin")), programs);
    EXPECT_EQ(folderEntries(prefix.file("share/man/man1")), pages);
    const std::string gzip = findProgram("gzip");
    for (const std::string& page : manualPages()) {
        SCOPED_TRACE(page);
        ProcessResult unpacked = runProcess(gzip, {"-dc", prefix.file("share/man/man1/" + page + ".gz")});
        EXPECT_EQ(unpacked.exitStatus, 0);
        std::string source;
        ASSERT_TRUE(readWholeFile(kManFolder + "/" + page, source));
        // The version the programs print, in the page's title line and wherever the page quotes it.
        const std::string placeholder = "@PROJECT_VERSION@";
        // Has to be fatal, since substr in the next line throws out_of_range when find returns
        // npos.
        ASSERT_NE(source.find(".TH "), std::string::npos);
        // Must run before the replacement below, while source still holds the placeholder. It
        // fails if a version number was typed into the title instead.
        EXPECT_NE(source.substr(source.find(".TH ")).find("\"kurvel " + placeholder + "\""), std::string::npos);
        for (std::size_t at = source.find(placeholder); at != std::string::npos; at = source.find(placeholder, at))
            source.replace(at, placeholder.size(), KURVEL_VERSION);
        EXPECT_EQ(unpacked.output, source);
    }
}

}  // namespace
