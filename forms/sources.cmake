# The operator's printer property and test dialog: the toolkit-free model of the test run,
# and the view of each platform: Win32 here; on Linux only the loader of the GTK view, which is
# a module of its own (forms/CMakeLists.txt).
list(APPEND KESTRANE_SOURCES
     forms/TestTexts.cpp forms/TTestRun.cpp forms/TPrnPropertyModel.cpp forms/FormLogic.cpp
     forms/ButtonGlyph.cpp forms/Gb2312_${KESTRANE_PLATFORM}.cpp
     forms/frmBase_${KESTRANE_PLATFORM}.cpp forms/frmPrnProperty_${KESTRANE_PLATFORM}.cpp)
if(KESTRANE_PLATFORM STREQUAL "win32")
  list(APPEND KESTRANE_SOURCES forms/WideText_win32.cpp forms/frmBaseDialog_win32.cpp)
endif()
