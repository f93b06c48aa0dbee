// The page script of a book section. The reader calls these functions by name and reads
// their answers as text; the page's own scripts never run.
//
// Pages are CSS columns exactly one screen wide: the body is the first page, the columns
// that overflow it to the right are the next ones, and the body, which clips them, is
// scrolled to show page k. (Columns left unclipped and shifted into view would have the
// engine paint every page of the section, seconds for a long one.) Every offset handed
// out counts UTF-16 code units of text without soft hyphens.
(function () {
  'use strict';
  if (window.paginate) return;

  var SOFT_HYPHEN = /\u00AD/g;
  var page = 0;        // the page shown, from 0
  var pages = 1;       // the page count of the last pagination
  var heldElement = null;
  var textBlock = null; // the block of the last textAtPoint
  var searchCount = 0;

  function pageWidth() { return window.innerWidth || document.documentElement.clientWidth || 1; }

  var slide = 0;       // the animation frame of a running slide

  function easeInOut(t) { return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t); }

  function showOffset(x, seconds) {
    var body = document.body;
    if (slide) cancelAnimationFrame(slide);
    slide = 0;
    if (!(seconds > 0)) {
      body.scrollLeft = x;
      return;
    }
    var from = body.scrollLeft;
    // The slide's time runs from the call, not from the first frame drawn for it: the page ends
    // with the reader's own turn, and its first frame already moves, however late it comes.
    var start = performance.now();
    var end = start + seconds * 1000;
    var last = 0;
    function step(now) {
      // The frame nearer the slide's end than the next one is taken to be (one frame's time
      // on, as from the last) shows the end: the ease has all but stopped there, and the next
      // frame would show it up to a frame late.
      var frame = last ? Math.min(Math.max(now - last, 0), 40) : 0;
      last = now;
      var t = now + frame / 2 >= end ? 1 : Math.max(0, Math.min(1, (now - start) / (seconds * 1000)));
      body.scrollLeft = from + (x - from) * easeInOut(t);
      slide = t < 1 ? requestAnimationFrame(step) : 0;
    }
    slide = requestAnimationFrame(step);
  }

  // The left edge of a box relative to the unscrolled body.
  function bodyX(rectLeft) {
    var body = document.body;
    return rectLeft - body.getBoundingClientRect().left + body.scrollLeft;
  }

  // The page a box lies on, and how far down its column it starts (0..1).
  function pageOfRect(rect) {
    var w = pageWidth();
    var x = bodyX(rect.left);
    var p = Math.floor((x + 1) / w);
    if (p < 0) p = 0;
    if (p > pages - 1) p = pages - 1;
    var h = window.innerHeight || 1;
    var y = Math.min(Math.max(rect.top / h, 0), 1);
    return { page: p, down: y };
  }

  function firstRect(node) {
    var rects = node.getClientRects ? node.getClientRects() : [];
    for (var i = 0; i < rects.length; i++) {
      if (rects[i].width > 0 || rects[i].height > 0) return rects[i];
    }
    if (rects.length) return rects[0];
    // An empty or hidden element: measure a marker put in its place.
    if (!node.parentNode) return null;
    var marker = document.createElement('span');
    marker.setAttribute('data-fv', 'marker');
    node.parentNode.insertBefore(marker, node);
    var r = marker.getBoundingClientRect();
    marker.parentNode.removeChild(marker);
    return r;
  }

  // A fraction of the section that falls on the node's page.
  function percentOfNode(node) {
    var rect = firstRect(node);
    if (!rect) return -1;
    var at = pageOfRect(rect);
    return (at.page + 0.999 * at.down) / pages;
  }

  function countPages() {
    // The template ends the body with the marker: putting it in here would lay the whole
    // section out once more, seconds for a long one.
    var marker = document.getElementById('fv-end');
    if (!marker) {
      marker = document.createElement('div');
      marker.id = 'fv-end';
      marker.setAttribute('data-fv', 'end');
      document.body.appendChild(marker);
    }
    var w = pageWidth();
    var x = bodyX(marker.getBoundingClientRect().left);
    var n = Math.floor((x + 1) / w) + 1;
    var byWidth = Math.round(document.body.scrollWidth / w);
    if (byWidth > n && byWidth < n + 2) n = byWidth;
    // Pages after the last one that shows anything are blank: a picture that fills its page
    // (a cover, a title page) leaves the end of the section on the next one.
    var shown = lastShownPage(marker);
    if (shown >= 0 && shown + 1 < n) n = shown + 1;
    return Math.max(1, n);
  }

  var SHOWN_ELEMENTS = /^(img|svg|video|canvas|iframe|object|embed|hr|input|textarea|select|button|image|math|table)$/i;

  // The page of the last text or picture before the end marker; -1 when none is found near the
  // end (only the last few hundred nodes are looked at, so a long section costs nothing).
  function lastShownPage(marker) {
    var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, null);
    walker.currentNode = marker;
    var w = pageWidth();
    for (var looked = 0, node = walker.previousNode(); node && looked < 400; node = walker.previousNode(), looked++) {
      var rects = null;
      if (node.nodeType === 3) {
        if (!/\S/.test(node.data)) continue;
        var range = document.createRange();
        range.selectNodeContents(node);
        rects = range.getClientRects();
      } else if (SHOWN_ELEMENTS.test(node.localName) && !isOurs(node)) {
        rects = node.getClientRects();
      } else {
        continue;
      }
      var last = null;
      for (var i = rects.length - 1; i >= 0; i--) {
        if (rects[i].width > 0 && rects[i].height > 0) { last = rects[i]; break; }
      }
      if (!last) continue;
      return Math.max(0, Math.floor((bodyX(last.left) + 1) / w));
    }
    return -1;
  }

  function imagesReady() {
    var images = Array.prototype.slice.call(document.images);
    return Promise.all(images.map(function (img) {
      if (img.complete) return Promise.resolve();
      return new Promise(function (done) {
        img.addEventListener('load', done, { once: true });
        img.addEventListener('error', done, { once: true });
        setTimeout(done, 3000);
      });
    }));
  }

  // The book's own faces, loaded before the body is first laid out; a face is otherwise asked
  // for only once text needs it, and the pages would change under the count when it came.
  function fontsReady() {
    if (!document.fonts || !document.fonts.ready) return Promise.resolve();
    var loads = [];
    document.fonts.forEach(function (face) {
      if (face.status === 'unloaded') loads.push(face.load().catch(function () {}));
    });
    return Promise.all(loads).then(function () { return document.fonts.ready; });
  }

  function count() {
    pages = countPages();
    // A face that only the layout asked for: count again once it is there.
    if (document.fonts && document.fonts.status === 'loading') {
      return document.fonts.ready.then(function () { pages = countPages(); });
    }
    return Promise.resolve();
  }

  window.paginate = function () {
    return Promise.all([fontsReady(), imagesReady()]).then(function () {
      // The page template keeps the body out of the layout while the section loads, so that
      // a long one is laid out once, here, rather than again and again as it arrives.
      var loading = document.getElementById('fv-loading');
      if (loading) loading.parentNode.removeChild(loading);
      return count();
    }).then(function () {
      if (page > pages - 1) page = pages - 1;
      showOffset(page * pageWidth(), 0);
      return pages;
    });
  };

  // New settings for the page shown: the texts of the template's two rule sets of settings.
  // Answers 1, or 0 for a page without them (the reader then loads it anew).
  window.restyle = function (layout, settings) {
    var a = document.getElementById('fv-layout');
    var b = document.getElementById('fv-settings');
    if (!a || !b) return 0;
    if (a.textContent !== layout) a.textContent = layout;
    if (b.textContent !== settings) b.textContent = settings;
    return 1;
  };

  // The same, laid out anew and moved to the page of fraction f of the section in one call, so
  // that no frame shows the new looks at the old page's place. Answers "pages,fraction shown",
  // or 0 for a page without the rule sets.
  window.restyleAt = function (layout, settings, f) {
    if (!window.restyle(layout, settings)) return 0;
    return window.paginate().then(function () {
      return pages + ',' + window.setPositionPercent(f);
    });
  };

  window.setPositionPercent = function (f, seconds) {
    var k = Math.trunc(pages * f + 0.00001);
    if (!(k >= 0)) k = 0;
    if (k > pages - 1) k = pages - 1;
    page = k;
    showOffset(k * pageWidth(), seconds || 0);
    return k / pages;
  };

  window.offsetPosition = function (d) {
    showOffset(page * pageWidth() + d, 0);
    return '';
  };

  function elementForAnchor(id) {
    var el = document.getElementById(id);
    if (el) return el;
    var decoded = null;
    try { decoded = decodeURIComponent(id); } catch (e) { decoded = null; }
    if (decoded !== null && decoded !== id) {
      el = document.getElementById(decoded);
      if (el) return el;
    }
    var named = document.getElementsByTagName('a');
    for (var i = 0; i < named.length; i++) {
      var name = named[i].getAttribute('name');
      if (name === id || (decoded !== null && name === decoded)) return named[i];
    }
    return null;
  }

  window.anchorPercent = function (id) {
    var el = elementForAnchor(String(id));
    return el ? percentOfNode(el) : -1;
  };

  // --- text and marks -----------------------------------------------------------------

  function isOurs(node) {
    return node.nodeType === 1 && node.hasAttribute('data-fv');
  }

  function textNodes(root) {
    var nodes = [];
    var walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, null);
    for (var n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(n);
    return nodes;
  }

  function removeMarks(kind) {
    var marks = document.querySelectorAll('[data-fv="' + kind + '"]');
    for (var i = 0; i < marks.length; i++) {
      var mark = marks[i];
      var parent = mark.parentNode;
      while (mark.firstChild) parent.insertBefore(mark.firstChild, mark);
      parent.removeChild(mark);
      parent.normalize();
    }
  }

  // Text of nodes joined with nothing between, soft hyphens left out, with the place of
  // each UTF-16 unit: map[i] = [node, offset in node].
  function joinedText(nodes) {
    var text = '';
    var map = [];
    for (var i = 0; i < nodes.length; i++) {
      var data = nodes[i].data;
      for (var j = 0; j < data.length; j++) {
        if (data.charCodeAt(j) === 0xAD) continue;
        text += data[j];
        map.push([nodes[i], j]);
      }
    }
    return { text: text, map: map };
  }

  // Simple case folding, code point by code point, keeping each code point's length.
  var FOLD = {
    0xB5: 0x3BC, 0x17F: 0x73, 0x345: 0x3B9, 0x3C2: 0x3C3, 0x3D0: 0x3B2, 0x3D1: 0x3B8,
    0x3D5: 0x3C6, 0x3D6: 0x3C0, 0x3F0: 0x3BA, 0x3F1: 0x3C1, 0x3F5: 0x3B5, 0x1E9B: 0x1E61,
    0x1E9E: 0xDF, 0x1FBE: 0x3B9, 0x1C80: 0x432, 0x1C81: 0x434, 0x1C82: 0x43E, 0x1C83: 0x441,
    0x1C84: 0x442, 0x1C85: 0x442, 0x1C86: 0x44A, 0x1C87: 0x463, 0x1C88: 0xA64B
  };
  function foldCodePoint(cp) {
    if (cp < 0x80) return cp >= 65 && cp <= 90 ? cp + 32 : cp;
    if (FOLD[cp] !== undefined) return FOLD[cp];
    if (cp >= 0x13A0 && cp <= 0x13F5) return cp;            // Cherokee folds to capitals
    if (cp >= 0x13F8 && cp <= 0x13FD) return cp - 8;
    if (cp >= 0xAB70 && cp <= 0xABBF) return cp - 0xAB70 + 0x13A0;
    var lower = String.fromCodePoint(cp).toLowerCase();
    if (lower.length !== (cp > 0xFFFF ? 2 : 1)) return cp;
    var l = lower.codePointAt(0);
    return (l > 0xFFFF) === (cp > 0xFFFF) ? l : cp;
  }
  function fold(s) {
    var out = '';
    for (var i = 0; i < s.length;) {
      var cp = s.codePointAt(i);
      out += String.fromCodePoint(foldCodePoint(cp));
      i += cp > 0xFFFF ? 2 : 1;
    }
    return out;
  }
  var COMBINING = /^[\p{Mn}\p{Me}\p{Mc}]/u;

  function findAll(text, folded, needle) {
    var found = [];
    if (!needle.length || folded.length < needle.length) return found;
    var from = 0;
    while (from < folded.length) {
      var p = folded.indexOf(needle, from);
      if (p < 0) break;
      var end = p + needle.length;
      var c = folded.charCodeAt(p);
      if ((c >= 0xDC00 && c <= 0xDFFF) || COMBINING.test(text.slice(end, end + 2))) {
        from = p + 1;
        continue;
      }
      found.push(p);
      from = end;
    }
    return found;
  }

  // Wraps the units from..to (exclusive) of a joined text in marks, one per text node.
  function wrap(joined, from, to, kind, attributes) {
    var first = null;
    var pieces = [];
    var i = from;
    while (i < to) {
      var node = joined.map[i][0];
      var start = joined.map[i][1];
      var end = start;
      while (i < to && joined.map[i][0] === node) { end = joined.map[i][1] + 1; i++; }
      pieces.push([node, start, end]);
    }
    // Back to front, so splitting a node leaves the earlier places valid.
    for (var k = pieces.length - 1; k >= 0; k--) {
      var range = document.createRange();
      range.setStart(pieces[k][0], pieces[k][1]);
      range.setEnd(pieces[k][0], pieces[k][2]);
      var mark = document.createElement('span');
      mark.setAttribute('data-fv', kind);
      for (var name in attributes) mark.setAttribute(name, attributes[name]);
      range.surroundContents(mark);
      first = mark;
    }
    return first;
  }

  window.highlightSearchResults = function (terms) {
    removeMarks('search');
    searchCount = 0;
    terms = String(terms || '');
    if (terms.length < 2) return 0;
    var joined = joinedText(textNodes(document.body));
    var needle = fold(terms);
    var hits = findAll(joined.text, fold(joined.text), needle);
    // Marking splits text nodes, so every hit is placed first and marked back to front.
    var places = hits.map(function (p) { return [p, p + needle.length]; });
    for (var h = places.length - 1; h >= 0; h--) {
      wrap(joined, places[h][0], places[h][1], 'search', { 'class': 'fv-search', 'data-index': String(h) });
    }
    searchCount = hits.length;
    return searchCount;
  };

  window.searchResultPercent = function (index) {
    var mark = document.querySelector('[data-fv="search"][data-index="' + Number(index) + '"]');
    return mark ? percentOfNode(mark) : 0;
  };

  // --- blocks and annotation locations ---------------------------------------------------

  function isBlock(el) {
    if (el === document.body) return true;
    var display = getComputedStyle(el).display;
    return display !== 'inline' && display !== 'contents' && display !== 'none';
  }

  function blockOf(node) {
    var el = node.nodeType === 1 ? node : node.parentNode;
    while (el && el !== document.body && (isOurs(el) || !isBlock(el))) el = el.parentNode;
    return el || document.body;
  }

  function blockText(block) {
    return block.textContent.replace(SOFT_HYPHEN, '');
  }

  // The element path from the body, counting only the book's own elements.
  function pathOf(el) {
    var steps = [];
    while (el && el !== document.body) {
      var index = 0;
      for (var s = el.previousElementSibling; s; s = s.previousElementSibling) if (!isOurs(s)) index++;
      steps.unshift(index);
      el = el.parentNode;
    }
    return steps.join('.');
  }

  function elementAtPath(path) {
    var el = document.body;
    if (path === '') return el;
    var steps = path.split('.');
    for (var i = 0; i < steps.length && el; i++) {
      var want = parseInt(steps[i], 10);
      var found = null;
      for (var c = el.firstElementChild, n = 0; c; c = c.nextElementSibling) {
        if (isOurs(c)) continue;
        if (n === want) { found = c; break; }
        n++;
      }
      el = found;
    }
    return el;
  }

  // Our location form: "b" + element path + ":" + start + ":" + end (UTF-16 offsets into the
  // block's text without soft hyphens). It never begins with a digit.
  function makeLocation(block, start, end) {
    return 'b' + pathOf(block) + ':' + start + ':' + end;
  }

  function parseLocation(location) {
    var m = /^b([0-9.]*):(\d+):(\d+)$/.exec(String(location));
    if (!m) return null;
    var block = elementAtPath(m[1]);
    if (!block) return null;
    return { block: block, start: parseInt(m[2], 10), end: parseInt(m[3], 10) };
  }

  window.highlightAnnotations = function (ids, locations) {
    removeMarks('annotation');
    ids = ids || [];
    locations = locations || [];
    for (var i = 0; i < ids.length && i < locations.length; i++) {
      var at = parseLocation(locations[i]);
      if (!at) continue;
      var joined = joinedText(textNodes(at.block));
      var end = Math.min(at.end, joined.text.length);
      if (at.start >= end) continue;
      wrap(joined, at.start, end, 'annotation', { 'class': 'fv-annotation', 'data-annotation': String(ids[i]) });
    }
    return '';
  };

  window.annotationPercent = function (id) {
    var mark = document.querySelector('[data-fv="annotation"][data-annotation="' + Number(id) + '"]');
    return mark ? percentOfNode(mark) : 0;
  };

  window.annotationLocationForTextWords = function (words, n) {
    if (!textBlock || !textBlock.isConnected) return '';
    words = String(words);
    if (!words.length) return '';
    var text = blockText(textBlock);
    var at = -1;
    for (var i = 0; i <= n; i++) {
      at = text.indexOf(words, at + 1);
      if (at < 0) return '';
    }
    return makeLocation(textBlock, at, at + words.length);
  };

  // --- what lies under a point -------------------------------------------------------------

  var RTL = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]|\uD802[\uDC00-\uDFFF]|\uD803[\uDC00-\uDCFF]/;
  var STRONG = /[\p{L}]/u;
  function leftToRight(text) {
    var m = STRONG.exec(text);
    if (!m) return true;
    return !RTL.test(m[0]);
  }

  function caretAt(x, y) {
    var range = document.caretRangeFromPoint ? document.caretRangeFromPoint(x, y) : null;
    if (!range || range.startContainer.nodeType !== 3) return null;
    var node = range.startContainer;
    var offset = range.startOffset;
    // Only text that really lies under the point counts.
    for (var o = Math.max(0, offset - 1); o <= Math.min(node.data.length - 1, offset); o++) {
      var r = document.createRange();
      r.setStart(node, o);
      r.setEnd(node, o + 1);
      var rects = r.getClientRects();
      for (var i = 0; i < rects.length; i++) {
        var b = rects[i];
        if (x >= b.left - 1 && x <= b.right + 1 && y >= b.top - 1 && y <= b.bottom + 1) {
          // On the later half of a blank between words, the word after it is the nearer.
          if (/\s/.test(node.data.charAt(o)) && o + 1 < node.data.length) {
            var rtl = getComputedStyle(node.parentElement).direction === 'rtl';
            if (rtl ? x < (b.left + b.right) / 2 : x > (b.left + b.right) / 2) return { node: node, offset: o + 1 };
          }
          return { node: node, offset: o };
        }
      }
    }
    return null;
  }

  window.textAtPoint = function (x, y) {
    var caret = caretAt(x, y);
    var block;
    var offset = -1;
    if (caret) {
      block = blockOf(caret.node);
      var nodes = textNodes(block);
      offset = 0;
      for (var i = 0; i < nodes.length && nodes[i] !== caret.node; i++) offset += nodes[i].data.replace(SOFT_HYPHEN, '').length;
      offset += caret.node.data.slice(0, caret.offset).replace(SOFT_HYPHEN, '').length;
    } else {
      var el = document.elementFromPoint(x, y);
      if (!el || isOurs(el) && el.id === 'fv-end') return '1,-1,';
      block = blockOf(el);
    }
    textBlock = block;
    var text = blockText(block);
    return (leftToRight(text) ? '1,' : '0,') + offset + ',' + text;
  };

  function hold(el, on) {
    if (heldElement) heldElement.classList.remove('fv-held');
    heldElement = null;
    if (on && el) {
      el.classList.add('fv-held');
      heldElement = el;
    }
  }

  window.touchAtPoint = function (x, y, h) {
    var el = document.elementFromPoint(x, y);
    if (!el) { hold(null, false); return ''; }
    var link = el.closest('a[href]');
    var answer = '';
    var target = null;
    if (link) {
      answer = 'a,' + link.getAttribute('href');
      target = link;
    } else if (el.localName === 'img' || el.localName === 'image') {
      answer = 'img,' + (el.getAttribute('src') || el.getAttribute('href') || el.getAttribute('xlink:href') || '');
      target = el;
    } else if (el.closest('[data-fv="annotation"]')) {
      target = el.closest('[data-fv="annotation"]');
      answer = 'span,' + target.getAttribute('data-annotation');
    } else if (el.localName === 'embed') {
      answer = 'embed,' + (el.getAttribute('src') || '');
      target = el;
    } else if (caretAt(x, y)) {
      var named = el;
      while (named && isOurs(named)) named = named.parentElement;
      answer = (named ? named.localName : 'body') + ',#text';
      target = null;
    }
    hold(target, !!h && !!target);
    return answer;
  };

  window.accessibleText = function () {
    return document.body.textContent.replace(SOFT_HYPHEN, '').replace(/\s+/g, ' ');
  };
})();
