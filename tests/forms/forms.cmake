# The operator's printer test: its toolkit-free model, the base forms' arithmetic and keys,
# the Win32 dialog (built directly, and driven through ShowProperties under Wine against a
# virtual printer), and the terminal test against a virtual printer.
foreach(stem TPrnPropertyModel TTestRun TestTexts Gb2312 ButtonGlyph PrnPropertyLayout FormLogic)
  kestrane_test(${stem}_test forms/model/${stem}_test.cpp)
endforeach()

set(forms_tests ${CMAKE_CURRENT_SOURCE_DIR}/forms)
find_program(XVFB_RUN xvfb-run)
if(WIN32)
  kestrane_test(TPrnPropertyForm_win32_test forms/win32/TPrnPropertyForm_win32_test.cpp)

  add_executable(forms_dialog_host forms/dialog_host_win32.cpp support/TestLog.cpp)
  target_compile_options(forms_dialog_host PRIVATE ${KESTRANE_WARNINGS})
  target_include_directories(forms_dialog_host PRIVATE ${forms_tests})
  target_compile_definitions(forms_dialog_host
    PRIVATE KESTRANE_LIBRARY_PATH="$<TARGET_FILE:Kestrane>")
  target_link_libraries(forms_dialog_host PRIVATE kestrane_core)
  target_link_options(forms_dialog_host PRIVATE ${KESTRANE_STATIC_RUNTIME})
  add_dependencies(forms_dialog_host Kestrane native_vprinter)

  # kestrane-test.exe with the Windows virtual printer it starts on a free loopback port.
  add_test(NAME forms_cli_wine
           COMMAND bash ${forms_tests}/cli_wine.sh ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh
                   $<TARGET_FILE:kestrane-test> $<TARGET_FILE:kestrane-vprinter>
                   $<TARGET_FILE:Kestrane> $<TARGET_FILE:Vastrel>)
  set_tests_properties(forms_cli_wine PROPERTIES TIMEOUT 180
                       ENVIRONMENT KESTRANE_BUILD_DIR=${CMAKE_BINARY_DIR})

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

  if(XVFB_RUN)
    add_test(NAME forms_dialog_screenshot
             COMMAND bash ${forms_tests}/dialog_shot.sh $<TARGET_FILE:forms_dialog_host>
                     ${CMAKE_BINARY_DIR})
    set_tests_properties(forms_dialog_screenshot PROPERTIES TIMEOUT 180)
  else()
    kestrane_skipped_test(forms_dialog_screenshot "xvfb-run not found")
  endif()
else()
  # Its silent printer's case takes as long as the library waits for a printer that never
  # answers.
  kestrane_test(test_forms_cli forms/test_forms_cli.cpp support/TestLog.cpp
                ${PROJECT_SOURCE_DIR}/tools/kestrane-test/Verdict.cpp
                ${PROJECT_SOURCE_DIR}/tools/kestrane-test/Platform_posix.cpp
                DEPENDS kestrane-test LIBS kestrane_hostkit TIMEOUT 600
                ENVIRONMENT KESTRANE_CLI_SILENT=1
                DEFINES KESTRANE_TEST_PROGRAM="$<TARGET_FILE:kestrane-test>")
  target_include_directories(test_forms_cli PRIVATE ${forms_tests}
                                                    ${PROJECT_SOURCE_DIR}/tools/kestrane-test)

  # The GTK dialog through ShowProperties on a virtual X server of its own, against a virtual
  # printer; screenshots in the build folder. The sanitizers are told, for this suite only,
  # about fontconfig's caches (kept for the process' life) and its hand-over between GLib
  # threads. Virtual X servers that start at the same moment may pick the same display, so
  # its cases run one after the other.
  if(TARGET KestraneDialog)
    set(GTK_DIALOG_MODULE ON)
  endif()
  kestrane_test(test_forms_gtk forms/test_forms_gtk.cpp support/TestLog.cpp
                REQUIRES GTK_DIALOG_MODULE XVFB_RUN
                LIBS kestrane_hostkit PkgConfig::GTK3 PkgConfig::X11
                DEPENDS KestraneDialog
                DEFINES KESTRANE_DIALOG_MODULE_PATH="$<TARGET_FILE:KestraneDialog>"
                        KESTRANE_SHOT_DIR="${CMAKE_BINARY_DIR}"
                WRAPPER ${XVFB_RUN} -a -s "-screen 0 1024x768x24 -nolisten tcp"
                TIMEOUT 120 LOCK xvfb
                ENVIRONMENT NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
                            LSAN_OPTIONS=suppressions=${forms_tests}/gtk.lsan
                            TSAN_OPTIONS=suppressions=${forms_tests}/gtk.tsan)
  if(TARGET test_forms_gtk)
    target_include_directories(test_forms_gtk PRIVATE ${forms_tests})
  endif()
endif()
