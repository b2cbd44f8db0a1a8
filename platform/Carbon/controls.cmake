# Controls of the headless HIToolbox model.
target_sources(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Controls.cpp)

chroma_add_test(NAME carbon_controls_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ControlsTest.cpp
  LIBS platform platform_testing)
