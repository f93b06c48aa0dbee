/*
 * Takes memory figures from the text the kernel keeps under /proc for the running process; growth
 * is the present peak less the resident size read straight after the reset.
 */
#include "PeakMemory.h"

#include <fstream>
#include <string>

namespace testsupport {

namespace {

std::int64_t statusField(const std::string& name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        // The colon keeps a name from matching a longer field.
        if (line.compare(0, name.size() + 1, name + ":") != 0) continue;
        return std::stoll(line.substr(name.size() + 1)) * 1024;  // given in kB
    }
    return -1;
}

}  // namespace

PeakMemory::PeakMemory() {
    // "5" resets the peak resident size to the present one.
    std::ofstream("/proc/self/clear_refs") << "5";
    start_ = residentBytes();
}

std::int64_t PeakMemory::growth() const { return peakBytes() - start_; }
std::int64_t PeakMemory::residentBytes() { return statusField("VmRSS"); }
std::int64_t PeakMemory::peakBytes() { return statusField("VmHWM"); }

}  // namespace testsupport
