// The online dictionary against a loopback service: the forms of a word it asks for, the
// headers, the reply's reading, errors, hostile replies, and stopping a lookup. The WordNet
// dictionary against Debian's database and against small damaged ones made here.
#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>

#include "FVWebServiceWordDictionary.h"
#include "FVWordNetWordDictionary.h"
#include "FolivoDefaults.h"
#include "LoopbackServer.h"
#include "Settling.h"
#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/core/UserDefaults.h"
#include "platform/net/Reachability.h"

namespace {

using testsupport::Reply;

// Keeps the latest outcome and counts the calls. Each ending clears the other result, so
// definitions and error are not both set. A stopped lookup leaves both empty, while a word without
// definitions leaves an empty vector.
struct Recorder : FVWordDictionaryDelegate {
    void wordDictionaryDidStartDefinition(FVWordDictionary&) override { ++starts; }
    void wordDictionaryDidFindDefinitions(FVWordDictionary&,
                                          const std::optional<std::vector<FVWordDefinition>>& found) override {
        // A stop comes through here as well, with nullopt, so it counts as an end and leaves
        // neither definitions nor an error.
        ++ends;
        definitions = found;
        error.reset();
    }
    void wordDictionaryDidFailDefinitionWithError(FVWordDictionary&, const core::Error& e) override {
        ++ends;
        error = e;
        definitions.reset();
    }
    int starts = 0, ends = 0;
    std::optional<std::vector<FVWordDefinition>> definitions;
    std::optional<core::Error> error;
};

// The texts go into the XML unescaped, so callers must pass text that is well-formed there. The
// word and id are fixed fillers, since the tests compare sources and definitions alone.
std::string reply(const std::vector<std::pair<std::string, std::string>>& definitions) {
    std::string xml = "<?xml version=\"1.0\"?><WordDefinition><Definitions>";
    for (const auto& [source, text] : definitions)
        xml += "<Definition><Word>w</Word><Dictionary><Id>x</Id><Name>" + source + "</Name></Dictionary><WordDefinition>" +
               text + "</WordDefinition></Definition>";
    return xml + "</Definitions></WordDefinition>";
}

Reply xmlReply(const std::string& body) {
    Reply r;
    r.contentType = "text/xml";
    r.body = body;
    return r;
}

// Comparing decoded paths on both sides makes a test independent of whether the server reports the
// path escaped or not.
std::string decoded(const std::string& path) {
    gchar* text = g_uri_unescape_string(path.c_str(), nullptr);
    // GLib returns null for a malformed escape, and the path then stands as it is. This matters
    // for a path that was already decoded: in "d%e f" the "%e " is no escape, so a second decoding
    // must leave the text alone. The copy is made before the buffer is freed.
    std::string out = text ? text : path;
    g_free(text);
    return out;
}

// A well-formed reply with no definitions: it ends a lookup with an empty list, or moves it on to
// the word's next form. An empty body is an error instead.
const std::string kNothing = "<?xml version=\"1.0\"?><WordDefinition><Definitions/></WordDefinition>";

// Members are destroyed in reverse order, the recorder first and the server last, so the
// dictionary must have let go of the recorder by the end of TearDown().
class WordDictionary : public ::testing::Test {
protected:
    void SetUp() override {
        // Forced, so that the machine's own network state cannot make a loopback lookup fail.
        net::Reachability::setReachableForTesting(true);
        setAddress(server.base());
        dictionary.setDelegate(&recorder);
    }
    void TearDown() override {
        // The delegate goes first, so that cancelling a lookup still running reports nothing to
        // the recorder.
        dictionary.setDelegate(nullptr);
        dictionary.cancelDefinition();
        // The reachability answer and the stored address are shared by the whole process and would
        // otherwise reach the next test.
        net::Reachability::setReachableForTesting(std::nullopt);
        core::UserDefaults::standard().removeObject(FVWebServiceWordDictionary::DictionaryAddressKey);
    }
    // The address travels through the user defaults, so a test can change it between two lookups
    // of the same dictionary.
    static void setAddress(const std::string& address) {
        core::UserDefaults::standard().setObject(core::Value(address), FVWebServiceWordDictionary::DictionaryAddressKey);
    }
    // Waits on the dictionary's own state, not on the recorder, so a lookup that ended in any way
    // counts as finished. False means the time ran out.
    bool finished(double timeout = 10) {
        return core::runMainLoopUntil([&] { return !dictionary.defining(); }, timeout);
    }

    testsupport::Server server;
    FVWebServiceWordDictionary dictionary;
    Recorder recorder;
};

// The forms of a word are asked for one at a time, and the next one is requested when the last had
// no definitions. The order of the requests is therefore part of what is checked.
TEST_F(WordDictionary, AsksForTheSingularForms) {
    // Of all the forms here, these two alone have a definition, so the lookups of "berries" and
    // "ponies" must go down their lists to reach them.
    server.set("/define/berry", xmlReply(reply({{"WordNet", "a small fruit"}})));
    server.set("/define/ponie", xmlReply(reply({{"Ponies", "a ponie"}})));
    // The loopback server may hand its handler the path with escapes decoded: both forms answer.
    for (const char* p : {"/define/berries", "/define/berrie", "/define/berri", "/define/glass", "/define/s",
                          "/define/ponies", "/define/caf%C3%A9", "/define/a%2Fb%3Fc%23d%25e%20f"}) {
        server.set(p, xmlReply(kNothing));
        server.set(decoded(p), xmlReply(kNothing));
    }
    struct Case {
        std::string word;
        // The exact requests in order, in escaped spelling.
        std::vector<std::string> requests;
        // Without a value, the lookup must end with an empty list and no error.
        std::optional<std::string> found;
    };
    // "berries" loses "s", then "es", then turns "ies" into "y": berrie, berri, berry. "ponies"
    // stops at "ponie", which has an answer. A double s or a lone "s" gives no other form. Blanks
    // around the word go, capitals become small, and reserved characters are escaped, so "d%e f"
    // is sent as "d%25e%20f".
    const Case cases[] = {
        {"berries", {"/define/berries", "/define/berrie", "/define/berri", "/define/berry"}, "a small fruit"},
        {"Berries", {"/define/berries", "/define/berrie", "/define/berri", "/define/berry"}, "a small fruit"},
        {"glass", {"/define/glass"}, std::nullopt},
        {"s", {"/define/s"}, std::nullopt},
        {"ponies", {"/define/ponies", "/define/ponie"}, "a ponie"},
        {"  caf\u00e9  ", {"/define/caf%C3%A9"}, std::nullopt},
        {"a/b?c#d%e f", {"/define/a%2Fb%3Fc%23d%25e%20f"}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The server's list of requests grows through the whole test, so each case looks only at
        // what came after this count.
        const std::size_t before = server.requests().size();
        // Assigning to the same object resets the counts and results while the dictionary's
        // delegate pointer stays valid.
        recorder = Recorder{};
        dictionary.defineWord(c.word);
        EXPECT_EQ(1, recorder.starts) << c.word;
        ASSERT_TRUE(finished()) << c.word;
        std::vector<std::string> asked;
        for (std::size_t i = before; i < server.requests().size(); ++i) {
            // An unescaped "?" in the word would have cut the path here and put the rest into the
            // query checked below.
            asked.push_back(decoded(server.requests()[i].path));
            EXPECT_EQ("", server.requests()[i].query) << c.word << ": nothing of the word became a query";
        }
        std::vector<std::string> expected;
        for (const auto& r : c.requests) expected.push_back(decoded(r));
        EXPECT_EQ(expected, asked) << c.word;
        ASSERT_TRUE(recorder.definitions) << c.word;
        if (c.found) {
            ASSERT_EQ(1u, recorder.definitions->size()) << c.word;
            EXPECT_EQ(*c.found, recorder.definitions->front().definition());
        } else {
            EXPECT_TRUE(recorder.definitions->empty()) << c.word;
        }
        // The forms left over after an answer, as with "ponies", must be gone, or a later lookup
        // could take them up.
        EXPECT_TRUE(dictionary.singulars().empty());
    }
    recorder = Recorder{};
    const std::size_t before = server.requests().size();
    dictionary.defineWord("   ");
    EXPECT_FALSE(dictionary.defining());
    // A word looked up after the blanks: what the blanks started would have shown by its end.
    server.set("/define/sentinel", xmlReply(kNothing));
    dictionary.defineWord("sentinel");
    ASSERT_TRUE(finished());
    EXPECT_EQ(1, recorder.starts) << "blanks start nothing";
    EXPECT_EQ(1, recorder.ends) << "blanks start nothing";
    ASSERT_EQ(before + 1, server.requests().size()) << "blanks ask nothing";
    EXPECT_EQ("/define/sentinel", decoded(server.requests().back().path));
}

TEST_F(WordDictionary, SendsTheProgramsHeaders) {
    core::UserDefaults::standard().setObject(core::Value("example.org"), "serviceDomain");
    server.set("/define/word", xmlReply(kNothing));
    dictionary.defineWord("word");
    ASSERT_TRUE(finished());
    // Removed ahead of the ASSERT below, which leaves the test at once when it fails.
    core::UserDefaults::standard().removeObject("serviceDomain");
    ASSERT_EQ(1u, server.requests().size());
    const std::string agent = server.requests().front().header("User-Agent");
    EXPECT_EQ(0u, agent.find("Folivo/3.0 ")) << agent;
    // The ending " catalog/3.0" is 12 characters long. The size is checked first because substr()
    // throws when its start lies past the end, which a shorter string would cause through unsigned
    // wrap-around.
    EXPECT_TRUE(agent.size() > 12 && agent.substr(agent.size() - 12) == " catalog/3.0") << agent;
}

// The root and the element holding the text share the name WordDefinition, so a definition's text
// has to be told from the root by the Definition around it.
TEST_F(WordDictionary, ReadsTheReply) {
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::pair<std::string, std::string>> expected;  // source, definition
    };
    const std::string three = reply({{"A", "one"}, {"B", "two"}, {"C", "three"}});
    // Element names count without regard to case or namespace prefix, and each newline in a text
    // becomes a "<br />". A Name outside a Definition must not leak into the next one, whose
    // source stays empty.
    const Case cases[] = {
        {"three definitions", three, {{"A", "one"}, {"B", "two"}, {"C", "three"}}},
        {"mixed case",
         "<worddefinition><DEFINITIONS><definition><dictionary><NAME>A</NAME></dictionary><WORDDEFINITION>one"
         "</WORDDEFINITION></definition></DEFINITIONS></worddefinition>",
         {{"A", "one"}}},
        {"a namespace prefix",
         "<d:WordDefinition xmlns:d=\"urn:x\"><d:DEFINITION><d:Name>A</d:Name><d:WordDefinition>one"
         "</d:WordDefinition></d:DEFINITION></d:WordDefinition>",
         {{"A", "one"}}},
        {"blank lines", reply({{"A", "line\n\nnext"}}), {{"A", "line<br /><br />next"}}},
        {"a name before any definition",
         "<WordDefinition><Name>outer</Name><Definition><WordDefinition>one</WordDefinition></Definition>"
         "</WordDefinition>",
         {{"", "one"}}},
    };
    // The recorder needs no reset between cases: an error would clear the definitions of the case
    // before and fail the ASSERT.
    for (const Case& c : cases) {
        server.set("/define/word", xmlReply(c.body));
        dictionary.defineWord("word");
        ASSERT_TRUE(finished()) << c.name;
        ASSERT_TRUE(recorder.definitions) << c.name;
        ASSERT_EQ(c.expected.size(), recorder.definitions->size()) << c.name;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(c.expected[i].first, (*recorder.definitions)[i].source()) << c.name << " " << i;
            EXPECT_EQ(c.expected[i].second, (*recorder.definitions)[i].definition()) << c.name << " " << i;
        }
    }
}

// Covers three stages: replies that cannot be parsed, the state left behind by such a failure, and
// lookups that fail before any request is made.
TEST_F(WordDictionary, Errors) {
    struct Case {
        const char* name;
        std::string body;
    };
    // The HTML page fails as XML because its "<br>" is never closed, and the bytes 0xff and 0xfe
    // occur nowhere in valid UTF-8. All four bodies must give the same error.
    const Case cases[] = {
        {"not well-formed", "<WordDefinition><Definition>"},
        {"empty", ""},
        {"an HTML error page", "<html><body><p>Server error<br></body></html>"},
        {"invalid UTF-8", "<WordDefinition><Definition><WordDefinition>\xff\xfe</WordDefinition></Definition></WordDefinition>"},
    };
    for (const Case& c : cases) {
        server.set("/define/word", xmlReply(c.body));
        dictionary.defineWord("word");
        ASSERT_TRUE(finished()) << c.name;
        ASSERT_TRUE(recorder.error) << c.name;
        // The domain tells the dictionary's own errors from those of the connection, which
        // AServerThatHasGone expects to differ.
        EXPECT_EQ("WebServiceWordDictionary", recorder.error->domain) << c.name;
        EXPECT_EQ(0, recorder.error->code);
        EXPECT_EQ("Error parsing dictionary data.", recorder.error->description);
    }

    // After a parse failure for a plural, the next word asks for itself alone (mended).
    server.set("/define/berries", xmlReply("<broken"));
    // A definition waits at "berry", so forms kept from the failed lookup would have something to
    // find.
    server.set("/define/berry", xmlReply(reply({{"A", "berry"}})));
    server.set("/define/glass", xmlReply(kNothing));
    dictionary.defineWord("berries");
    ASSERT_TRUE(finished());
    // "glass" has no other form and its reply is empty. If berrie, berri and berry were still
    // waiting, that empty reply would send the lookup on to them, and more than one request would
    // follow.
    const std::size_t before = server.requests().size();
    dictionary.defineWord("glass");
    ASSERT_TRUE(finished());
    EXPECT_EQ(before + 1, server.requests().size());
    ASSERT_TRUE(recorder.definitions);
    EXPECT_TRUE(recorder.definitions->empty());

    const std::size_t asked = server.requests().size();
    struct Quick {
        const char* name;
        // Puts the process into the failing state. The loop restores both the reachability and the
        // address after each case, whichever of them was changed.
        std::function<void()> set;
        std::string message;
    };
    const Quick quick[] = {
        {"unreachable", [] { net::Reachability::setReachableForTesting(false); },
         "Network must be available for online dictionary lookups."},
        {"an address that makes no URL", [] { setAddress("http://[bad"); }, "Unable to connect to online dictionary."},
        {"no address", [] { setAddress(""); }, "Unable to connect to online dictionary."},
    };
    for (const Quick& q : quick) {
        q.set();
        // A fresh recorder, since the error of the case before would otherwise satisfy the checks.
        recorder = Recorder{};
        dictionary.defineWord("word");
        // No main loop runs between the call and this check, so the error must be reported inside
        // defineWord().
        EXPECT_FALSE(dictionary.defining()) << q.name << ": fails at once";
        ASSERT_TRUE(recorder.error) << q.name;
        EXPECT_EQ(q.message, recorder.error->description) << q.name;
        EXPECT_EQ("WebServiceWordDictionary", recorder.error->domain);
        net::Reachability::setReachableForTesting(true);
        setAddress(server.base());
    }
    EXPECT_EQ(asked, server.requests().size()) << "the server got no request";
}

// The address is well-formed but nobody listens there, so the failure comes from the connection
// and is passed on with its own domain and description.
TEST_F(WordDictionary, AServerThatHasGone) {
    std::string address;
    {
        // The inner scope ends this server before the lookup, while its address is kept. The
        // fixture's server still runs but is not the one asked.
        testsupport::Server gone;
        address = gone.base();
    }
    setAddress(address);
    dictionary.defineWord("word");
    ASSERT_TRUE(finished());
    ASSERT_TRUE(recorder.error);
    EXPECT_NE("WebServiceWordDictionary", recorder.error->domain) << "the connection's own error";
    EXPECT_FALSE(recorder.error->description.empty());
}

// The dictionary may answer these replies with definitions or with an error. What is fixed is that
// no file content appears, that the lookup ends in time and that the texts stay small.
TEST_F(WordDictionary, HostileReplies) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("secret.txt"), "SECRET-TEXT");
    // The entity points to a local file. A parser that loaded it would put the file's text between
    // the "x" and the "y" of the definition.
    const std::string entity = "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY e SYSTEM \"file://" + dir.file("secret.txt") +
                               "\">]><WordDefinition><Definition><WordDefinition>x&e;y</WordDefinition></Definition>"
                               "</WordDefinition>";
    server.set("/define/entity", xmlReply(entity));
    dictionary.defineWord("entity");
    ASSERT_TRUE(finished());
    if (recorder.definitions) {
        for (const auto& d : *recorder.definitions) EXPECT_EQ(std::string::npos, d.definition().find("SECRET"));
    }

    // Entity a is 10 characters, and each of the ten entities b to k repeats the one before ten
    // times: b gives 100, c gives 1,000 and k gives 10 to the 11th, about 100 GB from a short
    // document.
    std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\">";
    std::string prev = "a";
    for (char c = 'b'; c <= 'k'; ++c) {
        std::string refs;
        for (int i = 0; i < 10; ++i) refs += "&" + prev + ";";
        bomb += std::string("<!ENTITY ") + c + " \"" + refs + "\">";
        prev = std::string(1, c);
    }
    bomb += "]><WordDefinition><Definition><WordDefinition>&" + prev + ";</WordDefinition></Definition></WordDefinition>";
    std::string deep;
    // Ten thousand elements inside one another: reading them must not depend on a call stack as
    // deep as the document.
    for (int i = 0; i < 10000; ++i) deep += "<Definition>";
    for (int i = 0; i < 10000; ++i) deep += "</Definition>";
    for (const auto& [path, body] : {std::pair{"/define/bomb", bomb}, std::pair{"/define/deep", deep}}) {
        server.set(path, xmlReply(body));
        const gint64 start = g_get_monotonic_time();
        // Dropping the 8 characters of "/define/" leaves the word, "bomb" or "deep". Neither ends
        // in "s", so each makes a single request.
        dictionary.defineWord(std::string(path).substr(8));
        // The wait is longer than the 10 seconds allowed below, so a lookup that is merely slow is
        // reported as too slow and not as hanging.
        ASSERT_TRUE(finished(20)) << path;
        EXPECT_LT(g_get_monotonic_time() - start, 10 * G_USEC_PER_SEC) << path;
        if (recorder.definitions)
            for (const auto& d : *recorder.definitions) EXPECT_LT(d.definition().size(), 100000u) << path;
    }
}

// The body starts like a proper reply and then goes on without end, so the lookup can finish only
// if the dictionary stops reading by itself.
TEST_F(WordDictionary, AReplyOverTheLimitFails) {
    Reply big = xmlReply("<WordDefinition><Definition><WordDefinition>");
    big.endless = true;
    server.set("/define/big", big);
    dictionary.defineWord("big");
    ASSERT_TRUE(finished(20));
    ASSERT_TRUE(recorder.error);
    EXPECT_EQ("Error parsing dictionary data.", recorder.error->description);
    // Counted where the bytes are sent, so it includes what was still on its way when the reading
    // stopped. The bound is therefore a loose one.
    EXPECT_LT(server.endlessBytesSent(), 64u * 1024 * 1024) << "the reading stopped";
}

// Two ways to end a running lookup are told apart: cancelDefinition() reports one end with no
// result, while a new word replaces the old lookup without a report for it.
TEST_F(WordDictionary, Stopping) {
    Reply held = xmlReply(reply({{"A", "berries"}}));
    // The server takes the request but keeps the answer back until release(), so the lookup stays
    // open for as long as the test needs.
    held.hold = true;
    server.set("/define/berries", held);
    dictionary.defineWord("berries");
    // Waiting until the request has reached the server makes sure the stop hits a lookup under
    // way, not one that has yet to connect.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return server.held("/define/berries") == 1; }, 5));
    EXPECT_TRUE(dictionary.cancelDefinition());
    EXPECT_FALSE(dictionary.defining());
    // The main loop has not run since the stop, so the report must come from inside
    // cancelDefinition().
    EXPECT_EQ(1, recorder.ends);
    EXPECT_FALSE(recorder.definitions) << "a stop reports no definitions";
    EXPECT_FALSE(recorder.error);
    server.release("/define/berries");
    // A word looked up after the release is answered after the released reply was sent.
    server.set("/define/plum", xmlReply(reply({{"P", "plum"}})));
    dictionary.defineWord("plum");
    ASSERT_TRUE(finished());
    EXPECT_EQ(2, recorder.ends) << "the released reply changes nothing: the stop and the plum";
    ASSERT_TRUE(recorder.definitions);
    ASSERT_EQ(1u, recorder.definitions->size());
    EXPECT_EQ("plum", recorder.definitions->front().definition()) << "the released reply changes nothing";
    EXPECT_FALSE(dictionary.cancelDefinition()) << "nothing runs";

    // A new word while one is held: nothing of the old lookup, then the new word's result.
    Reply cherry = xmlReply(reply({{"C", "cherry"}}));
    server.set("/define/berries", held);
    server.set("/define/cherry", cherry);
    // Reset here so that the counts below start from the replaced lookup.
    recorder = Recorder{};
    dictionary.defineWord("berries");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return server.held("/define/berries") >= 1; }, 5));
    dictionary.defineWord("cherry");
    EXPECT_EQ(0, recorder.ends) << "the old lookup reports nothing";
    ASSERT_TRUE(finished());
    EXPECT_EQ(1, recorder.ends);
    ASSERT_TRUE(recorder.definitions);
    ASSERT_EQ(1u, recorder.definitions->size());
    EXPECT_EQ("cherry", recorder.definitions->front().definition());
    // Releases held replies until none is left, so that a late answer to the old lookup has its
    // chance to do harm before the plum is counted.
    while (server.release("/define/berries")) {
    }
    // A word looked up after the releases is answered after the released replies were sent.
    dictionary.defineWord("plum");
    ASSERT_TRUE(finished());
    EXPECT_EQ(2, recorder.ends) << "the cherry and the plum only";
    ASSERT_TRUE(recorder.definitions);
    ASSERT_EQ(1u, recorder.definitions->size());
    EXPECT_EQ("plum", recorder.definitions->front().definition());
}


// --- WordNet ---------------------------------------------------------------------------------

class WordNetDictionary : public ::testing::Test {
protected:
    void SetUp() override {
        // Offline: WordNet needs no network.
        net::Reachability::setReachableForTesting(false);
    }
    void TearDown() override { net::Reachability::setReachableForTesting(std::nullopt); }
    // The lookup's report; the answer never comes inside defineWord().
    static Recorder define(FVWordNetWordDictionary& dictionary, const std::string& word) {
        // Local to each call, so results of one word cannot mix with those of another. The copy
        // returned is no longer connected to the dictionary.
        Recorder recorder;
        dictionary.setDelegate(&recorder);
        dictionary.defineWord(word);
        EXPECT_EQ(0, recorder.ends) << word << ": answered from the main loop";
        EXPECT_TRUE(core::runMainLoopUntil([&] { return !dictionary.defining(); }, 10)) << word;
        // The dictionary outlives this recorder and must not keep a pointer to it.
        dictionary.setDelegate(nullptr);
        return recorder;
    }
    // Nil and an empty list both give an empty string here, so callers check for nil separately.
    static std::string texts(const std::optional<std::vector<FVWordDefinition>>& definitions) {
        std::string all;
        // value_or() returns a copy, and the loop keeps that temporary alive until it ends.
        for (const auto& d : definitions.value_or(std::vector<FVWordDefinition>{})) all += d.definition() + "\n";
        return all;
    }
};

TEST_F(WordNetDictionary, DefinesWordsPluralsAndIrregularFormsAndKnowsWhatItDoesNotKnow) {
    const std::string database = FVWordNetWordDictionary::DefaultDatabasePath;
    // A missing database fails the test instead of skipping it, since the counts and texts below
    // come from the real files.
    ASSERT_TRUE(std::filesystem::exists(database + "/index.noun"))
        << "WordNet's database (wordnet-base, installed by scripts/setup)";
    FVWordNetWordDictionary dictionary;
    // Kept as the reference for the plural further down.
    const Recorder whale = define(dictionary, "whale");
    ASSERT_TRUE(whale.definitions);
    EXPECT_FALSE(whale.error);
    ASSERT_EQ(3u, whale.definitions->size()) << "two senses as a noun, one as a verb";
    for (const auto& d : *whale.definitions) EXPECT_EQ("WordNet", d.source());
    // In WordNet's order of senses: the large person first, then the animal.
    EXPECT_NE(std::string::npos, whale.definitions->at(0).definition().find("a very large person"));
    EXPECT_NE(std::string::npos, whale.definitions->at(1).definition().find("cetacean"));
    // Position 0 means the text begins with the part of speech. The noun senses come before the
    // verb's.
    EXPECT_EQ(0u, whale.definitions->at(0).definition().find("<i>noun</i>"));
    EXPECT_EQ(0u, whale.definitions->at(2).definition().find("<i>verb</i>"));

    struct Case {
        std::string word;
        std::string found;  // in the definitions; empty: none
        // Zero means the count is not checked.
        std::size_t count;
    };
    const Case cases[] = {
        {"whales", "cetacean", 3},       // the singular's senses
        {"  Whales ", "cetacean", 3},    // trimmed, in lower case
        {"mice", "rodent", 0},           // the exception list's base form
        {"sperm whale", "sperm", 0},     // a phrase
        {"berries", "fruit", 0},         // "berrie", "berri", then "berry"
        {"zorblaxian", "", 0},           // no such word: no definitions, no error
        {"zorblaxians", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const Recorder r = define(dictionary, c.word);
        EXPECT_EQ(1, r.starts);
        EXPECT_FALSE(r.error);
        ASSERT_TRUE(r.definitions) << "definitions, perhaps none; never the stop's nil";
        if (c.found.empty()) {
            EXPECT_TRUE(r.definitions->empty()) << texts(r.definitions);
        } else {
            EXPECT_NE(std::string::npos, texts(r.definitions).find(c.found)) << texts(r.definitions);
        }
        if (c.count) {
            EXPECT_EQ(c.count, r.definitions->size());
        }
    }
    // The plural must give the same texts in the same order, not merely the same number of them.
    EXPECT_EQ(texts(define(dictionary, "whales").definitions), texts(whale.definitions));

    // Blanks start nothing; a stop before the answer reports nil once, and nothing after it.
    Recorder blank;
    dictionary.setDelegate(&blank);
    dictionary.defineWord("   ");
    EXPECT_EQ(0, blank.starts);
    EXPECT_FALSE(dictionary.defining());
    Recorder stopped;
    // Takes over from the blank recorder, so the counts below belong to the three lookups that
    // follow.
    dictionary.setDelegate(&stopped);
    dictionary.defineWord("whale");
    EXPECT_TRUE(dictionary.cancelDefinition());
    dictionary.defineWord("zorblaxian");
    dictionary.defineWord("whale");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !dictionary.defining(); }, 10));
    // The lookups are answered from idles of the main loop.
    ASSERT_TRUE(testsupport::waitUntilIdle());
    // The first "whale" is stopped, which is one end. "zorblaxian" is replaced by the second
    // "whale" and reports nothing, and that last lookup is the second end.
    EXPECT_EQ(2, stopped.ends) << "the stop, then the last word only";
    ASSERT_TRUE(stopped.definitions);
    EXPECT_EQ(3u, stopped.definitions->size());
    // The recorder was declared after the dictionary and is destroyed before it, so the pointer is
    // cleared first.
    dictionary.setDelegate(nullptr);
}

// A folder without the database is an error the reader is told about. A damaged entry in a
// database that is there counts as a word without definitions.
TEST_F(WordNetDictionary, AMissingOrDamagedDatabaseFailsPlainly) {
    testsupport::TempDir none;
    FVWordNetWordDictionary missing(none.path());
    const Recorder r = define(missing, "whale");
    ASSERT_TRUE(r.error);
    EXPECT_EQ("The WordNet dictionary is not installed.", r.error->description);
    EXPECT_FALSE(r.definitions);

    // A database of a few words, most of them broken: offsets past the end or into the
    // middle of a line, counts larger than the line, a line without an end, markup in a gloss.
    testsupport::TempDir dir;
    // The licence lines begin with blanks, as in WordNet's own files, and push the first entry
    // away from offset 0.
    const std::string licence = "  1 This software and database is being provided to you\n  2 under a licence\n";
    std::string data = licence;
    // An entry is found by its byte offset, so the size before appending is the place where its
    // line will start.
    const std::size_t catOffset = data.size();
    char offsetText[16];
    std::snprintf(offsetText, sizeof offsetText, "%08zu", catOffset);
    // The line begins with its own offset in eight digits. The "02" announces two words, cat and
    // true_cat(a). The definition below shows the second as "true cat", without the underscore and
    // the marker.
    data += std::string(offsetText) + " 05 n 02 cat 0 true_cat(a) 0 001 @ 00000000 n 0000 | a small <b>feline</b> & "
                                      "friend; \"the cat sat\"; \"<script>x</script>\"\n";
    const std::size_t badOffset = data.size();
    std::snprintf(offsetText, sizeof offsetText, "%08zu", badOffset);
    // The word count is hexadecimal, so "ff" announces 255 words where the line holds one.
    data += std::string(offsetText) + " 05 n ff dog 0 | a count of words larger than the line\n";
    data += "99999999 no gloss marker here\n";
    std::string index = licence;
    // The index words stand in alphabetical order, as in a real WordNet index. Keep that order
    // when adding one.
    index += "cat n 1 1 @ 1 0 " + std::to_string(catOffset) + " \n";
    index += "dog n 1 0 1 0 " + std::to_string(badOffset) + " \n";
    // Three bytes into the cat's line, where the text no longer starts with a full offset.
    index += "eel n 1 0 1 0 " + std::to_string(catOffset + 3) + " \n";
    // Announces 9999 senses but gives a single offset, which lies inside the licence text.
    index += "fox n 9999 0 9999 0 1 \n";
    index += "gnu n 1 0 1 0 99999999 \n";
    // The offset runs straight into 100 KB of letters, and the file ends without a newline.
    index += "yak n 1 0 1 0 " + std::to_string(catOffset) + std::string(100 * 1024, 'x');
    testsupport::writeFile(dir.file("index.noun"), index);
    testsupport::writeFile(dir.file("data.noun"), data);
    // "catz" leads to "cat" through this list alone, as it has no plural ending to remove. "zzz"
    // is listed without a base form.
    testsupport::writeFile(dir.file("noun.exc"), "catz cat\nzzz\n");
    FVWordNetWordDictionary small(dir.path());
    const Recorder cat = define(small, "catz");
    ASSERT_TRUE(cat.definitions);
    ASSERT_EQ(1u, cat.definitions->size());
    // The gloss is split at its semicolons into the meaning and the quoted examples, which go in
    // italics. Markup in the gloss arrives escaped and so shows as text.
    EXPECT_EQ("<i>noun</i> &#8212; <b>cat, true cat</b><br />a small &lt;b&gt;feline&lt;/b&gt; &amp; friend"
              "<br /><br /><i>&quot;the cat sat&quot;</i><br /><br /><i>&quot;&lt;script&gt;x&lt;/script&gt;&quot;</i>",
              cat.definitions->front().definition());
    // Besides the damaged entries, "a" sorts before all the index words and "~~~" after them, so
    // the search also meets both ends of the file.
    for (const char* word : {"dog", "eel", "fox", "gnu", "yak", "zzz", "a", "~~~"}) {
        SCOPED_TRACE(word);
        const Recorder r = define(small, word);
        EXPECT_FALSE(r.error);
        ASSERT_TRUE(r.definitions);
        EXPECT_TRUE(r.definitions->empty()) << texts(r.definitions);
    }
}

}  // namespace
