#pragma once
// A plain screen with one line of text, standing in for screens not built yet.
#include <string>

#include "platform/ui/ViewController.h"

class FVPlaceholderViewController : public ui::ViewController {
public:
    explicit FVPlaceholderViewController(std::string message) : message_(std::move(message)) {}
    void loadView() override;
    const std::string& message() const { return message_; }

private:
    std::string message_;
};
