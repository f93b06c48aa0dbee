#pragma once
// Looks words up in the WordNet database installed on this computer (Debian's wordnet-base,
// /usr/share/wordnet): the dictionary that answers when no online dictionary is set. Each
// sense of the word, in every part of speech, is one definition, from "WordNet". A word's
// irregular forms are found through WordNet's exception lists; singular forms are tried when
// a plural finds nothing, as with the online dictionary.
//
// The files are read directly: the indexes and exception lists are sorted, so a word is a
// binary search of a few reads, and each sense is one line of a data file. A lookup is that
// small, so it runs on the main thread, after defineWord() has returned (the answer comes as
// the online dictionary's does, through the delegate). Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FVWordDictionary.h"

class FVWordNetWordDictionary : public FVWordDictionary {
public:
    static constexpr const char* ErrorDomain = "WordNetWordDictionary";
    static constexpr const char* DefaultDatabasePath = "/usr/share/wordnet";
    static constexpr const char* SourceName = "WordNet";

    explicit FVWordNetWordDictionary(std::string databasePath = DefaultDatabasePath);
    ~FVWordNetWordDictionary() override;

    void defineWord(const std::string& word) override;

    // The senses of one form of a word (lower case), as definitions; nullopt when the database
    // cannot be read. Synchronous.
    std::optional<std::vector<FVWordDefinition>> definitionsOfForm(const std::string& form) const;

protected:
    void dropLookup() override;

private:
    void lookUp(const std::vector<std::string>& forms);

    std::string databasePath_;
    // Each lookup's ticket: a stopped or replaced lookup finds its ticket gone.
    std::shared_ptr<int> ticket_;
};
