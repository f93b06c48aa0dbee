/*
 * Makes the mail composer its own delegate, so the outcome of a hand-off comes back to the same
 * object and leads either to an alert or to the dismiss action.
 */
#include "FVShareTextMailComposerController.h"

#include "platform/core/Bundle.h"
#include "platform/core/Strings.h"
#include "platform/ui/AlertView.h"

FVShareTextMailComposerController::FVShareTextMailComposerController() { setMailComposeDelegate(this); }

void FVShareTextMailComposerController::mailComposeControllerDidFinish(ui::MailComposeViewController& controller,
                                                                       ui::MailComposeResult,
                                                                       const std::optional<core::Error>& error) {
    if (error) {
        ui::AlertView::make(core::L("Error!"),
                            core::fillPlaceholders(core::L("Mail error: %@"), {error->description}), nullptr,
                            core::L("OK"))
            ->show();
        return;  // the message stays for another try
    }
    // The sender is the address of the MailComposeViewController part, so a receiver must cast the
    // pointer back to that type.
    if (dismissAction_) dismissAction_(&controller);
}
