// The JSON reader: its edge cases, exact errors, encodings, strings, numbers and hostile input.
#include <gtest/gtest.h>

#include <clocale>
#include <random>
#include <string>
#include <vector>

#include "CommaLocale.h"
#include "TopicListReply.h"
#include "json/CDataScanner.h"
#include "json/CJSONDeserializer.h"
#include "json/CJSONScanner.h"
#include "json/CJSONSerializer.h"
#include "json/CTextScanner.h"
#include "platform/core/Errors.h"

namespace {

using core::Value;

// A refused text gives an empty optional, and the reason goes only into error, which callers that
// care just for the value leave null.
std::optional<Value> read(const std::string& text, core::Error* error = nullptr) {
    return CJSONDeserializer::deserializer().deserializeAsDictionary(text, error);
}

// Serves only failures raised by the scanner, since any other error domain fails the check. The
// checks are non-fatal, so the code is still returned and compared.
int errorCode(const std::string& text) {
    core::Error error;
    auto value = read(text, &error);
    EXPECT_FALSE(value) << text;
    EXPECT_EQ(error.domain, "CJSONScannerErrorDomain") << text;
    return error.code;
}

TEST(JSONReader, EdgeCases) {
    EXPECT_EQ(read("{}"), Value(core::Dictionary{}));
    EXPECT_EQ(read("{ \n }"), Value(core::Dictionary{}));
    // Whitespace is skipped inside the braces but not before the first one, where it counts as a
    // wrong opening character.
    EXPECT_EQ(errorCode(" {}"), -1);
    EXPECT_EQ(errorCode("\n{}"), -1);
    // One comma before the closing bracket or brace is accepted and adds no element.
    auto trailing = read(R"({"a":[1,2,]})");
    ASSERT_TRUE(trailing);
    EXPECT_EQ((*trailing)["a"], Value(core::Array{Value(1.0), Value(2.0)}));
    EXPECT_EQ(read(R"({"a":1,})"), Value(core::Dictionary{{"a", Value(1.0)}}));
    // The array reader fails first, but the dictionary around it reports its own -4, a value that
    // could not be scanned. Calling through read therefore hides the inner code.
    EXPECT_EQ(errorCode(R"({"a":[1 2]})"), -4);
    EXPECT_EQ(errorCode("{'a':1}"), -2);
    EXPECT_EQ(errorCode("{a:1}"), -2);
    EXPECT_DOUBLE_EQ((*read(R"({"a":-1.5e-3})"))["a"].real(), -0.0015);
    // Whole numbers are stored as reals too, so 7 comes back as 7.0 and code that expects an
    // integer type must convert.
    EXPECT_TRUE((*read(R"({"a":7})"))["a"].isReal());
    EXPECT_EQ((*read(R"({"a":7})"))["a"].real(), 7.0);
    // The code is -5, the missing delimiter, and not -4: a number was accepted, and the dictionary
    // then stopped at the characters left after it.
    EXPECT_EQ(errorCode(R"({"a":1e+5})"), -5);
    EXPECT_EQ((*read(R"({"a":"\u00e9"})"))["a"], Value("é"));
    EXPECT_EQ((*read(R"({"a":"\u00E9"})"))["a"], Value("é"));
    EXPECT_EQ(errorCode(R"({"a":"\u12G4"})"), -4);
    // The same kind of string failure gives -2 here and -4 above, because this string is a key and
    // that one a value.
    EXPECT_EQ(errorCode(R"({"\q":1})"), -2);
    // Reading ends at the brace that closes the dictionary, so whatever follows is not looked at.
    EXPECT_EQ(read(R"({"a":true} trailing [ garbage)"), Value(core::Dictionary{{"a", Value(true)}}));
    // For a repeated key the last value wins: a starts as null and ends as 2.
    EXPECT_EQ(read(R"({"a":null,"b":false,"a":2})"), Value(core::Dictionary{{"a", Value(2.0)}, {"b", Value(false)}}));
}

// Calls each reader directly, so the code seen is its own and not the one an enclosing dictionary
// would put in its place.
TEST(JSONReader, EachErrorFromTheReaderThatRaisesItAndTheLocationReset) {
    enum Reader { Dictionary, Array, String };
    struct Case {
        std::string input;
        Reader reader;
        int code;
        std::string description;
    };
    // In the first array case the comma is followed by a brace, which is neither a value nor the
    // closing bracket that may follow a trailing comma, hence -8.
    const std::vector<Case> cases = {
        {"x", Dictionary, -1, "Could not scan dictionary. Dictionary that does not start with '{' character."},
        {"{1:2}", Dictionary, -2, "Could not scan dictionary. Failed to scan a key."},
        {R"({"a" 1})", Dictionary, -3, "Could not scan dictionary. Key was not terminated with a ':' character."},
        {R"({"a":})", Dictionary, -4, "Could not scan dictionary. Failed to scan a value."},
        {R"({"a":1 "b":2})", Dictionary, -5,
         "Could not scan dictionary. Key value pairs not delimited with a ',' character."},
        {"[1,}", Array, -8, "Could not scan array. Could not scan a value."},
        {"[1 2]", Array, -9, "Could not scan array. Array not terminated by a ']' character."},
        {"x\"", String, -11, "Could not scan string constant. String not started by a '\"' character."},
        {R"("\u12")", String, -12, "Could not scan string constant. Unicode character could not be decoded."},
        {R"("\x")", String, -13, "Could not scan string constant. Unknown escape code."},
        {R"("\u12G4")", String, -12, "Could not scan string constant. Unicode character could not be decoded."},
        {R"("\q")", String, -13, "Could not scan string constant. Unknown escape code."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // The two spaces move the start to offset 2, so a reader that went back to 0 instead of to
        // its own starting point would be caught.
        auto scanner = CJSONScanner::scannerWithData("  " + c.input);
        scanner->setScanLocation(2);
        // A marker value: a reader that writes partial results before failing would overwrite it.
        Value value("untouched");
        core::Error error;
        bool ok = c.reader == Dictionary ? scanner->scanJSONDictionary(&value, &error)
                  : c.reader == Array    ? scanner->scanJSONArray(&value, &error)
                                         : scanner->scanJSONStringConstant(&value, &error);
        EXPECT_FALSE(ok);
        EXPECT_EQ(error.domain, "CJSONScannerErrorDomain");
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.description, c.description);
        EXPECT_EQ(scanner->scanLocation(), 2u) << "a failed reader leaves the location where it began";
        EXPECT_EQ(value, Value("untouched"));
    }
    core::Error error;
    // This failure carries the deserializer's domain, so errorCode, which insists on the
    // scanner's, cannot be used for it.
    EXPECT_FALSE(read("", &error));
    EXPECT_EQ(error.domain, "CJSONDeserializerErrorDomain");
    EXPECT_EQ(error.code, -1);
}

// Writes each code point as units of two or four bytes, with no byte order mark; a caller that
// wants a mark puts it in front.
std::string encode(const std::u32string& text, int unitBytes, bool bigEndian) {
    std::string out;
    auto put = [&](std::uint32_t unit) {
        for (int i = 0; i < unitBytes; ++i) {
            // Picks which byte of the unit goes out next. For 'A' (0x41) in two bytes, big-endian
            // shifts by 8 then 0 and gives 00 41; little-endian gives 41 00.
            const int shift = bigEndian ? 8 * (unitBytes - 1 - i) : 8 * i;
            out.push_back(static_cast<char>((unit >> shift) & 0xFF));
        }
    };
    for (char32_t c : text) {
        // Code points above 0xFFFF need a surrogate pair in UTF-16. For U+1F600 the remainder is
        // 0xF600, whose upper bits give 0xD83D and lower ten bits 0xDE00. With four-byte units the
        // value goes out whole.
        if (unitBytes == 2 && c > 0xFFFF) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

// With no mark in front, the bytes of the text are all the reader has to tell the encoding by. The
// sample mixes ASCII, a two-byte UTF-8 letter and a character that needs a surrogate pair.
TEST(JSONReader, EncodingsWithoutByteOrderMark) {
    const std::u32string object = U"{\"name\":\"Zoë 😀\",\"n\":[1,2.5,true,null]}";
    const std::string utf8 = "{\"name\":\"Zoë 😀\",\"n\":[1,2.5,true,null]}";
    auto expected = read(utf8);
    ASSERT_TRUE(expected);
    struct Case {
        const char* name;
        int unit;
        bool big;
    };
    for (const Case& c : {Case{"UTF-16LE", 2, false}, Case{"UTF-16BE", 2, true}, Case{"UTF-32LE", 4, false},
                          Case{"UTF-32BE", 4, true}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(encode(object, c.unit, c.big)), expected);
    }
    // A byte order mark is not skipped: it stands where the opening brace must be, so the result
    // is -1 even though the rest is readable.
    EXPECT_EQ(errorCode("\xFF\xFE" + encode(object, 2, false)), -1);
    EXPECT_EQ(errorCode("\xFE\xFF" + encode(object, 2, true)), -1);
}

TEST(JSONReader, Strings) {
    struct Case {
        std::string json;
        std::string text;
    };
    // A surrogate pair joins into one character, a lone surrogate becomes U+FFFD, and raw control
    // characters pass unescaped. One expected text is split before its b because b is a hex digit
    // and would be taken into the escape.
    const std::vector<Case> cases = {
        {R"("\/\b\f\n\r\t\"\\")", "/\b\f\n\r\t\"\\"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\ud800")", "\xEF\xBF\xBD"},
        {R"("a\ud800b")",
         "a\xEF\xBF\xBD"
         "b"},
        {R"("\u0000")", std::string(1, '\0')},
        {"\"raw\ttab\x01\x1f\"", "raw\ttab\x01\x1f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto scanner = CJSONScanner::scannerWithData(c.json);
        Value value;
        ASSERT_TRUE(scanner->scanJSONStringConstant(&value, nullptr));
        EXPECT_EQ(value.string(), c.text);
        EXPECT_EQ(value.string().size(), c.text.size());
    }
    Value value;
    // 0xC3 opens a two-byte sequence, but the parenthesis after it is no continuation byte.
    EXPECT_FALSE(CJSONScanner::scannerWithData("\"ab\xC3(\"")->scanJSONStringConstant(&value, nullptr))
        << "invalid UTF-8 inside a string";
    EXPECT_FALSE(read("{\"a\":\"\xFF\xFE\"}"));
}

// The block keeps the comma locale alive just for the first check. A conversion that obeyed the
// locale would stop at the point and give 1 instead of 1.25.
TEST(JSONReader, NumbersInTheCLocale) {
    {
        testsupport::CommaLocale comma;
        ASSERT_TRUE(comma.active()) << "no comma-decimal locale could be made";
        EXPECT_EQ((*read(R"({"a":1.25})"))["a"].real(), 1.25);
    }
    // The number scan takes in the minus and the 2 but converts only the leading 1. Had it stopped
    // at the minus, the dictionary would have failed with -5.
    EXPECT_EQ((*read(R"({"a":1-2})"))["a"].real(), 1.0);
}

std::string topicsReply() { return testsupport::topicListReply(30, 31); }

TEST(JSONReader, HostileInput) {
    // Must end in an ordinary error, not in a stack exhausted by one call per bracket.
    EXPECT_EQ(errorCode("{\"a\":" + std::string(100000, '[')), -4);
    // The outer dictionary counts as the first level, so the loops start at 1: a depth of 3 gives
    // two arrays around the 1.
    auto nested = [](int depth) {
        std::string text = "{\"a\":";
        for (int i = 1; i < depth; ++i) text += "[";
        text += "1";
        for (int i = 1; i < depth; ++i) text += "]";
        return text + "}";
    };
    // The limit is 512 levels in all, here one dictionary and 511 arrays; one more array is
    // refused.
    EXPECT_TRUE(read(nested(512)));
    EXPECT_EQ(errorCode(nested(513)), -4);

    const std::string reply = topicsReply();
    auto whole = read(reply);
    ASSERT_TRUE(whole);
    EXPECT_EQ((*whole)["data"].array().size(), 30u);
    // Each prefix is read from a buffer of its own size, so a read past it is caught by the
    // sanitiser builds.
    for (std::size_t n = 0; n < reply.size(); ++n) {
        std::string prefix = reply.substr(0, n);
        prefix.shrink_to_fit();
        ASSERT_FALSE(read(prefix)) << n;
    }
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 random(20261212);
    for (int i = 0; i < 100000; ++i) {
        std::string text = reply;
        const std::size_t at = random() % text.size();
        // Flips one bit, inserts one byte or cuts the text off at the chosen position.
        switch (random() % 3) {
            case 0:
                text[at] = static_cast<char>(text[at] ^ (1 << (random() % 8)));
                break;
            case 1:
                text.insert(at, 1, static_cast<char>(random() % 256));
                break;
            default:
                text.resize(at);
                break;
        }
        auto value = read(text);
        // A changed reply may still be valid, so neither outcome is demanded; the point is to get
        // through without a crash and never to return anything but a dictionary.
        if (value) ASSERT_TRUE(value->isDictionary());
    }
}

// The less-than sign and the slash are escaped so that text placed in a script element cannot
// close it. U+2028 and U+2029 are escaped because older JavaScript treats them as line ends inside
// a string.
TEST(JSONReader, StringsAreWrittenAsValidJSONAndSafeInAPage) {
    struct Case {
        std::string text;
        std::string written;
    } cases[] = {
        {std::string("a\x01" "b\x1f\x7f"), R"("a\u0001b\u001f\u007f")"},
        {std::string("nul\0end", 7), R"("nul\u0000end")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"</script><!--", R"("\u003c\/script>\u003c!--")"},
        {"line\u2028par\u2029", R"("line\u2028par\u2029")"},
        {"caf\u00e9 \"q\" \\", "\"caf\u00e9 \\\"q\\\" \\\\\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        const std::string written = CJSONSerializer::stringLiteral(c.text);
        EXPECT_EQ(written, c.written);
        // The unsigned type matters: as signed char, the UTF-8 bytes of é would be negative and
        // fail the comparison.
        for (unsigned char ch : written) EXPECT_GE(ch, 0x20) << "no raw control character";
        // The reader takes it back as the same text, inside a document.
        auto value = CJSONDeserializer::deserializer().deserialize("[" + written + "]");
        ASSERT_TRUE(value) << written;
        EXPECT_EQ(*value, Value(core::Array{Value(c.text)}));
        EXPECT_EQ(CJSONSerializer::serializer().serializeObject(Value(c.text)), written);
    }
}

TEST(JSONReader, PartsNothingCalls) {
    // deserialize accepts an array at the top level, while dictionaryWithJSONData refuses one.
    auto any = CJSONDeserializer::deserializer().deserialize(R"([1,"a",null])");
    ASSERT_TRUE(any);
    EXPECT_EQ(*any, Value(core::Array{Value(1.0), Value("a"), Value()}));
    EXPECT_EQ(dictionaryWithJSONData(R"({"a":1})"), Value(core::Dictionary{{"a", Value(1.0)}}));
    EXPECT_FALSE(dictionaryWithJSONData("[1]"));

    const std::string text = R"({"a":[true,false,null,"x\/\n"]})";
    // Matches byte for byte because the sample is already in the serializer's form: no spaces, and
    // the slash escaped.
    EXPECT_EQ(CJSONSerializer::serializer().serializeObject(*read(text)), text);
    EXPECT_THROW(CJSONSerializer::serializer().serializeObject(Value(core::Date{1})), core::Exception);

    // The comment scanners, on bytes and on text.
    auto exceptionMessage = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const core::Exception& e) {
            return e.reason();
        }
        return std::string();
    };
    {
        std::string comment;
        auto bytes = CDataScanner::scannerWithData("// c\nrest");
        // The line break that ends the comment is consumed with it but is not part of the
        // comment's text.
        ASSERT_TRUE(bytes->scanCPlusPlusStyleComment(&comment));
        EXPECT_EQ(comment, " c");
        EXPECT_EQ(bytes->remainingString(), "rest");
        CTextScanner chars("// c\nrest");
        ASSERT_TRUE(chars.scanCPlusPlusStyleComment(&comment));
        EXPECT_EQ(comment, " c");
        EXPECT_EQ(chars.remainingString(), "rest");
        EXPECT_TRUE(CDataScanner::scannerWithData("/* c */")->scanCStyleComment(&comment));
        EXPECT_EQ(comment, " c ");
        EXPECT_TRUE(CTextScanner("/* c */").scanCStyleComment(&comment));
        EXPECT_EQ(comment, " c ");
        // Text that is no comment gives a plain false; exceptions are kept for comments that start
        // and then go wrong.
        EXPECT_FALSE(CTextScanner("x").scanCStyleComment(&comment));
    }
    const std::string unterminated = "Started to scan a C style comment but it wasn't terminated.";
    const std::string nested = "C style comments should not be nested.";
    EXPECT_EQ(exceptionMessage([] { CDataScanner::scannerWithData("/* c")->scanCStyleComment(nullptr); }),
              unterminated);
    EXPECT_EQ(exceptionMessage([] { CTextScanner("/* c").scanCStyleComment(nullptr); }), unterminated);
    EXPECT_EQ(exceptionMessage([] { CDataScanner::scannerWithData("/* a /* b */")->scanCStyleComment(nullptr); }),
              nested);
    EXPECT_EQ(exceptionMessage([] { CTextScanner("/* a /* b */").scanCStyleComment(nullptr); }), nested);
    // One character has been read, so going back two would pass the beginning.
    EXPECT_EQ(exceptionMessage([] {
                  CTextScanner scanner("ab");
                  scanner.scanCharacter();
                  scanner.backtrack(2);
              }),
              "Backtracked too far.");
    // Locations count characters, not UTF-8 bytes: é takes two bytes and U+2028 three, yet reading
    // both and going back one leaves the location at 1.
    CTextScanner scanner("é\u2028x");
    EXPECT_EQ(scanner.scanCharacter(), u'é');
    EXPECT_TRUE(CTextScanner::isLineBreak(scanner.currentCharacter()));
    EXPECT_TRUE(scanner.scanCharacter(u'\u2028'));
    scanner.backtrack(1);
    EXPECT_EQ(scanner.scanLocation(), 1u);
}

}  // namespace
