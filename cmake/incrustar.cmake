# kobrel_incrustar(TARGET SIMBOLO BASE FILES...)
#
# Embeds FILES (paths relative to BASE) byte for byte into TARGET as a table
# `SIMBOLO` of comun::Incrustado (name relative to BASE, contents), declared by
# the caller as `extern const std::span<const comun::Incrustado> SIMBOLO;`.
# SIMBOLO may be qualified ("protocolo::kTextos"). The generated source is
# rebuilt whenever a listed file changes.
function(kobrel_incrustar target simbolo base)
  set(archivos ${ARGN})
  string(REPLACE "::" "_" plano ${simbolo})
  set(salida ${CMAKE_BINARY_DIR}/generado/incrustado_${plano}.cpp)
  set(absolutos)
  foreach(a IN LISTS archivos)
    list(APPEND absolutos ${base}/${a})
  endforeach()
  string(REPLACE ";" "|" lista "${archivos}")
  add_custom_command(
    OUTPUT ${salida}
    COMMAND ${CMAKE_COMMAND} -DSIMBOLO=${simbolo} -DBASE=${base} "-DARCHIVOS=${lista}"
            -DSALIDA=${salida} -P ${CMAKE_SOURCE_DIR}/cmake/incrustar_generar.cmake
    DEPENDS ${absolutos} ${CMAKE_SOURCE_DIR}/cmake/incrustar_generar.cmake
    COMMENT "Incrustando ${simbolo}"
    VERBATIM)
  target_sources(${target} PRIVATE ${salida})
endfunction()
