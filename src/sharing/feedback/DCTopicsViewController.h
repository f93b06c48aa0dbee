#pragma once
// The community's topics, most recently active first: each row with its style icon, its
// counts, who started it and when, and when it was last active. A row opens the topic's page.
#include <map>
#include <string>
#include <vector>

#include "DCSearchableListViewController.h"
#include "platform/gfx/Image.h"

class DCTopicsViewController : public DCSearchableListViewController {
public:
    static constexpr double kRowHeight = 70.0;
    static constexpr gfx::Color kActivityBlue = gfx::Color::rgba(0.14, 0.43, 0.85, 1.0);

    const std::string& companyKey() const { return companyKey_; }
    void setCompanyKey(std::string key) { companyKey_ = std::move(key); }
    int productId() const { return productId_; }
    void setProductId(int product) { productId_ = product; }

    const std::vector<std::string>& cachedFancyDatesCreated() const { return cachedFancyDatesCreated_; }
    const std::vector<std::string>& cachedFancyDatesActivity() const { return cachedFancyDatesActivity_; }

    // "3 mt, 4 fol, 5 re" for the styles with a me-too, "4 fol, 5 re" for the others.
    static std::string countsText(const core::Value& topic);
    // The style's icon, plain or selected; null for a style the list does not know.
    const gfx::Image* iconForStyle(const std::string& style, bool selected) const;

    void viewDidLoad() override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

protected:
    void calculateCachedFancyDatesWithArray(const core::Array& array) override;
    void rebuildCachedFancyDates() override;

private:
    std::shared_ptr<ui::TableViewCell> makeTopicCell();

    std::string companyKey_;
    int productId_ = 0;
    std::map<std::string, gfx::Image> icons_;
    std::map<std::string, gfx::Image> selectedIcons_;
    std::vector<std::string> cachedFancyDatesCreated_;
    std::vector<std::string> cachedFancyDatesActivity_;
};
