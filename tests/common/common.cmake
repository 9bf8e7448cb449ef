# The buffers, and the owner-thread dispatcher on the platform's own loop.
kestrane_test(Buffers_test common/Buffers_test.cpp)
kestrane_test(TSyncHelper_test common/TSyncHelper_test.cpp)
