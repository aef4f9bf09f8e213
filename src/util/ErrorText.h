#pragma once

// The text of an error caught as a whole (catch (...)), as a log line or an event shows it.

#include <exception>
#include <string>

namespace svcw {

// The error's what() when it is a std::exception; "unknown error" otherwise.
std::string messageOf(const std::exception_ptr& error);

}  // namespace svcw
