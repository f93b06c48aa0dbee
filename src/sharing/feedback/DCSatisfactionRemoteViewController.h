#pragma once
// Stand-in for the feedback community's root screen until its topic lists are built: it keeps
// what it was given and offers a close control.
#include <string>

#include "DCOAuthParams.h"
#include "FVPlaceholderViewController.h"

class DCSatisfactionRemoteViewController : public FVPlaceholderViewController {
public:
    DCSatisfactionRemoteViewController(std::string oauthKey, std::string oauthSecret, std::string companyKey)
        : FVPlaceholderViewController("The feedback community will be shown here."),
          oauthKey_(std::move(oauthKey)),
          oauthSecret_(std::move(oauthSecret)),
          companyKey_(std::move(companyKey)) {}

    const std::string& getSatisfactionOAuthKey() const { return oauthKey_; }
    const std::string& getSatisfactionOAuthSecret() const { return oauthSecret_; }
    const std::string& companyKey() const { return companyKey_; }
    const std::string& companyName() const { return companyName_; }
    void setCompanyName(std::string name) { companyName_ = std::move(name); }
    bool didReturnFromSafari() const { return didReturnFromSafari_; }
    void setDidReturnFromSafari(bool returned) { didReturnFromSafari_ = returned; }

    void viewDidLoad() override;
    void doneAction();

private:
    std::string oauthKey_;
    std::string oauthSecret_;
    std::string companyKey_;
    std::string companyName_;
    bool didReturnFromSafari_ = false;
};
