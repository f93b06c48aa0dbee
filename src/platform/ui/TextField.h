#pragma once
// A one-line text entry (GtkEntry, or GtkPasswordEntry while the entry is secure).
// Every change of the text posts TextDidChangeNotification with the field as the
// object; Return asks the delegate whether to accept it.
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextFocus.h"

namespace ui {

class TextField;

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    // Return was pressed; answer whether the field accepts it.
    virtual bool textFieldShouldReturn(TextField&) { return true; }
    // The field took the keyboard focus; it lost it again (Return, a click elsewhere, a tab switch).
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual void textFieldDidEndEditing(TextField&) {}
};

// When the field shows its clear button (the platform's numbering); it shows only over text.
enum class TextFieldViewMode { Never = 0, WhileEditing = 1, UnlessEditing = 2, Always = 3 };

// The platform's numbering of the keyboards in use.
enum class KeyboardType { Default = 0, NumbersAndPunctuation = 2, URL = 3, NumberPad = 4 };

class TextField : public Control {
public:
    static constexpr const char* TextDidChangeNotification = "UITextFieldTextDidChangeNotification";

    explicit TextField(const Rect& frame = {});
    ~TextField() override;

    std::string text() const;
    void setText(const std::string& text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(const std::string& placeholder);
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure);
    // A number pad admits digits only.
    KeyboardType keyboardType() const { return keyboard_; }
    void setKeyboardType(KeyboardType type);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    const gfx::Color& textColor() const { return textColor_; }
    void setTextColor(const gfx::Color& color);
    // Off: no spelling marks or corrections while typing.
    bool autocorrection() const { return autocorrection_; }
    void setAutocorrection(bool on);
    // A button at the end of the field that empties it (posting the change like typing).
    // Sentence capitals asked of the input method (off by default, as the platform's fields).
    bool autocapitalizesSentences() const { return capitals_; }
    void setAutocapitalizesSentences(bool on);

    TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
    void setClearButtonMode(TextFieldViewMode mode);
    bool isClearButtonShown() const;
    // On: Return does nothing while the field is empty.
    bool enablesReturnKeyAutomatically() const { return returnKeyAutomatic_; }
    void setEnablesReturnKeyAutomatically(bool on) { returnKeyAutomatic_ = on; }
    // Between the delegate's begin and end of editing.
    bool isEditing() const { return focus_.isEditing(); }
    void setDelegate(TextFieldDelegate* delegate) { delegate_ = delegate; }
    TextFieldDelegate* delegate() const { return delegate_; }

    // Keyboard focus.
    bool becomeFirstResponder() { return focus_.grab(); }
    void resignFirstResponder() { focus_.resign(); }
    bool isFirstResponder() const { return focus_.isFocused(); }

    Size sizeThatFits(const Size& size) const override;
    // The GTK entry shown now (tests type into it).
    GtkWidget* entryWidget() const { return contentWidget(); }

private:
    void makeEntry();
    void applyAttributes();
    static void onChanged(GtkWidget* editable, TextField* self);
    static void onActivate(GtkWidget* entry, TextField* self);
    void focusChanged(bool entered);
    void updateClearButton();

    std::string placeholder_;
    bool secure_ = false;
    KeyboardType keyboard_ = KeyboardType::Default;
    TextFieldDelegate* delegate_ = nullptr;
    TextAlignment alignment_ = TextAlignment::Left;
    gfx::Color textColor_ = gfx::Color::black();
    bool capitals_ = false;
    bool autocorrection_ = true;
    TextFocus focus_;
    TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
    bool returnKeyAutomatic_ = false;
};

}  // namespace ui
