#pragma once
// Turns a book file into book content, converting it first where the format needs it.
//
// translate() is synchronous and runs on the caller's thread; the background form runs it
// on a thread of its own and calls the completion on the main thread with the translator
// (a completion for a cancelled or restarted translation is dropped). cancelTranslate() is
// called on the main thread and blocks until the translation has stopped. The class
// operations need no open book: the factory, support levels by extension and MIME type,
// and the rewrite of book URL schemes.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "FVBookWorkerThread.h"
#include "platform/core/Errors.h"
#include "platform/core/Value.h"

class FVBookContent;
class FVAuthenticationChallenge;

// Keys of the factory's options dictionary.
inline constexpr const char* FVBookTranslatorCacheDirectory = "BookTranslatorCacheDirectory";
inline constexpr const char* FVBookTranslatorOriginalPath = "BookTranslatorOriginalPath";
inline constexpr const char* FVBookTranslatorTargetPath = "BookTranslatorTargetPath";
inline constexpr const char* FVBookTranslatorData = "BookTranslatorData";

class FVBookTranslator : public std::enable_shared_from_this<FVBookTranslator> {
public:
    using Completion = std::function<void(FVBookTranslator&)>;

    FVBookTranslator();
    virtual ~FVBookTranslator();
    FVBookTranslator(const FVBookTranslator&) = delete;
    FVBookTranslator& operator=(const FVBookTranslator&) = delete;

    // The first registered format (CBR, DjVu, EPUB, eReader, PDF) that takes the file; null
    // when none does. copy is not consulted. Any thread.
    static std::shared_ptr<FVBookTranslator> translatorForPath(const std::string& path, bool copy,
                                                               const core::Dictionary& options);

    // How well a path (by its extension) or a MIME type is supported: 100 EPUB down to
    // 5 DjVu, 0 for anything else.
    static int supportLevelForBookPath(const std::string& path);
    static int supportLevelForBookMIMEType(const std::string& mimeType);

    // Rewrites the book schemes ("folivo://", "epubs://", "pdb://", ...) to http or https,
    // and an outside store's book page into its EPUB download. With requireBookURLString
    // a string that names no supported book answers nil.
    static std::optional<std::string> replaceSupportedBookProtocolsWithHTTPInURLString(
        const std::string& urlString, bool requireBookURLString);
    // The same with the store host given (the settings' "outsideBookStoreHost").
    static std::optional<std::string> replaceSupportedBookProtocolsWithHTTPInURLString(
        const std::string& urlString, bool requireBookURLString, const std::string& storeHost);

    // Why a file could not be opened as a book, in the reader's words and never with the
    // internal detail (which belongs in the log): "This PDF has no pages." for a PDF that
    // opened without any, and for one that holds nothing past its header (zero bytes named
    // ".pdf" among them); "This kind of file is not a book Folivo can read." when nothing
    // took the file and its bytes do not begin as a book Folivo reads, whatever its name says;
    // otherwise "The file is damaged or incomplete.". translator is the one that took the
    // file (null when none did); name is the file's name as the user knows it. Localised.
    // Any thread.
    static std::string unreadableReason(const FVBookTranslator* translator, const std::string& path,
                                        const std::string& name);
    // The reason a PDF without pages fails with (localised).
    static std::string noPagesReason();

    // Hints from the caller, set before translating.
    std::optional<std::string> title() const;
    void setTitle(const std::optional<std::string>& title);
    std::optional<std::string> UUID() const;
    void setUUID(const std::optional<std::string>& uuid);

    // The content of the last translation (null until one succeeded).
    std::shared_ptr<FVBookContent> bookContent() const;
    bool translating() const { return worker_.running(); }
    bool translateCanceled() const { return worker_.canceled(); }
    std::optional<std::string> translateError() const;

    virtual bool downloadRequired() const { return false; }
    virtual void downloadWithTarget(Completion /*completion*/) {}
    virtual bool authenticationRequired() const { return false; }
    virtual std::shared_ptr<FVAuthenticationChallenge> authenticateWithTarget(Completion /*completion*/) {
        return nullptr;
    }
    // Whether the reading screen must run a background translation before showing the book.
    virtual bool translationRequired() const { return true; }

    // Answers whether content exists afterwards; NO at once when content exists already
    // or a translation runs. Failures become translateError. Any thread.
    bool translate();
    void translateInBackgroundWithCompletionTarget(Completion completion);
    // Main thread. Answers whether the translation was stopped before it made content.
    virtual bool cancelTranslate();

protected:
    // The folder a converting format writes into: made with its parents when missing. An
    // empty target, or something other than a folder in its place, is refused rather than
    // written beside or into. Throws core::Exception "FVBookContentException" with
    // "Unable to create target directory '%@': %@". Any thread.
    static void prepareTargetDirectory(const std::string& target);

    // The format's work, on the translating thread: new content, or null with an error
    // whose description becomes the failure text. May throw core::Exception.
    virtual std::shared_ptr<FVBookContent> translateInternal(std::optional<core::Error>& error);

private:
    void runTranslate();

    FVBookWorkerThread worker_;
    mutable std::mutex mutex_;
    std::optional<std::string> title_;
    std::optional<std::string> uuid_;
    std::shared_ptr<FVBookContent> bookContent_;
    std::optional<std::string> translateError_;
};
