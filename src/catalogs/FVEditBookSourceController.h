#pragma once
// The form that adds or edits one of the user's book sources: a name, a URL and, for a new
// source only, whether it is an OPDS catalog or a web page. Save is offered only while the
// name is not blank and the URL text makes a URL; saving writes the source into the library
// (which tells the lists), then the dismiss action runs with the form. Its interface file is
// "FVEditBookSourceController". Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FVBookSource.h"
#include "platform/core/NotificationCenter.h"
#include "platform/net/URL.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

class FVEditBookSourceController : public ui::ViewController {
public:
    using DismissAction = std::function<void(FVEditBookSourceController&)>;
    static constexpr const char* InterfaceName = "FVEditBookSourceController";

    // A null source makes the form for a new source.
    FVEditBookSourceController(std::shared_ptr<FVBookSource> source, std::string name, std::string location, int type);
    // A new source of type 0 with that name and location.
    FVEditBookSourceController(std::string name, std::string location);
    // The form for an existing source (null: a new, empty one).
    explicit FVEditBookSourceController(std::shared_ptr<FVBookSource> source);
    ~FVEditBookSourceController() override;

    // After a new source was saved, the created one.
    const std::shared_ptr<FVBookSource>& source() const { return source_; }
    const std::string& name() const { return name_; }
    const std::string& location() const { return location_; }
    int type() const { return type_; }
    bool isNew() const { return new_; }
    // Whether the form holds typed text that was not saved (what it showed first was changed).
    bool hasUnsavedInput() const;
    void setDismissTarget(DismissAction action) { dismiss_ = std::move(action); }

    // An address without "://" is taken as http; nullopt for empty text or no valid URL.
    static std::optional<net::URL> validateURLString(const std::string& text);

    void saveAction();
    void cancelAction();
    void typeControlAction();
    void updateControls();
    void updatePlaceholderText();
    void textDidChange();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void layoutContent();

    // The outlets (tests drive them).
    const std::shared_ptr<ui::Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<ui::Label>& locationLabel() const { return locationLabel_; }
    const std::shared_ptr<ui::TextField>& nameField() const { return nameField_; }
    const std::shared_ptr<ui::TextField>& locationField() const { return locationField_; }
    const std::shared_ptr<ui::SegmentedControl>& typeControl() const { return typeControl_; }

private:
    static void registerInterface();
    static void buildInterface(FVEditBookSourceController& owner);
    void dismiss();

    std::shared_ptr<FVBookSource> source_;
    std::string name_;
    std::string location_;
    std::string shownName_;  // what the form started with
    std::string shownLocation_;
    int type_ = FVBookSource::TypeCatalog;
    bool new_ = true;
    DismissAction dismiss_;

    std::shared_ptr<ui::Label> nameLabel_;
    std::shared_ptr<ui::Label> locationLabel_;
    std::shared_ptr<ui::TextField> nameField_;
    std::shared_ptr<ui::TextField> locationField_;
    std::shared_ptr<ui::SegmentedControl> typeControl_;
    std::shared_ptr<ui::BarButtonItem> saveItem_;
    std::vector<core::ObserverToken> textObservers_;
};
