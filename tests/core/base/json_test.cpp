#include "core/base/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/base/errors.hpp"
#include "core/base/json_text.hpp"

namespace vornex {
namespace {

// Num clamps to these two bounds instead of wrapping, so the out-of-range rows expect them by
// name.
constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();

// Keeps each number as written, so 7.50 stays 7.50; used wherever the spelling or the exact digits
// matter.
Value literal(const char* json) {
    return ParseJSON(json, Numbers::KeepLiteral);
}
// Converts while parsing, so 1e3 becomes 1000 and its spelling is lost.
Value asDouble(const char* json) {
    return ParseJSON(json, Numbers::AsDouble);
}

// Passes only when ParseJSON throws an Error with exactly this message. ADD_FAILURE records the
// failure without leaving the function, so a loop over inputs still reaches the remaining ones.
void expectInvalid(std::string_view json, Numbers numbers = Numbers::KeepLiteral) {
    try {
        ParseJSON(json, numbers);
        ADD_FAILURE() << "accepted: " << json;
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "JSON invalide.") << json;
    }
}

// ---- Lenient readers ----

TEST(JSONText, FollowsEachKindOfValue) {
    struct Case {
        Value value;
        std::string text;
    };
    // Null and the lower-case string "null" both read as empty, yet "NULL" stays text. Doubles are
    // written in full without an exponent, so 1e21 gives a 1 and 21 zeros, while literals keep
    // their own spelling. Lists and maps come out as encoded JSON.
    const Case cases[] = {
        {Value(), ""},
        {literal(R"("null")"), ""},
        {Value("NULL"), "NULL"},
        {Value("abc"), "abc"},
        {Value(true), "true"},
        {Value(false), "false"},
        {Value(42), "42"},
        {Value(-7LL), "-7"},
        {Value(3.0), "3"},
        {Value(2.5), "2.5"},
        {Value(-0.5), "-0.5"},
        {Value(1e21), "1" + std::string(21, '0')},
        {Value(1e23), "1" + std::string(23, '0')},  // shortest digits padded, not the binary expansion
        {Value(1e-7), "0.0000001"},
        {Value(0.1 + 0.2), "0.30000000000000004"},
        {Value(123456789012345678901.0), "123456789012345680000"},
        {literal("7.50"), "7.50"},
        {literal("1e3"), "1e3"},
        {asDouble("1e3"), "1000"},
        {literal(R"({"b":[1,"x"],"a":null})"), R"({"a":null,"b":[1,"x"]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(c.value), c.text) << EncodeJSON(c.value);
}

TEST(JSONNum, ParsesOnlySignedBase10Integers) {
    struct Case {
        Value value;
        std::int64_t number;
    };
    // The whole text has to be an optional sign and decimal digits; anything else gives 0, so a
    // caller cannot tell a real 0 from unreadable text. Range is handled by clamping:
    // 9223372036854775808 is one above the maximum and gives int64Max. Shape matters even for huge
    // input, so a long run of nines ending in x gives 0 and not the maximum.
    const Case cases[] = {
        {Value("42"), 42},
        {Value("+42"), 42},
        {Value("-42"), -42},
        {Value("007"), 7},
        {Value("-0"), 0},
        {asDouble("2.5"), 0},
        {literal("2.5"), 0},
        {Value("12a"), 0},
        {Value(""), 0},
        {Value("+"), 0},
        {Value(" 1"), 0},
        {Value("1 "), 0},
        {Value("0x10"), 0},
        {literal("1e3"), 0},  // the literal text is not an integer
        {asDouble("1e3"), 1000},
        {Value(3.0), 3},
        {Value(true), 0},
        {Value(), 0},
        {Value(int64Max), int64Max},
        {Value("9223372036854775807"), int64Max},
        {Value("9223372036854775808"), int64Max},
        {Value("-9223372036854775808"), int64Min},
        {Value("-9223372036854775809"), int64Min},
        {Value("99999999999999999999999999"), int64Max},
        {Value("-99999999999999999999999999"), int64Min},
        {Value("99999999999999999999999999x"), 0},
        {literal("12345678901234567890123"), int64Max},
        {literal("-12345678901234567890123"), int64Min},
        {Value(1e21), int64Max},
        {Value(-1e21), int64Min},
    };
    for (const auto& c : cases) EXPECT_EQ(Num(c.value), c.number) << EncodeJSON(c.value);
}

TEST(JSONFlag, IsTrueOnlyForTrueOrOne) {
    struct Case {
        Value value;
        bool flag;
    };
    // The word true matches in any letter case, and spaces are not trimmed. For numbers the
    // spelling decides: the double 1.0 reads as 1 and is true, while the literal 1.0 keeps its
    // decimal part and is false.
    const Case cases[] = {
        {Value("TRUE"), true},   {Value("True"), true},   {Value(true), true}, {Value(1), true},
        {literal("1"), true},    {Value("1"), true},      {Value(1.0), true},  {Value("yes"), false},
        {Value(false), false},   {Value("false"), false}, {Value(2), false},   {literal("1.0"), false},
        {Value(" true"), false}, {Value(), false},        {Value("0"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(Flag(c.value), c.flag) << EncodeJSON(c.value);
}

TEST(JSONObjectAndFirst, ReadMapsLeniently) {
    Value object = literal(R"({"empty":"","zero":"0","numberZero":0,"nullText":"null","id":17,"name":"x"})");
    // Keys are tried in the order given, and a missing key, an empty text, a zero in either form
    // and the text "null" are passed over. The search therefore stops at id with 17 and does not
    // reach name.
    EXPECT_EQ(first(object, {"missing", "empty", "zero", "numberZero", "nullText", "id", "name"}), "17");
    // When no key holds a usable value the result is an empty string, not the last value looked
    // at.
    EXPECT_EQ(first(object, {"empty", "zero"}), "");
    EXPECT_EQ(first(Value("text"), {"id"}), "");

    // Comparing addresses shows that a map is handed back by reference, without a copy.
    EXPECT_EQ(&Object(object), &object);
    // Anything that is not a map reads as an empty one, so callers can look up keys without
    // checking the type first.
    for (const Value& notMap : {Value(), Value("x"), Value(ValueList{Value(1)})}) {
        EXPECT_TRUE(Object(notMap).isMap());
        EXPECT_EQ(Object(notMap).size(), 0u);
    }
}

TEST(JSONValue, AccessorsAndBuilders) {
    Value v;
    // A null Value turns into a map on its first set, and the calls chain.
    v.set("b", 1).set("a", Value::EmptyList());
    EXPECT_TRUE(v.isMap());
    EXPECT_EQ(v.size(), 2u);
    EXPECT_TRUE(v.contains("a"));
    EXPECT_FALSE(v.contains("c"));
    // Reads that miss give null and do not throw: an absent key, an index past the end, or a key
    // asked of a string. That is what lets lookups be chained without a check at each step.
    EXPECT_TRUE(v["c"].isNull());
    EXPECT_TRUE(v["a"][0].isNull());
    EXPECT_TRUE(Value("s")["a"].isNull());

    // In the same way, the first push turns a null Value into a list.
    Value list;
    list.push(Value("x")).push(Value(2.5));
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].asDouble(), 2.5);
    EXPECT_TRUE(list[2].isNull());
    EXPECT_EQ(EncodeJSON(v), R"({"a":[],"b":1})");

    EXPECT_EQ(literal("7.50").asDouble(), 7.5);
    EXPECT_EQ(Value(-3).asDouble(), -3.0);
    EXPECT_NE(literal("7.5"), Value(7.5));  // a number remembers how it was made
    // Spaces between tokens leave no trace in the Value, so both texts compare equal.
    EXPECT_EQ(literal(R"({"a":[1,"x"]})"), literal(R"({ "a" : [ 1 , "x" ] })"));
}

// ---- Parsing and encoding ----

TEST(JSONParse, KeepsLiteralNumbersThroughEncoding) {
    // Going through a double would alter several of these: 1E+2 would come out as 100, and the
    // 23-digit integer would lose its last digits.
    for (const char* number :
         {"7.50", "1e3", "12345678901234567890123", "-0", "1E+2", "0.000", "-1.5e-300"}) {
        Value parsed = literal((std::string(R"({"n":)") + number + "}").c_str());
        EXPECT_EQ(parsed["n"].numberForm(), Value::NumberForm::Literal);
        EXPECT_EQ(Text(parsed["n"]), number);
        EXPECT_EQ(EncodeJSON(parsed), std::string(R"({"n":)") + number + "}");
        EXPECT_EQ(EncodeJSON(literal(number)), number);  // a number alone, with nothing after it
    }
}

TEST(JSONParse, ReadsNumbersAsDoubles) {
    EXPECT_EQ(asDouble("7.50").numberForm(), Value::NumberForm::Double);
    EXPECT_EQ(asDouble("7.50").asDouble(), 7.5);
    // A double holds about 17 significant digits, so the 23-digit integer becomes the nearest one
    // it can represent.
    EXPECT_EQ(asDouble("12345678901234567890123").asDouble(), 1.2345678901234568e22);
    // The two ends of the range differ: a number too small for a double quietly becomes 0, while
    // one too large is refused.
    EXPECT_EQ(asDouble("1e-400").asDouble(), 0.0);
    // Plain equality treats -0.0 and 0.0 as the same, so only signbit can show that the sign
    // survived.
    EXPECT_TRUE(std::signbit(asDouble("-0").asDouble()));
    expectInvalid("1e400", Numbers::AsDouble);  // no double holds it
    // In literal mode the same number is accepted, because keeping its text needs no conversion.
    EXPECT_EQ(EncodeJSON(literal("1e400")), "1e400");
}

TEST(JSONParse, ReadsEveryKindAndEscape) {
    Value v = literal(R"( {"s":"a\"b\\c\/d\b\f\n\r\t\u00e9\ud83d\ude00","t":true,"f":false,"n":null,
                          "l":[[],{}],"k\u0041":1,"dup":1,"dup":2} )");
    EXPECT_EQ(v["s"].string(), "a\"b\\c/d\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_TRUE(v["t"].boolean());
    EXPECT_FALSE(v["f"].boolean());
    // An absent key also reads as null, so contains is needed to prove that a null member is
    // really stored.
    EXPECT_TRUE(v.contains("n") && v["n"].isNull());
    EXPECT_EQ(EncodeJSON(v["l"]), "[[],{}]");
    EXPECT_TRUE(v.contains("kA"));
    EXPECT_EQ(Text(v["dup"]), "2");  // the last duplicate wins
    EXPECT_EQ(literal(R"("top")").string(), "top");
    EXPECT_TRUE(literal(" null ").isNull());
    EXPECT_TRUE(literal("false").isBool());
}

TEST(JSONParse, ReplacesLoneSurrogatesAndInvalidUTF8) {
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        std::string json;
        std::string text;
    };
    const Case cases[] = {
        {R"(["\ud83d"])", replacement},
        {R"(["\udc00x"])", replacement + "x"},
        {R"(["\ud83d\u0041"])", replacement + "A"},
        {"[\"caf\xE9\"]", "caf" + replacement},  // Latin-1 é
        {"[\"\xE9\x80"
         "A\"]",
         replacement + replacement + "A"},                                // each stray byte
        {"[\"\xC0\xAF\"]", replacement + replacement},                    // overlong '/'
        {"[\"\xED\xA0\x80\"]", replacement + replacement + replacement},  // encoded surrogate
        {"[\"ok \xE2\x82\xAC\"]", "ok \xE2\x82\xAC"},
    };
    for (const auto& c : cases) EXPECT_EQ(literal(c.json.c_str())[0].string(), c.text) << c.json;

    Value keyed = literal("{\"\xFF\":1,\"\\udfff\":2}");
    EXPECT_EQ(keyed.size(), 1u);  // both keys become U+FFFD; the last wins
    EXPECT_EQ(Text(keyed[replacement]), "2");
}

TEST(JSONParse, RefusesMalformedInput) {
    // The rows cover unclosed or unopened brackets, stray or missing separators, numbers outside
    // the JSON grammar, bad escapes, raw control characters inside strings, and a second value or
    // text after the first. Those last rows are what sets ParseJSON apart from ParseFirstJSON.
    for (const char* json : {"",
                             "   ",
                             "{",
                             "}",
                             "[1,]",
                             "[1,,2]",
                             R"({"a":1,})",
                             "[1 2]",
                             R"({"a" 1})",
                             R"({a:1})",
                             "tru",
                             "nul",
                             "truex",
                             "01",
                             "1.",
                             "-",
                             "+1",
                             ".5",
                             "1e",
                             "0x1",
                             "NaN",
                             "'a'",
                             R"(["a\x"])",
                             R"(["\u12"])",
                             "[\"a\nb\"]",
                             "[\"\x01\"]",
                             R"("unterminated)",
                             "[1] x",
                             R"({"a":1} {"b":2})",
                             "1 2",
                             R"("a" "b")"}) {
        expectInvalid(json);
    }
}

TEST(JSONParse, LimitsNestingWithoutCrashing) {
    // Builds balanced brackets, so depth is the only thing that can make the text unacceptable.
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_NO_THROW(ParseJSON(nested(1000)));
    // Excessive depth has to end in the ordinary Error; running out of stack would take down the
    // whole test program.
    expectInvalid(nested(100000));
    // This text is invalid at any depth because nothing closes it. The point is that the parser
    // gives up cleanly while still going down.
    expectInvalid(std::string(100000, '['));
}

TEST(JSONParseFirst, IgnoresWhatFollowsTheFirstValue) {
    struct Case {
        const char* json;
        const char* first;
    };
    // The end of the first value has to come from parsing, not from searching for a closing brace:
    // in the third row a brace sits inside the string, and the quote after the object has no
    // partner. Bytes after the value may even be invalid UTF-8.
    const Case cases[] = {
        {R"({"a":1}garbage)", R"({"a":1})"},
        {R"({"a":1} {"b":2})", R"({"a":1})"},
        {R"({"a":"}"}"unclosed)", R"({"a":"}"})"},
        {R"([1,[2]]])", "[1,[2]]"},
        {"42x", "42"},
        {"42 43", "42"},
        {"-1.5e2,", "-1.5e2"},
        {"true false", "true"},
        {R"("s" tail)", R"("s")"},
        {"  null\n{", "null"},
        {"{\"a\":\"\xE9\"}\xFF", "{\"a\":\"\xEF\xBF\xBD\"}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeJSON(ParseFirstJSON(c.json, Numbers::KeepLiteral)), c.first) << c.json;
        // The same text must fail under ParseJSON, which proves that each row really has something
        // after its first value.
        expectInvalid(c.json);
    }
    // Only what follows the first value is forgiven; the value itself must be present, complete
    // and well formed.
    for (const char* json : {"", "{\"a\":", "[1,]garbage", "tru", "x{}"}) {
        EXPECT_THROW(ParseFirstJSON(json), Error) << json;
    }
}

TEST(JSONEncode, EscapesAndWritesNumbers) {
    struct Case {
        Value value;
        std::string json;
    };
    // The characters <, > and & and the code points U+2028 and U+2029 are escaped, but their
    // neighbour U+202A is not. The string with a NUL passes its length, since a plain C string
    // would end there. Doubles take an exponent from 1e21 up and below 0.000001, so 1e20 is
    // written in full and 1e-7 is not. NaN and infinity become null, as JSON cannot spell them.
    // Keys sort by byte, which puts B before a.
    const Case cases[] = {
        {Value("<a & b>"), R"("\u003ca \u0026 b\u003e")"},
        {Value("q\"b\\s/"), R"("q\"b\\s/")"},
        {Value("\b\f\n\r\t"), R"("\b\f\n\r\t")"},
        {Value(std::string("\x01\x1f\x7f\0", 4)), "\"\\u0001\\u001f\x7f\\u0000\""},
        {Value("\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAA"), "\"\\u2028\\u2029\xE2\x80\xAA\""},
        {Value("caf\xC3\xA9 \xF0\x9F\x98\x80"), "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
        {Value("bad \xE9 \xC3"), R"("bad \ufffd \ufffd")"},
        {Value(100.0), "100"},
        {Value(-0.5), "-0.5"},
        {Value(1e21), "1e+21"},
        {Value(1e20), "100000000000000000000"},
        {Value(1e-7), "1e-7"},
        {Value(1.5e-7), "1.5e-7"},
        {Value(0.000001), "0.000001"},
        {Value(1e300), "1e+300"},
        {Value(5e-324), "5e-324"},
        {Value(-0.0), "-0"},
        {Value(0.0), "0"},
        {Value(std::nan("")), "null"},
        {Value(-std::numeric_limits<double>::infinity()), "null"},
        {Value(int64Min), "-9223372036854775808"},
        {Value{{"b", 1}, {"a", Value{{"d", true}, {"c", Value()}}}, {"B", "x"}},
         R"({"B":"x","a":{"c":null,"d":true},"b":1})"},
    };
    for (const auto& c : cases) EXPECT_EQ(EncodeJSON(c.value), c.json);
}

// A long text is written in pieces: each escape comes out whole wherever the pieces end.
TEST(JSONEncode, LongTextsAreTheirPiecesJoined) {
    const std::string piece = std::string("ab\"\\<>&\n\x01\x7f\xE2\x80\xA8\xC3\xA9\xF0\x9F\x98\x80\xFFz");
    const std::string inner = EncodeJSON(Value(piece)).substr(1, EncodeJSON(Value(piece)).size() - 2);
    for (std::size_t count : {1u, 37u, 500u}) {
        std::string text, expected = "\"";
        for (std::size_t i = 0; i < count; ++i) {
            text += piece;
            expected += inner;
        }
        expected += '"';
        EXPECT_EQ(EncodeJSON(Value(text)), expected) << count;
        std::string appended = "[";
        AppendJSONString(appended, text);
        EXPECT_EQ(appended, "[" + expected);
    }
}

TEST(JSONCanonical, MatchesHandCheckedTexts) {
    struct Case {
        const char* json;
        const char* canonical;
    };
    // Each number is reduced to a double and spelled in its shortest form, so 7.50 gives 7.5 and
    // 1e3 gives 1000. The 21 nines round up to 1e21 and so cross into exponent form. Keys are
    // sorted at every level, the empty key first.
    const Case cases[] = {
        {R"({ "b" : 1, "a" : [ true, null, "x" ] })", R"({"a":[true,null,"x"],"b":1})"},
        {"1e21", "1e+21"},
        {"1E21", "1e+21"},
        {"1e-7", "1e-7"},
        {"0.000001", "0.000001"},
        {"0.0000001", "1e-7"},
        {"100", "100"},
        {"100.000", "100"},
        {"-0.5", "-0.5"},
        {"7.50", "7.5"},
        {"1e3", "1000"},
        {"12345678901234567890123", "1.2345678901234568e+22"},
        {"999999999999999999999", "1e+21"},
        {"123456789012345678901", "123456789012345680000"},
        {R"("<a & b> \u2028\u2029")", R"("\u003ca \u0026 b\u003e \u2028\u2029")"},
        {R"("\u00e9\/\u0001")", "\"\xC3\xA9/\\u0001\""},
        {R"({"z":{"y":[1.0,{"b":2,"a":1}]},"a":"\u2029","":[]})",
         R"({"":[],"a":"\u2029","z":{"y":[1,{"a":1,"b":2}]}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(jsonText(literal(c.json)), c.canonical) << c.json;

    EXPECT_EQ(jsonText(Value()), "null");
    // 9007199254740993 is 2^53 + 1, which no double can hold, so even an integer Value comes out
    // as 9007199254740992.
    EXPECT_EQ(jsonText(Value{{"n", 3}, {"d", 2.5}, {"big", Value(9007199254740993LL)}}),
              R"({"big":9007199254740992,"d":2.5,"n":3})");
    // Invalid UTF-8 comes back from the round trip as the replacement character itself.
    EXPECT_EQ(jsonText(Value("x\xFF")), "\"x\xEF\xBF\xBD\"");
}

TEST(JSONClone, TurnsEveryNumberIntoADouble) {
    Value original = literal(R"({"a":7.50,"b":[1e3,{"c":12345678901234567890123}],"s":"7.50"})");
    Value copy = clone(original);
    EXPECT_EQ(copy["a"].numberForm(), Value::NumberForm::Double);
    // Equality takes the number form into account, so this also proves that nested numbers were
    // converted. The string "7.50" is not a number and stays as it was.
    EXPECT_EQ(copy, (Value{{"a", 7.5},
                           {"b", ValueList{Value(1000.0), Value{{"c", 1.2345678901234568e22}}}},
                           {"s", "7.50"}}));
    EXPECT_EQ(Text(copy["a"]), "7.5");
    EXPECT_EQ(clone(Value(5)).numberForm(), Value::NumberForm::Double);
    // Cloning can throw: a literal beyond the range of a double parses well but cannot be
    // converted.
    EXPECT_THROW(clone(literal("1e400")), Error);
}

// The simdjson readers give what the Value readers give on the same text.
TEST(JSONElement, AgreesWithValueReaders) {
    const char* values[] = {R"("null")",
                            R"("abc")",
                            R"("\u00e9\ud800")",
                            "7.50",
                            "1e3",
                            "-42",
                            "12345678901234567890123",
                            "true",
                            "false",
                            "null",
                            R"([1, "x"])",
                            R"({"b":1, "a":2.0})",
                            R"("TRUE")",
                            R"("1")",
                            R"("+12")"};
    for (const char* v : values) {
        std::string json = std::string(R"({"k":)") + v + "}";
        Value expected = literal(json.c_str())["k"];
        // Each call opens the document afresh, because an on-demand value can be consumed only
        // once. The decltype only works out the reader's return type and runs nothing.
        auto read = [&](const char* key, auto reader) {
            decltype(reader(JSONLookup{})) result{};
            ReadJSONDocument(json, [&](JSONDocument& document) {
                simdjson::ondemand::object object = document.get_object();
                // The lookup goes to the reader unchecked, so an absent key reaches it as a failed
                // lookup, which ElementText turns into an empty string.
                result = reader(object.find_field_unordered(key));
            });
            return result;
        };
        EXPECT_EQ(read("k", [](JSONLookup e) { return ElementText(std::move(e)); }), Text(expected)) << v;
        EXPECT_EQ(read("k", [](JSONLookup e) { return ElementNum(std::move(e)); }), Num(expected)) << v;
        EXPECT_EQ(read("k", [](JSONLookup e) { return ElementFlag(std::move(e)); }), Flag(expected)) << v;
        // Since equality includes the number form, ElementValue must keep literals such as 7.50
        // and not turn them into doubles.
        EXPECT_EQ(read("k", [](JSONLookup e) { return ElementValue(e.value()); }), expected) << v;
        EXPECT_EQ(read("absent", [](JSONLookup e) { return ElementText(std::move(e)); }), "");
    }
}

TEST(JSONElement, ReadsDocumentsWithNestedParsesAndRepairs) {
    std::vector<std::string> names;
    // The first name holds a stray byte that must be repaired, and raw carries a JSON text inside
    // a string. The second item has a number as its name and no raw at all.
    ReadJSONDocument("[{\"name\":\"caf\xE9\",\"raw\":\"{\\\"n\\\":1}\"},{\"name\":7}]",
                     [&](JSONDocument& document) {
                         for (auto item : document.get_array()) {
                             simdjson::ondemand::object object = item.get_object();
                             names.push_back(ElementText(object.find_field_unordered("name")));
                             // A parse inside the callback must not disturb the document being read.
                             std::string raw = ElementText(object.find_field_unordered("raw"));
                             // The second item gives an empty raw, which would make ParseJSON
                             // throw, so it is skipped.
                             if (!raw.empty()) names.push_back(Text(ParseJSON(raw)["n"]));
                         }
                     });
    EXPECT_EQ(names, (std::vector<std::string>{"caf\xEF\xBF\xBD", "1", "7"}));
    // Empty input throws even though this callback reads nothing.
    EXPECT_THROW(ReadJSONDocument("", [](JSONDocument&) {}), Error);
    // On-demand parsing checks a scalar when it is read, so the callback has to read name for the
    // broken tru to come to light.
    EXPECT_THROW(ReadJSONDocument(R"([{"name":tru}])",
                                  [](JSONDocument& document) {
                                      for (auto item : document.get_array()) {
                                          simdjson::ondemand::object object = item.get_object();
                                          ElementText(object.find_field_unordered("name"));
                                      }
                                  }),
                 Error);
}

}  // namespace
}  // namespace vornex
