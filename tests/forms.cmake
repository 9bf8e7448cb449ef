# The operator's printer test: its toolkit-free model, the base forms' arithmetic and keys,
# the Win32 dialog (built directly, and driven through ShowProperties under Wine against a
# virtual printer), and the terminal test against a virtual printer.
kestrane_test(test_forms_model forms/test_forms_model.cpp)
kestrane_test(test_forms_logic forms/test_forms_logic.cpp)

set(forms_tests ${CMAKE_CURRENT_SOURCE_DIR}/forms)
if(WIN32)
  kestrane_test(test_forms_win32 forms/test_forms_win32.cpp)

  add_executable(forms_dialog_host forms/dialog_host_win32.cpp forms/TestLog.cpp)
  target_compile_options(forms_dialog_host PRIVATE ${KESTRANE_WARNINGS})
  target_include_directories(forms_dialog_host PRIVATE ${forms_tests})
  target_compile_definitions(forms_dialog_host
    PRIVATE KESTRANE_LIBRARY_PATH="$<TARGET_FILE:Kestrane>")
  target_link_libraries(forms_dialog_host PRIVATE kestrane_core)
  target_link_options(forms_dialog_host PRIVATE ${KESTRANE_STATIC_RUNTIME})
  add_dependencies(forms_dialog_host Kestrane native_vprinter)

  # Each on a COM port of its own, so they run beside each other and beside other suites.
  foreach(case "run;61" "empty;62" "taken;63")
    list(GET case 0 scenario)
    list(GET case 1 port)
    add_test(NAME forms_dialog_${scenario}
             COMMAND bash ${forms_tests}/dialog_wine.sh ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh
                     $<TARGET_FILE:forms_dialog_host> ${native_vprinter} ${scenario} ${port})
    set_tests_properties(forms_dialog_${scenario} PROPERTIES TIMEOUT 180
                         ENVIRONMENT KESTRANE_BUILD_DIR=${CMAKE_BINARY_DIR})
  endforeach()

  add_test(NAME forms_dialog_screenshot
           COMMAND bash ${forms_tests}/dialog_shot.sh $<TARGET_FILE:forms_dialog_host>
                   ${CMAKE_BINARY_DIR})
  set_tests_properties(forms_dialog_screenshot PROPERTIES TIMEOUT 180)
else()
  if(TARGET kestrane-test AND TARGET kestrane-vprinter)
    kestrane_test(test_forms_cli forms/test_forms_cli.cpp forms/TestLog.cpp)
    target_include_directories(test_forms_cli PRIVATE ${forms_tests})
    target_compile_definitions(test_forms_cli
      PRIVATE KESTRANE_TEST_PROGRAM="$<TARGET_FILE:kestrane-test>")
    add_dependencies(test_forms_cli kestrane-test)
  endif()
endif()
