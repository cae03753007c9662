# Writes SALIDA, the TrueType font inside the WOFF file ENTRADA, with the
# program WOFF2SFNT (apt woff-tools). Its notes on corrected checksums are
# dropped; a failure stops the build with them.
execute_process(COMMAND ${WOFF2SFNT} ${ENTRADA}
                OUTPUT_FILE ${SALIDA}.nuevo ERROR_VARIABLE notas RESULT_VARIABLE estado)
if(NOT estado EQUAL 0)
  file(REMOVE ${SALIDA}.nuevo)
  message(FATAL_ERROR "woff2sfnt no ha podido convertir ${ENTRADA}: ${notas}")
endif()
file(RENAME ${SALIDA}.nuevo ${SALIDA})
