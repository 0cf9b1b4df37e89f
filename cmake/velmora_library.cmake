# Every folder of the plug-in's core and its lower layers is one library:
# every .cpp in the folder, with those of the operating system's subfolder
# (posix/ or win32/) where it has one. USES names the libraries below it that
# it may call; nothing else resolves its symbols.
function(velmora_library name)
  cmake_parse_arguments(arg "" "" "USES" ${ARGN})
  if(WIN32)
    set(os win32)
  else()
    set(os posix)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${os}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${arg_USES})
endfunction()
