#pragma once
// A plain screen with one line of text, standing in for screens not built yet.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

class FVPlaceholderViewController : public ui::ViewController {
public:
    explicit FVPlaceholderViewController(std::string message) : message_(std::move(message)) {}
    void loadView() override;
    const std::string& message() const { return message_; }

protected:
    // A control in the top-left corner with the given tag (for tests), for the stand-in's
    // one way out.
    void addCornerButton(const std::string& title, int tag, std::function<void()> action);

private:
    std::string message_;
};
