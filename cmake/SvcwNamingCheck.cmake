# The case of the names the team makes up (functions and methods camelCase), checked by
# clang-tidy as a test of the build (tests/layout/check_case.py). The check reads the sources,
# not the objects, so one build per platform runs it: the normal Linux build checks src, tests,
# bench and fuzz; the Windows build checks the Windows adapters and tests, parsed for the
# Windows target with the cross compiler's headers. The sanitizer and fuzz builds compile the
# same sources and leave it out.
if(SVCWSTAVRO_SANITIZE OR SVCWSTAVRO_FUZZ)
  set(svcw_naming_default OFF)
else()
  set(svcw_naming_default ON)
endif()
option(SVCWSTAVRO_NAMING_CHECK "Check the case of function and method names with clang-tidy"
       ${svcw_naming_default})

function(svcw_add_naming_check)
  file(REMOVE ${PROJECT_BINARY_DIR}/naming-check.sh)
  if(NOT SVCWSTAVRO_TESTS OR NOT SVCWSTAVRO_NAMING_CHECK)
    return()
  endif()
  find_program(SVCW_CLANG_TIDY NAMES clang-tidy clang-tidy-14)
  if(NOT SVCW_CLANG_TIDY)
    message(FATAL_ERROR "The naming check needs clang-tidy (Debian package clang-tidy, listed in "
                        "scripts/packages.d/00-build.txt); -DSVCWSTAVRO_NAMING_CHECK=OFF leaves "
                        "the check out")
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  set(layout ${PROJECT_SOURCE_DIR}/tests/layout)
  if(WIN32)
    set(folders src/platform/windows tests/windows)
    set(target --target x86_64-w64-mingw32)
  else()
    set(folders src tests bench fuzz)
    set(target)
  endif()
  set(command ${Python3_EXECUTABLE} ${layout}/check_case.py --build ${PROJECT_BINARY_DIR}
              --source ${PROJECT_SOURCE_DIR} --tidy ${SVCW_CLANG_TIDY} --jobs ${cores}
              ${target} --names ${layout}/system_names.txt --names ${layout}/case_exceptions.txt
              ${folders})
  # The same command as a script of the build folder: the test command runs it beside the other
  # tests at the lowest priority, where it takes only the time they leave the processors idle
  # (scripts/test.sh), instead of holding every core of ctest for minutes.
  list(JOIN command "' '" quoted)
  file(WRITE ${PROJECT_BINARY_DIR}/naming-check.sh
       "#!/bin/sh\n# Written by cmake/SvcwNamingCheck.cmake: the test layout_function_names_camel_case.\n"
       "exec '${quoted}'\n")
  add_test(NAME layout_function_names_camel_case COMMAND ${command})
  # clang-tidy runs one process per core: ctest counts them so it does not start more beside it.
  set_tests_properties(layout_function_names_camel_case PROPERTIES PROCESSORS ${cores})
  if(NOT WIN32)
    add_test(NAME layout_case_check_flags_pascal_case
             COMMAND bash ${layout}/check_case_test.sh ${SVCW_CLANG_TIDY})
  endif()
endfunction()
