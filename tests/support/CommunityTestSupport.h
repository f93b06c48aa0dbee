#pragma once
// The feedback community's screens against stand-ins for its two hosts: topic-list replies,
// a window to present the community's screens over, and waits for their states.
#include <memory>
#include <string>
#include <vector>

#include "RecordingServer.h"
#include "feedback/DCSatisfactionRemoteViewController.h"
#include "platform/core/Value.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Window.h"

namespace communitytest {

// Presses a button of a shown sheet or alert, as the user would.
void press(ui::ActionSheet& sheet, int index);
void press(ui::AlertView& alert, int index);

// The web host's token replies: "rt"/"rs" for a request token, "at"/"as" for an access token.
testsupport::RecordedReply tokenReply(const testsupport::RecordedRequest& request);

// One topic as the community's lists give it.
std::string topicJSON(int id, const std::string& style = "idea", const std::string& subject = "");
// A page of topics ids first .. first+count-1, with the total the service reports.
std::string topicsReply(int first, int count, int total);
// The "page" value of a recorded list request (0 when absent).
int pageOf(const testsupport::RecordedRequest& request);

// The community's two hosts as stand-ins, its consumer ("ck", "cs"), nobody signed in, the
// browser caught, and a window showing the presenter (a plain screen unless one is given).
class CommunityHosts {
public:
    explicit CommunityHosts(std::shared_ptr<ui::ViewController> presenter = nullptr);
    virtual ~CommunityHosts();

    // Signs in as the person with id 7: the account and the access token "at"/"as".
    void signIn(const std::string& name = "Ann");
    // A picture of the window under the build's artifacts, once sheets and alerts have faded in.
    bool savePicture(const std::string& name);
    // A string default; "(none)" when there is no string under the key.
    static std::string storedString(const std::string& key);

    testsupport::RecordingServer web;
    testsupport::RecordingServer rest;
    std::vector<std::string> opened;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> presenter;
};

// The community itself, presented over the plain screen on a fixed day.
class CommunityFixture : public CommunityHosts {
public:
    CommunityFixture();
    ~CommunityFixture() override;

    // Presents a new community root (not returned from the browser unless asked).
    std::shared_ptr<DCSatisfactionRemoteViewController> open(bool returned = false);
    void close();
    DCTopicsViewController& list() { return *root->topicsViewController(); }
    // Waits until the list shows rows (items plus the next-page row).
    bool waitForRows(std::size_t rows, double timeout = 20);
    std::vector<testsupport::RecordedRequest> listRequests() const;
    bool waitForListRequests(std::size_t count, double timeout = 20);

    std::shared_ptr<DCSatisfactionRemoteViewController> root;
};

}  // namespace communitytest
