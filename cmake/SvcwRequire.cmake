# svcw_require_targets(<what> <target>...): stops the configure, naming the missing target, when
# a target that <what> is built from is not defined. A build that quietly left a program or a
# test out would look complete and pass by not running it.
function(svcw_require_targets what)
  foreach(target IN LISTS ARGN)
    if(NOT TARGET ${target})
      message(FATAL_ERROR "${what} needs ${target}, which this configuration does not define "
                          "(is its folder's CMakeLists.txt there, and did its dependencies "
                          "configure?)")
    endif()
  endforeach()
endfunction()
