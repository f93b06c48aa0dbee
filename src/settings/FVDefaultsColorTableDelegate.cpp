/*
 * Builds the rows of a colour choice list and draws them with a swatch beside each name. The
 * constructor fills three parallel tables, section titles, stored values and display names, from
 * the constant colour groups and, on request, from picture files found in the bundle. The table
 * callbacks then look rows up by section and row, while the chosen value itself is read and
 * written through defaults() under the key given at construction. The swatch helpers at the top
 * are separate functions that turn a stored value into a colour or pattern on a view.
 */
#include "FVDefaultsColorTableDelegate.h"

#include <cctype>

#include "FVColorAdditions.h"
#include "FVColorSwatchView.h"
#include "FVDefaultsController.h"
#include "FVLabeledViewTableViewCell.h"
#include "platform/core/Bundle.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"

namespace {

// The map is one string of alternating values and names, "#000000,Black,#FFFFFF,White", which
// getColors splits at the commas. A name can therefore hold no comma, and a value must come before
// its name.
struct ColorGroup {
    const char* title;
    const char* map;
};

// Section order in the list follows this order. The compiler joins neighbouring literals without
// adding anything, so a break inside a name must keep its space: "White " followed by "Smoke"
// reads "White Smoke".
const ColorGroup kGroups[] = {
    {"Grays",
     "#000000,Black,#FFFFFF,White,#F8F8FF,Ghost White,#FDF5E6,Old Lace,#FBF5E5,Parchment,#F5F5F5,White "
     "Smoke,#DCDCDC,Gainsboro,#D3D3D3,Light Gray,#C0C0C0,Silver,#A9A9A9,Dark Gray,#808080,Gray,#696969,Dim "
     "Gray,#778899,Light Slate Gray,#708090,Slate Gray,#2F4F4F,Dark Slate Gray"},
    {"Blues",
     "#F0F8FF,Alice Blue,#B0E0E6,Powder Blue,#B0C4DE,Light Steel Blue,#5F9EA0,Cadet Blue,#87CEFA,Light Sky "
     "Blue,#87CEEB,Sky Blue,#00BFFF,Deep Sky Blue,#1E90FF,Dodger Blue,#6495ED,Cornflower Blue,#4169E1,Royal "
     "Blue,#4682B4,Steel Blue,#ADD8E6,Light Blue,#0000FF,Blue,#0000CD,Medium Blue,#00008B,Dark "
     "Blue,#000080,Navy,#191970,Midnight Blue,#7B68EE,Medium Slate Blue,#6A5ACD,Slate Blue,#483D8B,Dark Slate Blue"},
    {"Aquas",
     "#F0FFFF,Azure,#7FFFD4,Aquamarine,#66CDAA,Medium Aquamarine,#00FFFF,Aqua,#AFEEEE,Pale "
     "Turquoise,#40E0D0,Turquoise,#48D1CC,Medium Turquoise,#00CED1,Dark Turquoise,#E0FFFF,Light Cyan,#008B8B,Dark "
     "Cyan,#008080,Teal"},
    {"Purples",
     "#FFF0F5,Lavender Blush,#E6E6FA,Lavender,#D8BFD8,Thistle,#DDA0DD,Plum,#EE82EE,Violet,#9400D3,Dark "
     "Violet,#8A2BE2,Blue Violet,#D87093,Pale Violet Red,#C71585,Medium Violet Red,#DA70D6,Orchid,#BA55D3,Medium "
     "Orchid,#9932CC,Dark Orchid,#800080,Purple,#9370D8,Medium Purple,#FF00FF,Magenta,#8B008B,Dark "
     "Magenta,#4B0082,Indigo"},
    {"Greens",
     "#F5FFFA,Mint Cream,#F0FFF0,Honey Dew,#98FB98,Pale Green,#90EE90,Light Green,#00FF7F,Spring Green,#00FA9A,Medium "
     "Spring Green,#ADFF2F,Green Yellow,#9ACD32,Yellow Green,#7CFC00,Lawn Green,#7FFF00,Chartreuse,#20B2AA,Light Sea "
     "Green,#3CB371,Medium Sea Green,#2E8B57,Sea Green,#8FBC8F,Dark Sea Green,#00FF00,Lime,#32CD32,Lime "
     "Green,#228B22,Forest Green,#008000,Green,#006400,Dark Green,#6B8E23,Olive Drab,#808000,Olive,#556B2F,Dark Olive"},
    {"Reds",
     "#FFFAFA,Snow,#FFF5EE,Sea Shell,#FFE4E1,Misty Rose,#FFB6C1,Light Pink,#FFC0CB,Pink,#FF69B4,Hot Pink,#FF1493,Deep "
     "Pink,#FFA07A,Light Salmon,#FA8072,Salmon,#E9967A,Dark Salmon,#F08080,Light "
     "Coral,#FF7F50,Coral,#FF6347,Tomato,#DC143C,Crimson,#CD5C5C,Indian Red,#FF0000,Red,#8B0000,Dark Red,#B22222,Fire "
     "Brick,#800000,Maroon"},
    {"Yellows",
     "#FFFACD,Lemon Chaffron,#FFEFD5,Papaya Whip,#FFDAB9,Peach Puff,#FFFFE0,Light "
     "Yellow,#FFFF00,Yellow,#FFD700,Gold,#EEE8AA,Pale Golden Rod,#FAFAD2,Light Golden Rod,#DAA520,Golden "
     "Rod,#B8860B,Dark Golden Rod,#FFA500,Orange,#FF8C00,Dark Orange,#FF4500,Orange Red"},
    {"Browns",
     "#FFFFF0,Ivory,#FFFAF0,Floral White,#FFE4B5,Moccasin,#FFDEAD,Navajo "
     "White,#FFF8DC,Cornsilk,#F5F5DC,Beige,#F5DEB3,Wheat,#FAF0E6,Linen,#FAEBD7,Antique White,#FFEBCD,Blanched "
     "Almond,#FFE4C4,Bisque,#DEB887,Burly Wood,#D2B48C,Tan,#F0E68C,Khaki,#BDB76B,Dark "
     "Khaki,#D2691E,Chocolate,#CD853F,Peru,#A0522D,Sienna,#F4A460,Sandy Brown,#BC8F8F,Rosy "
     "Brown,#A52A2A,Brown,#8B4513,Saddle Brown,#300000,Dark Saddle Brown"},
};

const char* const kTextureSection = "Textures";
// Selects the files in getTextures, and its length is what gets cut from the front of the display
// name.
const char* const kTexturePrefix = "texture-";

}  // namespace

// Works on swatches that are used again for other rows, so both the colour and the pattern are set
// on either path. Without the cleared pattern, a swatch that last showed a texture could keep it
// under a plain colour.
void FVDefaultsColorSwatch::apply(ui::View& swatch, const std::string& value) {
    auto paint = FVColorAdditions::colorWithDefaultsString(value);
    if (paint && paint->isPattern()) {
        swatch.setBackgroundColor(gfx::Color::white());
        swatch.setBackgroundPattern(paint->pattern);
    } else {
        swatch.setBackgroundPattern({});
        swatch.setBackgroundColor(paint ? paint->color : gfx::Color::white());
    }
}

// The swatch starts at x = 200 - 44 = 156 and its flexible left margin keeps it at the right end
// when the holder is resized. It has to stay the first subview, because swatchIn looks nowhere
// else.
std::shared_ptr<ui::View> FVDefaultsColorSwatch::makeHolder() {
    auto holder = std::make_shared<ui::View>(ui::Rect{0, 0, 200, FVDefaultsColorTableDelegate::kSwatchHeight});
    auto swatch = std::make_shared<FVColorSwatchView>(ui::Rect{200 - FVDefaultsColorTableDelegate::kSwatchWidth, 0,
                                                               FVDefaultsColorTableDelegate::kSwatchWidth,
                                                               FVDefaultsColorTableDelegate::kSwatchHeight});
    swatch->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin);
    holder->addSubview(swatch);
    return holder;
}

// The cast also yields null when the first subview is some other kind of view, so callers must
// test the result.
FVColorSwatchView* FVDefaultsColorSwatch::swatchIn(ui::View* holder) {
    if (!holder || holder->subviews().empty()) return nullptr;
    return dynamic_cast<FVColorSwatchView*>(holder->subviews().front().get());
}

// Each section appends one entry to sections_, colors_ and names_ together, so one section index
// fits all three. The texture section is added before its files are looked up; if none are found
// it remains as a title with zero rows.
FVDefaultsColorTableDelegate::FVDefaultsColorTableDelegate(FVDefaultsTabController* controller, std::string key,
                                                           bool includeTextures)
    : FVDefaultsPopupTableDelegate(controller), key_(std::move(key)) {
    if (includeTextures) {
        sections_.push_back(core::L(kTextureSection));
        colors_.emplace_back();
        names_.emplace_back();
        getTextures(colors_.back(), names_.back());
    }
    for (const auto& group : kGroups) {
        sections_.push_back(core::L(group.title));
        colors_.emplace_back();
        names_.emplace_back();
        getColors(colors_.back(), names_.back(), group.map);
    }
}

// Pieces go in turn to colors and names. A value left without a name is dropped at the end, so
// "#000000,Black,#FFFFFF" yields one pair, and an empty map yields one empty value that is dropped
// again. The lists must come in equally long, since that last check compares their sizes.
void FVDefaultsColorTableDelegate::getColors(std::vector<std::string>& colors, std::vector<std::string>& names,
                                             const std::string& map) {
    std::size_t start = 0;
    bool value = true;
    while (start <= map.size()) {
        std::size_t end = map.find(',', start);
        // The last piece has no comma after it; ending it at map.size() makes the next start size
        // + 1, which stops the loop.
        if (end == std::string::npos) end = map.size();
        (value ? colors : names).push_back(map.substr(start, end - start));
        value = !value;
        start = end + 1;
    }
    if (names.size() < colors.size()) colors.pop_back();
}

void FVDefaultsColorTableDelegate::getTextures(std::vector<std::string>& colors, std::vector<std::string>& names) {
    // One known picture serves to locate the folder that is then listed. If it is missing from the
    // bundle, no textures are offered at all.
    auto sample = core::Bundle::main().pathForResource("texture-old-parchment", "png");
    if (!sample) return;
    for (const auto& file : core::Paths::contentsOfDirectory(core::Paths::deletingLastComponent(*sample))) {
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        if (file.rfind(kTexturePrefix, 0) != 0) continue;
        std::string stem = file.substr(std::char_traits<char>::length(kTexturePrefix));
        const std::size_t dot = stem.rfind('.');
        // Cuts at the last dot only. "texture-old-parchment.png" has become "old-parchment.png"
        // and now becomes "old-parchment"; the loop below turns that into "Old Parchment".
        if (dot != std::string::npos) stem.resize(dot);
        std::string name;
        bool wordStart = true;
        for (char c : stem) {
            if (c == '-') c = ' ';
            // The cast matters for bytes above 127: toupper is undefined for negative values other
            // than EOF, and char may be signed.
            name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            wordStart = c == ' ';
        }
        // The stored value is the whole file name with prefix and extension; only the display name
        // is shortened.
        colors.push_back(file);
        names.push_back(name);
    }
}

std::optional<std::string> FVDefaultsColorTableDelegate::setting() const {
    return core::Coerce::toString(defaults().objectForKey(key_));
}

void FVDefaultsColorTableDelegate::setSetting(const std::string& value) { defaults().setObject(value, key_); }

std::optional<std::string> FVDefaultsColorTableDelegate::settingAtIndexPath(const ui::IndexPath& ip) const {
    // Out of range gives no value instead of an invalid access.
    if (ip.section >= colors_.size() || ip.row >= colors_[ip.section].size()) return std::nullopt;
    return colors_[ip.section][ip.row];
}

std::size_t FVDefaultsColorTableDelegate::tableViewNumberOfRowsInSection(ui::TableView&, std::size_t section) {
    return section < colors_.size() ? colors_[section].size() : 0;
}

std::optional<std::string> FVDefaultsColorTableDelegate::tableViewTitleForHeaderInSection(ui::TableView&,
                                                                                          std::size_t section) {
    if (section >= sections_.size()) return std::nullopt;
    return sections_[section];
}

// Indexes the tables unchecked, so the path must lie within the section and row counts reported
// above.
std::shared_ptr<ui::TableViewCell> FVDefaultsColorTableDelegate::tableViewCellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& ip) {
    auto cell =
        std::dynamic_pointer_cast<FVLabeledViewTableViewCell>(table.dequeueReusableCellWithIdentifier(CellIdentifier));
    if (!cell) {
        // Set up once per cell, including the swatch holder. Whatever depends on the row is set
        // below, for new and reused cells alike.
        cell = std::make_shared<FVLabeledViewTableViewCell>(CellIdentifier);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        cell->label().setAdjustsFontSizeToFitWidth(true);
        cell->setView(FVDefaultsColorSwatch::makeHolder());
    }
    cell->label().setText(names_[ip.section][ip.row]);
    if (auto* swatch = FVDefaultsColorSwatch::swatchIn(cell->view().get()))
        FVDefaultsColorSwatch::apply(*swatch->swatch(), colors_[ip.section][ip.row]);
    setAccessoryTypeForTableViewCell(*cell, ip);
    return cell;
}
