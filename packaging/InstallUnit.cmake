# Writes the systemd unit at install time, for the prefix the files really go to (cmake --install
# --prefix and CPack choose it then, not at configure time).
file(READ "${SVCW_UNIT_TEMPLATE}" text)
set(exe "${CMAKE_INSTALL_PREFIX}/${SVCW_SBINDIR}/SvcWSTavro")
string(REPLACE "@SVCW_EXECUTABLE@" "\"${exe}\"" text "${text}")
string(REPLACE "@SVCW_CONFIG_ENV@" "\"SVCWSTAVRO_CONFIG_DIR=${SVCW_CONFIG_FOLDER}\"" text "${text}")
set(dest "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
file(MAKE_DIRECTORY "${dest}")
file(WRITE "${dest}/SrvTavro.service" "${text}")
message(STATUS "Installing: ${dest}/SrvTavro.service")
