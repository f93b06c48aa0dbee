#pragma once
// The feedback community's screens against stand-ins for its two hosts: topic-list replies,
// a window with the community presented over a plain screen, and waits for its states.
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

// One topic as the community's lists give it.
std::string topicJSON(int id, const std::string& style = "idea", const std::string& subject = "");
// A page of topics ids first .. first+count-1, with the total the service reports.
std::string topicsReply(int first, int count, int total);
// The "page" value of a recorded list request (0 when absent).
int pageOf(const testsupport::RecordedRequest& request);

class CommunityFixture {
public:
    CommunityFixture();
    ~CommunityFixture();

    // Presents a new community root (not returned from the browser unless asked).
    std::shared_ptr<DCSatisfactionRemoteViewController> open(bool returned = false);
    void close();
    DCTopicsViewController& list() { return *root->topicsViewController(); }
    // Waits until the list shows rows (items plus the next-page row).
    bool waitForRows(std::size_t rows, double timeout = 20);
    std::vector<testsupport::RecordedRequest> listRequests() const;
    bool waitForListRequests(std::size_t count, double timeout = 20);
    void signIn(const std::string& name = "Ann");
    bool savePicture(const std::string& name);

    testsupport::RecordingServer web;
    testsupport::RecordingServer rest;
    std::vector<std::string> opened;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> presenter;
    std::shared_ptr<DCSatisfactionRemoteViewController> root;
};

}  // namespace communitytest
