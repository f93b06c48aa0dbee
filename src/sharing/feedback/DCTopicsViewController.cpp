/*
 * Fills the topic list's rows from listContent_ and from two lists of ready-made date texts that
 * run parallel to it by row index. viewDidLoad hands the company key and product id to a
 * GSTopicController and loads the style icons; for each page of results the date texts are
 * appended or started afresh. Cells are built with tagged subviews, which are found by tag and
 * refilled whenever a cell is used for a row.
 */
#include "DCTopicsViewController.h"

#include "DCFancyDate.h"
#include "DCTopicViewController.h"
#include "platform/core/Bundle.h"
#include "platform/core/Strings.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"

namespace {

constexpr gfx::Color kGrey = gfx::Color::rgba(0.5, 0.5, 0.5, 1.0);
// Each word serves both as a topic's "style" value and as the end of the image names: "idea" loads
// "DC_icon-idea" and "DC_selected-icon-idea". A style missing here shows without an icon.
const char* const kStyles[] = {"idea", "question", "problem", "praise", "talk", "update"};

// A reused cell finds its labels by tag, so the numbers given here and those in
// tableViewCellForRowAtIndexPath must agree.
std::shared_ptr<ui::Label> makeLabel(ui::View& parent, int tag, const ui::Rect& frame, double size, bool bold,
                                     ui::TextAlignment alignment, const gfx::Color& colour) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setTag(tag);
    label->setFontSize(size);
    label->setBold(bold);
    label->setTextAlignment(alignment);
    label->setTextColor(colour);
    parent.addSubview(label);
    return label;
}

// The image is left empty here and set for each row. The icon spans x 9 to 33, clear of the texts
// beside it, which start at 39.
std::shared_ptr<ui::View> iconBackground(const ui::Rect& frame, const gfx::Color& colour) {
    auto background = std::make_shared<ui::View>(frame);
    background->setBackgroundColor(colour);
    auto icon = std::make_shared<ui::ImageView>(ui::Rect(9, 33, 24, 22));
    icon->setTag(5);
    background->addSubview(icon);
    return background;
}

std::string relativeText(const core::Value& stamp) {
    return DCFancyDate::relativeTextWithDate(
        DCFancyDate::dateFromString(stamp.isString() ? stamp.string() : std::string()), false);
}

}  // namespace

std::string DCTopicsViewController::countsText(const core::Value& topic) {
    const std::string style = DCTopicViewController::fieldText(topic["style"]);
    const std::string followers = DCTopicViewController::fieldText(topic["follower_count"]);
    const std::string replies = DCTopicViewController::fieldText(topic["reply_count"]);
    if (style == "idea" || style == "question" || style == "problem")
        return core::fillPlaceholders(core::L("%@ mt, %@ fol, %@ re"),
                                      {DCTopicViewController::fieldText(topic["me_too_count"]), followers, replies});
    return core::fillPlaceholders(core::L("%@ fol, %@ re"), {followers, replies});
}

// The pointer leads into the icon maps, so it must not outlive this controller. An entry holding
// an empty image counts as none.
const gfx::Image* DCTopicsViewController::iconForStyle(const std::string& style, bool selected) const {
    const auto& icons = selected ? selectedIcons_ : icons_;
    auto it = icons.find(style);
    return it == icons.end() || !it->second ? nullptr : &it->second;
}

void DCTopicsViewController::viewDidLoad() {
    DCSearchableListViewController::viewDidLoad();
    auto model = std::make_unique<GSTopicController>();
    // Copied once, here: the key and product must be set before the view loads, as the setters do
    // not reach the model. A product id of 1 or more lists that product's topics, otherwise the
    // company's are listed.
    model->companyKey = companyKey_;
    model->productId = productId_;
    setModelController(std::move(model));
    myTableView()->setRowHeight(kRowHeight);
    for (const char* style : kStyles) {
        for (bool selected : {false, true}) {
            const std::string name = std::string(selected ? "DC_selected-icon-" : "DC_icon-") + style;
            if (auto icon = gfx::Image::named(name)) (selected ? selectedIcons_ : icons_)[style] = icon;
        }
    }
}

void DCTopicsViewController::calculateCachedFancyDatesWithArray(const core::Array& array) {
    // lastPage was raised when the page was asked for, so it is 1 while the first results arrive,
    // in a search too. With 30 topics a page, page 1 fills indexes 0 to 29 and page 2 goes on from
    // 30.
    const bool anew =
        !modelController() || modelController()->lastPage <= 1 || cachedFancyDatesCreated_.empty();
    if (anew) {
        cachedFancyDatesCreated_.clear();
        cachedFancyDatesActivity_.clear();
    }
    for (const auto& topic : array) {
        cachedFancyDatesCreated_.push_back(relativeText(topic["created_at"]));
        cachedFancyDatesActivity_.push_back(relativeText(topic["last_active_at"]));
    }
}

// Ignores the page number and works from the whole of listContent_, so the indexes match the rows
// again after the list itself has changed.
void DCTopicsViewController::rebuildCachedFancyDates() {
    cachedFancyDatesCreated_.clear();
    cachedFancyDatesActivity_.clear();
    for (const auto& topic : listContent_) {
        cachedFancyDatesCreated_.push_back(relativeText(topic["created_at"]));
        cachedFancyDatesActivity_.push_back(relativeText(topic["last_active_at"]));
    }
}

std::shared_ptr<ui::TableViewCell> DCTopicsViewController::makeTopicCell() {
    auto cell = std::make_shared<DCHighlightingCell>(ui::TableViewCellStyle::Default, CellIdentifier);
    cell->setFrame(ui::Rect(0, 0, 320, kRowHeight));
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    ui::View& content = cell->contentView();
    // Laid out for a row 320 points wide; a wider row widens the texts and keeps the activity
    // at the right.
    makeLabel(content, 1, ui::Rect(9, 8, 279, 18), 14, true, ui::TextAlignment::Left, gfx::Color::black())
        ->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    makeLabel(content, 2, ui::Rect(39, 27, 116, 16), 13, false, ui::TextAlignment::Left, kGrey);
    makeLabel(content, 3, ui::Rect(39, 46, 240, 15), 13, false, ui::TextAlignment::Left, kGrey)
        ->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    makeLabel(content, 4, ui::Rect(150, 27, 140, 16), 13, false, ui::TextAlignment::Right, kActivityBlue)
        ->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin);
    // The cell's frame is set before this because both backgrounds take their size from it. Each
    // has its own image view tagged 5, so the plain and the selected icon can be set together.
    cell->setBackgroundView(iconBackground(cell->frame(), gfx::Color::white()));
    cell->setSelectedBackgroundView(iconBackground(cell->frame(), gfx::Color::rgba(0, 0, 0, 0)));
    return cell;
}

std::shared_ptr<ui::TableViewCell> DCTopicsViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                           const ui::IndexPath& ip) {
    // The row after the last topic is the next-page row; this test must come before listContent_
    // is indexed.
    if (ip.row >= listContent_.size()) return nextPageCell(table);
    auto cell = table.dequeueReusableCellWithIdentifier(CellIdentifier);
    if (!cell) cell = makeTopicCell();
    const core::Value& topic = listContent_[ip.row];
    auto label = [&](int tag) { return dynamic_cast<ui::Label*>(cell->contentView().viewWithTag(tag)); };
    if (auto* l = label(1)) l->setText(DCTopicViewController::fieldText(topic["subject"]));
    if (auto* l = label(2)) l->setText(countsText(topic));
    // A row without a cached text shows a blank date instead of reading past the end.
    const std::string created = ip.row < cachedFancyDatesCreated_.size() ? cachedFancyDatesCreated_[ip.row] : "";
    const std::string activity = ip.row < cachedFancyDatesActivity_.size() ? cachedFancyDatesActivity_[ip.row] : "";
    if (auto* l = label(3))
        l->setText(core::fillPlaceholders(core::L("%@ by %@"),
                                          {created, DCTopicViewController::fieldText(topic["author"]["name"])}));
    if (auto* l = label(4)) l->setText(activity);
    const std::string style = DCTopicViewController::fieldText(topic["style"]);
    for (bool selected : {false, true}) {
        const auto& background = selected ? cell->selectedBackgroundView() : cell->backgroundView();
        if (!background) continue;
        if (auto* icon = dynamic_cast<ui::ImageView*>(background->viewWithTag(5))) {
            const gfx::Image* image = iconForStyle(style, selected);
            // An unknown style gets an empty image; otherwise a reused cell would keep the icon of
            // the topic it showed before.
            icon->setImage(image ? *image : gfx::Image());
        }
    }
    return cell;
}

void DCTopicsViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    // listContent_ is indexed next without a bounds check, so this call must have turned away rows
    // beyond the topics.
    if (!shouldContinueForTableView(table, ip)) return;
    const core::Value& topic = listContent_[ip.row];
    auto page = std::make_shared<DCTopicViewController>(topic);
    page->setTitle(core::fillPlaceholders(core::L("%d Replies"),
                                          {std::to_string(core::Coerce::toInteger(topic["reply_count"]))}));
    if (auto* nav = currentNavigationController()) nav->pushViewController(page, true);
}
