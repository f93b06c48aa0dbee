#pragma once
// A scanner over one immutable byte buffer. Every read stays inside the bytes: at the end
// there is no current byte (0 is answered) and no character test succeeds.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class CDataScanner {
public:
    CDataScanner();
    virtual ~CDataScanner() = default;
    static std::unique_ptr<CDataScanner> scannerWithData(std::string data);

    const std::string& data() const { return data_; }
    virtual void setData(std::string data);

    std::size_t scanLocation() const { return current_; }
    void setScanLocation(std::size_t location) { current_ = location < data_.size() ? location : data_.size(); }
    std::size_t length() const { return data_.size(); }
    bool isAtEnd() const { return current_ >= data_.size(); }

    unsigned char currentCharacter() const { return isAtEnd() ? 0 : static_cast<unsigned char>(data_[current_]); }
    unsigned char scanCharacter();
    bool scanCharacter(unsigned char c);
    void skipWhitespace();
    bool scanUTF8String(std::string_view text, std::string* out = nullptr);
    bool scanString(std::string_view text, std::string* out = nullptr) { return scanUTF8String(text, out); }
    bool scanCharactersFromSet(const std::function<bool(unsigned char)>& set, std::string* out);
    bool scanUpToCharactersFromSet(const std::function<bool(unsigned char)>& set, std::string* out);
    // The bytes up to the first occurrence of text (all the rest when it does not occur).
    bool scanUpToString(std::string_view text, std::string* out);
    // The longest run of number bytes read as its longest leading decimal number (C locale).
    bool scanNumber(double* out);
    std::string remainingString() const { return data_.substr(current_); }

    // A number may hold these bytes ("+" is not among them).
    static bool isDoubleCharacter(unsigned char c);

    // "/* ... */" gives the text between; "// ..." the text up to the line break, leaving the
    // scanner past the line breaks. A broken C-style comment throws core::Exception.
    bool scanCStyleComment(std::string* out);
    bool scanCPlusPlusStyleComment(std::string* out);

protected:
    std::string data_;
    std::size_t current_ = 0;

private:
    // Length of the line break (line feed, form feed, carriage return, U+0085, U+2028,
    // U+2029 in UTF-8) at the location, or 0.
    std::size_t lineBreakLengthAt(std::size_t location) const;
};
