#pragma once
// A scrolling block of editable text (GtkTextView). The delegate hears of every change the
// user makes; text that code sets with setText is not reported, as the phone's text views do.
#include <string>

#include "platform/ui/TextFocus.h"
#include "platform/core/Strings.h"
#include "platform/ui/View.h"

typedef struct _GtkTextBuffer GtkTextBuffer;
typedef struct _GtkCssProvider GtkCssProvider;

namespace ui {

class TextView;

class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual void textViewDidChange(TextView&) {}
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual void textViewDidEndEditing(TextView&) {}
};

// The platform's numbering.
enum class TextAutocapitalizationType { None = 0, Words = 1, Sentences = 2, AllCharacters = 3 };

class TextView : public View {
public:
    explicit TextView(const Rect& frame = {});
    ~TextView() override;

    std::string text() const;
    // Not reported to the delegate.
    void setText(const std::string& text);
    // The system font at this size, in points.
    double fontSize() const { return fontSize_; }
    void setFontSize(double points);
    // Sentences: the input method is asked for a capital at the start of each sentence.
    TextAutocapitalizationType autocapitalizationType() const { return capitalization_; }
    void setAutocapitalizationType(TextAutocapitalizationType type);
    bool isEditable() const { return editable_; }
    void setEditable(bool editable);

    void setDelegate(TextViewDelegate* delegate) { delegate_ = delegate; }
    TextViewDelegate* delegate() const { return delegate_; }

    // Keyboard focus.
    bool becomeFirstResponder() { return focus_.grab(); }
    void resignFirstResponder() { focus_.resign(); }
    bool isFirstResponder() const { return focus_.isFocused(); }

    // The GTK text view (tests type into its buffer).
    GtkWidget* textWidget() const { return textView_; }
    // Inserts text at the cursor as typing would: the delegate hears of it.
    void insertTextAsTyped(const std::string& text);
    // The selection in UTF-16 units (a cursor has length 0); setting it clamps to the text.
    core::Range selectedRange() const;
    void setSelectedRange(core::Range range);
    // Scrolls the view so that the range shows.
    void scrollRangeToVisible(core::Range range);

private:
    static void onChanged(GtkTextBuffer* buffer, TextView* self);
    void applyFont();
    void applyHints();
    void focusChanged(bool entered);

    GtkWidget* textView_ = nullptr;
    GtkCssProvider* fontStyle_ = nullptr;
    TextViewDelegate* delegate_ = nullptr;
    double fontSize_ = 17.0;
    TextAutocapitalizationType capitalization_ = TextAutocapitalizationType::Sentences;
    bool editable_ = true;
    bool settingText_ = false;
    TextFocus focus_;
};

}  // namespace ui
