#pragma once
// One variant for mixed values: settings, property lists, timer user information,
// option dictionaries and parsed JSON all share it.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace core {

class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;
using Data = std::vector<std::uint8_t>;

// A point in time as seconds since the reference date (2001-01-01 00:00:00 UTC).
struct Date {
    double seconds = 0.0;
    bool operator==(const Date&) const = default;
};

class Value {
public:
    enum class Type { Null, Bool, Integer, Real, String, Data, Date, Array, Dictionary };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(static_cast<std::int64_t>(i)) {}
    Value(long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(unsigned i) : v_(static_cast<std::int64_t>(i)) {}
    Value(double d) : v_(d) {}
    Value(float d) : v_(static_cast<double>(d)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(Data d) : v_(std::make_shared<const core::Data>(std::move(d))) {}
    Value(Date d) : v_(d) {}
    Value(Array a) : v_(std::make_shared<const core::Array>(std::move(a))) {}
    Value(Dictionary d) : v_(std::make_shared<const core::Dictionary>(std::move(d))) {}

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isReal() const { return type() == Type::Real; }
    bool isNumber() const { return isBool() || isInteger() || isReal(); }
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }

    // Exact accessors: the value must have that type (else an empty/zero answer).
    bool boolean() const;
    std::int64_t integer() const;
    double real() const;
    const std::string& string() const;
    const core::Data& data() const;
    core::Date date() const;
    const core::Array& array() const;
    const core::Dictionary& dictionary() const;

    // Numbers of any kind as double / int64 (bool is 0 or 1); 0 for anything else.
    double numberAsDouble() const;
    std::int64_t numberAsInteger() const;

    // Dictionary lookup; a null value when absent or not a dictionary.
    const Value& operator[](const std::string& key) const;

    // Deep equality. Numbers compare by value across integer and real, as the
    // settings store's "equal value changes nothing" rule expects.
    bool operator==(const Value& other) const;

    std::string debugDescription() const;

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string,
                 std::shared_ptr<const core::Data>, core::Date,
                 std::shared_ptr<const core::Array>, std::shared_ptr<const core::Dictionary>>
        v_;
};

}  // namespace core
