# The operator's printer test: its toolkit-free model, the base forms' arithmetic and keys,
# the Win32 dialog (built directly, and driven through ShowProperties under Wine against a
# virtual printer), and the terminal test against a virtual printer.
kestrane_test(test_forms_model forms/test_forms_model.cpp)
kestrane_test(test_forms_logic forms/test_forms_logic.cpp)
