/*
 * Points the stored web and REST addresses at two recording servers, so the community's screens
 * talk to them instead of real hosts. CommunityHosts sets the consumer, defaults and browser hook
 * before it shows its window, and takes down the hook, defaults and tokens at the end.
 * CommunityFixture adds a fixed clock, zone and date locale, and presents the community root over
 * the presenter. The waits run the main loop until a condition holds or time runs out. User
 * defaults and the testing overrides are shared by the whole process, so two of these objects must
 * not overlap.
 */
#include "CommunityTestSupport.h"

#include <gtk/gtk.h>

#include "BuildConfig.h"
#include "RestAndAnswers.h"
#include "WindowSupport.h"
#include "feedback/DCFancyDate.h"
#include "feedback/DCLoginViewController.h"
#include "feedback/DCOAuthParams.h"
#include "feedback/GSModelController.h"
#include "platform/core/Dates.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Application.h"

namespace communitytest {

void press(ui::ActionSheet& sheet, int index) { g_signal_emit_by_name(sheet.buttonWidgetAtIndex(index), "clicked"); }
void press(ui::AlertView& alert, int index) { g_signal_emit_by_name(alert.buttonWidgetAtIndex(index), "clicked"); }

// The two bodies are form-encoded pairs, matched on the exact path; a request for another path
// gets a plain-text reply whose body is not set here.
testsupport::RecordedReply tokenReply(const testsupport::RecordedRequest& r) {
    testsupport::RecordedReply reply;
    reply.contentType = "text/plain";
    if (r.path == "/api/request_token") reply.body = "oauth_token=rt&oauth_token_secret=rs";
    if (r.path == "/api/access_token") reply.body = "oauth_token=at&oauth_token_secret=as";
    return reply;
}

// The id feeds the derived fields: id 12 with no subject gives "Topic 12" by "Author 12", whose
// author id is 112. Style and subject go in unescaped, so they must hold no quotes or backslashes.
std::string topicJSON(int id, const std::string& style, const std::string& subject) {
    const std::string n = std::to_string(id);
    return "{\"id\":" + n + ",\"subject\":\"" + (subject.empty() ? "Topic " + n : subject) + "\",\"style\":\"" + style +
           "\",\"content\":\"<p>Text of topic " + n + "</p>\",\"author\":{\"name\":\"Author " + n +
           "\",\"id\":" + std::to_string(100 + id) +
           "},\"created_at\":\"2010/05/03 12:00:00 +0200\",\"last_active_at\":\"2010/05/04 09:30:00 +0200\","
           "\"me_too_count\":3,\"follower_count\":4,\"reply_count\":5,\"at_sfn\":\"http://community.test/topics/" +
           n + "\"}";
}

// total is independent of count, which lets a test announce further pages: (1, 2, 5) sends topics
// 1 and 2 but reports 5.
std::string topicsReply(int first, int count, int total) {
    std::string data;
    for (int i = 0; i < count; ++i) data += (i ? "," : "") + topicJSON(first + i);
    return "{\"total\":" + std::to_string(total) + ",\"data\":[" + data + "]}";
}

// The leading ampersand keeps a name such as "per_page" from matching. The number starts six
// characters on and stoi stops at the first non-digit, so "a=1&page=2&b=3" gives 2.
int pageOf(const testsupport::RecordedRequest& request) {
    const auto at = request.query.find("&page=");
    return at == std::string::npos ? 0 : std::stoi(request.query.substr(at + 6));
}

CommunityHosts::CommunityHosts(std::shared_ptr<ui::ViewController> shown) {
    DCOAuthParams::sharedParams().setKey("ck");
    DCOAuthParams::sharedParams().setSecret("cs");
    auto& defaults = core::UserDefaults::standard();
    defaults.setObject(core::Value(web.base()), GSModelController::WebAddressKey);
    defaults.setObject(core::Value(rest.base()), GSModelController::RESTAddressKey);
    defaults.removeObject(DCLoginViewController::AccountKey);
    defaults.removeObject("showWarningBeforeJumpToSafari");
    DCLoginViewController::removeToken(DCLoginViewController::RequestTokenPrefix);
    DCLoginViewController::removeToken(DCLoginViewController::AccessTokenPrefix);
    // The hook keeps a pointer to this object, which is why the destructor clears it before
    // anything else. Returning true reports the address as opened.
    ui::Application::setOpenURLHookForTesting([this](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    window = std::make_shared<ui::Window>();
    presenter = shown ? std::move(shown) : std::make_shared<ui::ViewController>();
    window->setRootViewController(presenter);
    window->makeKeyAndVisible();
}

CommunityHosts::~CommunityHosts() {
    ui::Application::setOpenURLHookForTesting(nullptr);
    // A screen still presented is dismissed while the window that shows it exists.
    if (presenter->modalViewController()) presenter->dismissModalViewControllerAnimated(false);
    window.reset();
    auto& defaults = core::UserDefaults::standard();
    defaults.removeObject(GSModelController::WebAddressKey);
    defaults.removeObject(GSModelController::RESTAddressKey);
    defaults.removeObject(DCLoginViewController::AccountKey);
    defaults.removeObject("showWarningBeforeJumpToSafari");
    DCLoginViewController::removeToken(DCLoginViewController::RequestTokenPrefix);
    DCLoginViewController::removeToken(DCLoginViewController::AccessTokenPrefix);
}

void CommunityHosts::signIn(const std::string& name) {
    auto& defaults = core::UserDefaults::standard();
    // Only the account and the access token are stored; no request goes to either server.
    defaults.setObject(core::Value(core::Dictionary{{"id", core::Value(7.0)}, {"name", core::Value(name)}}),
                       DCLoginViewController::AccountKey);
    OAToken("at", "as")
        .storeInUserDefaultsWithServiceProviderName(DCLoginViewController::ProviderName,
                                                    DCLoginViewController::AccessTokenPrefix);
}

bool CommunityHosts::savePicture(const std::string& name) {
    // Two waits in turn: first for the window to come to rest, at most 10 seconds, then for it to
    // settle. If either fails, no picture is written.
    if (!core::runMainLoopUntil([&] { return testsupport::atRest(*window); }, 10)) return false;
    if (!testsupport::waitUntilSettled(*window)) return false;
    const std::string picture = std::string(FOLIVO_BINARY_DIR) + "/artifacts/" + name;
    core::Paths::createDirectories(core::Paths::deletingLastComponent(picture));
    return window->snapshotPNG(picture);
}

std::string CommunityHosts::storedString(const std::string& key) {
    auto v = core::UserDefaults::standard().objectForKey(key);
    return v.isString() ? v.string() : std::string("(none)");
}

CommunityFixture::CommunityFixture() {
    // The day after the topics were started, in a fixed place, so rows read real dates.
    core::setDateLocaleForTesting("en_US");
    core::setTimeZoneForTesting("Europe/Berlin");
    // That is 30 hours after created_at in topicJSON and eight and a half after last_active_at.
    // Both carry their own offset, so the gaps don't depend on the zone set above.
    core::setNowForTesting(DCFancyDate::dateFromString("2010/05/04 18:00:00 +0200")->seconds);
}

CommunityFixture::~CommunityFixture() {
    core::setNowForTesting(std::nullopt);
    core::setTimeZoneForTesting("");
    core::setDateLocaleForTesting("");
    // This runs before the base destructor, so the community is dismissed and root released while
    // the window and both servers still exist.
    close();
}

std::shared_ptr<DCSatisfactionRemoteViewController> CommunityFixture::open(bool returned) {
    // A second call replaces root without dismissing the first, so close() belongs between two
    // calls.
    root = std::make_shared<DCSatisfactionRemoteViewController>("ck", "cs", "Folivo");
    root->setCompanyName("Folivo");
    root->setDidReturnFromSafari(returned);
    presenter->presentModalViewController(root, false);
    return root;
}

void CommunityFixture::close() {
    if (presenter && presenter->modalViewController()) presenter->dismissModalViewControllerAnimated(false);
    root.reset();
}

bool CommunityFixture::waitForRows(std::size_t rows, double timeout) {
    return core::runMainLoopUntil(
        [&] {
            // The order matters: list() dereferences root, and the table is asked for only once
            // the view is loaded. The row count must match exactly, so a list with more rows runs
            // into the timeout.
            return root && list().isViewLoaded() && !list().myTableView()->isHidden() &&
                   list().myTableView()->numberOfRowsInSection(0) == rows;
        },
        timeout);
}

std::vector<testsupport::RecordedRequest> CommunityFixture::listRequests() const {
    std::vector<testsupport::RecordedRequest> out;
    for (auto& r : rest.requests())
        if (r.path.find("/topics.json") != std::string::npos) out.push_back(r);
    return out;
}

bool CommunityFixture::waitForListRequests(std::size_t count, double timeout) {
    // At least count is enough, so extra requests don't make the wait fail.
    return core::runMainLoopUntil([&] { return listRequests().size() >= count; }, timeout);
}

}  // namespace communitytest
