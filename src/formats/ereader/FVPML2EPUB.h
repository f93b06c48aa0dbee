#pragma once
// Converts the PML text of an eReader book (as the eReader library dumps it) and its folder of
// images into an unpacked EPUB: "mimetype", "META-INF/container.xml", and in "OPS" the package
// "book.opf", the contents "toc.ncx", one "section%d.xhtml" per chapter and the images.
//
// A conversion scans the text into sections of XHTML, then writes the files. It runs
// synchronously on the caller's thread (the importer's translation thread); cancelConvert() may
// be called from any other thread and is seen by the scan once per tag and by the writer before
// each file. Every file written is well-formed XML whatever the text holds: every value taken
// from the book is escaped, comments never hold "--", only valid characters are referenced and
// every element opened is closed.
#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FVPMLSection.h"
#include "platform/core/Errors.h"

class FVPML2EPUB {
public:
    // The error domain of conversion failures (code 2: the text could not be read).
    static constexpr const char* ErrorDomain = "PML2EPUB";

    FVPML2EPUB();
    ~FVPML2EPUB();
    FVPML2EPUB(const FVPML2EPUB&) = delete;
    FVPML2EPUB& operator=(const FVPML2EPUB&) = delete;

    // Given by the caller; when not empty they win over the book's own metadata.
    const std::string& title() const { return title_; }
    void setTitle(const std::string& title) { title_ = title; }
    const std::string& author() const { return author_; }
    void setAuthor(const std::string& author) { author_ = author; }

    // Reads the whole PML file and converts it. Caller's thread.
    bool convertFile(const std::string& pmlPath, const std::string& epubDirectory, const std::string& imageDirectory,
                     bool copyImages, std::optional<core::Error>& error);
    // Converts the bytes of a PML text: scans, then writes the EPUB folder. Images are copied
    // from imageDirectory when copyImages is set, else moved out of it. epubDirectory may exist
    // and hold other files (the dump itself); a failure takes away what the conversion wrote
    // (the whole folder when it made it) and sets error; a cancelled conversion answers false
    // the same way but leaves error as it was.
    bool convertData(std::string_view bytes, const std::string& epubDirectory, const std::string& imageDirectory,
                     bool copyImages, std::optional<core::Error>& error);
    // Any thread. Stops a running conversion; answers whether one was running.
    bool cancelConvert();
    bool convertCanceled() const { return status_.load() == StatusCancelled; }

    // Parses the complete XHTML of every section of the last conversion (no external
    // entities, namespaces on); false at the first that is not well-formed, or when cancelled.
    bool validateSectionFiles();

    // Text for XML content and attributes: "&" (an "&amp;" already there stays single),
    // "<", ">" and '"' escaped; characters XML does not allow are dropped.
    static std::string encodeXMLString(std::string_view s);

    // The sections of the last conversion, in text order.
    const std::vector<std::unique_ptr<FVPMLSection>>& sections() const { return sections_; }
    // The metadata found in the comment blocks of the last conversion ("TITLE", "AUTHOR", ...).
    const std::map<std::string, std::string>& metaData() const { return metaData_; }
    // The complete XHTML file of a section.
    std::string contentOfSection(FVPMLSection& section);

private:
    enum : int { StatusIdle = 0, StatusConverting = 1, StatusCancelled = 2 };

    struct OpenTag {
        int tag;               // row of the tag table, or the sidebar marker
        std::string argument;  // escaped; what a reopened link points at
    };

    void scan(const std::string& text);
    void scanText(std::string_view text);
    bool scanChapterTag(const std::string& text, std::size_t& position);
    void scanTag(const std::string& text, std::size_t& position);

    void addNewPMLSection();
    FVPMLSection& currentSection() { return *sections_.back(); }
    // Pops open tags down to (not including) stopTag, or all of them for -1, writing their
    // closing markup; answers them in reverse order of popping.
    std::vector<OpenTag> closeTags(int stopTag, std::string& fragment);
    void reopenTags(std::vector<OpenTag> tags, std::string& fragment);
    void pushTag(OpenTag tag, std::string& fragment);
    void popTag(std::string& fragment);
    void closeTwoPartTag(int tag, std::string& fragment);
    std::string makeSectionTitle(std::string_view pml) const;

    // Appends markup to the fragment; inside a comment block, "--" is broken up so that the
    // comment stays well-formed.
    void emit(std::string& fragment, std::string_view markup);
    void emitEscapedText(std::string& fragment, std::string_view text);
    void openSidebar(std::string_view id);
    void closeSidebar();
    void registerAnchor(const std::string& escapedName);
    bool fragmentEndsAfterLineBreak(const FVPMLSection& section);

    bool writeSectionFilesToDirectory(const std::string& directory, const std::string& imageDirectory, bool copyImages,
                                      std::optional<core::Error>& error);
    bool writing() const { return status_.load() != StatusCancelled; }

    std::string title_;
    std::string author_;
    std::atomic<int> status_{StatusIdle};

    std::vector<OpenTag> binaryTagStack_;
    std::map<std::string, FVPMLSection*> anchorSections_;  // escaped anchor name -> its section
    std::map<std::string, std::string> metaData_;
    std::vector<std::unique_ptr<FVPMLSection>> sections_;

    // Scan state.
    std::vector<int> tagCounts_;
    int lastChapterLevel_ = -1;
    std::string pendingAnchor_;
    bool inComment_ = false;
    const FVPMLSection* lineBreakCheckSection_ = nullptr;
    std::size_t lineBreakCheckLength_ = 0;
    bool lineBreakCheckResult_ = false;
};
