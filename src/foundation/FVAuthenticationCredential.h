#pragma once
// An answer to an authentication challenge. Abstract: the kinds of answers derive from it.
#include <memory>

class FVAuthenticationCredential : public std::enable_shared_from_this<FVAuthenticationCredential> {
public:
    virtual ~FVAuthenticationCredential() = default;
    // Whether the answer holds everything the challenge needs.
    virtual bool complete() const { return true; }
};
