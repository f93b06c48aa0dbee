#pragma once
// File helpers of the library's own source files (not for use elsewhere): moves that never
// overwrite, file URLs, and the trash that book files pass through before they are removed.
#include <string>
#include <system_error>
#include <vector>

class FVLibrary;

namespace FVLibraryFiles {

// Whether anything (a dangling link too) is at path.
bool existsNoFollow(const std::string& path);
// A file or a folder with everything in it; nothing is left at to on failure.
bool copyItem(const std::string& from, const std::string& to, std::error_code& ec);
// A rename, or a copy and removal across file systems.
bool moveItem(const std::string& from, const std::string& to, std::error_code& ec);
std::string fileURLForPath(const std::string& path);
// folder/name, or "stem 2.ext", "stem 3.ext", ... when taken.
std::string freePathInFolder(const std::string& folder, const std::string& name);
// Moves a file into folder under its own name or a free one; never replaces a file.
bool moveWithoutOverwriting(const std::string& from, const std::string& folder, std::string* placed);

// One operation's trash: files renamed aside keep their way back until commit() empties
// it; rollback(), or leaving the scope without commit(), puts them back. A file that cannot
// go back stays in the trash (logged) for the sweep at the next start. Caller holds the
// library lock.
class Trash {
public:
    explicit Trash(FVLibrary& library);
    ~Trash();
    Trash(const Trash&) = delete;
    Trash& operator=(const Trash&) = delete;

    // Renames path (when it exists) into the trash on its own file system (the cache folder's
    // with cache). False, with the reason, when it cannot.
    bool put(const std::string& path, unsigned int objectId, const char* role, bool cache, std::string& error);
    void rollback();
    void commit();

private:
    struct Moved {
        std::string original;
        std::string trashed;
        std::string role;
    };
    std::string folderFor(bool cache);
    void empty();

    FVLibrary& library_;
    std::vector<Moved> moved_;
    std::string libraryFolder_;
    std::string cacheFolder_;
    bool done_ = false;
};

}  // namespace FVLibraryFiles
