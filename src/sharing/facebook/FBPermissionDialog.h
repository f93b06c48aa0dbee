#pragma once
// Asks the signed-in user for one extended permission on its page. For "offline_access" the
// success answer leads through the sign-in again, so that a lasting session is made.
#include <memory>
#include <string>

#include "FBLoginDialog.h"
#include "platform/core/MainLoop.h"

class FBPermissionDialog : public FBLoginDialog {
public:
    explicit FBPermissionDialog(FBSession* session = nullptr);
    ~FBPermissionDialog() override;

    const std::string& permission() const { return permission_; }
    void setPermission(std::string permission) { permission_ = std::move(permission); }

protected:
    void load() override;
    void dialogDidSucceedWithURL(const std::string& url) override;

private:
    std::string permission_;
    std::shared_ptr<core::Timer> redirectTimer_;
};
