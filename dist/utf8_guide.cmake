# cmake -DICONV=iconv -DFROM=GUIDE.TXT -DTO=guide.txt -P utf8_guide.cmake
# A guide in code page 437 with CR LF line ends, written out in UTF-8 with LF line ends.
execute_process(COMMAND ${ICONV} -f CP437 -t UTF-8 ${FROM} OUTPUT_VARIABLE text
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot convert ${FROM} to UTF-8")
endif()
string(REPLACE "\r\n" "\n" text "${text}")
file(WRITE ${TO} "${text}")
