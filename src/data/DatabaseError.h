#pragma once

// The one error type of the database layer; what() is the text the system shows or logs.

#include <stdexcept>
#include <string>

namespace svcw {

class EDatabaseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace svcw
