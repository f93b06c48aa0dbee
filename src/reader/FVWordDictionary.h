#pragma once
// Looking a word up: the word, whether a lookup runs, and a delegate that hears the start and
// the end (definitions found, none after a stop, or a failure). Main thread only.
#include <optional>
#include <string>
#include <vector>

#include "FVWordDefinition.h"
#include "platform/core/Errors.h"

class FVWordDictionary;

// Every call is optional.
class FVWordDictionaryDelegate {
public:
    virtual ~FVWordDictionaryDelegate() = default;
    virtual void wordDictionaryDidStartDefinition(FVWordDictionary&) {}
    // nullopt after a stopped lookup.
    virtual void wordDictionaryDidFindDefinitions(FVWordDictionary&,
                                                  const std::optional<std::vector<FVWordDefinition>>&) {}
    virtual void wordDictionaryDidFailDefinitionWithError(FVWordDictionary&, const core::Error&) {}
};

class FVWordDictionary {
public:
    virtual ~FVWordDictionary() = default;
    FVWordDictionary(const FVWordDictionary&) = delete;
    FVWordDictionary& operator=(const FVWordDictionary&) = delete;

    const std::string& word() const { return word_; }
    bool defining() const { return defining_; }
    // Not retained.
    FVWordDictionaryDelegate* delegate() const { return delegate_; }
    void setDelegate(FVWordDictionaryDelegate* delegate) { delegate_ = delegate; }

    // Stops a running lookup without a word to anyone (the new word's answer follows), takes
    // the word trimmed of white space and, when it is not empty, starts defining it.
    virtual void defineWord(const std::string& word);
    // Stops a running lookup and reports no definitions (nullopt); false when none ran.
    bool cancelDefinition();

protected:
    FVWordDictionary() = default;
    // The word as looked up: in lower case.
    static std::string lookupForm(const std::string& word);
    // The singular forms to try, in turn, when a plural (a lower-case form ending in "s", not
    // "ss", longer than one letter) finds nothing: less "s", less "es", "ies" made "y".
    static std::vector<std::string> singularForms(const std::string& form);
    void foundDefinitions(const std::optional<std::vector<FVWordDefinition>>& definitions);
    void failedDefinitionWithError(const core::Error& error);
    // What a stop leaves behind in a subclass (its connection, data and candidates).
    virtual void dropLookup() {}

private:
    bool stop(bool report);

    std::string word_;
    FVWordDictionaryDelegate* delegate_ = nullptr;
    bool defining_ = false;
};
