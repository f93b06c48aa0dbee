#pragma once
// The process's peak resident size from a starting point on: the kernel's high-water mark
// is reset at the start, so that earlier tests in the same process do not count.
#include <cstdint>

namespace testsupport {

class PeakMemory {
public:
    PeakMemory();
    // How far the peak resident size rose above the resident size at the start (bytes).
    std::int64_t growth() const;
    static std::int64_t residentBytes();
    static std::int64_t peakBytes();

private:
    std::int64_t start_;
};

}  // namespace testsupport
