// The login queue on the wire: requests to one protection space of a real server share
// the user's answer.
#include <gtest/gtest.h>

#include "CatalogTestSupport.h"
#include "FVAuthenticationManager.h"
#include "FVCatalog.h"
#include "Settling.h"
#include "platform/core/MainLoop.h"

namespace {

// A user who looks at the prompt and does nothing until the test answers.
struct WaitingUser : FVAuthenticationCredentialSource {
    int prompts = 0;
    void authenticationManagerRequestsCredentialForChallenge(FVAuthenticationManager&,
                                                             const std::shared_ptr<FVAuthenticationChallenge>&,
                                                             const std::shared_ptr<FVAuthenticationCredential>&,
                                                             bool) override {
        ++prompts;
    }
    void authenticationManagerCancelsChallenge(FVAuthenticationManager&,
                                               const std::shared_ptr<FVAuthenticationChallenge>&) override {}
};

}  // namespace

TEST(LoginQueue, CancellingThePromptAnswersTheOtherRequestsOfItsSpace) {
    catalogtest::Server server;
    const std::string feed =
        "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>M</title></feed>";
    server.set("/secure/a.xml", catalogtest::Reply{.body = feed});
    server.set("/secure/b.xml", catalogtest::Reply{.body = feed});
    auto user = std::make_shared<WaitingUser>();
    auto& manager = FVAuthenticationManager::sharedManager();
    manager.setCredentialSource(user);

    auto first = FVCatalog::catalogWithURL(server.url("/secure/a.xml"));
    auto second = FVCatalog::catalogWithURL(server.url("/secure/b.xml"));
    int done = 0;
    ASSERT_TRUE(first->loadDataWithTarget([&](FVCatalog&) { ++done; }));
    ASSERT_TRUE(second->loadDataWithTarget([&](FVCatalog&) { ++done; }));
    // One prompt shows while the other request of the space waits behind it.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return user->prompts == 1 && manager.challengeQueue().size() == 1; }, 30));
    manager.setCredential(nullptr, manager.currentChallenge(), false);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return done == 2; }, 30));
    ASSERT_TRUE(testsupport::waitUntilIdle());  // a second prompt would be asked for through the loop
    EXPECT_EQ(user->prompts, 1) << "the declined space is not asked for again";
    EXPECT_EQ(manager.currentChallenge(), nullptr);
    for (auto* catalog : {first.get(), second.get()}) {
        EXPECT_EQ(catalog->dataLoadStatus(), FVCatalog::LoadFailed);
        EXPECT_TRUE(catalog->authenticationCanceled());
    }
    manager.setCredentialSource(nullptr);
}
