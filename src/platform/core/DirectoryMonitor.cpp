/*
 * Turns GIO's change signals for one folder into calls of a single callback with an entry name and
 * a simpler kind of change. watch() builds the object and connects the signal with a raw pointer
 * to it; onChanged gets that pointer back, and the destructor cuts the connection before the
 * object goes.
 */
#include "platform/core/DirectoryMonitor.h"

#include <gio/gio.h>

#include "platform/core/Errors.h"
#include "platform/core/MainLoop.h"

namespace core {

namespace {

std::string baseName(GFile* file) {
    std::string name;
    if (!file) return name;
    // GLib hands over an allocated copy, which is freed once the string has its own.
    if (gchar* b = g_file_get_basename(file)) {
        name = b;
        g_free(b);
    }
    return name;
}

}  // namespace

DirectoryMonitor::DirectoryMonitor(std::string folder, Callback callback)
    : folder_(std::move(folder)), callback_(std::move(callback)) {}

std::unique_ptr<DirectoryMonitor> DirectoryMonitor::watch(const std::string& folder, Callback callback) {
    std::unique_ptr<DirectoryMonitor> self(new DirectoryMonitor(folder, std::move(callback)));
    GFile* dir = g_file_new_for_path(folder.c_str());
    GError* error = nullptr;
    // With WATCH_MOVES a rename inside the folder comes as one RENAMED event carrying both files,
    // and moves across its border as MOVED_IN or MOVED_OUT.
    GFileMonitor* monitor = g_file_monitor_directory(dir, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
    g_object_unref(dir);
    if (!monitor) {
        log("Unable to watch " + folder + ": " + (error ? error->message : "unknown error"));
        g_clear_error(&error);
        return nullptr;
    }
    self->monitor_ = monitor;
    // Moving the unique_ptr to the caller does not move the object, so this address stays good
    // until the destructor disconnects it.
    g_signal_connect(monitor, "changed", G_CALLBACK(onChanged), self.get());
    return self;
}

DirectoryMonitor::~DirectoryMonitor() {
    if (!monitor_) return;
    auto* monitor = G_FILE_MONITOR(monitor_);
    // Disconnected first, so that no later signal can reach this object even if something else
    // still holds the monitor.
    g_signal_handlers_disconnect_by_data(monitor, this);
    g_file_monitor_cancel(monitor);
    g_object_unref(monitor);
}

void DirectoryMonitor::onChanged(void*, void* file, void* otherFile, int event, void* data) {
    auto* self = static_cast<DirectoryMonitor*>(data);
    // Keeps an exception from the callback from unwinding through GLib's C frames.
    guardCallback([&] {
        const std::string name = baseName(static_cast<GFile*>(file));
        const std::string other = baseName(static_cast<GFile*>(otherFile));
        switch (static_cast<GFileMonitorEvent>(event)) {
            case G_FILE_MONITOR_EVENT_CREATED:
            case G_FILE_MONITOR_EVENT_MOVED_IN:
                self->callback_(name, Change::Created);
                break;
            case G_FILE_MONITOR_EVENT_CHANGED:
            case G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED:
                self->callback_(name, Change::Changed);
                break;
            case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
                self->callback_(name, Change::Finished);
                break;
            case G_FILE_MONITOR_EVENT_DELETED:
            case G_FILE_MONITOR_EVENT_MOVED_OUT:
                self->callback_(name, Change::Removed);
                break;
            case G_FILE_MONITOR_EVENT_RENAMED:
                // Renaming a.epub to b.epub reports a.epub as Removed, then b.epub as Created.
                self->callback_(name, Change::Removed);
                if (!other.empty()) self->callback_(other, Change::Created);
                break;
            default:
                break;
        }
    });
}

}  // namespace core
