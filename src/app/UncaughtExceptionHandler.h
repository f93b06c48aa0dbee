#pragma once
// The crash guard. A C++ exception that reaches a callback boundary brings up the alert
// "Unhandled exception", where the user quits or goes on (the callback that threw is
// abandoned). A fatal signal writes a back trace to the error stream, leaves a mark for the
// next start and ends the process with that signal.
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "platform/ui/AlertViewDelegate.h"

namespace ui {
class AlertView;
}

// Field names of a report.
extern const char* const UncaughtExceptionHandlerSignalExceptionName;
extern const char* const UncaughtExceptionHandlerSignalKey;
extern const char* const UncaughtExceptionHandlerAddressesKey;

// Reports made in this process (exceptions and signals alike).
extern std::atomic<int32_t> UncaughtExceptionCount;

// What the guard tells of one failure.
struct UncaughtExceptionReport {
    std::string name;
    std::string reason;
    // UncaughtExceptionHandlerAddressesKey: the back-trace lines (at most five).
    core::Dictionary userInfo;

    std::vector<std::string> addresses() const;
};

// Installs the guard: the exception hook, the terminate handler, the fatal signals' handler
// on a stack of its own, SIGPIPE ignored, and the crash marker beside the settings.
void InstallUncaughtExceptionHandler();
// Puts back what the guard replaced; the crash marker stays open.
void UninstallUncaughtExceptionHandler();
bool UncaughtExceptionHandlerInstalled();
// True when the previous run on this container ended by a fatal signal (read at install).
bool UncaughtExceptionHandlerPreviousRunCrashed();
// The hook's handler: reports an exception caught at a callback boundary.
void HandleException(std::exception_ptr exception);
// The fatal signals' handler; async-signal-safe.
extern "C" void SignalHandler(int signal);

// Test programs run the shell inside themselves: there the install leaves their own
// exception hook and signal handling alone unless a test asks for the real guard.
void setUncaughtExceptionHandlerInstallEnabled(bool enabled);

// One report on the main thread: the alert and its answer.
class UncaughtExceptionHandler : public ui::AlertViewDelegate {
public:
    // Shows the alert and runs the main loop until it is answered. Answers when the user
    // chose "Continue"; after "Quit" the process ends here.
    void handleException(const UncaughtExceptionReport& report);
    void validateAndSaveCriticalApplicationData() {}

    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;

private:
    bool dismissed_ = false;
    bool quit_ = false;
};
