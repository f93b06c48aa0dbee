#pragma once
// A mail composer: To, subject, a plain body and the name of one attached file, with Cancel and
// Send. There is no system mail sheet on the desktop, so Send hands the message to the desktop's
// mail program through xdg-email (which makes a mailto: address of it, with the file where the
// program takes attachments); the user sends it from there. The hand-off runs as a child
// process without a shell, and the main loop never waits for it: the result comes when it
// exits or, while it still runs (a mail program composing in the foreground), after a grace
// period. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Errors.h"
#include "platform/ui/ViewController.h"

typedef struct _GSubprocess GSubprocess;

namespace core {
class Timer;
}

namespace ui {

class BarButtonItem;
class Label;
class TextField;
class TextView;
class MailComposeViewController;

// The platform's numbering.
enum class MailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

class MailComposeViewControllerDelegate {
public:
    virtual ~MailComposeViewControllerDelegate() = default;
    // Sent means handed to the mail program; the error comes with Failed.
    virtual void mailComposeControllerDidFinish(MailComposeViewController&, MailComposeResult,
                                                const std::optional<core::Error>&) {}
};

class MailComposeViewController : public ViewController {
public:
    // A hand-off still running after this long counts as handed over.
    static constexpr double kHandOffGracePeriod = 2.0;
    // The error domain of failed hand-offs.
    static constexpr const char* ErrorDomain = "MailComposeErrorDomain";

    MailComposeViewController();
    ~MailComposeViewController() override;

    // YES when xdg-email is found and the desktop has a program for mailto: addresses.
    static bool canSendMail();
    static void setCanSendMailForTesting(std::optional<bool> canSend);
    // The program run in place of xdg-email (a test's recording stand-in), or the real one.
    static void setMailProgramForTesting(std::optional<std::string> path);
    // The private folder that holds the attachments' copies; emptied by the first hand-off of a run.
    static std::string attachmentFolder();

    void setMailComposeDelegate(MailComposeViewControllerDelegate* delegate) { delegate_ = delegate; }
    MailComposeViewControllerDelegate* mailComposeDelegate() const { return delegate_; }

    void setToRecipients(std::vector<std::string> recipients);
    std::vector<std::string> toRecipients() const;
    void setSubject(const std::string& subject);
    std::string subject() const;
    // Plain text only: the desktop hand-off carries no HTML.
    void setMessageBody(const std::string& body);
    std::string messageBody() const;
    // The one attachment: a file, its MIME type and the name it goes by. The file is copied
    // under that name (cut to the file-name limit) when the message is handed over.
    void setAttachment(std::string path, std::string mimeType, std::string fileName);
    const std::optional<std::string>& attachmentPath() const { return attachmentPath_; }
    const std::string& attachmentMimeType() const { return attachmentMimeType_; }
    const std::string& attachmentFileName() const { return attachmentFileName_; }

    // The user's buttons.
    void sendAction();
    void cancelAction();
    // While a hand-off runs (Send is disabled then).
    bool isHandingOff() const { return process_ != nullptr; }

    void loadView() override;
    void viewDidLoad() override;

    // Parts, for the owner and tests.
    TextField* toField() const { return toField_.get(); }
    TextField* subjectField() const { return subjectField_.get(); }
    TextView* bodyView() const { return bodyView_.get(); }
    Label* attachmentLabel() const { return attachmentLabel_.get(); }
    const std::shared_ptr<BarButtonItem>& sendItem() const { return sendItem_; }
    const std::shared_ptr<BarButtonItem>& cancelItem() const { return cancelItem_; }

private:
    std::optional<std::string> copyAttachment(std::string& why) const;
    void handOffEnded(bool exited, int status, const std::string& output);
    void finish(MailComposeResult result, const std::optional<core::Error>& error);
    void updateControls();

    MailComposeViewControllerDelegate* delegate_ = nullptr;
    std::vector<std::string> recipients_;
    std::string subject_;
    std::string body_;
    std::optional<std::string> attachmentPath_;
    std::string attachmentMimeType_;
    std::string attachmentFileName_;

    std::shared_ptr<TextField> toField_;
    std::shared_ptr<TextField> subjectField_;
    std::shared_ptr<TextView> bodyView_;
    std::shared_ptr<Label> attachmentLabel_;
    std::shared_ptr<BarButtonItem> sendItem_;
    std::shared_ptr<BarButtonItem> cancelItem_;

    GSubprocess* process_ = nullptr;
    std::shared_ptr<core::Timer> graceTimer_;
    // Cleared when the controller goes, so a late exit report touches nothing.
    std::shared_ptr<MailComposeViewController*> alive_;
};

}  // namespace ui
