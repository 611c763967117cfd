#pragma once
// The platform's own exception: guarded operations catch this type and only this type.
#include <exception>
#include <string>
#include <utility>

namespace tovra::platform {

// Default visibility keeps one type identity across the library and the binding that throws it.
class __attribute__((visibility("default"))) PlatformException : public std::exception {
  public:
    PlatformException(std::string name, std::string reason)
        : name_(std::move(name)), reason_(std::move(reason)) {}

    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }
    // What a "%@" of the exception prints: its reason, as the platform describes it.
    const std::string& description() const { return reason_; }
    const char* what() const noexcept override { return reason_.c_str(); }

  private:
    std::string name_;
    std::string reason_;
};

}  // namespace tovra::platform
