#pragma once
// Turns a REST reply into values: an element marked list="true" becomes an array of its
// children, an element with children a dictionary, a leaf its text as it stands (no trimming,
// no numbers), a leaf directly inside a list a one-entry dictionary of its name and text, and
// an element with neither text nor children the null value. Text made only of white space is
// dropped; a later child of the same name replaces an earlier one; a parent that holds text
// ignores its children. Parsing loads nothing from outside and fails a reply nested too deep.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Errors.h"
#include "platform/core/Value.h"
#include "platform/xml/Parser.h"

class FBXMLHandler : public xml::ParserDelegate {
public:
    // The error domain of replies that are no well-formed XML.
    static constexpr const char* ErrorDomain = "NSXMLParserErrorDomain";

    // Parses a whole reply; false (and parseError) when it is not well-formed.
    bool parse(std::string_view data);

    const core::Value& rootObject() const { return rootObject_; }
    const std::string& rootName() const { return rootName_; }
    const std::optional<core::Error>& parseError() const { return parseError_; }

    void parserDidStartElement(xml::Parser&, const std::string& elementName, const std::string&, const std::string&,
                               const xml::Attributes& attributes) override;
    void parserDidEndElement(xml::Parser&, const std::string& elementName, const std::string&,
                             const std::string&) override;
    void parserFoundCharacters(xml::Parser&, std::string_view characters) override;

private:
    // An element's value while it is being built.
    struct Node {
        enum class Kind { Placeholder, Array, Dictionary, Text } kind = Kind::Placeholder;
        core::Array array;
        core::Dictionary dictionary;
        std::string text;
        core::Value value() const;
    };
    void settleText();

    std::vector<Node> objects_;
    std::vector<std::string> names_;
    std::string text_;
    core::Value rootObject_;
    std::string rootName_;
    std::optional<core::Error> parseError_;
};
