# Run by CPack once the files are staged, before the package is made. Does what Debian's own
# builds do: the executable goes into the package stripped, and its debug information into a
# package of its own, <name>-dbgsym, written beside the main package, where a debugger finds it
# by the executable's build id (/usr/lib/debug/.build-id/xx/yyyy.debug).
# (CPack's own debug-package option writes a .ddeb whose md5sums name build-machine paths.)
cmake_minimum_required(VERSION 3.25)

set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
set(exe "${stage}/usr/sbin/SvcWSTavro")
set(name "${CPACK_PACKAGE_NAME}")
set(version "${CPACK_PACKAGE_VERSION}")

execute_process(COMMAND readelf -n "${exe}" OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
  message(FATAL_ERROR "${exe} carries no build id")
endif()
set(build_id "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
set(debug_rel "usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug")

set(root "${CPACK_TOPLEVEL_DIRECTORY}/${name}-dbgsym")
file(REMOVE_RECURSE "${root}")
get_filename_component(debug_dir "${root}/${debug_rel}" DIRECTORY)
file(MAKE_DIRECTORY "${debug_dir}" "${root}/DEBIAN" "${root}/usr/share/doc")
execute_process(
  COMMAND objcopy --only-keep-debug --compress-debug-sections "${exe}" "${root}/${debug_rel}"
  COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD "${root}/${debug_rel}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND strip --remove-section=.comment --remove-section=.note "${exe}"
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND objcopy "--add-gnu-debuglink=${root}/${debug_rel}" "${exe}"
                COMMAND_ERROR_IS_FATAL ANY)

# The copyright and changelog are the main package's, as in Debian's own -dbgsym packages.
file(CREATE_LINK "${name}" "${root}/usr/share/doc/${name}-dbgsym" SYMBOLIC)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(SIZE "${root}/${debug_rel}" bytes)
math(EXPR kib "(${bytes} + 1023) / 1024")
file(WRITE "${root}/DEBIAN/control"
     "Package: ${name}-dbgsym\n"
     "Source: ${name}\n"
     "Version: ${version}\n"
     "Auto-Built-Package: debug-symbols\n"
     "Architecture: ${arch}\n"
     "Maintainer: ${CPACK_PACKAGE_CONTACT}\n"
     "Installed-Size: ${kib}\n"
     "Depends: ${name} (= ${version})\n"
     "Section: debug\n"
     "Priority: optional\n"
     "Description: debug symbols for ${name}\n"
     "Build-Ids: ${build_id}\n")
file(MD5 "${root}/${debug_rel}" md5)
file(WRITE "${root}/DEBIAN/md5sums" "${md5}  ${debug_rel}\n")
execute_process(
  COMMAND dpkg-deb --root-owner-group -Zxz --build "${root}"
          "${CPACK_PACKAGE_DIRECTORY}/${name}-dbgsym_${version}_${arch}.deb"
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Debug symbols: ${CPACK_PACKAGE_DIRECTORY}/${name}-dbgsym_${version}_${arch}.deb")
