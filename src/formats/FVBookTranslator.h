#pragma once
// Turns a book file into book content. The class operations here need no open book:
// support levels by extension and MIME type, and the rewrite of book URL schemes.
#include <optional>
#include <string>

class FVBookTranslator {
public:
    virtual ~FVBookTranslator() = default;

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
};
