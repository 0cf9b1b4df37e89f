# Boost's header-only libraries (Beast, Asio) for the overlay server as the
# interface target velmora_third_party_headers. On Linux they are in the
# system's include folder already. The Windows cross compiler must not search
# /usr/include wholesale (it holds the Linux C library's headers), so it gets
# a folder of its own with a link to exactly that library (nlohmann-json gets
# its own the same way in page_parser/).
add_library(velmora_third_party_headers INTERFACE)
if(WIN32)
  set(VELMORA_HEADER_ROOT /usr/include CACHE PATH "Where the boost/ header folder is")
  set(shim ${CMAKE_BINARY_DIR}/third-party-include)
  file(MAKE_DIRECTORY ${shim})
  foreach(library boost)
    if(NOT EXISTS ${VELMORA_HEADER_ROOT}/${library})
      message(FATAL_ERROR "${VELMORA_HEADER_ROOT}/${library} is missing: run scripts/install-deps.sh")
    endif()
    file(CREATE_LINK ${VELMORA_HEADER_ROOT}/${library} ${shim}/${library} SYMBOLIC)
  endforeach()
  target_include_directories(velmora_third_party_headers SYSTEM INTERFACE ${shim})
endif()
