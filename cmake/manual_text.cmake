# cmake -DGROFF=... -DPAGE=romid.1 -DOUTPUT=romid.txt -P manual_text.cmake
# Typesets a manual page as plain ASCII (no bold or underline by
# overstriking) with CR LF line ends.
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${PAGE}
  OUTPUT_VARIABLE text RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "groff failed on ${PAGE}: ${errors}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
