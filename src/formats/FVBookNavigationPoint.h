#pragma once
// One entry of a book's contents: a label at a nesting level and a place in reading order.
// Points are made while a book is opened (on the translation thread) and only read after.
#include <memory>
#include <string>

class FVBookNavigationPoint : public std::enable_shared_from_this<FVBookNavigationPoint> {
public:
    FVBookNavigationPoint() : FVBookNavigationPoint(std::string(), 0, 0) {}
    FVBookNavigationPoint(std::string label, int level, int order);
    virtual ~FVBookNavigationPoint() = default;

    const std::string& label() const { return label_; }
    void setLabel(const std::string& label) { label_ = label; }
    int level() const { return level_; }
    void setLevel(int level) { level_ = level; }
    int order() const { return order_; }
    void setOrder(int order) { order_ = order; }
    const std::shared_ptr<FVBookNavigationPoint>& parent() const { return parent_; }
    // A point cannot be its own parent (that would keep it alive forever); such a call
    // leaves it without one.
    void setParent(std::shared_ptr<FVBookNavigationPoint> parent);

    // -1, 0 or 1 by order.
    int compare(const FVBookNavigationPoint& other) const;
    virtual std::string description() const;
    // The own label, or with ancestors the labels from the top down joined by "→".
    std::string labelIncludingAncestors(bool includeAncestors) const;

protected:
    // The class name that description() starts with.
    virtual const char* className() const { return "FVBookNavigationPoint"; }

private:
    std::string label_;
    int level_ = 0;
    int order_ = 0;
    std::shared_ptr<FVBookNavigationPoint> parent_;
};
