#pragma once
// A search field with an optional Cancel button, on a bar of its own. Typing reports the
// new text, Return is the Search key, and Cancel reports to the delegate. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "platform/gfx/Color.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

namespace ui {

class SearchBar;

class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    virtual void searchBarTextDidBeginEditing(SearchBar&) {}
    virtual void searchBarTextDidChange(SearchBar&, const std::string& /*text*/) {}
    virtual void searchBarTextDidEndEditing(SearchBar&) {}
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

    // The bar's colour; null: the default. A clear tint lets what lies behind the bar show.
    const std::optional<gfx::Color>& tintColor() const { return tint_; }
    void setTintColor(std::optional<gfx::Color> tint);
    bool autocorrection() const { return field_->autocorrection(); }
    void setAutocorrection(bool on) { field_->setAutocorrection(on); }
    bool autocapitalizesSentences() const { return field_->autocapitalizesSentences(); }
    void setAutocapitalizesSentences(bool on) { field_->setAutocapitalizesSentences(on); }
    bool isEditing() const { return field_->isEditing(); }

    bool becomeFirstResponder() { return field_->becomeFirstResponder(); }
    void resignFirstResponder() { field_->resignFirstResponder(); }
    bool isFirstResponder() const { return field_->isFirstResponder(); }

    // The parts (tests type into the field and click the button).
    TextField& textField() const { return *field_; }
    Button& cancelButton() const { return *cancel_; }

    void layoutSubviews() override;

private:
    bool textFieldShouldReturn(TextField&) override;
    void textFieldDidBeginEditing(TextField&) override;
    void textFieldDidEndEditing(TextField&) override;

    std::shared_ptr<TextField> field_;
    std::shared_ptr<Button> cancel_;
    SearchBarDelegate* delegate_ = nullptr;
    bool showsCancel_ = false;
    std::optional<gfx::Color> tint_;
};

}  // namespace ui
