/*
 * Looks into the variant behind a mixed value and turns it into plain C++ types, text or a yes/no
 * on equality. The exact accessors probe the variant with get_if and fall back to a zero or to a
 * shared empty object. Conversion, lookup, comparison and description first branch on type() and
 * then call the accessor that fits. type() is the variant's index cast to the enum, so the enum
 * and the list of alternatives must keep the same order.
 */
#include "platform/core/Value.h"

#include <cmath>

#include "platform/core/Strings.h"

namespace core {

namespace {
// Accessors that return a reference need an object that outlives the call, so a mismatch or a
// failed lookup refers to one of these.
const std::string kEmptyString;
const Data kEmptyData;
const Array kEmptyArray;
const Dictionary kEmptyDictionary;
const Value kNull;
}  // namespace

bool Value::boolean() const {
    if (auto p = std::get_if<bool>(&v_)) return *p;
    return false;
}
std::int64_t Value::integer() const {
    if (auto p = std::get_if<std::int64_t>(&v_)) return *p;
    return 0;
}
double Value::real() const {
    if (auto p = std::get_if<double>(&v_)) return *p;
    return 0.0;
}
const std::string& Value::string() const {
    if (auto p = std::get_if<std::string>(&v_)) return *p;
    return kEmptyString;
}
const Data& Value::data() const {
    if (auto p = std::get_if<std::shared_ptr<const Data>>(&v_)) return **p;
    return kEmptyData;
}
Date Value::date() const {
    if (auto p = std::get_if<Date>(&v_)) return *p;
    return Date{};
}
const Array& Value::array() const {
    if (auto p = std::get_if<std::shared_ptr<const Array>>(&v_)) return **p;
    return kEmptyArray;
}
const Dictionary& Value::dictionary() const {
    if (auto p = std::get_if<std::shared_ptr<const Dictionary>>(&v_)) return **p;
    return kEmptyDictionary;
}

double Value::numberAsDouble() const {
    switch (type()) {
        case Type::Bool: return boolean() ? 1.0 : 0.0;
        case Type::Integer: return static_cast<double>(integer());
        case Type::Real: return real();
        default: return 0.0;
    }
}

std::int64_t Value::numberAsInteger() const {
    switch (type()) {
        case Type::Bool: return boolean() ? 1 : 0;
        case Type::Integer: return integer();
        case Type::Real: {
            double d = real();
            // NaN fails both comparisons below and would reach the cast, which is undefined for
            // it.
            if (std::isnan(d)) return 0;
            // The limits lie just inside the int64 range, about 9.223e18, because casting a double
            // outside it is undefined. In between the cast drops the fraction: 2.9 gives 2 and
            // -2.9 gives -2.
            if (d >= 9.2e18) return INT64_MAX;
            if (d <= -9.2e18) return INT64_MIN;
            return static_cast<std::int64_t>(d);
        }
        default: return 0;
    }
}

const Value& Value::operator[](const std::string& key) const {
    // Returning a null value rather than failing lets lookups be chained: v["a"]["b"] is null when
    // "a" is missing.
    if (!isDictionary()) return kNull;
    const auto& d = dictionary();
    auto it = d.find(key);
    return it == d.end() ? kNull : it->second;
}

bool Value::operator==(const Value& other) const {
    if (isNumber() && other.isNumber()) {
        // One real side makes both doubles, so integer 1 equals 1.0. Two integers or bools compare
        // as int64 below, which keeps large integers exact.
        if (isReal() || other.isReal()) return numberAsDouble() == other.numberAsDouble();
        return numberAsInteger() == other.numberAsInteger();
    }
    if (type() != other.type()) return false;
    switch (type()) {
        case Type::Null: return true;
        case Type::String: return string() == other.string();
        case Type::Data: return data() == other.data();
        case Type::Date: return date() == other.date();
        // Containers compare element by element through this same operator, so an array holding 1
        // equals one holding 1.0.
        case Type::Array: return array() == other.array();
        case Type::Dictionary: return dictionary() == other.dictionary();
        default: return false;
    }
}

std::string Value::debugDescription() const {
    switch (type()) {
        case Type::Null: return "null";
        case Type::Bool: return boolean() ? "YES" : "NO";
        case Type::Integer: return std::to_string(integer());
        case Type::Real: return formatDouble(real(), "%g");
        case Type::String: return "\"" + string() + "\"";
        case Type::Data: return "<" + std::to_string(data().size()) + " bytes>";
        case Type::Date: return "date(" + formatDouble(date().seconds, "%.3f") + ")";
        case Type::Array: {
            std::string s = "(";
            bool first = true;
            for (const auto& v : array()) {
                s += (first ? "" : ", ") + v.debugDescription();
                first = false;
            }
            return s + ")";
        }
        case Type::Dictionary: {
            std::string s = "{";
            bool first = true;
            // The map iterates in key order, so equal string keys print in the same order every
            // time.
            for (const auto& [k, v] : dictionary()) {
                s += (first ? "" : "; ") + k + " = " + v.debugDescription();
                first = false;
            }
            return s + "}";
        }
    }
    return {};
}

}  // namespace core
