/*
 * Moves a read position through a byte buffer and hands out the pieces it passes. A scan that
 * returns false leaves the position and the caller's output as they were, so callers can try one
 * form after another. The comment scanners are built from the smaller scans; the C-style one
 * throws instead once its opening has been read. The position stays at or below the buffer size,
 * and the length arithmetic relies on that.
 */
#include "CDataScanner.h"

#include "platform/core/Errors.h"
#include "platform/core/Strings.h"

CDataScanner::CDataScanner() = default;

std::unique_ptr<CDataScanner> CDataScanner::scannerWithData(std::string data) {
    auto scanner = std::make_unique<CDataScanner>();
    scanner->setData(std::move(data));
    return scanner;
}

void CDataScanner::setData(std::string data) {
    data_ = std::move(data);
    current_ = 0;
}

// Answers 0 at the end without moving. A zero byte in the data reads as 0 too, so only isAtEnd()
// tells the two apart.
unsigned char CDataScanner::scanCharacter() {
    if (isAtEnd()) return 0;
    return static_cast<unsigned char>(data_[current_++]);
}

bool CDataScanner::scanCharacter(unsigned char c) {
    if (isAtEnd() || static_cast<unsigned char>(data_[current_]) != c) return false;
    ++current_;
    return true;
}

void CDataScanner::skipWhitespace() {
    while (!isAtEnd()) {
        const char c = data_[current_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') break;
        ++current_;
    }
}

bool CDataScanner::scanUTF8String(std::string_view text, std::string* out) {
    // The remaining length is tested first; as current_ is at most size(), the unsigned
    // subtraction cannot wrap. An empty text matches anywhere and moves nothing.
    if (data_.size() - current_ < text.size() || std::string_view(data_).substr(current_, text.size()) != text)
        return false;
    current_ += text.size();
    if (out) *out = std::string(text);
    return true;
}

bool CDataScanner::scanCharactersFromSet(const std::function<bool(unsigned char)>& set, std::string* out) {
    std::size_t end = current_;
    while (end < data_.size() && set(static_cast<unsigned char>(data_[end]))) ++end;
    // An empty run counts as failure, so a loop over this scan moves forward with each success.
    if (end == current_) return false;
    if (out) *out = data_.substr(current_, end - current_);
    current_ = end;
    return true;
}

bool CDataScanner::scanUpToCharactersFromSet(const std::function<bool(unsigned char)>& set, std::string* out) {
    return scanCharactersFromSet([&set](unsigned char c) { return !set(c); }, out);
}

bool CDataScanner::scanUpToString(std::string_view text, std::string* out) {
    std::size_t found = data_.find(text, current_);
    if (found == std::string::npos) found = data_.size();
    if (found == current_) return false;
    if (out) *out = data_.substr(current_, found - current_);
    current_ = found;
    return true;
}

bool CDataScanner::isDoubleCharacter(unsigned char c) {
    return (c >= '0' && c <= '9') || c == 'e' || c == 'E' || c == '-' || c == '.';
}

bool CDataScanner::scanNumber(double* out) {
    std::string run;
    if (!scanCharactersFromSet(&CDataScanner::isDoubleCharacter, &run)) return false;
    if (out) *out = core::parseDouble(run).value_or(0.0);
    return true;
}

std::size_t CDataScanner::lineBreakLengthAt(std::size_t at) const {
    if (at >= data_.size()) return 0;
    const std::string_view rest = std::string_view(data_).substr(at);
    if (rest[0] == '\n' || rest[0] == '\f' || rest[0] == '\r') return 1;
    if (rest.starts_with("\xC2\x85")) return 2;
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;
    return 0;
}

bool CDataScanner::scanCStyleComment(std::string* out) {
    if (!scanUTF8String("/*")) return false;
    if (data_.find("*/", current_) == std::string::npos)
        throw core::Exception("NSGenericException", "Started to scan a C style comment but it wasn't terminated.");
    std::string comment;
    scanUpToString("*/", &comment);
    if (comment.find("/*") != std::string::npos)
        throw core::Exception("NSGenericException", "C style comments should not be nested.");
    if (!scanUTF8String("*/")) throw core::Exception("NSGenericException", "C style comment did not end correctly.");
    if (out) *out = comment;
    return true;
}

bool CDataScanner::scanCPlusPlusStyleComment(std::string* out) {
    if (!scanUTF8String("//")) return false;
    const std::size_t begin = current_;
    while (current_ < data_.size() && !lineBreakLengthAt(current_)) ++current_;
    if (out) *out = data_.substr(begin, current_ - begin);
    while (std::size_t n = lineBreakLengthAt(current_)) current_ += n;
    return true;
}
