#pragma once
// The mail composer of a shared passage or reading status, with the book attached. A failed
// hand-off to the mail program says why and keeps the composer open with what the user wrote;
// a hand-off or Cancel sends the dismiss action with the composer. Main thread only.
#include <functional>

#include "platform/ui/MailComposeViewController.h"

class FVShareTextMailComposerController : public ui::MailComposeViewController,
                                          private ui::MailComposeViewControllerDelegate {
public:
    FVShareTextMailComposerController();

    // Sent with the composer when it is done.
    void setDismissAction(std::function<void(const void* sender)> action) { dismissAction_ = std::move(action); }

private:
    void mailComposeControllerDidFinish(ui::MailComposeViewController& controller, ui::MailComposeResult result,
                                        const std::optional<core::Error>& error) override;

    std::function<void(const void*)> dismissAction_;
};
