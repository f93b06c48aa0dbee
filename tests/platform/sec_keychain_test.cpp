// The file keychain: round trips and a file no one else can read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestSupport.h"
#include "platform/sec/FileKeychain.h"

// Exercises sec::FileKeychain on files in temporary folders: items are added, found, changed and
// removed by query, then the permissions on disk and the process-wide shared keychain are checked.
// Status codes carry the result, and found items come back through an out parameter.
TEST(KeychainFile, RoundTripsInternetAndGenericItems) {
    testsupport::TempDir dir;
    sec::FileKeychain keychain(dir.file("k/keychain.plist"));
    sec::KeychainQuery inet{sec::ItemClass::InternetPassword, sec::ProtocolHTTPS, "books.example", 443, "Shelf", ""};
    // A generic item is identified by its service alone here; the internet fields stay empty or 0.
    sec::KeychainQuery generic{sec::ItemClass::GenericPassword, 0, "", 0, "", "pdfdocument:ABC"};
    const core::Data secret{'s', '3'};
    ASSERT_EQ(keychain.add({inet, std::string("ann"), secret}), sec::Success);
    ASSERT_EQ(keychain.add({generic, std::nullopt, core::Data{'p'}}), sec::Success);
    // Only the account differs from the stored item, and the account is not part of the query, so
    // this is a duplicate.
    EXPECT_EQ(keychain.add({inet, std::string("bob"), secret}), sec::DuplicateItem);

    sec::KeychainItem found;
    ASSERT_EQ(keychain.copyMatching(inet, false, found), sec::Success);
    EXPECT_EQ(found.account.value_or(""), "ann");
    // Called with false, the lookup gives the account but leaves the secret out.
    EXPECT_FALSE(found.data.has_value());
    ASSERT_EQ(keychain.copyMatching(inet, true, found), sec::Success);
    EXPECT_EQ(found.data.value_or(core::Data{}), secret);

    // Another port is another item.
    auto otherPort = inet;
    otherPort.port = 8443;
    EXPECT_EQ(keychain.copyMatching(otherPort, false, found), sec::ItemNotFound);

    EXPECT_EQ(keychain.update(inet, std::string("bob"), std::nullopt), sec::Success);
    // A second keychain on the same path has to read the change from disk. The nullopt passed to
    // update left the secret as it was.
    ASSERT_EQ(sec::FileKeychain(keychain.path()).copyMatching(inet, true, found), sec::Success);
    EXPECT_EQ(found.account.value_or(""), "bob");
    EXPECT_EQ(found.data.value_or(core::Data{}), secret);

    EXPECT_EQ(keychain.remove(inet), sec::Success);
    EXPECT_EQ(keychain.remove(inet), sec::ItemNotFound);
    EXPECT_EQ(keychain.copyMatching(generic, true, found), sec::Success);
}

TEST(KeychainFile, FileIsPrivateWhateverTheUmask) {
    testsupport::TempDir dir;
    sec::FileKeychain keychain(dir.file("Keychains/keychain.plist"));
    // With a umask of 0 no permission bits are masked off, so a mode that was too wide would show.
    const mode_t old = umask(0);
    const auto status = keychain.add({{sec::ItemClass::GenericPassword, 0, "", 0, "", "k"}, std::nullopt, core::Data{'x'}});
    // The umask belongs to the whole process, so it is restored before an assertion can leave the
    // test.
    umask(old);
    ASSERT_EQ(status, sec::Success);
    struct stat st {};
    ASSERT_EQ(stat(keychain.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir.file("Keychains").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Test programs never reach the desktop's keyring: the shared keychain is a file in the test's
// container, also after a test has set and cleared its own.
TEST(KeychainFile, TestProgramsShareAFileKeychain) {
    EXPECT_NE(dynamic_cast<sec::FileKeychain*>(&sec::Keychain::shared()), nullptr);
    testsupport::TempDir dir;
    auto own = std::make_shared<sec::FileKeychain>(dir.file("own.plist"));
    sec::Keychain::setSharedForTesting(own);
    EXPECT_EQ(&sec::Keychain::shared(), own.get());
    // Null puts the usual keychain back; the check below compares its path, not its address.
    sec::Keychain::setSharedForTesting(nullptr);
    auto* usual = dynamic_cast<sec::FileKeychain*>(&sec::Keychain::shared());
    ASSERT_NE(usual, nullptr);
    EXPECT_EQ(usual->path(), sec::FileKeychain::defaultPath());
}
