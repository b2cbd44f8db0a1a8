# HIObject: run-time classes of event-driven objects.
target_sources(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/HIObject.cpp)

chroma_add_test(NAME carbon_hiobject_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/HIObjectTest.cpp
  LIBS platform_testing)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/HIObject.cpp
  TARGET_DIRECTORY platform PROPERTIES COMPILE_OPTIONS -Wno-multichar)
target_compile_options(carbon_hiobject_tests PRIVATE -Wno-multichar)
