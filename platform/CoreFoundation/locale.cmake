# Locales and number formatters on glibc's locale data; contract tests.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Locale.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NumberFormatter.cpp)
chroma_add_test(NAME cf_locale_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/LocaleTest.cpp
  LIBS platform_testing)
