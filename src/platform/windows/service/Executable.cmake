# SvcWSTavro.exe, binding the core to the Windows adapters (included from src/service).

# Its resources: the version, the manifest and the event messages (mingw's windmc and windres).
set(svcw_res_dir ${CMAKE_CURRENT_BINARY_DIR}/SvcWSTavro-resources)
set(SVCW_FILE_DESCRIPTION "Serviço de Consulta Recall Tavro")
set(SVCW_FILE_VERSION "${PROJECT_VERSION}.0")
string(REPLACE "." "," SVCW_VERSION_COMMAS "${SVCW_FILE_VERSION}")
set(SVCW_MANIFEST ${svcw_res_dir}/SvcWSTavro.manifest)
set(SVCW_MESSAGES_BIN ${svcw_res_dir}/MSG00409.bin)
configure_file(${CMAKE_CURRENT_LIST_DIR}/SvcWSTavro.manifest ${SVCW_MANIFEST} @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/SvcWSTavro.rc.in ${svcw_res_dir}/SvcWSTavro.rc @ONLY)
find_program(SVCW_WINDMC ${SVCW_MINGW_TRIPLET}-windmc REQUIRED)
add_custom_command(
  OUTPUT ${SVCW_MESSAGES_BIN}
  COMMAND ${SVCW_WINDMC} -U -r ${svcw_res_dir} -h ${svcw_res_dir}
          ${CMAKE_CURRENT_LIST_DIR}/EventMessages.mc
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/EventMessages.mc
  COMMENT "Event message table of SvcWSTavro.exe" VERBATIM)
add_custom_command(
  OUTPUT ${svcw_res_dir}/SvcWSTavro.res.o
  COMMAND ${CMAKE_RC_COMPILER} -c 65001 -I ${svcw_res_dir} -O coff
          -i ${svcw_res_dir}/SvcWSTavro.rc -o ${svcw_res_dir}/SvcWSTavro.res.o
  DEPENDS ${svcw_res_dir}/SvcWSTavro.rc ${SVCW_MANIFEST} ${SVCW_MESSAGES_BIN}
  WORKING_DIRECTORY ${svcw_res_dir}
  COMMENT "Resources of SvcWSTavro.exe" VERBATIM)

add_executable(SvcWSTavro ${CMAKE_CURRENT_LIST_DIR}/SvcWSTavroMain.cpp
                          ${CMAKE_CURRENT_LIST_DIR}/WindowsAdapters.cpp
                          ${svcw_res_dir}/SvcWSTavro.res.o)
target_link_libraries(SvcWSTavro PRIVATE svcw_service_bindings svcw_windows_service
                      svcw_windows_registry svcw_windows_dialog svcw_windows_system
                      svcw_windows_endpoint_probe svcw_windows_db svcw_curl_http
                      svcw_warnings)
install(TARGETS SvcWSTavro RUNTIME DESTINATION .)
