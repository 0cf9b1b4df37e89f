# Every folder of the plug-in's core and its lower layers is one library:
# every .cpp in the folder, with those of the operating system's subfolder
# (posix/ or win32/) where it has one. USES names the libraries below it that
# it may call; nothing else resolves its symbols.
#
# With VELMORA_LAYER_CHECK (the `layers` preset, `make check-layers`) each is
# a shared object that must resolve every symbol it calls from the libraries
# it uses (-Wl,--no-undefined): a call up a layer, or across to one it does
# not name, fails to link with the symbol's name. The static archives of the
# normal build would leave it to the final link, where everything is there.
option(VELMORA_LAYER_CHECK "Build every layer as a shared object that must resolve every symbol from the layers it uses" OFF)

function(velmora_library name)
  cmake_parse_arguments(arg "" "" "USES" ${ARGN})
  if(WIN32)
    set(os win32)
  else()
    set(os posix)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${os}/*.cpp)
  if(VELMORA_LAYER_CHECK)
    add_library(${name} SHARED ${sources})
    # Every symbol visible to the layers above, as the static archives are.
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
    set_property(GLOBAL APPEND PROPERTY VELMORA_LAYERS ${name})
  else()
    add_library(${name} STATIC ${sources})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${arg_USES})
endfunction()
