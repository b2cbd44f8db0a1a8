# URLs: file-system paths, percent escapes, components; contract tests.
target_sources(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/URL.cpp)
chroma_add_test(NAME cf_url_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/URLTest.cpp
  LIBS platform_testing)
