kestrane_test(test_joblist test_joblist.cpp)
kestrane_test(test_worker test_worker.cpp)
kestrane_test(test_printer_port test_printer_port.cpp)
