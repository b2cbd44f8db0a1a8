# Numbers, Booleans, data and UUIDs, and their contract tests.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Number.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Boolean.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Data.cpp)
chroma_add_test(NAME cf_values_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ValuesTest.cpp
  LIBS platform_testing)
target_sources(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/UUID.cpp)
target_link_libraries(platform PRIVATE PkgConfig::UUID)
chroma_add_test(NAME cf_uuid_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/UUIDTest.cpp
  LIBS platform_testing)
chroma_add_test(NAME cf_refcount_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ReferenceCountTest.cpp
  LIBS platform_testing)
