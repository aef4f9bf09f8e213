/*
 * Rethrows the held exception so that its type can be matched; error must not be null.
 */
#include "util/ErrorText.h"

namespace svcw {

std::string messageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace svcw
