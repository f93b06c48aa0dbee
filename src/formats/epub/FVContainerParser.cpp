#include "FVContainerParser.h"

#include "platform/core/Strings.h"
#include "platform/xml/Parser.h"

namespace {

class Delegate : public xml::ParserDelegate {
public:
    std::string rootPath;
    void parserDidStartElement(xml::Parser&, const std::string& name, const std::string&, const std::string&,
                               const xml::Attributes& attributes) override {
        if (core::toLower(name) != "rootfile") return;
        auto path = attributes.value("full-path");
        if (path && !path->empty()) rootPath = *path;
    }
};

}  // namespace

std::unique_ptr<FVContainerParser> FVContainerParser::parserWithData(const core::Data& data) {
    Delegate delegate;
    xml::Parser parser(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    parser.setDelegate(&delegate);
    if (!parser.parse() || delegate.rootPath.empty()) return nullptr;
    std::unique_ptr<FVContainerParser> result(new FVContainerParser());
    result->rootPath_ = delegate.rootPath;
    return result;
}
