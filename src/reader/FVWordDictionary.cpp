/*
 * Keeps the state of one running definition and tells the delegate how it starts and ends, leaving
 * the search itself to a subclass. defineWord ends any earlier lookup, stores the trimmed word and
 * sets defining_; the subclass then reports through foundDefinitions or failedDefinitionWithError,
 * which clear it.
 */
#include "FVWordDictionary.h"

#include <glib.h>

namespace {
// Text that is not valid UTF-8 comes back unchanged, as the GLib character steps need valid input;
// all white space gives an empty string.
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
bool endsWith(const std::string& s, const char* tail) {
    const std::string t(tail);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

std::size_t characters(const std::string& s) {
    return static_cast<std::size_t>(g_utf8_strlen(s.c_str(), static_cast<gssize>(s.size())));
}

}  // namespace

std::string FVWordDictionary::lookupForm(const std::string& word) {
    if (!g_utf8_validate(word.c_str(), static_cast<gssize>(word.size()), nullptr)) return word;
    gchar* down = g_utf8_strdown(word.c_str(), static_cast<gssize>(word.size()));
    std::string result = down;
    g_free(down);
    return result;
}

// Guesses by spelling alone, in the order to try, and expects lower case: "boxes" gives boxe and
// box, "glass" gives nothing.
std::vector<std::string> FVWordDictionary::singularForms(const std::string& w) {
    std::vector<std::string> forms;
    if (!endsWith(w, "s") || endsWith(w, "ss") || characters(w) <= 1) return forms;
    forms.push_back(w.substr(0, w.size() - 1));
    if (endsWith(w, "es") && characters(w) > 2) forms.push_back(w.substr(0, w.size() - 2));
    if (endsWith(w, "ies") && characters(w) > 3) forms.push_back(w.substr(0, w.size() - 3) + "y");
    return forms;
}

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
    // The subclass lets go of its request before the delegate is told, so a new word started from
    // that callback is not dropped.
    dropLookup();
    if (report)
        foundDefinitions(std::nullopt);
    else
        defining_ = false;
    return true;
}

void FVWordDictionary::foundDefinitions(const std::optional<std::vector<FVWordDefinition>>& definitions) {
    // Cleared before the callback: a defineWord made inside it then finds nothing to stop and
    // keeps its own flag.
    defining_ = false;
    if (delegate_) delegate_->wordDictionaryDidFindDefinitions(*this, definitions);
}

void FVWordDictionary::failedDefinitionWithError(const core::Error& error) {
    defining_ = false;
    if (delegate_) delegate_->wordDictionaryDidFailDefinitionWithError(*this, error);
}
