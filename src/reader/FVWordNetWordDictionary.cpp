#include "FVWordNetWordDictionary.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>

#include "FVStringAdditions.h"
#include "platform/core/Bundle.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"

namespace {

struct PartOfSpeech {
    const char* file;  // index.<file>, data.<file>, <file>.exc
    const char* name;
};
const PartOfSpeech kParts[] = {{"noun", "noun"}, {"verb", "verb"}, {"adj", "adjective"}, {"adv", "adverb"}};

// No line of the database comes near this; a longer one is not WordNet's.
constexpr std::size_t kMaximumLine = 64 * 1024;

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t begin = line.find_first_not_of(' ', at);
        if (begin == std::string::npos) break;
        const std::size_t end = std::min(line.find(' ', begin), line.size());
        out.push_back(line.substr(begin, end - begin));
        at = end;
    }
    return out;
}

std::optional<std::string> readLine(std::ifstream& in) {
    std::string line;
    char c;
    while (in.get(c) && c != '\n') {
        if (line.size() >= kMaximumLine) return std::nullopt;
        line += c;
    }
    if (line.empty() && !in) return std::nullopt;
    return line;
}

// A file sorted by its lines' first field (bytes compared unsigned, as WordNet sorts them),
// searched by halving: the line whose first field is key. The licence at the top of the
// indexes begins with blanks, sorts first and never matches.
class SortedFile {
public:
    explicit SortedFile(const std::string& path) : in_(path, std::ios::binary) {
        if (in_) {
            in_.seekg(0, std::ios::end);
            size_ = static_cast<std::uint64_t>(std::max<std::streamoff>(in_.tellg(), 0));
        }
    }
    bool isOpen() const { return static_cast<bool>(in_); }

    std::optional<std::string> lineFor(const std::string& key) {
        if (!isOpen() || key.empty()) return std::nullopt;
        std::uint64_t low = 0, high = size_;
        while (low < high) {
            const std::uint64_t middle = low + (high - low) / 2;
            // A line too long to be WordNet's is passed over as if it sorted last.
            const auto start = lineStartFrom(middle);
            if (!start || *start >= high) {
                high = middle;
                continue;
            }
            in_.clear();
            in_.seekg(static_cast<std::streamoff>(*start));
            const auto line = readLine(in_);
            if (!line) {
                high = middle;
                continue;
            }
            const std::string first = line->substr(0, line->find(' '));
            const int order = first.compare(key);
            if (order == 0) return line;
            if (order < 0)
                low = *start + line->size() + 1;
            else
                high = middle;
        }
        return std::nullopt;
    }

    // The line at a byte offset (a data file's synset).
    std::optional<std::string> lineAt(std::uint64_t offset) {
        if (!isOpen() || offset >= size_) return std::nullopt;
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        return readLine(in_);
    }

private:
    // The first line that starts at or after offset.
    std::optional<std::uint64_t> lineStartFrom(std::uint64_t offset) {
        if (offset == 0) return 0;
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset - 1));
        std::uint64_t at = offset - 1;
        char c;
        while (in_.get(c)) {
            ++at;
            if (c == '\n') return at;
            if (at - offset > kMaximumLine) return std::nullopt;
        }
        return size_;
    }

    std::ifstream in_;
    std::uint64_t size_ = 0;
};

// The synsets an index line lists: "lemma pos synset_cnt p_cnt [ptr_symbol...] sense_cnt
// tagsense_cnt synset_offset...".
std::vector<std::uint64_t> synsetOffsets(const std::string& indexLine) {
    const auto f = fields(indexLine);
    std::vector<std::uint64_t> offsets;
    if (f.size() < 4) return offsets;
    const std::size_t synsets = std::strtoul(f[2].c_str(), nullptr, 10);
    const std::size_t pointers = std::strtoul(f[3].c_str(), nullptr, 10);
    const std::size_t first = 4 + pointers + 2;
    if (pointers > f.size() || synsets > f.size() || first + synsets > f.size()) return offsets;
    for (std::size_t i = first; i < first + synsets; ++i) offsets.push_back(std::strtoull(f[i].c_str(), nullptr, 10));
    return offsets;
}

// A synset's words as written ("sperm_whale", "big(a)") for reading: blanks for underscores,
// without an adjective's position mark.
std::string readableWord(std::string word) {
    if (!word.empty() && word.back() == ')')
        if (const auto open = word.rfind('('); open != std::string::npos && open > 0) word.erase(open);
    std::replace(word.begin(), word.end(), '_', ' ');
    return word;
}

// One definition's HTML from a data line: "synset_offset lex_filenum ss_type w_cnt word lex_id
// [word lex_id...] p_cnt [ptr...] [frames...] | gloss". Empty when the line is not a synset.
std::string definitionHTML(const std::string& dataLine, std::uint64_t offset, const char* partOfSpeech) {
    const auto bar = dataLine.find(" | ");
    if (bar == std::string::npos) return {};
    const auto f = fields(dataLine.substr(0, bar));
    if (f.size() < 6 || std::strtoull(f[0].c_str(), nullptr, 10) != offset) return {};
    const std::size_t words = std::strtoul(f[3].c_str(), nullptr, 16);
    if (words == 0 || 4 + 2 * words > f.size()) return {};
    std::string synonyms;
    for (std::size_t i = 0; i < words; ++i)
        synonyms += (i ? ", " : "") + readableWord(f[4 + 2 * i]);

    // The gloss: the definition, then its examples, each in quotes after "; ".
    std::string gloss = dataLine.substr(bar + 3);
    while (!gloss.empty() && (gloss.back() == ' ' || gloss.back() == '\r')) gloss.pop_back();
    std::vector<std::string> examples;
    const auto firstExample = gloss.find("; \"");
    std::string meaning = gloss.substr(0, firstExample);
    if (firstExample != std::string::npos) {
        std::string rest = gloss.substr(firstExample + 2);
        for (std::size_t at = 0; at < rest.size();) {
            const auto next = rest.find("; \"", at);
            examples.push_back(rest.substr(at, next == std::string::npos ? std::string::npos : next - at));
            at = next == std::string::npos ? rest.size() : next + 2;
        }
    }
    using FVStringAdditions::stringByEscapingXMLEntities;
    std::string html = "<i>" + stringByEscapingXMLEntities(core::L(partOfSpeech)) + "</i> &#8212; <b>" +
                       stringByEscapingXMLEntities(synonyms) + "</b><br />" + stringByEscapingXMLEntities(meaning);
    for (const auto& example : examples) html += "<br /><br /><i>" + stringByEscapingXMLEntities(example) + "</i>";
    return html;
}

}  // namespace

FVWordNetWordDictionary::FVWordNetWordDictionary(std::string databasePath) : databasePath_(std::move(databasePath)) {}

FVWordNetWordDictionary::~FVWordNetWordDictionary() {
    // Whoever owned us has cleared the delegate first; the stop tells nobody then.
    cancelDefinition();
}

void FVWordNetWordDictionary::defineWord(const std::string& word) {
    FVWordDictionary::defineWord(word);
    if (!defining()) return;
    std::vector<std::string> forms{lookupForm(this->word())};
    for (auto& form : singularForms(forms.front())) forms.push_back(std::move(form));
    // Answered from the main loop, as a lookup over the network is: the panel shows its
    // spinner first, and a word replaced at once is never looked up.
    ticket_ = std::make_shared<int>(0);
    std::weak_ptr<int> ticket = ticket_;
    core::runOnMainThread([this, ticket, forms] {
        if (ticket.lock()) lookUp(forms);
    });
}

void FVWordNetWordDictionary::dropLookup() { ticket_.reset(); }

void FVWordNetWordDictionary::lookUp(const std::vector<std::string>& forms) {
    ticket_.reset();
    for (const auto& form : forms) {
        auto found = definitionsOfForm(form);
        if (!found) {
            failedDefinitionWithError({ErrorDomain, 0, core::L("The WordNet dictionary is not installed.")});
            return;
        }
        if (!found->empty()) {
            foundDefinitions(*found);
            return;
        }
    }
    foundDefinitions(std::vector<FVWordDefinition>{});
}

std::optional<std::vector<FVWordDefinition>> FVWordNetWordDictionary::definitionsOfForm(const std::string& form) const {
    // WordNet writes a phrase with underscores ("sperm_whale").
    std::string lemma = form;
    std::replace(lemma.begin(), lemma.end(), ' ', '_');
    std::vector<FVWordDefinition> definitions;
    bool anyIndex = false;
    for (const auto& part : kParts) {
        SortedFile index(core::Paths::join(databasePath_, std::string("index.") + part.file));
        if (!index.isOpen()) continue;
        anyIndex = true;
        // The word itself, then the base forms its irregular inflections lead to ("mice": mouse).
        std::vector<std::string> lemmas{lemma};
        SortedFile exceptions(core::Paths::join(databasePath_, std::string(part.file) + ".exc"));
        if (auto line = exceptions.lineFor(lemma)) {
            const auto f = fields(*line);
            for (std::size_t i = 1; i < f.size(); ++i)
                if (std::find(lemmas.begin(), lemmas.end(), f[i]) == lemmas.end()) lemmas.push_back(f[i]);
        }
        SortedFile data(core::Paths::join(databasePath_, std::string("data.") + part.file));
        std::set<std::uint64_t> seen;
        for (const auto& l : lemmas) {
            const auto line = index.lineFor(l);
            if (!line) continue;
            for (const auto offset : synsetOffsets(*line)) {
                if (!seen.insert(offset).second) continue;
                const auto synset = data.lineAt(offset);
                if (!synset) continue;
                std::string html = definitionHTML(*synset, offset, part.name);
                if (!html.empty()) definitions.emplace_back(SourceName, std::move(html));
            }
        }
    }
    if (!anyIndex) return std::nullopt;
    return definitions;
}
