#pragma once
// Recoverable failures are values (Error); broken content and database failures are
// named exceptions that the caller catches and reports.
#include <stdexcept>
#include <string>
#include <vector>

namespace core {

struct Error {
    std::string domain;
    int code = 0;
    std::string description;
};

// An exception carrying a name ("FVDatabaseException") and a reason, as the
// program's callers expect to report them.
// It keeps the return addresses of the stack where it was made, so a report made after the
// stack unwound can still say where it was thrown.
class Exception : public std::runtime_error {
public:
    Exception(std::string name, std::string reason);
    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }
    // Innermost first, beginning with the constructors' own frames.
    const std::vector<void*>& callStack() const { return callStack_; }
    // Up to count symbol lines of the call stack, from the frame that made the exception on.
    std::vector<std::string> throwSiteLines(std::size_t count) const;

private:
    std::string name_;
    std::string reason_;
    std::vector<void*> callStack_;
};

// The symbol lines of a call stack (as backtrace_symbols writes them), innermost first.
std::vector<std::string> symbolLines(const std::vector<void*>& addresses);

// Writes a line to the program's log (stderr through GLib's structured log).
void log(const std::string& message);

}  // namespace core
