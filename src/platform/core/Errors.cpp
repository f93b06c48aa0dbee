#include "platform/core/Errors.h"

#include <execinfo.h>
#include <glib.h>

#include <cstdlib>
#include <cstring>

namespace core {

namespace {
// A constructor's frame, of this class or of one derived from it ("...ExceptionC2E...").
bool isConstructorLine(const char* line) {
    return std::strstr(line, "ExceptionC1E") || std::strstr(line, "ExceptionC2E");
}
}  // namespace

Exception::Exception(std::string name, std::string reason)
    : std::runtime_error(name + ": " + reason), name_(std::move(name)), reason_(std::move(reason)) {
    // Only the addresses here: naming them is slow and is left to whoever reports.
    void* frames[64];
    int count = ::backtrace(frames, 64);
    callStack_.assign(frames, frames + count);
}

std::vector<std::string> Exception::throwSiteLines(std::size_t count) const {
    auto lines = symbolLines(callStack_);
    std::size_t first = 0;
    while (first < lines.size() && isConstructorLine(lines[first].c_str())) ++first;
    // Without symbols the constructor's own frame is all that can be told apart.
    if (first == 0 && !lines.empty()) first = 1;
    std::vector<std::string> out;
    for (std::size_t i = first; i < lines.size() && out.size() < count; ++i) out.push_back(lines[i]);
    return out;
}

std::vector<std::string> symbolLines(const std::vector<void*>& addresses) {
    std::vector<std::string> out;
    if (addresses.empty()) return out;
    char** lines = ::backtrace_symbols(const_cast<void* const*>(addresses.data()), static_cast<int>(addresses.size()));
    if (!lines) return out;
    for (std::size_t i = 0; i < addresses.size(); ++i) out.emplace_back(lines[i]);
    std::free(lines);
    return out;
}

void log(const std::string& message) {
    g_log_structured("Folivo", G_LOG_LEVEL_MESSAGE, "MESSAGE", "%s", message.c_str());
}

}  // namespace core
