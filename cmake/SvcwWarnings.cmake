# svcw_warnings: the warning set every target of the project links.
add_library(svcw_warnings INTERFACE)
target_compile_options(svcw_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                               -Wno-sign-conversion)
# A warning fails the build, so none slips through a green run of the tests. OFF only to look at
# a new compiler's warnings all at once, never to land them.
option(SVCWSTAVRO_WERROR "Treat warnings of the project's own code as errors" ON)
if(SVCWSTAVRO_WERROR)
  target_compile_options(svcw_warnings INTERFACE -Werror)
endif()
