/*
 * Hooks GLib's structured log writer and offers each text message to the counters now alive, then
 * hands it to the default writer. Counters add themselves on construction and leave on
 * destruction.
 */
#include "LogCounter.h"

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace testsupport {

namespace {
std::vector<LogCounter*> gCounters;

GLogWriterOutput countingWriter(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
    // A negative length marks a null-terminated string, which strstr needs; fields with an
    // explicit length are skipped.
    for (gsize i = 0; i < n; ++i)
        if (std::strcmp(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0 && fields[i].value)
            for (LogCounter* counter : gCounters) counter->seen(static_cast<const char*>(fields[i].value));
    return g_log_writer_default(level, fields, n, nullptr);
}

// GLib takes one writer per process, for good: it is set once and looks at the live counters.
void installWriter() {
    static const bool installed = [] {
        g_log_set_writer_func(countingWriter, nullptr, nullptr);
        return true;
    }();
    (void)installed;
}
}  // namespace

LogCounter::LogCounter(std::string text) : text_(std::move(text)) {
    installWriter();
    gCounters.push_back(this);
}

LogCounter::~LogCounter() { gCounters.erase(std::remove(gCounters.begin(), gCounters.end(), this), gCounters.end()); }

void LogCounter::seen(const char* message) {
    if (!std::strstr(message, text_.c_str())) return;
    // Only the message that moves the count from 0 to 1 is kept.
    if (count_++ == 0) first_ = message;
}

}  // namespace testsupport
