#pragma once
// Text handed to the host stays owned by the library. Each exported function keeps its last
// answer in a thread-local slot, so a text lives until the same thread calls the same function
// again.
#include <string>
#include <utility>

namespace tovra {

class ReturnedText {
  public:
    const char* keep(std::string text) {
        text_ = std::move(text);
        return text_.c_str();
    }

  private:
    std::string text_;
};

}  // namespace tovra
