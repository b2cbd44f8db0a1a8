# Bonjour service resolution, on the Avahi client library. It hands its
# addresses over as arrays of data, so it joins once the platform has them.
if(NOT EXISTS ${CMAKE_SOURCE_DIR}/platform/include/CoreFoundation/CFArray.h OR
   NOT EXISTS ${CMAKE_SOURCE_DIR}/platform/include/CoreFoundation/CFData.h)
  return()
endif()
target_sources(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/NetService.cpp)
target_link_libraries(platform PRIVATE PkgConfig::AVAHI)

chroma_add_test(NAME cfnetwork_netservice_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/NetServiceTest.cpp
  LIBS platform platform_testing chroma_test_support)
