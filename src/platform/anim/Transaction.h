#pragma once
// Groups layer changes: inside begin/commit, setDisableActions(true) makes changes take effect
// at once instead of animating, and setAnimationDuration sets how long implicit animations run.
// Transactions nest; the innermost setting wins. Main thread only.
namespace anim {

class Transaction {
public:
    static constexpr double kDefaultDuration = 0.25;

    static void begin();
    static void commit();
    static bool disableActions();
    static void setDisableActions(bool disable);
    static double animationDuration();
    static void setAnimationDuration(double seconds);

    // begin on construction, commit on destruction.
    struct Scope {
        explicit Scope(bool disableActions) {
            begin();
            setDisableActions(disableActions);
        }
        ~Scope() { commit(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };
};

}  // namespace anim
