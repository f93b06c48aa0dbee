#pragma once
// Watches the entries of one folder (not its sub-folders) and reports their changes on the
// main loop. GIO's file monitor underneath (inotify on Linux).
#include <functional>
#include <memory>
#include <string>

namespace core {

class DirectoryMonitor {
public:
    enum class Change {
        Created,   // a new entry, or one moved or renamed into the folder
        Changed,   // its bytes or its attributes (a copy still writing, a touch)
        Finished,  // the writer closed it
        Removed,   // deleted, or moved or renamed away
    };
    // name: the entry's name in the folder (for a rename inside the folder, one Removed
    // for the old name and one Created for the new one).
    using Callback = std::function<void(const std::string& name, Change change)>;

    // Null when the folder cannot be watched (logged).
    static std::unique_ptr<DirectoryMonitor> watch(const std::string& folder, Callback callback);
    ~DirectoryMonitor();
    DirectoryMonitor(const DirectoryMonitor&) = delete;
    DirectoryMonitor& operator=(const DirectoryMonitor&) = delete;

    const std::string& folder() const { return folder_; }

private:
    DirectoryMonitor(std::string folder, Callback callback);
    static void onChanged(void* monitor, void* file, void* otherFile, int event, void* data);

    std::string folder_;
    Callback callback_;
    void* monitor_ = nullptr;  // GFileMonitor
};

}  // namespace core
