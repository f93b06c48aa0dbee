#include "FVWordDictionary.h"

#include <glib.h>

namespace {
std::string trimmed(const std::string& text) {
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    if (!g_utf8_validate(begin, static_cast<gssize>(text.size()), nullptr)) return text;
    while (begin < end && g_unichar_isspace(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
    while (end > begin) {
        const char* last = g_utf8_find_prev_char(begin, end);
        if (!last || !g_unichar_isspace(g_utf8_get_char(last))) break;
        end = last;
    }
    return std::string(begin, end);
}
}  // namespace

void FVWordDictionary::defineWord(const std::string& word) {
    // The old word's lookup ends quietly: its "nothing found" would show while the new one runs.
    stop(false);
    word_ = trimmed(word);
    if (word_.empty()) return;
    defining_ = true;
    if (delegate_) delegate_->wordDictionaryDidStartDefinition(*this);
}

bool FVWordDictionary::cancelDefinition() { return stop(true); }

bool FVWordDictionary::stop(bool report) {
    if (!defining_) return false;
    dropLookup();
    if (report)
        foundDefinitions(std::nullopt);
    else
        defining_ = false;
    return true;
}

void FVWordDictionary::foundDefinitions(const std::optional<std::vector<FVWordDefinition>>& definitions) {
    defining_ = false;
    if (delegate_) delegate_->wordDictionaryDidFindDefinitions(*this, definitions);
}

void FVWordDictionary::failedDefinitionWithError(const core::Error& error) {
    defining_ = false;
    if (delegate_) delegate_->wordDictionaryDidFailDefinitionWithError(*this, error);
}
