# The configuration dialog's logic (TfrmConfig, the install hook), apart from any widgets.
# Included once, from src/config/CMakeLists.txt.
add_library(svcw_config_dialog STATIC ${CMAKE_CURRENT_LIST_DIR}/UConfig.cpp)
target_include_directories(svcw_config_dialog PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(svcw_config_dialog PUBLIC svcw_util PRIVATE svcw_warnings)
