/*
 * Sets the process locale from the environment as a PosixPlatform is made, ahead of its other
 * members.
 */
#include "platform/posix/system/PosixPlatform.h"

#include <clocale>

namespace svcw::posix {

PosixPlatform::ProcessLocaleFromEnvironment::ProcessLocaleFromEnvironment() {
    std::setlocale(LC_ALL, "");
}

PosixPlatform::PosixPlatform() = default;

}  // namespace svcw::posix
