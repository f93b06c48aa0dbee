#pragma once
// How the community's screens open the composers without knowing their classes: the composer
// screens fill these in, and an empty one offers no composer.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

class DCTopicViewController;

struct DCComposers {
    // A new topic for the company, pushing its page on the navigation controller underneath.
    std::function<std::shared_ptr<ui::ViewController>(const std::string& companyKey, const std::string& productName,
                                                      ui::NavigationController* underneath)>
        newTopic;
    // A reply to the topic (replyId nullopt) or a comment on one of its replies; the page
    // underneath is rebuilt after posting.
    std::function<std::shared_ptr<ui::ViewController>(int topicId, std::optional<int> replyId,
                                                      DCTopicViewController* underneath)>
        reply;

    static DCComposers& shared() {
        static DCComposers composers;
        return composers;
    }
};
