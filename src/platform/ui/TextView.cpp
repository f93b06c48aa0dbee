/*
 * Shows a GtkTextView inside a scroller as the view's content and passes its buffer and focus
 * signals to the delegate. The buffer itself is the only store of the text, so text() reads it
 * afresh. Offsets come in and go out in UTF-16 units, while GTK counts characters, so the
 * selection methods convert through byte offsets of the current UTF-8 text.
 */
#include "platform/ui/TextView.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <charconv>

#include "platform/core/MainLoop.h"
#include "platform/core/Strings.h"

namespace ui {

TextView::TextView(const Rect& frame) : View(frame), focus_([this](bool editing) { focusChanged(editing); }) {
    GtkWidget* scroller = gtk_scrolled_window_new();
    // No horizontal scrolling: lines wrap at the view's width, and the vertical bar appears when
    // the text is too tall.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    textView_ = gtk_text_view_new();
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(textView_), GTK_WRAP_WORD_CHAR);
    gtk_text_view_set_left_margin(GTK_TEXT_VIEW(textView_), 6);
    gtk_text_view_set_right_margin(GTK_TEXT_VIEW(textView_), 6);
    gtk_text_view_set_top_margin(GTK_TEXT_VIEW(textView_), 6);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), textView_);
    g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(textView_)), "changed", G_CALLBACK(onChanged), this);
    focus_.watch(textView_);
    fontStyle_ = gtk_css_provider_new();
    // One step above the application priority, so this size wins over style sheets installed at
    // that priority.
    gtk_style_context_add_provider(gtk_widget_get_style_context(textView_), GTK_STYLE_PROVIDER(fontStyle_),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    setContentWidget(scroller);
    applyFont();
    applyHints();
}

TextView::~TextView() {
    // The base class lets go of the GTK widgets only after this destructor, so the handler has to
    // be off before the members it reads are gone.
    g_signal_handlers_disconnect_by_data(gtk_text_view_get_buffer(GTK_TEXT_VIEW(textView_)), this);
    if (fontStyle_) g_object_unref(fontStyle_);
}

std::string TextView::text() const {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(textView_));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    char* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

void TextView::setText(const std::string& text) {
    // GTK takes only valid UTF-8; anything else would be refused with a warning, so it is mended first.
    char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    // GTK emits "changed" during the call below, and onChanged() stays quiet while the flag is
    // set.
    settingText_ = true;
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(textView_)), valid, -1);
    settingText_ = false;
    g_free(valid);
}

void TextView::insertTextAsTyped(const std::string& text) {
    char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    // settingText_ stays false here, which is what lets onChanged() report the insertion.
    gtk_text_buffer_insert_at_cursor(gtk_text_view_get_buffer(GTK_TEXT_VIEW(textView_)), valid, -1);
    g_free(valid);
}

void TextView::setFontSize(double points) {
    fontSize_ = points;
    applyFont();
}

void TextView::applyFont() {
    // Written without the locale: a comma locale must not turn "14.5" into "14,5".
    char number[32];
    // to_chars writes no terminating zero, so the string is built up to the returned end. A size
    // of 17.0 gives "17" and the rule font-size: 17px.
    auto end = std::to_chars(number, number + sizeof number, fontSize_).ptr;
    const std::string css = "textview { font-size: " + std::string(number, end) + "px; }";
    gtk_css_provider_load_from_data(fontStyle_, css.c_str(), -1);
}

void TextView::setAutocapitalizationType(TextAutocapitalizationType type) {
    capitalization_ = type;
    applyHints();
}

void TextView::applyHints() {
    int hints = GTK_INPUT_HINT_NONE;
    switch (capitalization_) {
        // LOWERCASE is GTK's hint not to capitalize automatically; leaving the hints empty would
        // only express no wish.
        case TextAutocapitalizationType::None: hints = GTK_INPUT_HINT_LOWERCASE; break;
        case TextAutocapitalizationType::Words: hints = GTK_INPUT_HINT_UPPERCASE_WORDS; break;
        case TextAutocapitalizationType::Sentences: hints = GTK_INPUT_HINT_UPPERCASE_SENTENCES; break;
        case TextAutocapitalizationType::AllCharacters: hints = GTK_INPUT_HINT_UPPERCASE_CHARS; break;
    }
    gtk_text_view_set_input_hints(GTK_TEXT_VIEW(textView_), static_cast<GtkInputHints>(hints));
}

void TextView::setEditable(bool editable) {
    editable_ = editable;
    gtk_text_view_set_editable(GTK_TEXT_VIEW(textView_), editable);
}

void TextView::focusChanged(bool entered) {
    // Holds the view until the delegate returns, even if the delegate drops the last other
    // reference to it.
    auto keep = weak_from_this().lock();
    if (!delegate_) return;
    if (entered)
        delegate_->textViewDidBeginEditing(*this);
    else
        delegate_->textViewDidEndEditing(*this);
}

void TextView::onChanged(GtkTextBuffer*, TextView* self) {
    core::guardCallback([&] {
        if (self->settingText_ || !self->delegate_) return;
        // The same hold as in focusChanged(), for a delegate that releases the view while handling
        // the change.
        auto keep = self->weak_from_this().lock();
        self->delegate_->textViewDidChange(*self);
    });
}

namespace {

// The buffer position of a UTF-16 offset into the text.
GtkTextIter iterAtUtf16(GtkTextBuffer* buffer, const std::string& text, std::size_t offset) {
    // From UTF-16 units to bytes, then from bytes to the characters GTK counts. In "a😀b" the
    // offset 3 is byte 5 and character 2, just before the b.
    const std::size_t byte = core::byteOffsetForUtf16(text, offset);
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_offset(buffer, &iter,
                                       static_cast<int>(g_utf8_pointer_to_offset(text.c_str(), text.c_str() + byte)));
    return iter;
}

std::size_t utf16AtIter(const std::string& text, const GtkTextIter& iter) {
    // The way back: character 2 of "a😀b" is byte 5, which is UTF-16 offset 3.
    const char* at = g_utf8_offset_to_pointer(text.c_str(), gtk_text_iter_get_offset(&iter));
    return core::utf16OffsetForByte(text, static_cast<std::size_t>(at - text.c_str()));
}

}  // namespace

core::Range TextView::selectedRange() const {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(textView_));
    GtkTextIter start, end;
    gtk_text_buffer_get_selection_bounds(buffer, &start, &end);
    const std::string all = text();
    // GTK returns the bounds in ascending order whichever way the user selected, so the unsigned
    // subtraction below cannot wrap.
    const std::size_t from = utf16AtIter(all, start), to = utf16AtIter(all, end);
    return {from, to - from};
}

void TextView::setSelectedRange(core::Range range) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(textView_));
    const std::string all = text();
    const std::size_t length = core::utf16Length(all);
    const std::size_t from = std::min(range.location, length);
    // The length is cut to what remains before it is added, so a huge length cannot overflow. With
    // 10 units of text, location 8 and length 5 give from 8 and to 10; a location past the end
    // becomes an empty selection at the end.
    const std::size_t to = std::min(from + std::min(range.length, length - from), length);
    GtkTextIter start = iterAtUtf16(buffer, all, from), end = iterAtUtf16(buffer, all, to);
    gtk_text_buffer_select_range(buffer, &start, &end);
}

void TextView::scrollRangeToVisible(core::Range range) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(textView_));
    const std::string all = text();
    GtkTextIter at = iterAtUtf16(buffer, all, std::min(range.location, core::utf16Length(all)));
    // With alignment off and no margin, GTK scrolls only as far as it must to show the range's
    // start.
    gtk_text_view_scroll_to_iter(GTK_TEXT_VIEW(textView_), &at, 0.0, FALSE, 0.0, 0.0);
}

}  // namespace ui
