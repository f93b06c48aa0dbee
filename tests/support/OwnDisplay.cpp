/*
 * Decides from a test filter whether a single test of a registered suite is to run, and starts an
 * Xvfb server for it. OwnDisplay objects fill the set of suites, wantsOwnDisplay looks the filter
 * up in it, and startOwnDisplay forks the server, learns its display number over a pipe and sets
 * DISPLAY. The server's process id stays in gServer so that stopServer can end it at exit.
 */
#include "OwnDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

namespace testsupport {

namespace {

// A function-local static is built on first use, so OwnDisplay objects made during static
// initialization can register in whatever order the files are initialized.
std::set<std::string>& suites() {
    static std::set<std::string> names;
    return names;
}

pid_t gServer = 0;

void stopServer() {
    // Zero means no server is running; kill with 0 would signal this whole process group.
    if (gServer <= 0) return;
    ::kill(gServer, SIGTERM);
    int status = 0;
    ::waitpid(gServer, &status, 0);
    gServer = 0;
}

}  // namespace

OwnDisplay::OwnDisplay(const char* suite) { suites().insert(suite); }

bool wantsOwnDisplay(const std::string& filter) {
    // These characters make the filter a pattern, a list or an exclusion, which may select more
    // than one test.
    if (filter.empty() || filter.find_first_of("*?:-") != std::string::npos) return false;
    // "Suite.Test", or "Prefix/Suite.Test/param" for a parameterised test.
    const auto dot = filter.find('.');
    if (dot == std::string::npos) return false;
    // "Prefix/Suite.Test/0" gives "Prefix/Suite" here, and "Suite" once everything up to the last
    // slash is cut.
    std::string suite = filter.substr(0, dot);
    if (const auto slash = suite.rfind('/'); slash != std::string::npos) suite = suite.substr(slash + 1);
    return suites().count(suite) > 0;
}

bool startOwnDisplay() {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return false;
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    if (child == 0) {
        // The server goes when the test does, even one that crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal would ever come; a changed parent
        // id reveals that case.
        if (::getppid() != parent) ::_exit(1);
        ::close(pipeFds[0]);
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
        }
        const std::string fd = std::to_string(pipeFds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // The server writes its display number once it accepts connections.
    std::string number;
    pollfd waiting{pipeFds[0], POLLIN, 0};
    // The 30 seconds apply to each wait, not to the whole loop. A server that fails to start
    // closes its end of the pipe, so read returns 0 and number stays empty; this depends on the
    // parent having closed its own write end above.
    while (::poll(&waiting, 1, 30000) > 0) {
        char c = 0;
        if (::read(pipeFds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(pipeFds[0]);
    if (number.empty()) {
        ::kill(child, SIGTERM);
        ::waitpid(child, nullptr, 0);
        return false;
    }
    gServer = child;
    std::atexit(stopServer);
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

}  // namespace testsupport
