#pragma once
// What the reply and comment composers share: the topic they post under, the topic page under
// them that is rebuilt once the post went in, and the one body field whose every change is
// kept as unsent text. Base is DCComposer, or DCPhotoComposer for a composer that carries a
// photo. Main thread only.
#include <memory>
#include <string>

#include "DCComposer.h"

class DCTopicViewController;

template <class Base>
class DCTopicPageComposer : public Base {
public:
    // Set by the opener.
    int topicId() const { return topicId_; }
    void setTopicId(int id) { topicId_ = id; }
    const std::shared_ptr<DCTopicViewController>& underneathTopicViewController() const { return underneath_; }
    void setUnderneathTopicViewController(std::shared_ptr<DCTopicViewController> page) {
        underneath_ = std::move(page);
    }

    void textViewDidChange(ui::TextView& textView) override { DCComposer::saveBodyText(textView); }

    // Outlet.
    std::shared_ptr<ui::TextView> bodyTextView;

protected:
    void postSucceeded(const std::string&) override { this->reloadTopicPageAndClose(underneath_); }
    const char* postErrorLog() const override { return "Error posting reply."; }
    bool hasSavedText() const override { return DCComposer::savedText(DCComposer::AutosavedBodyKey) != std::string(); }
    void resignAllFields() override { bodyTextView->resignFirstResponder(); }

    // The body field with the text left unsent last time; its changes come here.
    void prepareBodyTextView() {
        bodyTextView->setFontSize(14);
        bodyTextView->setAutocapitalizationType(ui::TextAutocapitalizationType::Sentences);
        bodyTextView->setText(DCComposer::savedText(DCComposer::AutosavedBodyKey).value_or(""));
        bodyTextView->setDelegate(this);
    }
    // Replies and comments alike go to the topic's replies.
    std::string repliesPath() const { return "/topics/" + std::to_string(topicId_) + "/replies"; }

    int topicId_ = 0;

private:
    std::shared_ptr<DCTopicViewController> underneath_;
};
