# The fuzzing harnesses, one a line: ledrana_fuzz_harness(<name> SOURCES ... LIBS ...).
# fuzz/CMakeLists.txt builds each as the libFuzzer program fuzz_<name>; the ordinary suite
# (tests/fuzz) replays corpus/<name>/ and regressions/<name>/ through it.
ledrana_fuzz_harness(template SOURCES fuzz_template.cpp LIBS ledrana_report)
ledrana_fuzz_harness(expression SOURCES fuzz_expression.cpp LIBS ledrana_report)
ledrana_fuzz_harness(inifile SOURCES fuzz_inifile.cpp LIBS ledrana_base)
ledrana_fuzz_harness(layout SOURCES fuzz_layout.cpp ${CMAKE_SOURCE_DIR}/src/app/gridcolumn.cpp LIBS ledrana_base Qt6::Gui)
ledrana_fuzz_harness(version SOURCES fuzz_version.cpp LIBS ledrana_update)
ledrana_fuzz_harness(qrtext SOURCES fuzz_qrtext.cpp LIBS ledrana_docread)
ledrana_fuzz_harness(isdoc SOURCES fuzz_isdoc.cpp LIBS ledrana_docread)
ledrana_fuzz_harness(render SOURCES fuzz_render.cpp LIBS ledrana_report)
