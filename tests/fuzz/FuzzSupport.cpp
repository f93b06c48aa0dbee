/*
 * Silences GLib's logging and provides folders and files for parsers that need a path. Each folder
 * belongs to a function-local static, whose destructor deletes the tree at normal exit. When a
 * folder can't be made its path stays empty, so callers must check before appending a name.
 */
#include "FuzzSupport.h"

#include <glib.h>

#include <cstdio>
#include <filesystem>

namespace fuzz {

namespace {

void dropLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

GLogWriterOutput dropStructuredLog(GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }

// Made on first use; removed with everything in it when the process ends.
struct ScratchFolder {
    std::string path;
    explicit ScratchFolder(const std::string& base) {
        // g_mkdtemp replaces the X characters in place, hence the writable copy.
        std::string templ = base + "/folivo-fuzz-XXXXXX";
        if (g_mkdtemp(templ.data())) path = templ;
    }
    ~ScratchFolder() {
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing out of the destructor.
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

void quietLogs() {
    static bool once = [] {
        g_log_set_default_handler(dropLog, nullptr);
        g_log_set_writer_func(dropStructuredLog, nullptr, nullptr);
        return true;
    }();
    (void)once;
}

const std::string& scratchFolder() {
    // Memory-backed when the machine has it: the targets write a file per input.
    static const ScratchFolder folder(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : g_get_tmp_dir());
    return folder.path;
}

const std::string& diskScratchFolder() {
    static const ScratchFolder folder(g_get_tmp_dir());
    return folder.path;
}

void clearFolder(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    std::filesystem::create_directories(path, ec);
}

std::string writeScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
    if (scratchFolder().empty()) return {};
    std::string path = scratchFolder() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return {};
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    // Closing flushes buffered bytes, so a full disk may show only here. fclose comes first in the
    // condition so the file is closed even after a short write.
    ok = std::fclose(f) == 0 && ok;
    return ok ? path : std::string();
}

}  // namespace fuzz
