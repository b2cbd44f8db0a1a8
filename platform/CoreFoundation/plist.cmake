# Property lists (libplist, with expat checking XML) and URL resource access.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PropertyList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/URLAccess.cpp)
target_link_libraries(platform PRIVATE PkgConfig::PLIST EXPAT::EXPAT)

# The tests make binary fixtures with libplist itself.
chroma_add_test(NAME cf_plist_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/PropertyListTest.cpp
  LIBS platform platform_testing PkgConfig::PLIST)
chroma_add_test(NAME cf_urlaccess_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/URLAccessTest.cpp
  LIBS platform platform_testing)
