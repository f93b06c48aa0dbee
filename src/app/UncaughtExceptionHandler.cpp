/*
 * Turns uncaught exceptions and fatal signals into reports. The exception hook and the terminate
 * handler both build theirs with makeReport; the hook then asks the user through an alert on the
 * main thread, while the terminate handler goes straight to endProcess. A fatal signal takes a
 * separate path that writes to the error stream and to a marker file whose descriptor was opened
 * beforehand, and the next start reads that marker during install. Install keeps the earlier
 * handlers in globals, from which Uninstall restores them.
 */
#include "UncaughtExceptionHandler.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <gdk/gdk.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "FolivoAppState.h"
#include "platform/core/Bundle.h"
#include "platform/core/Errors.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Window.h"

const char* const UncaughtExceptionHandlerSignalExceptionName = "UncaughtExceptionHandlerSignalExceptionName";
const char* const UncaughtExceptionHandlerSignalKey = "UncaughtExceptionHandlerSignalKey";
const char* const UncaughtExceptionHandlerAddressesKey = "UncaughtExceptionHandlerAddressesKey";

std::atomic<int32_t> UncaughtExceptionCount{0};

namespace {

// The tenth exception can still bring up an alert; from the eleventh on, HandleException ends the
// process, so a callback that keeps throwing cannot trap the user in alerts.
constexpr int32_t kMaxReports = 10;
constexpr std::size_t kTraceLines = 5;
constexpr int kFatalSignals[] = {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS};

std::atomic<bool> gInstallEnabled{true};
bool gInstalled = false;
bool gPreviousRunCrashed = false;
// Written by the signal handler, so a plain int read there without a lock.
volatile sig_atomic_t gMarkerFd = -1;
// The handlers found at install, kept for Uninstall. gPreviousActions runs parallel to
// kFatalSignals, so both must be walked with the same index.
core::UncaughtExceptionHandler gPreviousHook;
std::terminate_handler gPreviousTerminate = nullptr;
struct sigaction gPreviousActions[sizeof(kFatalSignals) / sizeof(kFatalSignals[0])];
struct sigaction gPreviousPipeAction;
// A stack overflow leaves no room on the thread's own stack for the handler.
alignas(16) char gAlternateStack[64 * 1024];

// Falls back to the mangled name when demangling fails. The result of __cxa_demangle is malloc'ed,
// hence free, which also accepts null.
std::string demangle(const char* mangled) {
    int status = 0;
    char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string out = status == 0 && name ? name : mangled;
    std::free(name);
    return out;
}

// The lines of the current stack below the platform's catch at the callback boundary.
__attribute__((noinline)) std::vector<std::string> boundaryTraceLines() {
    void* frames[128];
    int count = ::backtrace(frames, 128);
    auto lines = core::symbolLines(std::vector<void*>(frames, frames + count));
    std::size_t first = 1;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find("guardCallback") != std::string::npos ||
            lines[i].find("handleUncaughtException") != std::string::npos)
            first = i + 1;
    std::vector<std::string> out;
    for (std::size_t i = first; i < lines.size() && out.size() < kTraceLines; ++i) out.push_back(lines[i]);
    return out;
}

// Rethrows the exception to learn its type. Only core::Exception brings the lines of its throw
// site; for other types the stack is already unwound, so the trace starts at the boundary that
// caught them. An exception not derived from std::exception leaves the reason empty.
UncaughtExceptionReport makeReport(std::exception_ptr e) {
    UncaughtExceptionReport report;
    std::vector<std::string> lines;
    try {
        std::rethrow_exception(e);
    } catch (const core::Exception& ex) {
        report.name = ex.name();
        report.reason = ex.reason();
        lines = ex.throwSiteLines(kTraceLines);
    } catch (const std::exception& ex) {
        report.name = demangle(typeid(ex).name());
        report.reason = ex.what();
    } catch (...) {
        report.name = "Unknown exception";
    }
    if (lines.empty()) lines = boundaryTraceLines();
    core::Array addresses;
    for (auto& l : lines) addresses.emplace_back(std::move(l));
    report.userInfo[UncaughtExceptionHandlerAddressesKey] = core::Value(std::move(addresses));
    return report;
}

// Goes on after a partial write and gives up quietly on an error, since there is nowhere left to
// report it. SignalHandler uses it too, so it must not allocate or lock.
void writeAll(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, bytes, length);
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

void writeReportToErrorStream(const UncaughtExceptionReport& report) {
    std::string text = "Folivo: uncaught exception " + report.name + ": " + report.reason + "\n";
    for (const auto& line : report.addresses()) text += line + "\n";
    writeAll(STDERR_FILENO, text.data(), text.size());
}

// Ends the process as an uncaught exception ends a C++ program: the report on the error
// stream, the crashed mark kept set, then SIGABRT with the guard's handlers gone.
[[noreturn]] void endProcess(const UncaughtExceptionReport& report) {
    // Must come before abort: with SignalHandler still in place, the SIGABRT would print a second
    // trace and set the crash marker. An exception is recorded through the crashed setting
    // instead.
    UninstallUncaughtExceptionHandler();
    try {
        FolivoAppState::sharedState().setCrashed(true);
    } catch (...) {
        // The report below matters more than the settings.
    }
    writeReportToErrorStream(report);
    std::abort();
}

// Reached for exceptions that no boundary caught, and for direct calls of std::terminate, where
// there may be no current exception to describe.
[[noreturn]] void terminateHandler() {
    UncaughtExceptionReport report;
    if (std::exception_ptr e = std::current_exception())
        report = makeReport(e);
    else
        report.name = "std::terminate called without an active exception";
    endProcess(report);
}

bool canShowAlert() { return gdk_display_get_default() && ui::Window::keyWindow(); }

// Runs on the main thread. Without a display or a key window nobody could answer an alert, so the
// process ends with the report on the error stream.
void presentReport(const UncaughtExceptionReport& report) {
    if (!canShowAlert()) endProcess(report);
    auto handler = std::make_shared<UncaughtExceptionHandler>();
    handler->handleException(report);
}

// Reads the mark of the previous run, then empties the file for this one. The descriptor stays
// open because the signal handler must not build a path or open the file itself.
void openCrashMarker() {
    if (gMarkerFd >= 0) {
        ::close(gMarkerFd);
        gMarkerFd = -1;
    }
    std::string folder = core::Paths::deletingLastComponent(core::Paths::preferencesFile());
    core::Paths::createDirectories(folder);
    std::string path = core::Paths::join(folder, "app.folivo.Folivo.crashmark");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        gPreviousRunCrashed = false;
        return;
    }
    char byte = 0;
    // One readable byte means that SignalHandler wrote its mark; an empty or newly created file
    // gives 0 and counts as a normal end.
    gPreviousRunCrashed = ::pread(fd, &byte, 1, 0) == 1;
    if (::ftruncate(fd, 0) != 0) core::log("Cannot clear the crash marker " + path);
    gMarkerFd = fd;
}

}  // namespace

std::vector<std::string> UncaughtExceptionReport::addresses() const {
    std::vector<std::string> out;
    auto it = userInfo.find(UncaughtExceptionHandlerAddressesKey);
    if (it == userInfo.end()) return out;
    for (const auto& v : it->second.array()) out.push_back(v.string());
    return out;
}

void setUncaughtExceptionHandlerInstallEnabled(bool enabled) { gInstallEnabled = enabled; }

bool UncaughtExceptionHandlerInstalled() { return gInstalled; }

bool UncaughtExceptionHandlerPreviousRunCrashed() { return gPreviousRunCrashed; }

void InstallUncaughtExceptionHandler() {
    if (!gInstallEnabled) return;
    // The first call loads the unwinder and allocates: never let that happen in a handler.
    void* warm[4];
    ::backtrace(warm, 4);
    openCrashMarker();
    // A repeated call renews the marker but stops here; otherwise the guard would save its own
    // handlers as the previous ones and Uninstall could not restore the originals.
    if (gInstalled) return;
    gInstalled = true;

    gPreviousHook = core::uncaughtExceptionHandler();
    core::setUncaughtExceptionHandler(HandleException);
    gPreviousTerminate = std::set_terminate(terminateHandler);

    stack_t stack{};
    stack.ss_sp = gAlternateStack;
    stack.ss_size = sizeof(gAlternateStack);
    ::sigaltstack(&stack, nullptr);
    struct sigaction action{};
    action.sa_handler = SignalHandler;
    // Without SA_ONSTACK the handler would run on the thread's ordinary stack and the alternate
    // one set above would go unused.
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
        ::sigaction(kFatalSignals[i], &action, &gPreviousActions[i]);
    // With SIGPIPE ignored, writing to a closed pipe or socket fails with EPIPE instead of ending
    // the process.
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &gPreviousPipeAction);
}

void UninstallUncaughtExceptionHandler() {
    if (!gInstalled) return;
    gInstalled = false;
    core::setUncaughtExceptionHandler(gPreviousHook);
    std::set_terminate(gPreviousTerminate);
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) ::sigaction(kFatalSignals[i], &gPreviousActions[i], nullptr);
    ::sigaction(SIGPIPE, &gPreviousPipeAction, nullptr);
}

void HandleException(std::exception_ptr exception) {
    // Counted before the report is built, and atomically, because workers may fail at the same
    // time as the main thread.
    const int32_t count = ++UncaughtExceptionCount;
    UncaughtExceptionReport report = makeReport(exception);
    if (count > kMaxReports) endProcess(report);
    if (!core::isMainThread()) {
        // The worker's own stack is already unwound and its job ends now; it never waits for
        // the user's answer, since the main thread may be joining it.
        core::runOnMainThread([report] { presentReport(report); });
        return;
    }
    if (core::FramePhase::active()) {
        // No nested loop while GTK lays out or draws: the alert comes after the frame.
        core::runOnMainThread([report] { presentReport(report); });
        return;
    }
    presentReport(report);
}

extern "C" void SignalHandler(int signal) {
    UncaughtExceptionCount.fetch_add(1);
    // Only async-signal-safe calls from here on: no allocation, no locks, no stdio.
    char line[64];
    // At most 7 characters of prefix, 12 digits and 13 of suffix, 32 in all, go into the 64-byte
    // line. The test on c drops each literal's closing zero.
    const char prefix[] = "Signal ";
    const char suffix[] = " was raised.\n";
    std::size_t n = 0;
    for (char c : prefix)
        if (c) line[n++] = c;
    char digits[12];
    int d = 0;
    unsigned value = signal < 0 ? 0u : static_cast<unsigned>(signal);
    // Digits come out lowest first and are copied back in reverse: 11 gives two ones, while 15
    // would be stored as 5, 1 and written as 15. The do loop makes 0 print one digit.
    do {
        digits[d++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && d < 12);
    while (d > 0) line[n++] = digits[--d];
    for (char c : suffix)
        if (c) line[n++] = c;
    writeAll(STDERR_FILENO, line, n);
    void* frames[128];
    int count = ::backtrace(frames, 128);
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
    // Written at offset 0, where openCrashMarker looks at the next start. A negative descriptor
    // means the marker could not be opened.
    if (gMarkerFd >= 0) {
        const char mark = '1';
        (void)!::pwrite(gMarkerFd, &mark, 1, 0);
    }
    // The signal is blocked while its handler runs, so the raise below stays pending until the
    // return and then meets the default action. The process thus ends with the original signal.
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

void UncaughtExceptionHandler::handleException(const UncaughtExceptionReport& report) {
    validateAndSaveCriticalApplicationData();
    std::string trace;
    for (const auto& line : report.addresses()) {
        if (!trace.empty()) trace += "\n";
        trace += line;
    }
    // The first placeholder takes the reason, the second the trace lines joined by line breaks.
    std::string message = core::fillPlaceholders(
        core::L("You can try to continue but the application may be unstable.\n\nDebug details follow:\n%@\n%@"),
        {report.reason, trace});
    auto alert = ui::AlertView::make(core::L("Unhandled exception"), message, this, core::L("Quit"),
                                     {core::L("Continue")});
    alert->show();
    // Blocks in a nested main loop until alertViewClickedButtonAtIndex sets dismissed_, so this
    // object stays alive as the alert's delegate. The delegate is cleared afterwards because the
    // caller may then drop it.
    core::runMainLoopUntilAnswered([this] { return dismissed_; });
    alert->setDelegate(nullptr);
    if (quit_) endProcess(report);
}

void UncaughtExceptionHandler::alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) {
    // "Quit" is passed as the alert's cancel button, so cancelling means quitting; the other
    // button lets handleException return.
    quit_ = buttonIndex == alert.cancelButtonIndex();
    dismissed_ = true;
}
