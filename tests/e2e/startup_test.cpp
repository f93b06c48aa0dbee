// Starts the real program in a process of its own, on a fresh container, and checks
// what a person sees first: it stays up, keeps its settings and quits cleanly.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "BuildConfig.h"
#include "TestSupport.h"
#include "db/FMDatabase.h"
#include "db/FMResultSet.h"
#include "platform/core/PropertyList.h"

namespace {

// A session bus of the test's own, so the program never reaches a Folivo that may be
// running on this desktop (and GTK has the bus it expects).
class PrivateBus {
public:
    PrivateBus() {
        gchar* argv[] = {const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>("--session"),
                         const_cast<gchar*>("--nofork"), const_cast<gchar*>("--print-address=1"), nullptr};
        int out = -1;
        GError* error = nullptr;
        if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                      nullptr, &pid_, nullptr, &out, nullptr, &error)) {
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
    Program(const std::string& home, std::vector<std::string> args) {
        std::vector<std::string> argv{std::string(FOLIVO_BINARY_DIR) + "/folivo"};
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
        set("DBUS_SESSION_BUS_ADDRESS", bus_.address());
        set("GSETTINGS_BACKEND", "memory");
        set("NO_AT_BRIDGE", "1");
        set("GTK_A11Y", "none");
        GError* error = nullptr;
        int err = -1;
        ok_ = g_spawn_async_with_pipes(nullptr, cargv.data(), env, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid_,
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
    // Asks the program to quit and answers its exit status (-1 when it did not end).
    int quit(double timeout) {
        kill(pid_, SIGTERM);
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
    std::string errors() {
        std::lock_guard lock(mutex_);
        return stderr_;
    }

private:
    PrivateBus bus_;
    bool ok_ = false;
    bool exited_ = false;
    GPid pid_ = 0;
    int status_ = 0;
    std::thread reader_;
    std::mutex mutex_;
    std::string stderr_;
};

std::optional<core::Value> waitForSettings(const std::string& path, const std::function<bool(const core::Value&)>& ready,
                                           double timeout) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    while (std::chrono::steady_clock::now() < deadline) {
        auto v = core::PropertyList::readFile(path);
        if (v && v->isDictionary() && ready(*v)) return v;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

// The titles and UUIDs of the library's books once there are count of them (what there is
// at the time-out otherwise), read with a connection of our own.
std::vector<std::string> waitForBooks(const std::string& path, std::size_t count, double timeout) {
    std::vector<std::string> books;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    while (std::chrono::steady_clock::now() < deadline) {
        books.clear();
        if (std::filesystem::exists(path)) {
            FMDatabase db(path);
            db.setBusyRetryTimeout(50000);
            if (db.open() && db.tableExists("book")) {
                if (auto rs = db.executeQuery("select title, uuidstr from book order by title"))
                    while (rs->next())
                        books.push_back(rs->stringForColumnIndex(0).value_or("") + "|" +
                                        rs->stringForColumnIndex(1).value_or(""));
            }
        }
        if (books.size() >= count) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return books;
}

TEST(EndToEnd, FreshStartKeepsSettingsAndQuitsCleanly) {
    ASSERT_TRUE(testsupport::haveDisplay());
    testsupport::TempDir home;
    const std::string settings = home.path() + "/data/folivo/Library/Preferences/app.folivo.Folivo.plist";
    std::string deviceId;
    {
        Program first(home.path(), {});
        auto v = waitForSettings(settings, [](const core::Value& s) { return s["lastLaunchVersion"].string() == "3.0"; }, 20);
        ASSERT_TRUE(v) << first.errors();
        deviceId = (*v)["folivoDeviceID"].string();
        EXPECT_FALSE(deviceId.empty());
        // The first start imported the two sample books into the library the program keeps.
        auto books = waitForBooks(home.path() + "/data/folivo/Documents/.Folivo/DB.dat", 2, 20);
        EXPECT_EQ(books, (std::vector<std::string>{"The Lantern at Weir End|folivo-init://alice.epub",
                                                   "Welcome to Folivo|folivo-init://welcome.epub"}))
            << first.errors();
        EXPECT_EQ((*v)["folivoVersion"].string(), "3.0");
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        EXPECT_TRUE(first.alive()) << first.errors();
        EXPECT_EQ(first.quit(15), 0) << first.errors();
        EXPECT_NE(first.errors().find("Folivo exiting cleanly"), std::string::npos) << first.errors();
        auto after = core::PropertyList::readFile(settings);
        ASSERT_TRUE(after);
        const auto& state = (*after)["applicationState"].array();
        ASSERT_GE(state.size(), 8u);
        EXPECT_EQ(state[7], core::Value(0)) << "a clean end clears the crashed mark";
    }
    {
        // A second start reads its settings back, and a URL given to it reaches the shell.
        Program second(home.path(), {"folivocatalogs://feeds.example/opds"});
        auto v = waitForSettings(
            settings,
            [](const core::Value& s) {
                const auto& state = s["applicationState"].array();
                return state.size() >= 4 && state[1] == core::Value(1) && state[3] == core::Value(1);
            },
            20);
        ASSERT_TRUE(v) << "the catalog URL selects Get Books and its sources\n" << second.errors();
        EXPECT_EQ((*v)["folivoDeviceID"].string(), deviceId) << "the identifier is made once and kept";
        EXPECT_TRUE(second.alive()) << second.errors();
        EXPECT_EQ(second.quit(15), 0) << second.errors();
    }
}

}  // namespace
