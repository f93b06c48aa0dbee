/*
 * Reports both failure texts as empty while interactivity is InteractivityAlways; the stored texts
 * stay untouched underneath.
 */
#include "FVBasicAuthenticationChallenge.h"

std::string FVBasicAuthenticationChallenge::failedPrompt() const {
    return interactivity() == InteractivityAlways ? std::string() : failedPrompt_;
}

std::string FVBasicAuthenticationChallenge::failedReason() const {
    return interactivity() == InteractivityAlways ? std::string() : failedReason_;
}
