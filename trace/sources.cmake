list(APPEND KESTRANE_SOURCES trace/Trace.cpp rtl/Diagnostics_${KESTRANE_PLATFORM}.cpp)
set_source_files_properties(trace/Trace.cpp PROPERTIES
                            COMPILE_DEFINITIONS KESTRANE_VERSION_TEXT="${PROJECT_VERSION}")
