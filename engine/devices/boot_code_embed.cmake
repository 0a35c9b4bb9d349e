# Turns the assembled boot program (INPUT, a flat binary) into a C++ source
# (OUTPUT) holding its bytes. The program owns bytes 0-439 of sector 0 only:
# a larger one would overwrite the disk signature and the table.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
if(size GREATER 440 OR size EQUAL 0)
  message(FATAL_ERROR "boot_code.S assembles to ${size} bytes; it must fit in 440")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.new"
"// Generated at build time from engine/devices/boot_code.S; do not edit.\n"
"#include \"engine/devices/boot_code.h\"\n\n"
"namespace qvx {\n\n"
"const uint8_t kBootProgram[] = {\n    ${bytes}\n};\n"
"const size_t kBootProgramSize = sizeof kBootProgram;\n\n"
"}  // namespace qvx\n")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
