# Puts the printable ASCII glyphs of the program's 8x16 font into the page's script, for
# the sentences the page writes on the screen itself (when the game cannot start):
#   cmake -DFONT=font_8x16.cpp -DIN=page.js -DOUT=build/page.js -P page_font.cmake
# The glyphs of characters 32-126 become one string of hexadecimal digits, 32 a glyph,
# in place of the script's 'FONT_GLYPHS'.
cmake_minimum_required(VERSION 3.20)
file(STRINGS ${FONT} lines REGEX "^ *\\{0x.*// [0-9A-F][0-9A-F] ")
set(glyphs "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "// ([0-9A-F][0-9A-F]) " code "${line}")
  math(EXPR ch "0x${CMAKE_MATCH_1}")
  if(ch GREATER_EQUAL 32 AND ch LESS_EQUAL 126)
    string(REGEX REPLACE "//.*" "" bytes "${line}")
    string(REGEX MATCHALL "0x[0-9A-Fa-f][0-9A-Fa-f]" bytes "${bytes}")
    foreach(b IN LISTS bytes)
      string(SUBSTRING "${b}" 2 2 hex)
      string(APPEND glyphs "${hex}")
    endforeach()
  endif()
endforeach()
string(LENGTH "${glyphs}" n)
if(NOT n EQUAL 3040)
  message(FATAL_ERROR "page_font.cmake: ${FONT} gave ${n} digits, not 95 glyphs")
endif()
file(READ ${IN} script)
string(REPLACE "'FONT_GLYPHS'" "'${glyphs}'" script "${script}")
file(WRITE ${OUT} "${script}")
