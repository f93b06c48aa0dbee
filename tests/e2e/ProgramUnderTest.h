#pragma once
// The real program started in a process of its own for the end-to-end tests: HOME and the
// XDG folders in the test's temporary folder, a session bus of its own, its log collected.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BuildConfig.h"
#include "TestSupport.h"
#include "db/FMDatabase.h"
#include "db/FMResultSet.h"
#include "platform/core/PropertyList.h"

namespace e2e {

// Sends WM_DELETE_WINDOW to the top-level windows of the process with the title; false
// when there is none on the display.
bool closeWindowOfProcess(long pid, const std::string& title);

// A session bus of the test's own, so the program never reaches a Folivo that may be
// running on this desktop (and GTK has the bus it expects). Programs started on one bus meet
// there as on a desktop: a second start hands its files to the first.
class PrivateBus {
public:
    PrivateBus() {
        gchar* argv[] = {const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>("--session"),
                         const_cast<gchar*>("--nofork"), const_cast<gchar*>("--print-address=1"), nullptr};
        int out = -1;
        GError* error = nullptr;
        if (!g_spawn_async_with_pipes(nullptr, argv, nullptr,
                                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                      nullptr, nullptr, &pid_, nullptr, &out, nullptr, &error)) {
            ADD_FAILURE() << "cannot start dbus-daemon: " << error->message;
            g_clear_error(&error);
            return;
        }
        char c;
        while (read(out, &c, 1) == 1 && c != '\n') address_.push_back(c);
        close(out);
    }
    ~PrivateBus() {
        if (pid_) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& address() const { return address_; }

private:
    GPid pid_ = 0;
    std::string address_;
};

class Program {
public:
    // environment: variables set after the test's own ones (without a value: taken away);
    // the program starts in workingDirectory when one is given; on a bus of its own, or on the
    // one given; launcher: a program (with its arguments) that the program is started through,
    // as ownMounts() gives.
    Program(const std::string& home, std::vector<std::string> args,
            const std::vector<std::pair<std::string, std::optional<std::string>>>& environment = {},
            const std::string& workingDirectory = {}, std::shared_ptr<PrivateBus> bus = nullptr,
            std::vector<std::string> launcher = {})
        : bus_(bus ? std::move(bus) : std::make_shared<PrivateBus>()) {
        std::vector<std::string> argv = std::move(launcher);
        argv.push_back(std::string(FOLIVO_BINARY_DIR) + "/folivo");
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);

        gchar** env = g_get_environ();
        auto set = [&](const char* k, const std::string& v) { env = g_environ_setenv(env, k, v.c_str(), TRUE); };
        set("HOME", home);
        set("XDG_DATA_HOME", home + "/data");
        set("XDG_CONFIG_HOME", home + "/config");
        set("XDG_CACHE_HOME", home + "/cache");
        set("DBUS_SESSION_BUS_ADDRESS", bus_->address());
        set("GSETTINGS_BACKEND", "memory");
        set("NO_AT_BRIDGE", "1");
        set("GTK_A11Y", "none");
        for (const auto& [name, value] : environment)
            env = value ? g_environ_setenv(env, name.c_str(), value->c_str(), TRUE) : g_environ_unsetenv(env, name.c_str());
        GError* error = nullptr;
        int err = -1;
        ok_ = g_spawn_async_with_pipes(workingDirectory.empty() ? nullptr : workingDirectory.c_str(), cargv.data(), env, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid_,
                                       nullptr, nullptr, &err, &error);
        g_strfreev(env);
        if (!ok_) {
            ADD_FAILURE() << "cannot start folivo: " << error->message;
            g_clear_error(&error);
            return;
        }
        reader_ = std::thread([this, err] {
            char buf[4096];
            ssize_t n;
            while ((n = read(err, buf, sizeof buf)) > 0) {
                std::lock_guard lock(mutex_);
                stderr_.append(buf, static_cast<std::size_t>(n));
            }
            close(err);
        });
    }
    ~Program() {
        if (ok_ && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable()) reader_.join();
    }
    bool alive() { return ok_ && !exited_ && waitpid(pid_, &status_, WNOHANG) == 0; }
    long pid() const { return static_cast<long>(pid_); }
    // A path as the running program sees it, mounts of its own included.
    std::string seen(const std::string& path) const { return "/proc/" + std::to_string(pid_) + "/root" + path; }
    // Asks the program to quit and answers its exit status (-1 when it did not end).
    // Sends the program a signal (as a fault of its own would raise).
    void raise(int signal) { kill(pid_, signal); }
    int quit(double timeout) {
        kill(pid_, SIGTERM);
        return waitForExit(timeout);
    }
    // The exit status once the program has ended by itself (-1 when it did not end in time).
    int waitForExit(double timeout) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid_, &status_, WNOHANG) == pid_) {
                exited_ = true;
                if (reader_.joinable()) reader_.join();
                return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    // Asks the program's window to close as a window manager does (WM_DELETE_WINDOW).
    // False when the program has no such window on the display.
    bool closeWindow() { return closeWindowOfProcess(static_cast<long>(pid_), "Folivo"); }
    std::string errors() {
        std::lock_guard lock(mutex_);
        return stderr_;
    }
    // The log lines that contain part.
    std::vector<std::string> logLines(const std::string& part) {
        std::vector<std::string> lines;
        const std::string all = errors();
        std::size_t from = 0;
        while (from < all.size()) {
            std::size_t end = all.find('\n', from);
            if (end == std::string::npos) end = all.size();
            std::string line = all.substr(from, end - from);
            if (line.find(part) != std::string::npos) lines.push_back(line);
            from = end + 1;
        }
        return lines;
    }

private:
    std::shared_ptr<PrivateBus> bus_;
    bool ok_ = false;
    bool exited_ = false;
    GPid pid_ = 0;
    int status_ = 0;
    std::thread reader_;
    std::mutex mutex_;
    std::string stderr_;
};

// The launcher that gives the program mounts of its own (tests/tools/own_mounts.cpp): a small
// disk of its own that a check can fill, or a folder that cannot be written even by root.
inline std::vector<std::string> ownMounts(std::vector<std::string> mounts) {
    mounts.insert(mounts.begin(), std::string(FOLIVO_BINARY_DIR) + "/tests/own_mounts");
    mounts.push_back("--");
    return mounts;
}

// Whether the launcher can make mounts here (it needs user namespaces); the reason when not.
inline std::optional<std::string> ownMountsUnavailable() {
    gchar* argv[] = {const_cast<gchar*>(FOLIVO_BINARY_DIR "/tests/own_mounts"), const_cast<gchar*>("--probe"), nullptr};
    gchar* err = nullptr;
    gint status = 0;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr, &err, &status,
                      &error)) {
        std::string why = error->message;
        g_clear_error(&error);
        return why;
    }
    std::string why = err ? err : "";
    g_free(err);
    if (g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
    return why.empty() ? std::string("own_mounts --probe failed") : why;
}

// How long a program may take to start and write its first settings: a loaded machine may be
// slow to start one, which is not what the tests check.
constexpr double kProgramStartSeconds = 60;

inline std::optional<core::Value> waitForSettings(const std::string& path,
                                                  const std::function<bool(const core::Value&)>& ready,
                                                  double timeout) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    while (std::chrono::steady_clock::now() < deadline) {
        auto v = core::PropertyList::readFile(path);
        if (v && v->isDictionary() && ready(*v)) return v;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

// The rows of a query over the program's library ("a|b" texts), read with a connection of
// our own, once ready accepts them (what there is at the time-out otherwise).
inline std::vector<std::string> waitForRows(const std::string& path, const std::string& sql,
                                            const std::function<bool(const std::vector<std::string>&)>& ready,
                                            double timeout) {
    std::vector<std::string> rows;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    while (std::chrono::steady_clock::now() < deadline) {
        rows.clear();
        if (std::filesystem::exists(path)) {
            FMDatabase db(path);
            db.setBusyRetryTimeout(50000);
            if (db.open() && db.tableExists("book")) {
                if (auto rs = db.executeQuery(sql))
                    while (rs->next()) {
                        std::string line;
                        for (int i = 0; i < rs->columnCount(); ++i)
                            line += (i ? "|" : "") + rs->stringForColumnIndex(i).value_or("");
                        rows.push_back(line);
                    }
            }
        }
        if (ready(rows)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return rows;
}

// The titles and UUIDs of the library's books once there are count of them.
inline std::vector<std::string> waitForBooks(const std::string& path, std::size_t count, double timeout) {
    return waitForRows(
        path, "select title, uuidstr from book order by title",
        [count](const std::vector<std::string>& rows) { return rows.size() >= count; }, timeout);
}

// Where the program keeps its files below the test's home.
struct Container {
    explicit Container(const std::string& home) : root(home + "/data/folivo") {}
    std::string root;
    std::string documents() const { return root + "/Documents"; }
    std::string database() const { return documents() + "/.Folivo/DB.dat"; }
    std::string settings() const { return root + "/Library/Preferences/app.folivo.Folivo.plist"; }
    // Set by a fatal signal for the next start to find; empty otherwise.
    std::string crashMark() const { return root + "/Library/Preferences/app.folivo.Folivo.crashmark"; }
};

}  // namespace e2e
