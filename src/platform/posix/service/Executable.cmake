# The executable SvcWSTavro, binding the core to the Linux adapters. Included from
# src/service/CMakeLists.txt once the bindings exist, so the program is built in build/src/service
# on both platforms.

add_executable(SvcWSTavro ${CMAKE_CURRENT_LIST_DIR}/SvcWSTavro.cpp
                          ${CMAKE_CURRENT_LIST_DIR}/PosixAdapters.cpp)
target_link_libraries(SvcWSTavro PRIVATE svcw_service_bindings svcw_posix_service
                      svcw_posix_registry svcw_curl_http svcw_posix_db
                      svcw_posix_endpoint_probe svcw_posix_dialog svcw_posix_system svcw_warnings)
install(TARGETS SvcWSTavro RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
