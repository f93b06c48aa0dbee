#pragma once
// Hears when a selection gesture starts and ends, and tells which way up the content stands.

class FVContentSelectionView;

class FVContentSelectionViewDelegate {
public:
    virtual ~FVContentSelectionViewDelegate() = default;
    virtual void contentSelectionViewDidBeginSelection(FVContentSelectionView& view) = 0;
    virtual void contentSelectionViewDidEndSelection(FVContentSelectionView& view) = 0;
    // An interface orientation code: 1 portrait, 2 upside down, 3 and 4 the two landscapes.
    virtual int contentOrientation() const = 0;
};
