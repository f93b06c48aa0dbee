// The keychain in a real Secret Service: gnome-keyring's daemon, started unlocked with a known
// password inside the tests' D-Bus session, with its keyrings in a folder of the test's own.
#include <gtest/gtest.h>
#include <gio/gio.h>
#include <glib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/core/WaitScope.h"
#include "platform/sec/FileKeychain.h"
#include "platform/sec/SecretServiceKeychain.h"
#include "platform/ui/Application.h"

namespace {

class SecretServiceKeychainTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) FOLIVO_CANNOT_RUN() << "no D-Bus session (run under dbus-run-session)";
        gchar* program = g_find_program_in_path("gnome-keyring-daemon");
        if (!program) FOLIVO_CANNOT_RUN() << "gnome-keyring is not installed (scripts/setup installs it)";
        g_free(program);
        // One keyring daemon owns the service's name on a bus: tests that share a bus (ctest -j
        // under one dbus-run-session) take turns, or one would talk to the other's daemon and
        // lose it halfway.
        const std::string lockPath = std::string(g_get_tmp_dir()) + "/folivo-secret-service-" +
                                     std::to_string(g_str_hash(g_getenv("DBUS_SESSION_BUS_ADDRESS"))) + ".lock";
        lock_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock_, 0) << lockPath;
        ASSERT_EQ(::flock(lock_, LOCK_EX), 0);
        gchar** env = g_get_environ();
        env = g_environ_setenv(env, "XDG_DATA_HOME", dir_.file("data").c_str(), TRUE);
        env = g_environ_setenv(env, "XDG_RUNTIME_DIR", dir_.file("run").c_str(), TRUE);
        g_mkdir_with_parents(dir_.file("run").c_str(), 0700);
        // Without --unlock the daemon has no keyring open: the first store asks, through the
        // keyring's own prompt, for the password of a new one.
        const gchar* unlockedArgv[] = {"gnome-keyring-daemon", "--foreground", "--replace", "--unlock",
                                       "--components=secrets", nullptr};
        const gchar* lockedArgv[] = {"gnome-keyring-daemon", "--foreground", "--replace", "--components=secrets",
                                     nullptr};
        const gchar** argv = unlocked() ? unlockedArgv : lockedArgv;
        gint in = -1;
        GError* error = nullptr;
        const gboolean started = g_spawn_async_with_pipes(
            nullptr, const_cast<gchar**>(argv), env,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                     G_SPAWN_STDERR_TO_DEV_NULL),
            nullptr, nullptr, &daemon_, &in, nullptr, nullptr, &error);
        g_strfreev(env);
        ASSERT_TRUE(started) << (error ? error->message : "");
        // The login keyring is made with this password and left unlocked.
        const std::string password = "folivo-test";
        if (unlocked()) {
            ASSERT_EQ(::write(in, password.data(), password.size()), static_cast<ssize_t>(password.size()));
        }
        ::close(in);
        // Asked only once this daemon owns the name: asking before would have the bus start a
        // keyring of its own, without the password, which then waits for a prompt.
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_TRUE(bus);
        auto owned = [bus] {
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000,
                nullptr, nullptr);
            gboolean has = FALSE;
            if (reply) {
                g_variant_get(reply, "(b)", &has);
                g_variant_unref(reply);
            }
            return has == TRUE;
        };
        const bool up = core::runMainLoopUntil(owned, 20);
        g_object_unref(bus);
        ASSERT_TRUE(up) << "the keyring daemon did not take its name on the bus";
        ASSERT_TRUE(sec::SecretServiceKeychain::isAvailable());
    }
    void TearDown() override {
        if (daemon_ > 0) {
            ::kill(daemon_, SIGCONT);
            ::kill(daemon_, SIGTERM);
            int status = 0;
            ::waitpid(daemon_, &status, 0);
            g_spawn_close_pid(daemon_);
        }
        if (lock_ >= 0) ::close(lock_);
    }

    // Watches the main loop while a call waits: whether it ran, and whether it ran inside a
    // wait (whose rule puts the window's input off until the wait has ended).
    struct WaitWatch {
        WaitWatch() {
            source = g_idle_add(
                [](gpointer data) {
                    auto* self = static_cast<WaitWatch*>(data);
                    self->ran = true;
                    self->insideAWait = core::WaitScope::active();
                    self->source = 0;
                    return G_SOURCE_REMOVE;
                },
                this);
        }
        ~WaitWatch() {
            if (source) g_source_remove(source);
        }
        guint source = 0;
        bool ran = false;
        bool insideAWait = false;
    };

    static sec::KeychainQuery internetQuery() {
        sec::KeychainQuery q;
        q.itemClass = sec::ItemClass::InternetPassword;
        q.protocol = sec::ProtocolHTTPS;
        q.server = "books.example";
        q.port = 443;
        q.securityDomain = "Shelf";
        return q;
    }
    static core::Data bytes(const std::string& s) { return core::Data(s.begin(), s.end()); }
    static std::string secretOf(sec::Keychain& keychain, const sec::KeychainQuery& query) {
        sec::KeychainItem found;
        if (keychain.copyMatching(query, true, found) != sec::Success || !found.data) return "<none>";
        return (found.account ? *found.account : "<no account>") + ":" +
               std::string(found.data->begin(), found.data->end());
    }

    virtual bool unlocked() const { return true; }

    testsupport::TempDir dir_;
    GPid daemon_ = 0;
    int lock_ = -1;
};

TEST_F(SecretServiceKeychainTest, AddFindUpdateRemoveAndAStoreThatFailsLosesNothing) {
    sec::SecretServiceKeychain keychain;
    const sec::KeychainQuery web = internetQuery();
    sec::KeychainQuery generic;
    generic.service = "app.folivo.pdf.ABCDEF";

    // Add and find, both kinds; a second add is a duplicate.
    EXPECT_EQ(secretOf(keychain, web), "<none>");
    EXPECT_EQ(keychain.add({web, std::string("reader"), bytes("first")}), sec::Success);
    EXPECT_EQ(keychain.add({generic, std::nullopt, bytes("pdf secret")}), sec::Success);
    EXPECT_EQ(keychain.add({web, std::string("other"), bytes("x")}), sec::DuplicateItem);
    EXPECT_EQ(secretOf(keychain, web), "reader:first");
    EXPECT_EQ(secretOf(keychain, generic), "<no account>:pdf secret");
    sec::KeychainQuery elsewhere = web;
    elsewhere.port = 8443;
    EXPECT_EQ(secretOf(keychain, elsewhere), "<none>") << "another port is another item";

    // Update the secret, then the account: one item each time, never two.
    EXPECT_EQ(keychain.update(web, std::nullopt, bytes("second")), sec::Success);
    EXPECT_EQ(secretOf(keychain, web), "reader:second");
    EXPECT_EQ(keychain.update(web, std::string("renamed"), std::nullopt), sec::Success);
    EXPECT_EQ(secretOf(keychain, web), "renamed:second");
    EXPECT_EQ(keychain.remove(web), sec::Success);
    EXPECT_EQ(secretOf(keychain, web), "<none>") << "the old account's item went with the change";

    // An update whose store fails (here: a collection that does not exist) keeps what was stored.
    ASSERT_EQ(keychain.add({web, std::string("reader"), bytes("kept")}), sec::Success);
    sec::SecretServiceKeychain failing("/org/freedesktop/secrets/collection/nowhere");
    EXPECT_NE(failing.update(web, std::string("someone"), bytes("lost?")), sec::Success);
    EXPECT_EQ(secretOf(keychain, web), "reader:kept");
    EXPECT_NE(failing.update(web, std::nullopt, bytes("lost?")), sec::Success);
    EXPECT_EQ(secretOf(keychain, web), "reader:kept");

    EXPECT_EQ(keychain.remove(web), sec::Success);
    EXPECT_EQ(keychain.remove(web), sec::ItemNotFound);
    EXPECT_EQ(keychain.remove(generic), sec::Success);
}

// The keyring may ask to be unlocked before it answers: meanwhile the main loop goes on (the
// window draws and answers), so what was due on it runs while a call waits for the service.
TEST_F(SecretServiceKeychainTest, TheMainLoopGoesOnWhileTheServiceAnswers) {
    sec::SecretServiceKeychain keychain;
    const sec::KeychainQuery web = internetQuery();
    struct Case {
        const char* name;
        std::function<sec::Status()> call;
        sec::Status expected;
    } cases[] = {
        {"add", [&] { return keychain.add({web, std::string("reader"), bytes("first")}); }, sec::Success},
        {"find",
         [&] {
             sec::KeychainItem found;
             return keychain.copyMatching(web, true, found);
         },
         sec::Success},
        {"update", [&] { return keychain.update(web, std::nullopt, bytes("second")); }, sec::Success},
        {"remove", [&] { return keychain.remove(web); }, sec::Success},
    };
    for (const auto& c : cases) {
        WaitWatch watch;
        EXPECT_EQ(c.call(), c.expected) << c.name;
        EXPECT_TRUE(watch.ran) << c.name << ": the main loop stood still while the service answered";
        EXPECT_TRUE(watch.insideAWait) << c.name << ": window input was not put off while the call waited";
    }
}

// A keyring that does not answer: one that nobody unlocks (the daemon has no keyring open, and
// its prompt for a new one's password waits for a user who never comes), and a daemon that
// hangs. A call gives up after its time limit and the logins go to the private file, as where
// there is no keyring; the window's input waits meanwhile, and telling the program to end ends
// the wait at once.
class UnansweredKeyringTest : public SecretServiceKeychainTest {
protected:
    bool unlocked() const override { return false; }
};

TEST_F(UnansweredKeyringTest, ACallGivesUpInTimeTheFileTakesOverAndTheProgramsEndEndsTheWait) {
    const sec::KeychainQuery web = internetQuery();
    struct Case {
        const char* name;
        bool hang;  // the daemon stops answering at all
    } cases[] = {{"a keyring nobody unlocks", false}, {"a daemon that hangs", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.hang) {
            ASSERT_EQ(::kill(daemon_, SIGSTOP), 0);
        }
        const std::string file = dir_.file(std::string("fallback-") + (c.hang ? "hang" : "locked") + ".plist");
        sec::SecretServiceKeychain keychain("default", 2.0, file);
        WaitWatch watch;
        EXPECT_EQ(keychain.add({web, std::string("reader"), bytes("remembered")}), sec::Success);
        EXPECT_TRUE(watch.insideAWait) << "window input was not put off while the call waited";
        ASSERT_TRUE(keychain.fallback()) << "the keyring that did not answer is still asked";
        EXPECT_EQ(secretOf(keychain, web), "reader:remembered");
        sec::FileKeychain onDisk(file);
        EXPECT_EQ(secretOf(onDisk, web), "reader:remembered") << "the login is in the private file";

        // The program told to end (a signal, the window closed) while a call waits: the wait
        // ends then, long before the call's time limit.
        sec::SecretServiceKeychain patient("default", 600.0, file + ".patient");
        ui::Application app(ui::Application::Options{"app.folivo.KeyringEndTests", false});
        auto end = core::Timer::scheduled(0.2, false, [&app](core::Timer&) { app.terminate(); });
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(patient.add({web, std::string("reader"), bytes("kept")}), sec::Success);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(120))
            << "the call waited on after the program was told to end";
        EXPECT_TRUE(patient.fallback());
        end->invalidate();
        core::setProgramEnding(false);
    }
}

}  // namespace
