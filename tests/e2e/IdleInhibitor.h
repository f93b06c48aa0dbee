#pragma once
// The desktop's session manager as GTK finds it on the session bus (org.gnome.SessionManager),
// reduced to what a program asks of it: registering, and idle inhibits taken and released. Started on the test's
// private bus before the program, so the program's GTK finds it at start and really takes the
// inhibit (with no such service GTK only pretends, and a fault in releasing one never shows).
// It answers on a thread of its own while the test waits.
#include <memory>
#include <string>

namespace e2e {

class IdleInhibitor {
public:
    // Owns the name on the bus at that address once made; ready() says whether it could.
    explicit IdleInhibitor(const std::string& busAddress);
    ~IdleInhibitor();
    IdleInhibitor(const IdleInhibitor&) = delete;
    IdleInhibitor& operator=(const IdleInhibitor&) = delete;

    bool ready() const;
    // Inhibits taken so far, and those not released yet.
    int taken() const;
    int held() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace e2e
