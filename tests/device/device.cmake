# The printer's commands, the count and wait of owed status answers, the port object, and
# OpenComPort against a recording fake of the serial library (both targets).
kestrane_test(EscPos_test device/EscPos_test.cpp)
kestrane_test(TAnswerLedger_test device/TAnswerLedger_test.cpp)
kestrane_test(AnswerWait_test device/AnswerWait_test.cpp)
kestrane_test(TPrinterPort_test device/TPrinterPort_test.cpp)
kestrane_test(TPrinterPort_status_test device/TPrinterPort_status_test.cpp)
kestrane_test(OpenComPort_test device/OpenComPort_test.cpp)
