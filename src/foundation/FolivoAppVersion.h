#pragma once
// A version value: major, minor, bugfix and beta (0 for a release).
#include <string>

class FolivoAppVersion {
public:
    FolivoAppVersion() = default;
    FolivoAppVersion(int major, int minor, int bugfix, int beta)
        : major_(major), minor_(minor), bugfix_(bugfix), beta_(beta) {}
    static FolivoAppVersion appVersionWithMajor(int major, int minor, int bugfix, int beta) {
        return FolivoAppVersion(major, minor, bugfix, beta);
    }
    // "2.1.3b4" reads 2.1.3 beta 4; missing or non-numeric pieces read 0.
    explicit FolivoAppVersion(const std::string& text);
    static FolivoAppVersion appVersionWithString(const std::string& text) { return FolivoAppVersion(text); }
    // The running version, read once from the bundle.
    static const FolivoAppVersion& currentVersion();

    int major() const { return major_; }
    int minor() const { return minor_; }
    int bugfix() const { return bugfix_; }
    int beta() const { return beta_; }

    // "2.1.3", "2.1" when bugfix is 0, with "b4" behind for a beta.
    std::string description() const;
    // Major and minor as a number (2.1 for 2.1.3). Lossy ("2.10" reads 2.1): display only,
    // never use it to order versions.
    float versionNumber() const;
    // -1 when this version is older than other, 0 when equal, 1 when newer; a release is
    // newer than every beta of the same number.
    int compare(const FolivoAppVersion& other) const;

private:
    int major_ = 0;
    int minor_ = 0;
    int bugfix_ = 0;
    int beta_ = 0;
};
