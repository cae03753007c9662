# kobrel_paquete(NOMBRE [DEPS lib...] [SIN_PRUEBAS])
#
# Declares the package of the current folder: a static library `kobrel_<NOMBRE>`
# made of every .cpp in the folder except *_test.cpp and *_bench.cpp, and, when
# the folder has *_test.cpp files, a test program `<NOMBRE>_test` registered
# with CTest. Includes are written from the project's root ("comun/error.h").
function(kobrel_paquete nombre)
  cmake_parse_arguments(P "" "" "DEPS;FUENTES_EXTRA" ${ARGN})
  file(GLOB todas CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(fuentes)
  set(pruebas)
  set(bancos)
  foreach(f IN LISTS todas)
    if(f MATCHES "_test\\.cpp$")
      list(APPEND pruebas ${f})
    elseif(f MATCHES "_bench\\.cpp$")
      list(APPEND bancos ${f})
    else()
      list(APPEND fuentes ${f})
    endif()
  endforeach()
  if(NOT fuentes AND NOT P_FUENTES_EXTRA)
    # A package of headers only (or one whose first file is still being written).
    add_library(kobrel_${nombre} INTERFACE)
    target_include_directories(kobrel_${nombre} INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generado)
    target_link_libraries(kobrel_${nombre} INTERFACE ${P_DEPS})
  else()
    add_library(kobrel_${nombre} STATIC ${fuentes} ${P_FUENTES_EXTRA})
    target_include_directories(kobrel_${nombre} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generado)
    target_link_libraries(kobrel_${nombre} PUBLIC ${P_DEPS})
  endif()
  if(pruebas)
    add_executable(${nombre}_test ${pruebas})
    target_link_libraries(${nombre}_test PRIVATE kobrel_${nombre} GTest::gtest kobrel_principal_de_pruebas GTest::gmock)
    target_compile_definitions(${nombre}_test PRIVATE
      KOBREL_RAIZ="${CMAKE_SOURCE_DIR}" KOBREL_BUILD="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${nombre}_test DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "KOBREL_RAIZ=${CMAKE_SOURCE_DIR};KOBREL_BUILD=${CMAKE_BINARY_DIR}")
  endif()
  if(bancos AND benchmark_FOUND)
    add_executable(${nombre}_bench ${bancos})
    target_link_libraries(${nombre}_bench PRIVATE kobrel_${nombre} benchmark::benchmark)
    target_compile_definitions(${nombre}_bench PRIVATE
      KOBREL_RAIZ="${CMAKE_SOURCE_DIR}" KOBREL_BUILD="${CMAKE_BINARY_DIR}")
  endif()
endfunction()
