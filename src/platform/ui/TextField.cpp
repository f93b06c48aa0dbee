/*
 * Wraps a GTK entry as a control and swaps the widget when secure entry is switched on or off. The
 * text lives only in the widget, while placeholder, colour, alignment and keyboard settings are
 * kept in members and applied again to each new widget. Edits and focus changes come in as GTK
 * signals and go out to the delegate, the notification centre and the control's actions.
 */
#include "platform/ui/TextField.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"

namespace ui {

TextField::TextField(const Rect& frame) : Control(frame), focus_([this](bool editing) { focusChanged(editing); }) {
    makeEntry();
}

TextField::~TextField() {
    // The handlers hold a plain pointer to this field, so they must be gone before it is, in case
    // the widget outlives it.
    if (GtkWidget* entry = contentWidget()) g_signal_handlers_disconnect_by_data(entry, this);
}

// Used for the first widget and for each replacement, when it carries over the text and the focus
// of the old one.
void TextField::makeEntry() {
    std::string text;
    bool focused = false;
    if (GtkWidget* old = contentWidget()) {
        text = gtk_editable_get_text(GTK_EDITABLE(old));
        focused = isFirstResponder();
        g_signal_handlers_disconnect_by_data(old, this);
    }
    GtkWidget* entry = secure_ ? gtk_password_entry_new() : gtk_entry_new();
    if (secure_) gtk_password_entry_set_show_peek_icon(GTK_PASSWORD_ENTRY(entry), TRUE);
    // Set before the handlers are connected, so carrying over the text is not reported as an edit.
    gtk_editable_set_text(GTK_EDITABLE(entry), text.c_str());
    g_signal_connect(entry, "changed", G_CALLBACK(onChanged), this);
    g_signal_connect(entry, "activate", G_CALLBACK(onActivate), this);
    focus_.watch(entry);
    // A password entry is not a GtkEntry and has no such icon signal. Clearing the text here emits
    // "changed", so observers hear of it as of any other edit.
    if (GTK_IS_ENTRY(entry))
        g_signal_connect(entry, "icon-press", G_CALLBACK(+[](GtkEntry* e, GtkEntryIconPosition pos, TextField*) {
                             if (pos == GTK_ENTRY_ICON_SECONDARY) gtk_editable_set_text(GTK_EDITABLE(e), "");
                         }),
                         this);
    // Has to come before the next two calls, which fetch the widget through contentWidget().
    setContentWidget(entry);
    applyAttributes();
    updateClearButton();
    if (focused) becomeFirstResponder();
}

void TextField::applyAttributes() {
    GtkWidget* entry = contentWidget();
    g_object_set(entry, "placeholder-text", placeholder_.c_str(), nullptr);
    // These setters need a GtkEntry. While the field is secure the values just wait in the members
    // and take effect when a plain entry is made again.
    if (!secure_) {
        GtkInputPurpose purpose = GTK_INPUT_PURPOSE_FREE_FORM;
        if (keyboard_ == KeyboardType::NumberPad || keyboard_ == KeyboardType::NumbersAndPunctuation)
            purpose = GTK_INPUT_PURPOSE_DIGITS;
        else if (keyboard_ == KeyboardType::URL)
            purpose = GTK_INPUT_PURPOSE_URL;
        gtk_entry_set_input_purpose(GTK_ENTRY(entry), purpose);
        gtk_entry_set_input_hints(
            GTK_ENTRY(entry), static_cast<GtkInputHints>(
                                  (autocorrection_ ? GTK_INPUT_HINT_NONE : GTK_INPUT_HINT_NO_SPELLCHECK) |
                                  (capitals_ ? GTK_INPUT_HINT_UPPERCASE_SENTENCES : GTK_INPUT_HINT_NONE)));
        PangoAttrList* attrs = pango_attr_list_new();
        // Maps 0..1 to Pango's 16-bit range, so 0.5 becomes 32767. The clamp keeps values outside
        // the range from wrapping round in the cast.
        auto channel = [](double v) { return static_cast<guint16>(std::clamp(v, 0.0, 1.0) * 65535.0); };
        pango_attr_list_insert(attrs, pango_attr_foreground_new(channel(textColor_.red), channel(textColor_.green),
                                                                channel(textColor_.blue)));
        gtk_entry_set_attributes(GTK_ENTRY(entry), attrs);
        // The entry holds its own reference to the list, so ours is released here.
        pango_attr_list_unref(attrs);
    }
    gtk_editable_set_alignment(GTK_EDITABLE(entry), alignment_ == TextAlignment::Left     ? 0.0f
                                                    : alignment_ == TextAlignment::Center ? 0.5f
                                                                                          : 1.0f);
}

void TextField::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    applyAttributes();
}

void TextField::setTextColor(const gfx::Color& color) {
    textColor_ = color;
    applyAttributes();
}

void TextField::setAutocorrection(bool on) {
    autocorrection_ = on;
    applyAttributes();
}

void TextField::setClearButtonMode(TextFieldViewMode mode) {
    clearButtonMode_ = mode;
    updateClearButton();
}

bool TextField::isClearButtonShown() const {
    // The icon on the entry is the only record of whether the button is shown; no separate flag
    // can drift from it.
    GtkWidget* entry = contentWidget();
    return GTK_IS_ENTRY(entry) && gtk_entry_get_icon_name(GTK_ENTRY(entry), GTK_ENTRY_ICON_SECONDARY) != nullptr;
}

void TextField::updateClearButton() {
    GtkWidget* entry = contentWidget();
    if (!GTK_IS_ENTRY(entry)) return;  // a secure entry has its own peek icon
    bool show = false;
    switch (clearButtonMode_) {
        case TextFieldViewMode::Never:
            break;
        case TextFieldViewMode::WhileEditing:
            show = isEditing();
            break;
        case TextFieldViewMode::UnlessEditing:
            show = !isEditing();
            break;
        case TextFieldViewMode::Always:
            show = true;
            break;
    }
    // Whatever the mode, an empty field has nothing to clear and shows no button.
    show = show && gtk_editable_get_text(GTK_EDITABLE(entry))[0] != '\0';
    gtk_entry_set_icon_from_icon_name(GTK_ENTRY(entry), GTK_ENTRY_ICON_SECONDARY,
                                      show ? "edit-clear-symbolic" : nullptr);
}

void TextField::setAutocapitalizesSentences(bool on) {
    capitals_ = on;
    applyAttributes();
}

void TextField::focusChanged(bool entered) {
    updateClearButton();
    // Holds the field alive through the delegate call, where the owner may let go of its last
    // reference.
    auto keep = weak_from_this().lock();
    if (!delegate_) return;
    if (entered)
        delegate_->textFieldDidBeginEditing(*this);
    else
        delegate_->textFieldDidEndEditing(*this);
}

std::string TextField::text() const { return gtk_editable_get_text(GTK_EDITABLE(contentWidget())); }

// Goes through the "changed" signal like typing does, so setting a different text from code also
// posts the notification and sends the actions.
void TextField::setText(const std::string& text) { gtk_editable_set_text(GTK_EDITABLE(contentWidget()), text.c_str()); }

void TextField::setPlaceholder(const std::string& placeholder) {
    placeholder_ = placeholder;
    applyAttributes();
}

void TextField::setSecureTextEntry(bool secure) {
    if (secure == secure_) return;
    // Stored before the rebuild, because makeEntry picks the kind of widget from it.
    secure_ = secure;
    makeEntry();
}

void TextField::setKeyboardType(KeyboardType type) {
    keyboard_ = type;
    applyAttributes();
}

Size TextField::sizeThatFits(const Size& size) const {
    int h = 0;
    // Asks for the natural height with no width limit (-1); the offered width is returned
    // unchanged.
    gtk_widget_measure(contentWidget(), GTK_ORIENTATION_VERTICAL, -1, nullptr, &h, nullptr, nullptr);
    return {size.width, static_cast<double>(h)};
}

void TextField::onChanged(GtkWidget* editable, TextField* self) {
    core::guardCallback([&] {
        // A number pad takes digits only: anything else typed or pasted is dropped.
        if (self->keyboard_ == KeyboardType::NumberPad) {
            std::string text = gtk_editable_get_text(GTK_EDITABLE(editable));
            std::string digits;
            for (char c : text)
                if (g_ascii_isdigit(c)) digits += c;
            // For "12a3" the text is set to "123", which runs this handler again from within. That
            // nested run finds only digits and goes on to post, so this one stops here and the
            // unfiltered text is never announced.
            if (digits != text) {
                gtk_editable_set_text(GTK_EDITABLE(editable), digits.c_str());
                return;  // the change above posts
            }
        }
        // Observers and action handlers may release the field, and self is still used after the
        // post.
        auto keep = self->weak_from_this().lock();
        self->updateClearButton();
        core::NotificationCenter::defaultCenter().post(TextDidChangeNotification, static_cast<const void*>(self));
        self->sendActionsForControlEvents(ControlEventValueChanged);
    });
}

void TextField::onActivate(GtkWidget*, TextField* self) {
    core::guardCallback([&] {
        auto keep = self->weak_from_this().lock();
        // With the automatic return key, Return on an empty field does nothing and the delegate is
        // not asked.
        if (self->returnKeyAutomatic_ && self->text().empty()) return;
        if (self->delegate_) self->delegate_->textFieldShouldReturn(*self);
    });
}

}  // namespace ui
