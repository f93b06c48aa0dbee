#pragma once
// A row of a table: a content view with a title, a detail text and an image laid out by the
// cell style, an accessory at the right, and while editing an insert/delete control at the left
// (a delete asks for confirmation with a button of its own) and a reorder handle at the right.
// Cells are made by the table's data source and reused by identifier.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace ui {

class TableView;
class Button;

// The platform's numbering.
enum class TableViewCellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class TableViewCellAccessoryType { None = 0, DisclosureIndicator = 1, DetailDisclosureButton = 2, Checkmark = 3 };
enum class TableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2 };
enum class TableViewCellEditingStyle { None = 0, Delete = 1, Insert = 2 };

class TableViewCell : public View {
public:
    static constexpr double kEditingControlWidth = 38.0;
    static constexpr double kAccessoryWidth = 30.0;
    static constexpr double kReorderWidth = 36.0;

    TableViewCell(TableViewCellStyle style, std::string reuseIdentifier);
    ~TableViewCell() override;

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    TableViewCellStyle style() const { return style_; }
    View& contentView() { return *contentView_; }
    const std::shared_ptr<View>& sharedContentView() const { return contentView_; }
    // Null for the styles without them (no detail in Default).
    virtual Label* textLabel() { return textLabel_.get(); }
    virtual Label* detailTextLabel() { return detailTextLabel_.get(); }
    ImageView* imageView() { return imageView_.get(); }

    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType type);
    const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> view);
    TableViewCellAccessoryType editingAccessoryType() const { return editingAccessoryType_; }
    void setEditingAccessoryType(TableViewCellAccessoryType type);
    const std::shared_ptr<View>& editingAccessoryView() const { return editingAccessoryView_; }
    void setEditingAccessoryView(std::shared_ptr<View> view);
    // The accessory shown now (custom view or the drawn mark), or null.
    View* shownAccessory() const { return shownAccessory_.get(); }

    // Drawn behind the content, the caller's views: the background always, the selected
    // background over the selection colour while the cell is selected. Null: none.
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(std::shared_ptr<View> view);

    // The content moves right by level x width (levels below 0 count as 0).
    int indentationLevel() const { return indentationLevel_; }
    void setIndentationLevel(int level);
    double indentationWidth() const { return indentationWidth_; }
    void setIndentationWidth(double width);
    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle style) { selectionStyle_ = style; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated);
    void setSelected(bool selected) { setSelected(selected, false); }

    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated);
    TableViewCellEditingStyle editingStyle() const { return editingStyle_; }
    bool showsReorderControl() const { return showsReorderControl_; }
    void setShowsReorderControl(bool shows);
    bool showingDeleteConfirmation() const { return confirming_; }

    // Called before the table hands the cell out again.
    virtual void prepareForReuse();
    void layoutSubviews() override;

    // Widgets of the editing controls (tests press them), or null when not shown.
    GtkWidget* editingControlWidget() const;
    GtkWidget* deleteConfirmationWidget() const;
    GtkWidget* reorderHandleWidget() const;

    // Set by the table while the cell shows one of its rows.
    void attachToTable(TableView* table, TableViewCellEditingStyle style, bool canMove,
                       const std::string& deleteTitle);
    TableView* tableView() const { return table_; }

private:
    void updateAccessory();
    void updateEditingControls();
    void showDeleteConfirmation(bool show);

    std::string reuseIdentifier_;
    TableViewCellStyle style_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<View> selectedBackground_;
    std::shared_ptr<View> backgroundView_;
    std::shared_ptr<View> selectedBackgroundView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    TableViewCellAccessoryType editingAccessoryType_ = TableViewCellAccessoryType::None;
    std::shared_ptr<View> accessoryView_;
    std::shared_ptr<View> editingAccessoryView_;
    std::shared_ptr<View> shownAccessory_;
    std::shared_ptr<Button> editingControl_;
    std::shared_ptr<Button> deleteButton_;
    std::shared_ptr<Label> reorderHandle_;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Blue;
    TableViewCellEditingStyle editingStyle_ = TableViewCellEditingStyle::None;
    bool selected_ = false;
    int indentationLevel_ = 0;
    double indentationWidth_ = 10.0;
    // The title's own colour while the selection shows it white.
    std::optional<gfx::Color> unselectedTextColor_;
    bool editing_ = false;
    bool showsReorderControl_ = false;
    bool canMove_ = false;
    bool confirming_ = false;
    std::string deleteTitle_ = "Delete";
    TableView* table_ = nullptr;
};

}  // namespace ui
