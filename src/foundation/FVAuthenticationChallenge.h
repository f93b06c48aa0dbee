#pragma once
// What a part of the program asks the user for when a server or a document wants a
// login, and how the answer is applied. Abstract: subclasses say whether an earlier
// answer failed, which challenges concern the same resource, what the keychain
// remembers and how a credential is used. Main thread only.
#include <functional>
#include <memory>
#include <string>

class FVAuthenticationCredential;

class FVAuthenticationChallenge : public std::enable_shared_from_this<FVAuthenticationChallenge> {
public:
    // Interactivity: how the user is involved.
    static constexpr int InteractivityAsk = 0;
    static constexpr int InteractivityNever = 1;   // answered at once with the placeholder login
    static constexpr int InteractivityAlways = 2;  // shown even over another challenge, without failure texts
    // Secret hash: how the secret travels.
    static constexpr int SecretHashNone = 0;
    static constexpr int SecretHashMD5 = 1;  // MD5 of what was typed, 32 upper-case hexadecimal digits

    using CancelAction = std::function<void(FVAuthenticationChallenge&)>;

    virtual ~FVAuthenticationChallenge() = default;

    int interactivity() const { return interactivity_; }
    void setInteractivity(int interactivity) { interactivity_ = interactivity; }
    int secretHash() const { return secretHash_; }
    void setSecretHash(int secretHash) { secretHash_ = secretHash; }

    // Told when the challenge is answered without a usable credential. The target is
    // not retained: once it is gone the action does nothing.
    template <class Target>
    void setCancelTarget(const std::shared_ptr<Target>& target, void (Target::*action)(FVAuthenticationChallenge&)) {
        std::weak_ptr<Target> weak = target;
        cancelAction_ = [weak, action](FVAuthenticationChallenge& c) {
            if (auto t = weak.lock()) ((*t).*action)(c);
        };
    }
    // A plain action; whoever sets it makes sure what it touches outlives it.
    void setCancelAction(CancelAction action) { cancelAction_ = std::move(action); }
    bool hasCancelAction() const { return static_cast<bool>(cancelAction_); }
    void performCancelAction();

    virtual bool hasFailed() const { return false; }
    virtual bool isSameResource(const FVAuthenticationChallenge& other) const { return this == &other; }
    virtual std::shared_ptr<FVAuthenticationCredential> rememberedCredential() const { return nullptr; }
    virtual void authenticateWithCredential(const std::shared_ptr<FVAuthenticationCredential>& /*credential*/,
                                            bool /*remember*/) {}
    // A challenge that can try what the keyring remembers before anyone is asked (a locked
    // document whose password was kept) answers true until it has tried; the manager then
    // hands it the remembered credential instead of showing a prompt. A remembered answer
    // that no longer works is no failure of the user's: the prompt that follows is the plain one.
    virtual bool triesRememberedCredentialFirst() const { return false; }
    virtual void authenticateWithRememberedCredential(
        const std::shared_ptr<FVAuthenticationCredential>& /*credential*/) {}

    // For messages: the kind of challenge and which one.
    virtual std::string description() const;

private:
    int interactivity_ = InteractivityAsk;
    int secretHash_ = SecretHashNone;
    CancelAction cancelAction_;
};
