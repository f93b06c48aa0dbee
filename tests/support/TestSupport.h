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

// Writes bytes to a file (folders made as needed); fails the test on error.
void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);

// The outside corpus of real books; empty when it is not beside the checkout.
std::string corpusDir();

// True when the test program could open a display (GTK initialised).
bool haveDisplay();

}  // namespace testsupport
