/*
 * Shows a small compose screen and hands the finished message to the xdg-email command instead of
 * sending it itself. Before the view loads, the message lives in plain members; viewDidLoad copies
 * it into the fields, and from then on the getters read what the user typed. Send copies the
 * attachment, starts the command and waits without blocking for its exit or for a grace timer,
 * whichever comes first. Send and Cancel both end in finish, which tells the delegate.
 * Asynchronous callbacks reach the controller only through the shared alive_ cell, which the
 * destructor clears.
 */
#include "platform/ui/MailComposeViewController.h"

#include <gio/gio.h>
#include <glib.h>

#include <filesystem>

#include "platform/core/Bundle.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"

namespace ui {

namespace {

namespace fs = std::filesystem;

// While this holds a value, canSendMail returns it without looking at the system; nullopt restores
// the real check.
std::optional<bool>& canSendMailOverride() {
    static std::optional<bool> value;
    return value;
}

std::optional<std::string>& mailProgramOverride() {
    static std::optional<std::string> value;
    return value;
}

// xdg-email's own exit codes that mean no program could take the message.
constexpr int kNoMethodAvailable = 3;
constexpr int kActionFailed = 4;

// Text that is empty or all white space gives an empty string, which callers use to drop blank
// recipients and to notice a program that printed nothing.
std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

// alive_ is a shared cell holding this pointer. Callbacks keep a weak reference to the cell, so
// they neither keep the controller alive nor touch it after its destruction.
MailComposeViewController::MailComposeViewController()
    : alive_(std::make_shared<MailComposeViewController*>(this)) {
    setTitle(core::L("New Message"));
    // What the user wrote goes only through Send or Cancel, never through a stray click.
    setModalInPopover(true);
    std::weak_ptr<MailComposeViewController*> alive = alive_;
    // Wraps a member function as a button action that does nothing once the controller is gone,
    // even if the bar button outlives it.
    auto act = [alive](void (MailComposeViewController::*action)()) {
        return [alive, action] {
            if (auto self = alive.lock(); self && *self) ((**self).*action)();
        };
    };
    cancelItem_ = BarButtonItem::withSystemItem(BarButtonSystemItem::Cancel, act(&MailComposeViewController::cancelAction));
    sendItem_ = BarButtonItem::withTitle(core::L("Send"), BarButtonItemStyle::Done,
                                         act(&MailComposeViewController::sendAction));
    navigationItem().setLeftBarButtonItem(cancelItem_);
    navigationItem().setRightBarButtonItem(sendItem_);
}

MailComposeViewController::~MailComposeViewController() {
    *alive_ = nullptr;
    // Only this object's reference to the process is dropped; the mail program itself is not
    // stopped and may still be showing the message.
    if (graceTimer_) graceTimer_->invalidate();
    if (process_) g_object_unref(process_);
}

// Needs both the xdg-email command on the path and a default application for mailto links, since
// the command only passes the message on to such an application.
bool MailComposeViewController::canSendMail() {
    if (canSendMailOverride()) return *canSendMailOverride();
    gchar* program = g_find_program_in_path("xdg-email");
    const bool found = program != nullptr;
    g_free(program);
    if (!found) return false;
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme("mailto");
    if (!handler) return false;
    g_object_unref(handler);
    return true;
}

void MailComposeViewController::setCanSendMailForTesting(std::optional<bool> canSend) {
    canSendMailOverride() = canSend;
}

void MailComposeViewController::setMailProgramForTesting(std::optional<std::string> path) {
    mailProgramOverride() = std::move(path);
}

std::string MailComposeViewController::attachmentFolder() {
    return core::Paths::join(core::Paths::temporary(), "MailAttachments");
}

// --- the message ------------------------------------------------------------------------------

void MailComposeViewController::setToRecipients(std::vector<std::string> recipients) {
    // The member is kept up to date as well, so recipients set before the view exists are there
    // for viewDidLoad.
    recipients_ = std::move(recipients);
    if (toField_) {
        std::string joined;
        for (const auto& r : recipients_) joined += (joined.empty() ? "" : ", ") + r;
        toField_->setText(joined);
    }
}

// Once the field exists its text is the truth, so the list is parsed afresh at each call. Commas
// and semicolons both separate: "ann, bob;" yields "ann" and "bob", and the empty piece after the
// semicolon is dropped.
std::vector<std::string> MailComposeViewController::toRecipients() const {
    if (!toField_) return recipients_;
    std::vector<std::string> recipients;
    std::string text = toField_->text();
    std::size_t start = 0;
    // When no separator is left, end becomes the text's size and start moves one past it, which
    // ends the loop; an empty text makes one pass and adds nothing.
    while (start <= text.size()) {
        auto end = text.find_first_of(",;", start);
        if (end == std::string::npos) end = text.size();
        std::string one = trimmed(text.substr(start, end - start));
        if (!one.empty()) recipients.push_back(one);
        start = end + 1;
    }
    return recipients;
}

void MailComposeViewController::setSubject(const std::string& subject) {
    subject_ = subject;
    if (subjectField_) subjectField_->setText(subject);
}

std::string MailComposeViewController::subject() const { return subjectField_ ? subjectField_->text() : subject_; }

void MailComposeViewController::setMessageBody(const std::string& body) {
    body_ = body;
    if (bodyView_) bodyView_->setText(body);
}

std::string MailComposeViewController::messageBody() const { return bodyView_ ? bodyView_->text() : body_; }

// Only the path is stored here; the file is not read until Send, so it has to exist at that time.
void MailComposeViewController::setAttachment(std::string path, std::string mimeType, std::string fileName) {
    attachmentPath_ = std::move(path);
    attachmentMimeType_ = std::move(mimeType);
    attachmentFileName_ = std::move(fileName);
    if (attachmentLabel_) attachmentLabel_->setText(attachmentFileName_);
}

// --- the screen -------------------------------------------------------------------------------

void MailComposeViewController::loadView() {
    // Laid out for 320x416 and stretched by the autoresizing masks. The fields start at x = 10 +
    // 84 = 94 and are 320 - 20 - 84 = 216 wide; the body starts below three rows at y = 10 + 108 +
    // 4 = 122 and takes the remaining 294.
    constexpr double W = 320, H = 416, M = 10, LabelW = 84, Row = 36;
    auto view = std::make_shared<View>(Rect(0, 0, W, H));
    view->setBackgroundColor(gfx::Color::white());
    auto label = [&](double y, const std::string& text) {
        auto l = std::make_shared<Label>(Rect(M, y, LabelW, Row));
        l->setText(text);
        l->setTextColor(gfx::Color::white(0.45));
        view->addSubview(l);
    };
    auto field = [&](double y) {
        auto f = std::make_shared<TextField>(Rect(M + LabelW, y + 3, W - 2 * M - LabelW, Row - 6));
        f->setAutoresizingMask(AutoresizingFlexibleWidth);
        view->addSubview(f);
        return f;
    };
    label(M, core::L("To:"));
    toField_ = field(M);
    label(M + Row, core::L("Subject:"));
    subjectField_ = field(M + Row);
    label(M + 2 * Row, core::L("Attached:"));
    attachmentLabel_ = std::make_shared<Label>(Rect(M + LabelW, M + 2 * Row, W - 2 * M - LabelW, Row));
    attachmentLabel_->setAutoresizingMask(AutoresizingFlexibleWidth);
    view->addSubview(attachmentLabel_);
    const double top = M + 3 * Row + 4;
    bodyView_ = std::make_shared<TextView>(Rect(0, top, W, H - top));
    bodyView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    view->addSubview(bodyView_);
    setView(view);
}

void MailComposeViewController::viewDidLoad() {
    // The argument is passed by value, so the setter moves a copy back into recipients_ and the
    // list survives being set from itself.
    setToRecipients(recipients_);
    subjectField_->setText(subject_);
    bodyView_->setText(body_);
    attachmentLabel_->setText(attachmentPath_ ? attachmentFileName_ : core::L("None"));
    attachmentLabel_->setTextColor(attachmentPath_ ? gfx::Color::white(0.0) : gfx::Color::white(0.6));
    updateControls();
}

void MailComposeViewController::updateControls() {
    if (sendItem_) sendItem_->setEnabled(!isHandingOff());
}

// --- the hand-off -----------------------------------------------------------------------------

std::optional<std::string> MailComposeViewController::copyAttachment(std::string& why) const {
    // Copies from earlier runs are gone by now: their mail programs have read them.
    static bool emptied = false;
    const std::string folder = attachmentFolder();
    // Emptied once per run, before the first copy. Doing it for each message could delete a file
    // that a mail program started earlier in this run has yet to read.
    if (!emptied) {
        core::Paths::removeAll(folder);
        emptied = true;
    }
    if (!core::Paths::createDirectories(folder)) {
        why = core::L("Unable to make a folder for the attachment.");
        return std::nullopt;
    }
    std::string pattern = core::Paths::join(folder, "mail-XXXXXX");
    // g_mkdtemp_full replaces the X's in the string itself, so pattern is the new folder's real
    // path from here on. Each message gets its own folder, so two attachments of the same name do
    // not collide, and mode 0700 closes it to other users.
    if (!g_mkdtemp_full(pattern.data(), 0700)) {
        why = core::L("Unable to make a folder for the attachment.");
        return std::nullopt;
    }
    std::string name = attachmentFileName_.empty() ? core::Paths::lastComponent(*attachmentPath_) : attachmentFileName_;
    // The name is a single file name inside the private folder, whatever the book says.
    for (char& c : name)
        if (c == '/' || c == '\0') c = '_';
    // These two hold no slash and pass the loop above, yet they name folders rather than a file.
    if (name == "." || name == "..") name = "_";
    name = core::Paths::fileNameWithinLimit(name);
    const std::string copy = core::Paths::join(pattern, name);
    std::error_code ec;
    fs::copy_file(*attachmentPath_, copy, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        why = ec.message();
        return std::nullopt;
    }
    return copy;
}

// Builds the command line, starts the program and returns at once; the outcome arrives later in
// handOffEnded. A failure before the program runs goes straight to finish, leaving process_ null
// so that Send can be tried again.
void MailComposeViewController::sendAction() {
    if (isHandingOff()) return;
    std::vector<std::string> args{mailProgramOverride().value_or("xdg-email"), "--utf8", "--subject", subject(),
                                  "--body", messageBody()};
    if (attachmentPath_ && core::Paths::exists(*attachmentPath_) && !core::Paths::isDirectory(*attachmentPath_)) {
        std::string why;
        auto copy = copyAttachment(why);
        if (!copy) {
            finish(MailComposeResult::Failed, core::Error{ErrorDomain, 1, why});
            return;
        }
        args.push_back("--attach");
        // The program is given the copy's path, so it sees the file under the display name and not
        // under the name it is stored by.
        args.push_back(*copy);
    }
    for (const auto& r : toRecipients()) args.push_back(r);

    // These pointers lead into the strings of args, so args must not change or go away before the
    // spawn. The arguments go to the program directly, without a shell, so quotes and spaces in
    // the text need no escaping.
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    // Standard error is merged into the piped output so that whatever the program complains about
    // can be shown as the reason for a failure.
    GSubprocessLauncher* launcher =
        g_subprocess_launcher_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                                G_SUBPROCESS_FLAGS_STDERR_MERGE));
    process_ = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
    g_object_unref(launcher);
    if (!process_) {
        std::string why = error ? error->message : core::L("No mail program could take this message.");
        if (error) g_error_free(error);
        finish(MailComposeResult::Failed, core::Error{ErrorDomain, 1, why});
        return;
    }
    updateControls();

    // The output is read to its end with the exit: a mail program started in the foreground
    // may keep the pipe open, and then the grace period decides.
    struct Pending {
        // State for the two chained callbacks below. It holds its own reference to the process,
        // which keeps the object's address from being reused while callbacks still compare it with
        // process_.
        std::weak_ptr<MailComposeViewController*> alive;
        GSubprocess* process;
        std::string output;
    };
    auto* pending = new Pending{alive_, static_cast<GSubprocess*>(g_object_ref(process_)), {}};
    g_subprocess_communicate_utf8_async(
        process_, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* pending = static_cast<Pending*>(data);
            char* out = nullptr;
            g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &out, nullptr, nullptr);
            pending->output = out ? out : "";
            g_free(out);
            // The pipe closed: the exit follows (waited for without blocking the loop).
            g_subprocess_wait_async(
                pending->process, nullptr,
                [](GObject*, GAsyncResult* result, gpointer data) {
                    // Takes ownership back from the raw pointer passed through both calls, so the
                    // state is freed here, at the end of the chain.
                    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                    GSubprocess* process = pending->process;
                    const bool ok = g_subprocess_wait_finish(process, result, nullptr);
                    const bool exited = ok && g_subprocess_get_if_exited(process);
                    // A program ended by a signal has no exit status; -1 stands in for it.
                    const int status = exited ? g_subprocess_get_exit_status(process) : -1;
                    core::guardCallback([&] {
                        auto alive = pending->alive.lock();
                        // The hand-off may already be over, through Cancel or the grace timer, or
                        // a newer one may have begun; then process_ differs and this exit is
                        // ignored.
                        if (alive && *alive && (*alive)->process_ == process)
                            (*alive)->handOffEnded(exited, status, pending->output);
                    });
                    g_object_unref(process);
                },
                pending);
        },
        pending);

    std::weak_ptr<MailComposeViewController*> alive = alive_;
    GSubprocess* process = process_;
    // Reports success if the program is still running when the period ends. handOffEnded then
    // clears process_, so the later real exit finds no match and the delegate is not told twice.
    graceTimer_ = core::Timer::scheduled(kHandOffGracePeriod, false, [alive, process](core::Timer&) {
        auto self = alive.lock();
        if (!self || !*self || (*self)->process_ != process) return;
        // Still running: the mail program has the message in front of the user.
        (*self)->handOffEnded(true, 0, {});
    });
}

// The single end of a started hand-off, reached from the exit or from the timer. It stops the
// timer and lets go of the process before calling finish, so the delegate finds the controller
// ready for another Send.
void MailComposeViewController::handOffEnded(bool exited, int status, const std::string& output) {
    if (graceTimer_) graceTimer_->invalidate();
    graceTimer_.reset();
    g_object_unref(process_);
    process_ = nullptr;
    updateControls();
    if (exited && status == 0) {
        finish(MailComposeResult::Sent, std::nullopt);
        return;
    }
    std::string why = trimmed(output);
    // The program's own words come first. Without them, status 3 or 4 or an abnormal end gives the
    // general message, while another status, such as 1, is named in the text.
    if (why.empty())
        why = status == kNoMethodAvailable || status == kActionFailed || !exited
                  ? core::L("No mail program could take this message.")
                  : core::fillPlaceholders(core::L("The mail program could not take this message (exit status %@)."),
                                           {std::to_string(status)});
    finish(MailComposeResult::Failed, core::Error{ErrorDomain, exited ? status : -1, why});
}

// Cancelling during a hand-off forgets the process without ending it. With process_ null, its
// pending callbacks find no match and cannot report a second result.
void MailComposeViewController::cancelAction() {
    if (graceTimer_) graceTimer_->invalidate();
    graceTimer_.reset();
    if (process_) {
        g_object_unref(process_);
        process_ = nullptr;
    }
    finish(MailComposeResult::Cancelled, std::nullopt);
}

void MailComposeViewController::finish(MailComposeResult result, const std::optional<core::Error>& error) {
    // The delegate may let the controller go: keep it for the call.
    auto keep = weak_from_this().lock();
    // Nothing may touch members after this call unless it holds a reference of its own: keep ends
    // with this method.
    if (delegate_) delegate_->mailComposeControllerDidFinish(*this, result, error);
}

}  // namespace ui
