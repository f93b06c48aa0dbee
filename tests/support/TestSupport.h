#pragma once
// Helpers shared by the test programs.
#include <string>

namespace testsupport {

// A folder made for one test and removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Moves the program's container to root while it lives and puts it back where it was
// after, so a test that looks at its own folders leaves the next test in the program's
// container (where the settings of the shared store are written) and not in a folder
// that is gone.
class ContainerRootForTest {
public:
    explicit ContainerRootForTest(const std::string& root);
    ~ContainerRootForTest();
    ContainerRootForTest(const ContainerRootForTest&) = delete;
    ContainerRootForTest& operator=(const ContainerRootForTest&) = delete;

private:
    std::string previous_;
};

// Writes bytes to a file (folders made as needed); fails the test on error.
void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);

// The outside corpus of real books; empty when it is not beside the checkout.
std::string corpusDir();
// The corpus file or folder at inside (relative to the corpus, "" for the corpus itself);
// empty when it is missing.
std::string corpusPath(const std::string& inside);
// True under CI (CI=true) and in scripts/test's runs (FOLIVO_NO_SKIPS=1): there a check that
// cannot run (no display, no corpus, ...) fails instead of skipping, so that a green run
// always means every check ran.
bool checksMustRun();
// Why a test that needs inside cannot run.
std::string missingCorpusMessage(const std::string& inside);

// True when the test program could open a display (GTK initialised).
bool haveDisplay();
// Why a test that needs a display cannot run.
std::string missingDisplayMessage();

}  // namespace testsupport

// Ends a check that cannot run here: a skip on a developer's machine, a failure where checks
// must run (see checksMustRun). Test bodies and SetUp only (it returns from the function);
// the reason is streamed after it: FOLIVO_CANNOT_RUN() << "why";
#define FOLIVO_CANNOT_RUN()                                                                  \
    return GTEST_MESSAGE_("", ::testsupport::checksMustRun() ? ::testing::TestPartResult::kFatalFailure \
                                                             : ::testing::TestPartResult::kSkip)

// Ends a check that needs a display when GTK could not open one.
#define FOLIVO_REQUIRE_DISPLAY() \
    if (!::testsupport::haveDisplay()) FOLIVO_CANNOT_RUN() << ::testsupport::missingDisplayMessage()

// Declares `const std::string variable`, the corpus folder, which holds inside (a file or
// folder, "" for none in particular). Where either is missing the check cannot run.
#define FOLIVO_REQUIRE_CORPUS(variable, inside)                                          \
    const std::string variable = ::testsupport::corpusPath(inside).empty() ? std::string() : ::testsupport::corpusDir(); \
    if (variable.empty()) FOLIVO_CANNOT_RUN() << ::testsupport::missingCorpusMessage(inside)
