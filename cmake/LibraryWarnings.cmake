# The warnings the library and the serial library hold themselves to, beyond the project's:
# KESTRANE_LIBRARY_WARNINGS, for the folder that includes this file.
set(KESTRANE_LIBRARY_WARNINGS ${KESTRANE_WARNINGS} -Wshadow -Wconversion -Wsign-conversion
                              -Wold-style-cast)
