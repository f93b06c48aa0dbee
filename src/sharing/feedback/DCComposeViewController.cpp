/*
 * Runs the form for a new topic, with four tabs laid over one another in the same column.
 * showTab() is the single place that switches pages, and tab_ then steers the hints and the focus.
 * Text and style are written to the user defaults as they change and read back whenever the screen
 * appears, so a draft outlives the composer. Posting is driven by the base class, which calls
 * incompleteMessage(), postRequest() and postSucceeded() here.
 */
#include "DCComposeViewController.h"

#include <mutex>

#include "DCTopicViewController.h"
#include "GSModelController.h"
#include "oauth/OARequestParameter.h"
#include "platform/core/Bundle.h"
#include "platform/core/Errors.h"
#include "platform/core/Strings.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Interface.h"

namespace {

// A label shown over an empty field, saying what goes in it.
std::shared_ptr<ui::Label> hintLabel(const ui::Rect& frame, const std::string& text) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setText(text);
    label->setTextColor(gfx::Color::rgba(0.6, 0.6, 0.6));
    // The label lies on top of the text view, so it must let clicks through or the field could not
    // be focused by clicking its hint.
    label->setUserInteractionEnabled(false);
    return label;
}

}  // namespace

DCComposeViewController::DCComposeViewController() = default;

// buildCommon() has to come first, since makeColumn() places the column beneath the overlay made
// there. Within the column, later views lie above earlier ones, so the hints are added after their
// fields. The body, photo and tags pages all start at y 69, as does the style picture, and rely on
// showTab() to hide the ones not in use.
void DCComposeViewController::buildInterface(DCComposeViewController& owner) {
    auto* self = &owner;
    auto view = owner.buildCommon(core::L("New Topic"));

    constexpr double W = kColumnWidth;
    auto column = owner.makeColumn(*view);

    owner.tabImageView = std::make_shared<ui::ImageView>(ui::Rect(0, 10, W, 49));
    column->addSubview(owner.tabImageView);
    const double quarter = W / 4;
    auto tabButton = [&](int index, std::function<void()> action) {
        // Each button covers a quarter of the strip: index 2, the photo tab, reaches from half to
        // three quarters of the width.
        return overlayButton(*column, ui::Rect(index * quarter, 10, quarter, 49), std::move(action));
    };
    owner.typeTabButton = tabButton(0, [self] { self->typeTabAction(); });
    owner.bodyTabButton = tabButton(1, [self] { self->bodyTabAction(); });
    owner.photoTabButton = tabButton(2, [self] { self->photoTabAction(); });
    owner.tagsTabButton = tabButton(3, [self] { self->tagsTabAction(); });

    owner.typeImageView = std::make_shared<ui::ImageView>(ui::Rect(0, 69, W, 90));
    column->addSubview(owner.typeImageView);
    auto styleButton = [&](int index, std::function<void()> action) {
        return overlayButton(*column, ui::Rect(index * quarter, 69, quarter, 90), std::move(action));
    };
    owner.questionTypeButtonView = styleButton(0, [self] { self->questionTypeButton(); });
    owner.ideaTypeButtonView = styleButton(1, [self] { self->ideaTypeButton(); });
    owner.problemTypeButtonView = styleButton(2, [self] { self->problemTypeButton(); });
    owner.praiseTypeButtonView = styleButton(3, [self] { self->praiseTypeButton(); });

    owner.titleTextView = std::make_shared<ui::TextView>(ui::Rect(0, 169, W, 44));
    column->addSubview(owner.titleTextView);
    owner.titleLabel = hintLabel(ui::Rect(10, 169, W - 20, 44), core::L("Title of your topic"));
    column->addSubview(owner.titleLabel);

    owner.bodyTextView = std::make_shared<ui::TextView>(ui::Rect(0, 69, W, 320));
    column->addSubview(owner.bodyTextView);
    owner.bodyLabel = hintLabel(ui::Rect(10, 73, W - 20, 30), core::L("Describe your question, idea, problem or praise"));
    column->addSubview(owner.bodyLabel);

    owner.buildPhotoView(*column, ui::Rect(0, 69, W, 360));

    owner.tagsTextView = std::make_shared<ui::TextView>(ui::Rect(0, 69, W, 44));
    column->addSubview(owner.tagsTextView);
    owner.tagsLabel = hintLabel(ui::Rect(10, 69, W - 20, 44), core::L("Tags, separated by spaces"));
    column->addSubview(owner.tagsLabel);

    owner.setView(view);
}

void DCComposeViewController::loadView() {
    static std::once_flag once;
    // The builder is registered once for the whole program, however many composers are opened; if
    // loading by name fails, the base class supplies the view.
    std::call_once(once, [] { ui::registerInterface<DCComposeViewController>(InterfaceName, &buildInterface); });
    if (!ui::loadInterface(InterfaceName, *this)) ui::ViewController::loadView();
}

void DCComposeViewController::viewDidLoad() {
    typeTabImage = bundleImage("DC_start-topic-tab-type.png");
    bodyTabImage = bundleImage("DC_start-topic-tab-body.png");
    photoTabImage = bundleImage("DC_start-topic-tab-photo.png");
    tagsTabImage = bundleImage("DC_start-topic-tab-tags.png");
    questionTypeImage = bundleImage("DC_start-topic-type-question.png");
    ideaTypeImage = bundleImage("DC_start-topic-type-idea.png");
    problemTypeImage = bundleImage("DC_start-topic-type-problem.png");
    praiseTypeImage = bundleImage("DC_start-topic-type-praise.png");
    titleTextView->setFontSize(18);
    bodyTextView->setFontSize(14);
    tagsTextView->setFontSize(14);
    titleLabel->setFontSize(18);
    bodyLabel->setFontSize(14);
    tagsLabel->setFontSize(14);
    titleTextView->setAutocapitalizationType(ui::TextAutocapitalizationType::Sentences);
    bodyTextView->setAutocapitalizationType(ui::TextAutocapitalizationType::Sentences);
    tagsTextView->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    // Without the delegate, typing would neither save the draft nor hide the hints.
    for (auto* field : {&titleTextView, &bodyTextView, &tagsTextView}) (*field)->setDelegate(this);
    preparePhoto();
    // Needs the images loaded above, and hides the pages that do not belong to the first tab.
    typeTabAction();
}

// Also runs when the screen appears again, for instance after the photo picker closes. The fields
// are then refilled from the defaults, which hold what was typed because textViewDidChange() saves
// each change.
void DCComposeViewController::viewDidAppear(bool animated) {
    titleTextView->setText(savedText(AutosavedTitleKey).value_or(""));
    bodyTextView->setText(savedText(AutosavedBodyKey).value_or(""));
    tagsTextView->setText(savedText(AutosavedTagsKey).value_or(""));
    const std::string saved = savedText(AutosavedStyleKey).value_or("");
    // An empty, missing or unknown saved style falls through to question, so a style is set once
    // the screen has appeared. The handler called also stores the style again.
    if (saved == "idea")
        ideaTypeButton();
    else if (saved == "problem")
        problemTypeButton();
    else if (saved == "praise")
        praiseTypeButton();
    else
        questionTypeButton();
    updateHints();
    // The base class moves the focus to the field of the current tab, so it is called after the
    // texts are in place.
    DCComposer::viewDidAppear(animated);
}

// Fields are told apart by address, as all three share this delegate.
void DCComposeViewController::textViewDidChange(ui::TextView& textView) {
    if (&textView == titleTextView.get())
        saveText(AutosavedTitleKey, textView.text());
    else if (&textView == bodyTextView.get())
        saveText(AutosavedBodyKey, textView.text());
    else if (&textView == tagsTextView.get())
        saveText(AutosavedTagsKey, textView.text());
    updateHints();
}

// A hint shows when its tab is in front and its field is empty; on the photo tab all three are
// hidden.
void DCComposeViewController::updateHints() {
    titleLabel->setHidden(tab_ != Tab::Type || !titleTextView->text().empty());
    bodyLabel->setHidden(tab_ != Tab::Body || !bodyTextView->text().empty());
    tagsLabel->setHidden(tab_ != Tab::Tags || !tagsTextView->text().empty());
}

void DCComposeViewController::showTab(Tab tab) {
    // Set before anything else, because updateHints() and focusCurrentField() below read it.
    tab_ = tab;
    // The order must match the Tab enumeration, whose value is the index: Type is 0, Body 1, Photo
    // 2 and Tags 3.
    const gfx::Image* images[] = {&typeTabImage, &bodyTabImage, &photoTabImage, &tagsTabImage};
    tabImageView->setImage(*images[static_cast<int>(tab)]);
    const bool type = tab == Tab::Type;
    typeImageView->setHidden(!type);
    for (auto* button : {&questionTypeButtonView, &ideaTypeButtonView, &problemTypeButtonView, &praiseTypeButtonView})
        (*button)->setHidden(!type);
    titleTextView->setHidden(!type);
    bodyTextView->setHidden(tab != Tab::Body);
    photoImageView->setHidden(tab != Tab::Photo);
    tagsTextView->setHidden(tab != Tab::Tags);
    updateHints();
    // Focus is given up everywhere first; on the photo tab no field takes it back.
    resignAllFields();
    focusCurrentField();
}

void DCComposeViewController::focusCurrentField() {
    switch (tab_) {
        case Tab::Type: titleTextView->becomeFirstResponder(); break;
        case Tab::Body: bodyTextView->becomeFirstResponder(); break;
        case Tab::Tags: tagsTextView->becomeFirstResponder(); break;
        case Tab::Photo: break;
    }
}

void DCComposeViewController::resignAllFields() {
    for (auto* field : {&titleTextView, &bodyTextView, &tagsTextView}) (*field)->resignFirstResponder();
}

void DCComposeViewController::typeTabAction() { showTab(Tab::Type); }
void DCComposeViewController::bodyTabAction() { showTab(Tab::Body); }
void DCComposeViewController::photoTabAction() { showTab(Tab::Photo); }
void DCComposeViewController::tagsTabAction() { showTab(Tab::Tags); }

// The style word serves three purposes: it is sent as topic[style], stored as part of the draft,
// and compared in viewDidAppear(). A renamed style must change in all of these.
void DCComposeViewController::chooseStyle(const char* style, const gfx::Image& image) {
    typeImageView->setImage(image);
    style_ = style;
    saveText(AutosavedStyleKey, style_);
}

void DCComposeViewController::questionTypeButton() { chooseStyle("question", questionTypeImage); }
void DCComposeViewController::ideaTypeButton() { chooseStyle("idea", ideaTypeImage); }
void DCComposeViewController::problemTypeButton() { chooseStyle("problem", problemTypeImage); }
void DCComposeViewController::praiseTypeButton() { chooseStyle("praise", praiseTypeImage); }

std::string DCComposeViewController::incompleteMessage() const {
    std::string message;
    if (companyKey_.empty()) message += core::L("Company is not set.  ");
    if (style_.empty()) message += core::L("Style is not set.  ");
    if (titleTextView->text().empty()) message += core::L("Title is blank.  ");
    // The photo markup counts as a description, so a topic with a photo and no text passes this
    // check.
    if (bodyWithMarkup(bodyTextView->text(), uploadedMarkup()).empty()) message += core::L("Description is blank.  ");
    return message;
}

std::pair<std::string, std::vector<std::pair<std::string, std::string>>> DCComposeViewController::postRequest(
    const std::string& markup) const {
    std::vector<std::pair<std::string, std::string>> fields = {
        {"topic[company_domain]", companyKey_},
        {"topic[style]", style_},
        {"topic[subject]", titleTextView->text()},
        {"topic[additional_detail]", bodyWithMarkup(bodyTextView->text(), markup)},
        {"topic[keywords]", tagsTextView->text()},
    };
    // The product is optional; an empty name is left out and not sent as an empty field.
    if (productName_ && !productName_->empty()) fields.emplace_back("topic[products]", *productName_);
    // The company key is escaped here because it becomes part of the path; the form field above
    // carries it as it stands.
    return {"/companies/" + OAURLEncodingAdditions::URLEncodedString(companyKey_) + "/topics", std::move(fields)};
}

void DCComposeViewController::postRejected() { core::log(postErrorLog()); }

// A reply that is not a JSON dictionary does not stop the flow: the topic is then null and the
// title reads 0 Replies.
void DCComposeViewController::postSucceeded(const std::string& replyBody) {
    const core::Value topic = GSModelController::dictionaryFromJSON(replyBody).value_or(core::Value());
    auto page = std::make_shared<DCTopicViewController>();
    const std::int64_t replies = topic.isDictionary() ? core::Coerce::toInteger(topic["reply_count"]) : 0;
    page->setTitle(core::fillPlaceholders(core::L("%d Replies"), {std::to_string(replies)}));
    page->setTopicDictionary(topic);
    // The page is pushed without animation before the composer closes, so it is already in place
    // when the composer goes away.
    if (underneath_) underneath_->pushViewController(page, false);
    cancelAfterAlert();
}

bool DCComposeViewController::hasSavedText() const {
    // The style is not looked at: viewDidAppear() stores one even if the user touched nothing, so
    // it says nothing about typed text.
    for (const char* key : {AutosavedTitleKey, AutosavedBodyKey, AutosavedTagsKey})
        if (savedText(key) != std::string()) return true;
    return false;
}
