# Bundles, strings tables, code loading and the plug-in instance registry.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Bundle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BundleStrings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlugIn.cpp)
target_link_libraries(platform PRIVATE ${CMAKE_DL_LIBS})

# A small shared object the bundle test loads as a bundle's executable.
add_library(cf_bundle_test_plugin MODULE ${CMAKE_CURRENT_LIST_DIR}/tests/BundleTestPlugIn.c)
set_target_properties(cf_bundle_test_plugin PROPERTIES PREFIX "" OUTPUT_NAME "BundleTestPlugIn")
target_link_libraries(cf_bundle_test_plugin PRIVATE platform)

chroma_add_test(NAME cf_bundle_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/BundleTest.cpp
  LIBS platform platform_testing)
add_dependencies(cf_bundle_test cf_bundle_test_plugin)
target_compile_definitions(cf_bundle_test PRIVATE
  BUNDLE_TEST_PLUGIN_PATH="$<TARGET_FILE:cf_bundle_test_plugin>")
chroma_add_test(NAME cf_plugin_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/PlugInTest.cpp
  LIBS platform platform_testing)
add_executable(cf_mainbundle_probe ${CMAKE_CURRENT_LIST_DIR}/tests/MainBundleProbe.cpp)
target_link_libraries(cf_mainbundle_probe PRIVATE platform)
add_dependencies(cf_bundle_test cf_mainbundle_probe)
target_compile_definitions(cf_bundle_test PRIVATE
  MAIN_BUNDLE_PROBE_PATH="$<TARGET_FILE:cf_mainbundle_probe>")
