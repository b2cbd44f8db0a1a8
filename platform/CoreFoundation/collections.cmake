# Arrays and dictionaries, and their contract tests.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Array.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Dictionary.cpp)
chroma_add_test(NAME cf_collections_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/CollectionsTest.cpp
  LIBS platform_testing)
