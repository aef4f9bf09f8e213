# SvcWSTavro.exe, binding the core to the Windows adapters (included from src/service).
add_executable(SvcWSTavro ${CMAKE_CURRENT_LIST_DIR}/SvcWSTavroMain.cpp)
target_link_libraries(SvcWSTavro PRIVATE svcw_service_bindings svcw_windows_service
                      svcw_windows_registry svcw_windows_dialog svcw_windows_system
                      svcw_warnings)
if(TARGET svcw_windows_db)
  target_link_libraries(SvcWSTavro PRIVATE svcw_windows_db)
endif()
target_link_libraries(SvcWSTavro PRIVATE svcw_curl_http)
install(TARGETS SvcWSTavro RUNTIME DESTINATION .)
