/*
 * Shows a fixed table of countries as a one-section list and hands back the code the user picks.
 * The constructor turns the table into a map from code to localised name and a list of codes
 * sorted by that name. Rows are indexes into the sorted list, and the map supplies the text. A tap
 * stores the code and then runs the dismiss action, while Cancel runs the same action with the
 * code unchanged, so the owner reads the result in one way for both. Closing the screen is left to
 * that action.
 */
#include "FVSelectCountryController.h"

#include <algorithm>

#include "platform/core/Bundle.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"

namespace {

// ISO 3166 codes with short English names, in the older edition of the time zone table that
// still lists the Netherlands Antilles; the names are in ASCII and are localisation keys.
struct Country {
    // The key in countries_ and the value kept in sortedCodes_ and selectedCountry_, so it must be
    // unique: a repeated code would show two rows with the same name.
    const char* code;
    // Passed to core::L as the lookup key, so changing the spelling here also means changing the
    // key in the translations.
    const char* name;
};
// Kept in code order for easy upkeep; the order on screen comes from the sort in the constructor,
// so a new entry may stand anywhere.
constexpr Country kCountries[] = {
    {"AD", "Andorra"},
    {"AE", "United Arab Emirates"},
    {"AF", "Afghanistan"},
    {"AG", "Antigua & Barbuda"},
    {"AI", "Anguilla"},
    {"AL", "Albania"},
    {"AM", "Armenia"},
    {"AN", "Netherlands Antilles"},
    {"AO", "Angola"},
    {"AQ", "Antarctica"},
    {"AR", "Argentina"},
    {"AS", "Samoa (American)"},
    {"AT", "Austria"},
    {"AU", "Australia"},
    {"AW", "Aruba"},
    {"AX", "Aaland Islands"},
    {"AZ", "Azerbaijan"},
    {"BA", "Bosnia & Herzegovina"},
    {"BB", "Barbados"},
    {"BD", "Bangladesh"},
    {"BE", "Belgium"},
    {"BF", "Burkina Faso"},
    {"BG", "Bulgaria"},
    {"BH", "Bahrain"},
    {"BI", "Burundi"},
    {"BJ", "Benin"},
    {"BL", "St Barthelemy"},
    {"BM", "Bermuda"},
    {"BN", "Brunei"},
    {"BO", "Bolivia"},
    {"BR", "Brazil"},
    {"BS", "Bahamas"},
    {"BT", "Bhutan"},
    {"BV", "Bouvet Island"},
    {"BW", "Botswana"},
    {"BY", "Belarus"},
    {"BZ", "Belize"},
    {"CA", "Canada"},
    {"CC", "Cocos (Keeling) Islands"},
    {"CD", "Congo (Dem. Rep.)"},
    {"CF", "Central African Rep."},
    {"CG", "Congo (Rep.)"},
    {"CH", "Switzerland"},
    {"CI", "Cote d'Ivoire"},
    {"CK", "Cook Islands"},
    {"CL", "Chile"},
    {"CM", "Cameroon"},
    {"CN", "China"},
    {"CO", "Colombia"},
    {"CR", "Costa Rica"},
    {"CU", "Cuba"},
    {"CV", "Cape Verde"},
    {"CX", "Christmas Island"},
    {"CY", "Cyprus"},
    {"CZ", "Czech Republic"},
    {"DE", "Germany"},
    {"DJ", "Djibouti"},
    {"DK", "Denmark"},
    {"DM", "Dominica"},
    {"DO", "Dominican Republic"},
    {"DZ", "Algeria"},
    {"EC", "Ecuador"},
    {"EE", "Estonia"},
    {"EG", "Egypt"},
    {"EH", "Western Sahara"},
    {"ER", "Eritrea"},
    {"ES", "Spain"},
    {"ET", "Ethiopia"},
    {"FI", "Finland"},
    {"FJ", "Fiji"},
    {"FK", "Falkland Islands"},
    {"FM", "Micronesia"},
    {"FO", "Faroe Islands"},
    {"FR", "France"},
    {"GA", "Gabon"},
    {"GB", "Britain (UK)"},
    {"GD", "Grenada"},
    {"GE", "Georgia"},
    {"GF", "French Guiana"},
    {"GG", "Guernsey"},
    {"GH", "Ghana"},
    {"GI", "Gibraltar"},
    {"GL", "Greenland"},
    {"GM", "Gambia"},
    {"GN", "Guinea"},
    {"GP", "Guadeloupe"},
    {"GQ", "Equatorial Guinea"},
    {"GR", "Greece"},
    {"GS", "South Georgia & the South Sandwich Islands"},
    {"GT", "Guatemala"},
    {"GU", "Guam"},
    {"GW", "Guinea-Bissau"},
    {"GY", "Guyana"},
    {"HK", "Hong Kong"},
    {"HM", "Heard Island & McDonald Islands"},
    {"HN", "Honduras"},
    {"HR", "Croatia"},
    {"HT", "Haiti"},
    {"HU", "Hungary"},
    {"ID", "Indonesia"},
    {"IE", "Ireland"},
    {"IL", "Israel"},
    {"IM", "Isle of Man"},
    {"IN", "India"},
    {"IO", "British Indian Ocean Territory"},
    {"IQ", "Iraq"},
    {"IR", "Iran"},
    {"IS", "Iceland"},
    {"IT", "Italy"},
    {"JE", "Jersey"},
    {"JM", "Jamaica"},
    {"JO", "Jordan"},
    {"JP", "Japan"},
    {"KE", "Kenya"},
    {"KG", "Kyrgyzstan"},
    {"KH", "Cambodia"},
    {"KI", "Kiribati"},
    {"KM", "Comoros"},
    {"KN", "St Kitts & Nevis"},
    {"KP", "Korea (North)"},
    {"KR", "Korea (South)"},
    {"KW", "Kuwait"},
    {"KY", "Cayman Islands"},
    {"KZ", "Kazakhstan"},
    {"LA", "Laos"},
    {"LB", "Lebanon"},
    {"LC", "St Lucia"},
    {"LI", "Liechtenstein"},
    {"LK", "Sri Lanka"},
    {"LR", "Liberia"},
    {"LS", "Lesotho"},
    {"LT", "Lithuania"},
    {"LU", "Luxembourg"},
    {"LV", "Latvia"},
    {"LY", "Libya"},
    {"MA", "Morocco"},
    {"MC", "Monaco"},
    {"MD", "Moldova"},
    {"ME", "Montenegro"},
    {"MF", "St Martin (French)"},
    {"MG", "Madagascar"},
    {"MH", "Marshall Islands"},
    {"MK", "Macedonia"},
    {"ML", "Mali"},
    {"MM", "Myanmar (Burma)"},
    {"MN", "Mongolia"},
    {"MO", "Macau"},
    {"MP", "Northern Mariana Islands"},
    {"MQ", "Martinique"},
    {"MR", "Mauritania"},
    {"MS", "Montserrat"},
    {"MT", "Malta"},
    {"MU", "Mauritius"},
    {"MV", "Maldives"},
    {"MW", "Malawi"},
    {"MX", "Mexico"},
    {"MY", "Malaysia"},
    {"MZ", "Mozambique"},
    {"NA", "Namibia"},
    {"NC", "New Caledonia"},
    {"NE", "Niger"},
    {"NF", "Norfolk Island"},
    {"NG", "Nigeria"},
    {"NI", "Nicaragua"},
    {"NL", "Netherlands"},
    {"NO", "Norway"},
    {"NP", "Nepal"},
    {"NR", "Nauru"},
    {"NU", "Niue"},
    {"NZ", "New Zealand"},
    {"OM", "Oman"},
    {"PA", "Panama"},
    {"PE", "Peru"},
    {"PF", "French Polynesia"},
    {"PG", "Papua New Guinea"},
    {"PH", "Philippines"},
    {"PK", "Pakistan"},
    {"PL", "Poland"},
    {"PM", "St Pierre & Miquelon"},
    {"PN", "Pitcairn"},
    {"PR", "Puerto Rico"},
    {"PS", "Palestine"},
    {"PT", "Portugal"},
    {"PW", "Palau"},
    {"PY", "Paraguay"},
    {"QA", "Qatar"},
    {"RE", "Reunion"},
    {"RO", "Romania"},
    {"RS", "Serbia"},
    {"RU", "Russia"},
    {"RW", "Rwanda"},
    {"SA", "Saudi Arabia"},
    {"SB", "Solomon Islands"},
    {"SC", "Seychelles"},
    {"SD", "Sudan"},
    {"SE", "Sweden"},
    {"SG", "Singapore"},
    {"SH", "St Helena"},
    {"SI", "Slovenia"},
    {"SJ", "Svalbard & Jan Mayen"},
    {"SK", "Slovakia"},
    {"SL", "Sierra Leone"},
    {"SM", "San Marino"},
    {"SN", "Senegal"},
    {"SO", "Somalia"},
    {"SR", "Suriname"},
    {"ST", "Sao Tome & Principe"},
    {"SV", "El Salvador"},
    {"SY", "Syria"},
    {"SZ", "Swaziland"},
    {"TC", "Turks & Caicos Is"},
    {"TD", "Chad"},
    {"TF", "French S. Terr."},
    {"TG", "Togo"},
    {"TH", "Thailand"},
    {"TJ", "Tajikistan"},
    {"TK", "Tokelau"},
    {"TL", "East Timor"},
    {"TM", "Turkmenistan"},
    {"TN", "Tunisia"},
    {"TO", "Tonga"},
    {"TR", "Turkey"},
    {"TT", "Trinidad & Tobago"},
    {"TV", "Tuvalu"},
    {"TW", "Taiwan"},
    {"TZ", "Tanzania"},
    {"UA", "Ukraine"},
    {"UG", "Uganda"},
    {"UM", "US minor outlying islands"},
    {"US", "United States"},
    {"UY", "Uruguay"},
    {"UZ", "Uzbekistan"},
    {"VA", "Vatican City"},
    {"VC", "St Vincent"},
    {"VE", "Venezuela"},
    {"VG", "Virgin Islands (UK)"},
    {"VI", "Virgin Islands (US)"},
    {"VN", "Vietnam"},
    {"VU", "Vanuatu"},
    {"WF", "Wallis & Futuna"},
    {"WS", "Samoa (western)"},
    {"YE", "Yemen"},
    {"YT", "Mayotte"},
    {"ZA", "South Africa"},
    {"ZM", "Zambia"},
    {"ZW", "Zimbabwe"},
};

}  // namespace

// The given code is not checked against the table. One that is not in it is kept and returned on
// Cancel, but no row gets a checkmark.
FVSelectCountryController::FVSelectCountryController(std::string country) : selectedCountry_(std::move(country)) {
    for (const auto& c : kCountries) {
        // Names are translated once, here, so the rows and their order belong to the language in
        // use when the screen was made.
        countries_[c.code] = core::L(c.name);
        sortedCodes_.push_back(c.code);
    }
    // Sorts by the translated name, which needs the map to be full already. In English "AX" comes
    // before "AF", because "Aaland Islands" sorts before "Afghanistan". The comparison is plain
    // std::string order, by character value and not by the rules of a language, so an accented
    // capital in UTF-8 sorts after "Z".
    std::stable_sort(sortedCodes_.begin(), sortedCodes_.end(),
                     [this](const std::string& a, const std::string& b) { return countries_[a] < countries_[b]; });
    setTitle(core::L("Select Country"));
}

// Uses find and not operator[], which would add an empty entry for an unknown code and cannot be
// called in a const method.
std::string FVSelectCountryController::countryName(const std::string& code) const {
    auto it = countries_.find(code);
    return it == countries_.end() ? std::string() : it->second;
}

// Cancel sits in the navigation bar, which is why viewWillAppear makes sure that bar is visible.
void FVSelectCountryController::viewDidLoad() {
    navigationItem().setLeftBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [this] { cancelAction(); }));
}

void FVSelectCountryController::viewWillAppear(bool animated) {
    FVTableViewController::viewWillAppear(animated);
    // The screen that opened this one may have hidden the navigation bar, and without it there
    // would be no Cancel button. With no navigation controller there is nothing to set.
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(false, animated);
        nav->setToolbarHidden(true, animated);
    }
}

// The section is ignored, as the whole list is one section; each row number is an index into
// sortedCodes_.
std::size_t FVSelectCountryController::tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) {
    return sortedCodes_.size();
}

std::shared_ptr<ui::TableViewCell> FVSelectCountryController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                             const ui::IndexPath& ip) {
    auto cell = table.dequeueReusableCellWithIdentifier(CellIdentifier);
    // The truncation mode is the same for every row, so it is set once when a cell is made and
    // stays with it through reuse.
    if (!cell) {
        cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, CellIdentifier);
        cell->textLabel()->setLineBreakMode(ui::LineBreakMode::MiddleTruncation);
    }
    // A row past the end still returns a cell, because the table is owed one, but the list is not
    // indexed.
    if (ip.row >= sortedCodes_.size()) return cell;
    const std::string& code = sortedCodes_[ip.row];
    cell->textLabel()->setText(countries_[code]);
    // Both outcomes are set explicitly. A reused cell may have shown the chosen country before,
    // and its checkmark would otherwise turn up on another row.
    cell->setAccessoryType(code == selectedCountry_ ? ui::TableViewCellAccessoryType::Checkmark
                                                    : ui::TableViewCellAccessoryType::None);
    return cell;
}

void FVSelectCountryController::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    if (ip.row >= sortedCodes_.size()) return;
    // Must come before dismiss(), since the action reads selectedCountry() to learn what was
    // picked.
    selectedCountry_ = sortedCodes_[ip.row];
    dismiss();
}

// Leaves selectedCountry_ alone, so the owner gets back the code it passed in.
void FVSelectCountryController::cancelAction() { dismiss(); }

void FVSelectCountryController::dismiss() {
    // The owner usually closes this screen; keep it alive until the action returns.
    auto self = weak_from_this().lock();
    // Without an action nothing happens and the screen stays open. The action gets the screen
    // itself, so the owner can read the code before letting go of it.
    if (dismiss_) dismiss_(*this);
}
