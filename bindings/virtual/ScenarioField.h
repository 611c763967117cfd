#pragma once
// A value of a scenario or session file with its place in the file, so that every error names the
// member that is wrong ("displays[1].modes[0].pixels[0]: 1e+20 is outside 0 to 4294967295").
// Numbers are range-checked before they are converted: a value that the member's type cannot
// hold is an error, never a conversion.
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Saturating.h"

namespace tovra::virtualdesktop {

template <typename Json>
class Field {
  public:
    Field(const Json& value, std::string path) : value_(&value), path_(std::move(path)) {}

    const Json& json() const { return *value_; }
    const std::string& path() const { return path_; }

    [[noreturn]] void fail(const std::string& problem) const {
        throw std::invalid_argument((path_.empty() ? std::string("the file") : path_) + ": " +
                                    problem);
    }

    bool has(std::string_view key) const { return value_->is_object() && value_->contains(key); }

    // A member that must be there.
    Field at(std::string_view key) const {
        requireObject();
        const auto found = value_->find(key);
        if (found == value_->end()) {
            Field(*value_, member(key)).fail("is missing");
        }
        return Field(*found, member(key));
    }

    // The elements of an array; of a member that may be absent (none then).
    std::vector<Field> elements() const {
        if (!value_->is_array()) {
            fail("must be an array");
        }
        std::vector<Field> list;
        for (std::size_t i = 0; i < value_->size(); ++i) {
            list.emplace_back((*value_)[i], path_ + "[" + std::to_string(i) + "]");
        }
        return list;
    }
    std::vector<Field> elements(std::string_view key) const {
        return has(key) ? at(key).elements() : std::vector<Field>{};
    }

    void requireObject() const {
        if (!value_->is_object()) {
            fail("must be an object");
        }
    }

    template <std::integral Integer>
    requires(!std::same_as<Integer, bool>) Integer integer()
    const {
        constexpr auto lowest = std::numeric_limits<Integer>::min();
        constexpr auto highest = std::numeric_limits<Integer>::max();
        const auto outside = [&] {
            fail(value_->dump() + " is outside " + std::to_string(lowest) + " to " +
                 std::to_string(highest));
        };
        if (value_->is_number_unsigned()) {
            const auto number = value_->template get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(highest)) {
                outside();
            }
            return static_cast<Integer>(number);
        }
        if (value_->is_number_integer()) {
            const auto number = value_->template get<std::int64_t>();
            if (std::cmp_less(number, lowest) || std::cmp_greater(number, highest)) {
                outside();
            }
            return static_cast<Integer>(number);
        }
        if (value_->is_number_float()) {
            // 1e3 is a whole number written as a float; compared as doubles before converting.
            const double number = value_->template get<double>();
            if (!std::isfinite(number) || number != std::floor(number)) {
                fail(value_->dump() + " is not a whole number");
            }
            if (number < static_cast<double>(lowest) || number >= twoToThe<Integer>()) {
                outside();
            }
            return static_cast<Integer>(number);
        }
        fail("must be a number");
    }

    template <std::floating_point Real>
    Real real() const {
        if (!value_->is_number()) {
            fail("must be a number");
        }
        const double number = value_->template get<double>();
        if (!std::isfinite(number) || std::fabs(number) > std::numeric_limits<Real>::max()) {
            fail(value_->dump() + " is outside the range of a " +
                 (sizeof(Real) == sizeof(float) ? "float" : "double"));
        }
        return static_cast<Real>(number);
    }

    bool boolean() const {
        if (!value_->is_boolean()) {
            fail("must be true or false");
        }
        return value_->template get<bool>();
    }

    std::string text() const {
        if (!value_->is_string()) {
            fail("must be a string");
        }
        return value_->template get<std::string>();
    }

    // Optional members: the fallback when absent.
    template <typename Value>
    Value get(std::string_view key, Value fallback) const {
        requireObject();
        if (!has(key)) {
            return fallback;
        }
        const Field field = at(key);
        if constexpr (std::same_as<Value, bool>) {
            return field.boolean();
        } else if constexpr (std::floating_point<Value>) {
            return field.template real<Value>();
        } else if constexpr (std::integral<Value>) {
            return field.template integer<Value>();
        } else {
            return field.text();
        }
    }

  private:
    std::string member(std::string_view key) const {
        return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
    }

    // One past the largest value, exact as a double (the largest itself may not be).
    template <typename Integer>
    static double twoToThe() {
        return std::ldexp(1.0, std::numeric_limits<Integer>::digits);
    }

    const Json* value_;
    std::string path_;
};

}  // namespace tovra::virtualdesktop
