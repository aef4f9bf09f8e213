# With SVCWSTAVRO_SANITIZE every target is built and linked with ASan and UBSan.
if(SVCWSTAVRO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# svcw_add_fuzzer(name SOURCES ... LIBS ... CORPUS dir)
# Always builds a replay test that runs the seed corpus through the target under the normal
# compiler; with SVCWSTAVRO_FUZZ and clang it also builds the libFuzzer binary `fuzz_<name>`.
function(svcw_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(SVCWSTAVRO_TESTS)
    add_executable(replay_${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    target_link_libraries(replay_${name} PRIVATE ${F_LIBS} svcw_warnings)
    add_test(NAME fuzz_replay_${name} COMMAND replay_${name} ${F_CORPUS})
  endif()
  if(SVCWSTAVRO_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(fuzz_${name} ${F_SOURCES})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
  endif()
endfunction()
