# The operator's printer test: its toolkit-free model, the base forms' arithmetic and keys,
# the Win32 dialog (built directly, and driven through ShowProperties under Wine against a
# virtual printer), and the terminal test against a virtual printer.
kestrane_test(test_forms_model forms/test_forms_model.cpp)
kestrane_test(test_forms_logic forms/test_forms_logic.cpp)

set(forms_tests ${CMAKE_CURRENT_SOURCE_DIR}/forms)
if(WIN32)
  kestrane_test(test_forms_win32 forms/test_forms_win32.cpp)

  add_executable(forms_dialog_host forms/dialog_host_win32.cpp support/TestLog.cpp)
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
    kestrane_test(test_forms_cli forms/test_forms_cli.cpp support/TestLog.cpp)
    target_include_directories(test_forms_cli PRIVATE ${forms_tests})
    target_compile_definitions(test_forms_cli
      PRIVATE KESTRANE_TEST_PROGRAM="$<TARGET_FILE:kestrane-test>")
    add_dependencies(test_forms_cli kestrane-test)
  endif()
endif()

# The GTK dialog through ShowProperties on a virtual X server of its own, against a virtual
# printer; screenshots in the build folder. The sanitizers are told, for this suite only, about
# fontconfig's caches (kept for the process' life) and its hand-over between GLib threads.
if(TARGET KestraneDialog AND TARGET kestrane_hostkit)
  find_program(XVFB_RUN xvfb-run)
  if(XVFB_RUN)
    add_executable(test_forms_gtk forms/test_forms_gtk.cpp support/TestLog.cpp)
    target_compile_options(test_forms_gtk PRIVATE ${KESTRANE_WARNINGS})
    target_include_directories(test_forms_gtk PRIVATE ${forms_tests})
    target_compile_definitions(test_forms_gtk PRIVATE
      KESTRANE_DIALOG_MODULE_PATH="$<TARGET_FILE:KestraneDialog>"
      KESTRANE_SHOT_DIR="${CMAKE_BINARY_DIR}")
    target_link_libraries(test_forms_gtk PRIVATE kestrane_hostkit kestrane_core PkgConfig::GTK3
                          PkgConfig::X11 ${KESTRANE_GTEST})
    add_dependencies(test_forms_gtk KestraneDialog)
    add_test(NAME test_forms_gtk
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1024x768x24 -nolisten tcp"
                     $<TARGET_FILE:test_forms_gtk> --gtest_brief=1)
    set_tests_properties(test_forms_gtk PROPERTIES TIMEOUT 120
      ENVIRONMENT "NO_AT_BRIDGE=1;GSETTINGS_BACKEND=memory;LSAN_OPTIONS=suppressions=${forms_tests}/gtk.lsan;TSAN_OPTIONS=suppressions=${forms_tests}/gtk.tsan")
  endif()
endif()
