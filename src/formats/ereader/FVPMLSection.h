#pragma once
// One section of a converted eReader book: the body fragment of one XHTML file, its file name,
// its chapter title and its depth in the contents. Made and filled by the converter on its
// thread only.
#include <optional>
#include <string>

class FVPMLSection {
public:
    FVPMLSection() = default;

    // The plain-text chapter title; nil until a chapter tag names the section.
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
    // The body fragment, filled while the text is scanned.
    std::string& xhtml() { return xhtml_; }
    const std::string& xhtml() const { return xhtml_; }
    // "section%d.xhtml" with the section's number, from 1.
    const std::string& fileName() const { return fileName_; }
    void setFileName(std::string fileName) { fileName_ = std::move(fileName); }
    // The file name without its extension: the section's id in the package.
    std::string identifier() const;
    // Depth in the contents, 0 at the top.
    int tocLevel() const { return tocLevel_; }
    void setTocLevel(int level) { tocLevel_ = level; }

private:
    std::optional<std::string> title_;
    std::string xhtml_;
    std::string fileName_;
    int tocLevel_ = 0;
};
