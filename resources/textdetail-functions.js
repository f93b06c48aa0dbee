// The passage panel's page functions: what the reader has selected in the passage, as text and
// as a range of UTF-16 units of the passage (JavaScript strings count in those units).

function folivoPassage() {
    return document.getElementById('passage');
}

function folivoSelectionInPassage() {
    var selection = window.getSelection();
    var passage = folivoPassage();
    if (!selection || selection.rangeCount === 0 || selection.isCollapsed || !passage) return null;
    var range = selection.getRangeAt(0).cloneRange();
    var whole = document.createRange();
    whole.selectNodeContents(passage);
    // Only the part of the selection inside the passage counts.
    if (range.compareBoundaryPoints(Range.START_TO_START, whole) < 0) range.setStart(whole.startContainer, whole.startOffset);
    if (range.compareBoundaryPoints(Range.END_TO_END, whole) > 0) range.setEnd(whole.endContainer, whole.endOffset);
    if (range.collapsed) return null;
    return range;
}

function selectedText() {
    var range = folivoSelectionInPassage();
    return range ? range.toString() : '';
}

function selectedTextRange() {
    var range = folivoSelectionInPassage();
    if (!range) return '';
    var before = document.createRange();
    before.selectNodeContents(folivoPassage());
    before.setEnd(range.startContainer, range.startOffset);
    return before.toString().length + ',' + range.toString().length;
}
