# Script mode (cmake -P): writes OUT, a C++ source defining the byte array
# NAME and NAME_size with the bytes of IN.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" body "${body}")
file(WRITE ${OUT}.new
  "// Generated from ${IN}; not edited by hand.\n"
  "#include <cstddef>\n"
  "extern const unsigned char ${NAME}[];\n"
  "extern const size_t ${NAME}_size;\n"
  "alignas(4) const unsigned char ${NAME}[] = {\n${body}};\n"
  "const size_t ${NAME}_size = ${size};\n")
file(RENAME ${OUT}.new ${OUT})
