#pragma once
// A passage of plain text laid out word by word: split into words, punctuation marks and the
// white space between them, wrapped between groups of words that cling together, justified
// inside margins and drawn one word at a time in a zoomable scroll view. Words are selected
// with the content selection view, for which this view is both the layout and the delegate;
// word ranges and character ranges (UTF-16 units) are converted both ways. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "FVContentLayout.h"
#include "FVContentSelectionViewDelegate.h"
#include "FVTextViewDelegate.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

typedef struct _PangoLayout PangoLayout;
class FVContentSelectionView;
class FVTextDrawingView;

class FVTextView : public ui::View,
                   public ui::ScrollViewDelegate,
                   public FVContentLayout,
                   public FVContentSelectionViewDelegate {
public:
    static constexpr double kMaximumZoomScale = 2.0;
    static constexpr double kSelectionMagnification = 1.25;

    template <class T = FVTextView>
    static std::shared_ptr<T> make(const ui::Rect& frame = {}) {
        auto view = std::make_shared<T>(frame);
        view->prepare();
        return view;
    }
    explicit FVTextView(const ui::Rect& frame = {});
    ~FVTextView() override;

    // Not retained.
    FVTextViewDelegate* delegate() const { return delegate_; }
    void setDelegate(FVTextViewDelegate* delegate) { delegate_ = delegate; }

    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    void setLeftToRight(bool leftToRight);
    const gfx::Color& textColor() const { return color_; }
    void setTextColor(const gfx::Color& color);
    const ui::Font& font() const { return font_; }
    void setFont(const ui::Font& font);
    double lineSpacing() const { return lineSpacing_; }
    void setLineSpacing(double spacing);
    const ui::EdgeInsets& margins() const { return margins_; }
    void setMargins(const ui::EdgeInsets& margins);
    // The text view's and the drawing view's background (a colour, or a pattern over it).
    void setBackgroundColor(std::optional<gfx::Color> color);
    void setBackgroundPattern(const gfx::Image& pattern);

    // The split text: words and the white space before each (UTF-8).
    const std::vector<std::string>& words() const { return words_; }
    const std::vector<std::string>& spaces() const { return spaces_; }
    unsigned lineCount() const { return static_cast<unsigned>(lineStarts_.size()); }
    double lineHeight() const { return lineHeight_; }

    core::Range selectedRange() const;
    void setSelectedRange(core::Range range);
    bool areAllWordsSelected() const;
    void scrollToSelectedRangeAnimated(bool animated);
    // Whether the text fits word by word: fewer than half of its lines overflow.
    bool canLayoutText();
    void displayMenu();

    // Content layout.
    unsigned itemCount() const override { return static_cast<unsigned>(words_.size()); }
    ui::Rect frameForItemAtIndex(int index) const override;
    int indexOfItemAtPoint(ui::Point point, bool nearest) const override;
    ui::Rect contentFrame() const override;
    bool leftToRight() const override { return leftToRight_; }
    ui::View* contentView() const override;
    bool canCopyItems() const override { return true; }
    void copyItemsInRange(core::Range range, ui::Pasteboard& pasteboard) override;

    // Selection view delegate.
    void contentSelectionViewDidBeginSelection(FVContentSelectionView& view) override;
    void contentSelectionViewDidEndSelection(FVContentSelectionView& view) override;
    int contentOrientation() const override;

    // Scroll view delegate.
    ui::View* viewForZoomingInScrollView(ui::ScrollView&) override;
    void scrollViewDidScroll(ui::ScrollView&) override;
    void scrollViewDidEndZooming(ui::ScrollView&, ui::View* view, double scale) override;

    void layoutSubviews() override;
    // Draws the words whose lines meet the rectangle (content view coordinates).
    void drawTextInRect(cairo_t* cr, const ui::Rect& rect);
    // The part of the content that shows now, in content view coordinates.
    ui::Rect visibleContentRect() const;

    ui::ScrollView& scrollView() const { return *scrollView_; }
    FVContentSelectionView& selectionView() const { return *selectView_; }
    FVTextDrawingView& drawingView() const { return *textView_; }
    bool hasWordFrames() const { return !wordFrames_.empty() || (words_.empty() && laidOut_); }

protected:
    // A word's size in the font (tests give fixed metrics).
    virtual ui::Size sizeOfWord(const std::string& word);

private:
    void prepare();
    void splitText();
    void freeWordFrames();
    void initializeWordFrames();
    void evenlySpaceWordFrames(std::size_t a, std::size_t b, const ui::Rect& c);
    void equalizeVerticalWordFrames(std::size_t a, std::size_t b);
    PangoLayout* pangoLayout();
    std::pair<std::size_t, std::size_t> lineWords(std::size_t line) const;

    FVTextViewDelegate* delegate_ = nullptr;
    std::string text_;
    bool leftToRight_ = true;
    gfx::Color color_ = gfx::Color::black();
    ui::Font font_ = ui::Font::systemFont(17.0);
    double lineSpacing_ = 3.0;
    ui::EdgeInsets margins_{20, 20, 20, 20};
    std::vector<std::string> words_;
    std::vector<std::string> spaces_;
    std::vector<std::size_t> wordLengths_;   // UTF-16 units
    std::vector<std::size_t> spaceLengths_;  // UTF-16 units
    double spaceWidth_ = 0.0;
    std::vector<ui::Rect> wordFrames_;
    std::vector<double> wordHeights_;  // each word's own height, for its base line
    std::vector<std::size_t> lineStarts_;
    double lineHeight_ = 0.0;
    bool laidOut_ = false;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ui::View> scrollViewContent_;
    std::shared_ptr<FVTextDrawingView> textView_;
    std::shared_ptr<FVContentSelectionView> selectView_;
    PangoLayout* layout_ = nullptr;
};
