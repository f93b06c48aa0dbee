#pragma once
// A search field with an optional Cancel button, on a bar of its own. Typing reports the
// new text, Return is the Search key, and Cancel reports to the delegate. Main thread only.
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

namespace ui {

class SearchBar;

class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    virtual void searchBarTextDidChange(SearchBar&, const std::string& /*text*/) {}
    virtual void searchBarSearchButtonClicked(SearchBar&) {}
    virtual void searchBarCancelButtonClicked(SearchBar&) {}
};

class SearchBar : public View, private TextFieldDelegate {
public:
    static constexpr double kHeight = 44.0;

    explicit SearchBar(const Rect& frame = {});

    // Not retained.
    void setDelegate(SearchBarDelegate* delegate) { delegate_ = delegate; }
    SearchBarDelegate* delegate() const { return delegate_; }

    std::string text() const { return field_->text(); }
    // Setting the text from code reports it too, as typing does.
    void setText(const std::string& text) { field_->setText(text); }
    const std::string& placeholder() const { return field_->placeholder(); }
    void setPlaceholder(const std::string& text) { field_->setPlaceholder(text); }
    bool showsCancelButton() const { return showsCancel_; }
    void setShowsCancelButton(bool shows);

    bool becomeFirstResponder() { return field_->becomeFirstResponder(); }
    void resignFirstResponder() { field_->resignFirstResponder(); }
    bool isFirstResponder() const { return field_->isFirstResponder(); }

    // The parts (tests type into the field and click the button).
    TextField& textField() const { return *field_; }
    Button& cancelButton() const { return *cancel_; }

    void layoutSubviews() override;

private:
    bool textFieldShouldReturn(TextField&) override;

    std::shared_ptr<TextField> field_;
    std::shared_ptr<Button> cancel_;
    SearchBarDelegate* delegate_ = nullptr;
    bool showsCancel_ = false;
};

}  // namespace ui
