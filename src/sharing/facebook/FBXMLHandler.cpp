/*
 * Builds a tree of values from XML parser events, using a stack with one node for each open
 * element. parse() runs the parser with this object as its delegate; a start tag pushes a node, an
 * end tag pops it and hangs its value on the parent, and the last pop sets the root. Characters
 * collect in a buffer that settleText() gives to the innermost open element before a tag changes
 * the stack. objects_ and names_ must grow and shrink together.
 */
#include "FBXMLHandler.h"

namespace {

bool onlyWhiteSpace(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

core::Value FBXMLHandler::Node::value() const {
    switch (kind) {
        case Kind::Array: return core::Value(array);
        case Kind::Dictionary: return core::Value(dictionary);
        case Kind::Text: return core::Value(text);
        case Kind::Placeholder: break;
    }
    return core::Value();
}

bool FBXMLHandler::parse(std::string_view data) {
    // All state of an earlier run goes first, so one handler can parse several replies in turn.
    objects_.clear();
    names_.clear();
    text_.clear();
    rootObject_ = core::Value();
    rootName_.clear();
    parseError_.reset();
    xml::Parser parser(data);
    parser.setShouldProcessNamespaces(false);
    parser.setDelegate(this);
    if (parser.parse()) return true;
    parseError_ = core::Error{ErrorDomain, parser.errorCode(),
                              parser.errorDescription().empty() ? "The reply is not well-formed XML."
                                                                : parser.errorDescription()};
    return false;
}

// Text wins over children already gathered, because the node is replaced whole: an element with a
// child b followed by the text hi ends up as just hi.
void FBXMLHandler::settleText() {
    std::string text = std::move(text_);
    text_.clear();
    if (text.empty() || onlyWhiteSpace(text) || objects_.empty()) return;
    Node& current = objects_.back();
    if (objects_.size() >= 2) {
        Node& parent = objects_[objects_.size() - 2];
        if (parent.kind == Node::Kind::Placeholder) parent.kind = Node::Kind::Dictionary;
        if (parent.kind == Node::Kind::Array) {
            // An array has no keys, so the name is kept inside the entry: a list whose child uid
            // holds 5 becomes [{uid: "5"}].
            current = Node{Node::Kind::Dictionary, {}, {{names_.back(), core::Value(text)}}, {}};
            return;
        }
    }
    current = Node{Node::Kind::Text, {}, {}, std::move(text)};
}

void FBXMLHandler::parserDidStartElement(xml::Parser&, const std::string& elementName, const std::string&,
                                         const std::string&, const xml::Attributes& attributes) {
    settleText();
    Node node;
    if (attributes.value("list") == std::optional<std::string>("true")) node.kind = Node::Kind::Array;
    objects_.push_back(std::move(node));
    names_.push_back(elementName);
}

void FBXMLHandler::parserDidEndElement(xml::Parser&, const std::string&, const std::string&, const std::string&) {
    settleText();
    if (objects_.empty()) return;
    Node node = std::move(objects_.back());
    std::string name = std::move(names_.back());
    objects_.pop_back();
    names_.pop_back();
    if (objects_.empty()) {
        rootObject_ = node.value();
        rootName_ = std::move(name);
        return;
    }
    Node& parent = objects_.back();
    if (parent.kind == Node::Kind::Placeholder) parent.kind = Node::Kind::Dictionary;
    switch (parent.kind) {
        case Node::Kind::Array: parent.array.push_back(node.value()); break;
        case Node::Kind::Dictionary: parent.dictionary[name] = node.value(); break;
        default: break;  // a parent that holds text keeps it
    }
}

// One run of text may arrive in several pieces, so they are joined here until the next tag.
void FBXMLHandler::parserFoundCharacters(xml::Parser&, std::string_view characters) { text_.append(characters); }
