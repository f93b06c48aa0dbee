#pragma once
// Looks words up at the online definition service ("dictionaryAddress" + "/define/<word>"),
// trying singular forms when a plural finds nothing, and reads its XML reply into
// definitions. The connection reports on the main loop; the reply is parsed there. Main
// thread only.
#include <memory>
#include <string>
#include <vector>

#include "FVWordDictionary.h"
#include "platform/net/URLConnection.h"
#include "platform/xml/Parser.h"

class FVWebServiceWordDictionary : public FVWordDictionary, public net::URLConnectionDelegate, public xml::ParserDelegate {
public:
    static constexpr const char* ErrorDomain = "WebServiceWordDictionary";
    static constexpr const char* DictionaryAddressKey = "dictionaryAddress";
    // A reply longer than this is no dictionary reply.
    static constexpr std::size_t kMaximumReplySize = 1024 * 1024;

    FVWebServiceWordDictionary() = default;
    ~FVWebServiceWordDictionary() override;

    // The service's base address from the settings, without a trailing "/"; empty when none is
    // set (WordNet answers then).
    static std::string serviceAddress();

    void defineWord(const std::string& word) override;
    // One request for one form of the word.
    void lookup(const std::string& form);

    // The forms still to try, the next one last (for tests).
    const std::vector<std::string>& singulars() const { return singulars_; }

    // Connection.
    void connectionDidReceiveData(net::URLConnection&, const core::Data& data) override;
    void connectionDidFinishLoading(net::URLConnection&) override;
    void connectionDidFailWithError(net::URLConnection&, const core::Error& error) override;
    // Reply parser.
    void parserDidStartElement(xml::Parser&, const std::string& elementName, const std::string&, const std::string&,
                               const xml::Attributes&) override;
    void parserDidEndElement(xml::Parser&, const std::string& elementName, const std::string&,
                             const std::string&) override;
    void parserFoundCharacters(xml::Parser&, std::string_view characters) override;

protected:
    void dropLookup() override;

private:
    void fail(const std::string& description);
    void dropConnection();

    std::shared_ptr<net::URLConnection> conn_;
    std::vector<std::string> singulars_;
    core::Data data_;
    std::vector<FVWordDefinition> definitions_;
    std::string text_;
    bool inDefinition_ = false;
    bool inSource_ = false;
};
