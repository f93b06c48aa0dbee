#pragma once
// What a Facebook session tells the screens that listen to it.
#include <cstdint>

class FBSession;

class FBSessionDelegate {
public:
    virtual ~FBSessionDelegate() = default;
    virtual void sessionDidLogin(FBSession&, std::uint64_t /*uid*/) {}
    virtual void sessionDidNotLogin(FBSession&) {}
    virtual void sessionWillLogout(FBSession&, std::uint64_t /*uid*/) {}
    virtual void sessionDidLogout(FBSession&) {}
};
