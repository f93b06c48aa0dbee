/*
 * Builds one table row from stacked views and works out their frames from which controls are
 * visible. The accessory and editing setters record state, then go through one of two shared
 * steps: one picks the accessory view, the other creates, shows or hides the editing controls, and
 * both request a layout. The layout reads the hidden flags to share out the width, so visibility
 * has to be settled before it runs. Taps on the controls reach the table through an index path
 * lookup, which needs the cell to be attached to a table first.
 */
#include "platform/ui/TableViewCell.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"

namespace ui {

namespace {
constexpr gfx::Color kSelectedBlue = gfx::Color::rgba(0.16, 0.43, 0.87);
constexpr gfx::Color kSelectedGray = gfx::Color::rgba(0.75, 0.75, 0.75);

// Returns null for None, which the caller takes as "no accessory". The 20 x 20 frame matches the
// size the layout gives a mark.
std::shared_ptr<View> makeMark(TableViewCellAccessoryType type) {
    const char* text = nullptr;
    switch (type) {
        case TableViewCellAccessoryType::DisclosureIndicator: text = "\u203A"; break;
        case TableViewCellAccessoryType::DetailDisclosureButton: text = "\u24D8"; break;
        case TableViewCellAccessoryType::Checkmark: text = "\u2713"; break;
        default: return nullptr;
    }
    auto mark = std::make_shared<Label>(Rect{0, 0, 20, 20});
    mark->setText(text);
    mark->setBold(true);
    mark->setFontSize(type == TableViewCellAccessoryType::DisclosureIndicator ? 24 : 18);
    mark->setTextAlignment(TextAlignment::Center);
    mark->setTextColor(type == TableViewCellAccessoryType::Checkmark ? gfx::Color::rgba(0.2, 0.3, 0.55)
                                                                    : gfx::Color::white(0.5));
    return mark;
}
}  // namespace

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect{0, 0, 320, 44}), reuseIdentifier_(std::move(reuseIdentifier)), style_(style) {
    setBackgroundColor(gfx::Color::white());
    // The order of adding is the drawing order: the selection fill goes in before the content
    // view, so it lies behind the labels and the image.
    selectedBackground_ = std::make_shared<View>(bounds());
    selectedBackground_->setHidden(true);
    addSubview(selectedBackground_);
    contentView_ = std::make_shared<View>(bounds());
    addSubview(contentView_);
    textLabel_ = std::make_shared<Label>();
    textLabel_->setBold(true);
    textLabel_->setFontSize(17);
    contentView_->addSubview(textLabel_);
    if (style != TableViewCellStyle::Default) {
        detailTextLabel_ = std::make_shared<Label>();
        detailTextLabel_->setFontSize(style == TableViewCellStyle::Subtitle ? 14 : 17);
        detailTextLabel_->setTextColor(style == TableViewCellStyle::Value1 ? gfx::Color::rgba(0.22, 0.33, 0.53)
                                                                          : gfx::Color::white(0.5));
        if (style != TableViewCellStyle::Subtitle) detailTextLabel_->setTextAlignment(TextAlignment::Right);
        contentView_->addSubview(detailTextLabel_);
    }
    imageView_ = std::make_shared<ImageView>();
    imageView_->setContentMode(ContentMode::ScaleAspectFit);
    contentView_->addSubview(imageView_);
}

TableViewCell::~TableViewCell() = default;

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
    accessoryType_ = type;
    updateAccessory();
}
void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
    accessoryView_ = std::move(view);
    updateAccessory();
}
void TableViewCell::setEditingAccessoryType(TableViewCellAccessoryType type) {
    editingAccessoryType_ = type;
    updateAccessory();
}
void TableViewCell::setEditingAccessoryView(std::shared_ptr<View> view) {
    editingAccessoryView_ = std::move(view);
    updateAccessory();
}

// Chooses between the normal and the editing accessory. A custom view wins over a type, and the
// type's mark is used only when no view is set for the current mode.
void TableViewCell::updateAccessory() {
    std::shared_ptr<View> want = editing_ ? editingAccessoryView_ : accessoryView_;
    if (!want) {
        const auto type = editing_ ? editingAccessoryType_ : accessoryType_;
        // Keep the mark we made when it still stands for the same type.
        if (shownAccessory_ && shownAccessory_->tag() == static_cast<int>(type) + 1000 &&
            shownAccessory_ != accessoryView_ && shownAccessory_ != editingAccessoryView_)
            want = shownAccessory_;
        else if ((want = makeMark(type)))
            want->setTag(static_cast<int>(type) + 1000);
    }
    // The same view stays in place without being removed and added again, but its size may have
    // changed, so a layout is still requested.
    if (want == shownAccessory_) {
        setNeedsLayout();
        return;
    }
    if (shownAccessory_) shownAccessory_->removeFromSuperview();
    shownAccessory_ = want;
    if (shownAccessory_) addSubview(shownAccessory_);
    setNeedsLayout();
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    if (!backgroundView_) return;
    backgroundView_->setFrame(bounds());
    // Goes below the selection fill, which gives the order from back to front: background,
    // selection fill, selected background, content.
    insertSubviewBelow(backgroundView_, selectedBackground_.get());
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(view);
    if (!selectedBackgroundView_) return;
    selectedBackgroundView_->setFrame(bounds());
    // Copies the state of the selection fill, so a view set while the row is selected shows at
    // once and one set on an unselected row stays hidden.
    selectedBackgroundView_->setHidden(!selectedBackground_ || selectedBackground_->isHidden());
    insertSubviewAbove(selectedBackgroundView_, selectedBackground_.get());
}

// The selected state and its look are separate: with the style None, isSelected() answers true
// while nothing is highlighted. The style is read here, so changing it on a selected cell shows at
// the next call.
void TableViewCell::setSelected(bool selected, bool) {
    selected_ = selected;
    const bool show = selected && selectionStyle_ != TableViewCellSelectionStyle::None;
    selectedBackground_->setBackgroundColor(selectionStyle_ == TableViewCellSelectionStyle::Gray ? kSelectedGray
                                                                                                : kSelectedBlue);
    selectedBackground_->setHidden(!show);
    if (selectedBackgroundView_) selectedBackgroundView_->setHidden(!show);
    // The title turns white on the selection and gets its own colour back (a grey placeholder
    // stays grey) when the selection goes.
    if (!textLabel_) return;
    // The saved colour doubles as a flag that the title is white now. Selecting twice in a row
    // therefore saves the real colour once; without the check the second call would save white and
    // the title would stay white after deselection.
    if (show && !unselectedTextColor_) {
        unselectedTextColor_ = textLabel_->textColor();
        textLabel_->setTextColor(gfx::Color::white());
    } else if (!show && unselectedTextColor_) {
        textLabel_->setTextColor(*unselectedTextColor_);
        unselectedTextColor_.reset();
    }
}

void TableViewCell::setEditing(bool editing, bool) {
    if (editing_ == editing) return;
    editing_ = editing;
    // Leaving editing drops an open delete confirmation; the update below then hides its button.
    if (!editing) confirming_ = false;
    updateEditingControls();
    updateAccessory();
}

void TableViewCell::setShowsReorderControl(bool shows) {
    showsReorderControl_ = shows;
    updateEditingControls();
}

// Binds the cell to a row's settings. The confirmation is reset so that one opened for an earlier
// row does not carry over to this one.
void TableViewCell::attachToTable(TableView* table, TableViewCellEditingStyle style, bool canMove,
                                  const std::string& deleteTitle) {
    table_ = table;
    editingStyle_ = style;
    canMove_ = canMove;
    deleteTitle_ = deleteTitle;
    confirming_ = false;
    updateEditingControls();
}

// Brings the controls in line with the editing state. Each is created the first time it is needed
// and afterwards only hidden or shown, so a reused cell keeps its widgets.
void TableViewCell::updateEditingControls() {
    const bool control = editing_ && editingStyle_ != TableViewCellEditingStyle::None;
    if (control && !editingControl_) {
        editingControl_ = std::make_shared<Button>(Rect{0, 0, 28, 28});
        gtk_widget_add_css_class(editingControl_->buttonWidget(), "circular");
        editingControl_->addAction([this] {
            // Delete only toggles the confirmation button, while Insert commits at once. The index
            // path is looked up at the tap because the row's position may have changed since the
            // control was made.
            if (editingStyle_ == TableViewCellEditingStyle::Delete) {
                showDeleteConfirmation(!confirming_);
            } else if (table_) {
                if (auto ip = table_->indexPathForCell(*this)) table_->userCommitEditing(editingStyle_, *ip);
            }
        });
        addSubview(editingControl_);
    }
    if (editingControl_) {
        editingControl_->setHidden(!control);
        // Set on each update, not only on creation, since a reused cell can go from a deletable
        // row to an insertable one.
        editingControl_->setTitle(editingStyle_ == TableViewCellEditingStyle::Insert ? "+" : "\u2212");
    }
    // Either flag is enough: a cell that asks for the control shows the handle even when the table
    // says that the row cannot move.
    const bool reorder = editing_ && (showsReorderControl_ || canMove_);
    if (reorder && !reorderHandle_) {
        reorderHandle_ = std::make_shared<Label>(Rect{0, 0, kReorderWidth, 30});
        reorderHandle_->setText("\u2261");
        reorderHandle_->setFontSize(22);
        reorderHandle_->setTextAlignment(TextAlignment::Center);
        reorderHandle_->setTextColor(gfx::Color::white(0.55));
        // The drag is installed once, when the handle is created, so the table has to be attached
        // before the handle first appears.
        if (table_) table_->installReorderDrag(*this, reorderHandle_->widget());
        addSubview(reorderHandle_);
    }
    if (reorderHandle_) reorderHandle_->setHidden(!reorder);
    if (deleteButton_) deleteButton_->setHidden(!confirming_);
    setNeedsLayout();
}

void TableViewCell::showDeleteConfirmation(bool show) {
    confirming_ = show;
    if (show && !deleteButton_) {
        deleteButton_ = std::make_shared<Button>(Rect{0, 0, 72, 30});
        gtk_widget_add_css_class(deleteButton_->buttonWidget(), "folivo-delete-button");
        deleteButton_->addAction([this] {
            if (!table_) return;
            // The row is looked up first, then the confirmation is put away, and the commit comes
            // last. Nothing here touches the cell after the commit, which may change the table's
            // rows.
            if (auto ip = table_->indexPathForCell(*this)) {
                confirming_ = false;
                updateEditingControls();
                table_->userCommitEditing(TableViewCellEditingStyle::Delete, *ip);
            }
        });
        addSubview(deleteButton_);
    }
    // Refreshed on each call, because attaching to another row stores a new title without touching
    // an existing button.
    if (deleteButton_) deleteButton_->setTitle(deleteTitle_);
    updateEditingControls();
}

GtkWidget* TableViewCell::editingControlWidget() const {
    return editingControl_ && !editingControl_->isHidden() ? editingControl_->buttonWidget() : nullptr;
}
GtkWidget* TableViewCell::deleteConfirmationWidget() const {
    return deleteButton_ && !deleteButton_->isHidden() ? deleteButton_->buttonWidget() : nullptr;
}
GtkWidget* TableViewCell::reorderHandleWidget() const {
    return reorderHandle_ && !reorderHandle_->isHidden() ? reorderHandle_->widget() : nullptr;
}

void TableViewCell::prepareForReuse() {
    confirming_ = false;
    // A virtual call, so a subclass's own selection look is undone too. It also gives the title
    // its colour back before the next row uses the cell. The editing state is left as it is.
    setSelected(false, false);
    if (deleteButton_) deleteButton_->setHidden(true);
}

void TableViewCell::setIndentationLevel(int level) {
    // Clamped before the comparison, so -3 on an unindented cell counts as 0 and causes no layout.
    level = std::max(0, level);
    if (level == indentationLevel_) return;
    indentationLevel_ = level;
    setNeedsLayout();
}

void TableViewCell::setIndentationWidth(double width) {
    if (width == indentationWidth_) return;
    indentationWidth_ = width;
    setNeedsLayout();
}

// Narrows the span from left to right as each visible control takes its share, and gives the rest
// to the content. In a 320 wide cell with an editing control, a reorder handle and a mark, left is
// 38 and right goes 320, 284, 254, which leaves the content 216.
void TableViewCell::layoutSubviews() {
    const Size s = bounds().size;
    selectedBackground_->setFrame(bounds());
    if (backgroundView_) backgroundView_->setFrame(bounds());
    if (selectedBackgroundView_) selectedBackgroundView_->setFrame(bounds());
    double left = 0, right = s.width;
    if (editingControl_ && !editingControl_->isHidden()) {
        editingControl_->setFrame({5, (s.height - 28) / 2, 28, 28});
        left = kEditingControlWidth;
    }
    if (reorderHandle_ && !reorderHandle_->isHidden()) {
        right -= kReorderWidth;
        reorderHandle_->setFrame({right, (s.height - 30) / 2, kReorderWidth, 30});
    }
    if (deleteButton_ && !deleteButton_->isHidden()) {
        // The confirmation takes the accessory's place in the width: 80 are reserved for a 72 wide
        // button with 4 free on either side.
        right -= 80;
        deleteButton_->setFrame({right + 4, (s.height - 30) / 2, 72, 30});
    } else if (shownAccessory_) {
        const Size a = shownAccessory_->frame().size;
        const bool mark = shownAccessory_->tag() >= 1000;
        const double w = mark ? 20 : a.width;
        const double h = mark ? 20 : a.height;
        // A mark gets a 30 wide slot for its 20, and a custom view its own width plus 10, so both
        // end 10 short of the space they take.
        right -= (mark ? kAccessoryWidth : w + 10);
        shownAccessory_->setFrame({right + (mark ? 0 : 0), (s.height - h) / 2, w, h});
    }
    left += indentationLevel_ * indentationWidth_;
    // Deep indentation in a narrow cell can push left past right; the width then stops at 0
    // instead of going negative.
    contentView_->setFrame({left, 0, std::max(0.0, right - left), s.height});

    // The standard styles' labels; subclasses with their own layout hide or move them.
    const Size c = contentView_->bounds().size;
    double x = 10;
    if (const auto& image = imageView_->image()) {
        // Both sides must be smaller than the row. In a 44 high row a 29 x 29 icon sits at x 10, y
        // 7.5 with the text at 49, while a 60 x 60 picture is fitted into a 44 x 44 square with
        // the text at 54.
        if (image.width() < c.height && image.height() < c.height) {
            // An icon keeps its size and the text's margin from the edge; a picture as tall as
            // the row (a thumbnail) fills a square at the edge.
            imageView_->setFrame({10, (c.height - image.height()) / 2, static_cast<double>(image.width()),
                                  static_cast<double>(image.height())});
            x = 10 + image.width() + 10;
        } else {
            imageView_->setFrame({0, 0, c.height, c.height});
            x = c.height + 10;
        }
    } else {
        imageView_->setFrame({});
    }
    const double w = std::max(0.0, c.width - x - 10);
    // An empty detail text counts as none, so the title then gets the full height and width.
    const bool hasDetail = detailTextLabel_ && !detailTextLabel_->text().empty();
    if (style_ == TableViewCellStyle::Subtitle && hasDetail) {
        // With a height of 44 the title runs from 2 to 24.2 and the detail from there to 42,
        // leaving 2 free at top and bottom.
        textLabel_->setFrame({x, 2, w, c.height * 0.55 - 2});
        detailTextLabel_->setFrame({x, c.height * 0.55, w, c.height * 0.45 - 2});
    } else if ((style_ == TableViewCellStyle::Value1 || style_ == TableViewCellStyle::Value2) && hasDetail) {
        textLabel_->setFrame({x, 0, w * 0.55, c.height});
        detailTextLabel_->setFrame({x + w * 0.55, 0, w * 0.45, c.height});
    } else {
        textLabel_->setFrame({x, 0, w, c.height});
        if (detailTextLabel_) detailTextLabel_->setFrame({});
    }
}

}  // namespace ui
