# svcw_warnings: the warning set every target of the project links.
add_library(svcw_warnings INTERFACE)
target_compile_options(svcw_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                               -Wno-sign-conversion)
