# Most of a start of the program goes into binding shared libraries. The
# libraries that ship archives and keep no state that a second copy could
# split (RE2, utf8proc, zlib, libdeflate) are linked in whole everywhere. OpenSSL's
# libcrypto is linked in whole only into targets that set the property
# KOBREL_ESTATICO (the program itself). libcurl, with its own shared
# libcrypto, is never linked: it is loaded at the first request
# (red/libcurl.h), and the TLS calls the client makes are resolved in the
# libraries it loaded, so the two copies never share an object.
find_library(KOBREL_RE2_A NAMES libre2.a)
find_library(KOBREL_UTF8PROC_A NAMES libutf8proc.a)
find_library(KOBREL_Z_A NAMES libz.a)
find_library(KOBREL_DEFLATE_A NAMES libdeflate.a)
find_library(KOBREL_CRYPTO_A NAMES libcrypto.a)

if(KOBREL_RE2_A)
  set_target_properties(PkgConfig::RE2 PROPERTIES INTERFACE_LINK_LIBRARIES "${KOBREL_RE2_A};Threads::Threads")
endif()
if(KOBREL_UTF8PROC_A)
  set_target_properties(PkgConfig::UTF8PROC PROPERTIES INTERFACE_LINK_LIBRARIES "${KOBREL_UTF8PROC_A}")
endif()
if(KOBREL_Z_A)
  set_target_properties(ZLIB::ZLIB PROPERTIES IMPORTED_LOCATION "${KOBREL_Z_A}")
endif()
if(KOBREL_DEFLATE_A)
  set_target_properties(PkgConfig::LIBDEFLATE PROPERTIES INTERFACE_LINK_LIBRARIES "${KOBREL_DEFLATE_A}")
endif()

# pugixml's archive, in place of its shared library.
if(TARGET pugixml::static)
  set_target_properties(pugixml::pugixml PROPERTIES INTERFACE_LINK_LIBRARIES pugixml::static)
endif()

# The C++ runtime is linked in whole into the program itself (targets with
# KOBREL_ESTATICO): binding libstdc++ and libgcc_s was most of what a start
# does before main. Nothing it loads later (libcurl and its libraries) is
# C++, so there is one copy of the runtime in the process.
add_library(kobrel_estatico INTERFACE)
target_link_options(kobrel_estatico INTERFACE
  "$<$<BOOL:$<TARGET_PROPERTY:KOBREL_ESTATICO>>:-static-libstdc++;-static-libgcc>")

# The cryptography every package links through.
add_library(kobrel_cripto INTERFACE)
if(KOBREL_CRYPTO_A)
  target_link_libraries(kobrel_cripto INTERFACE
    "$<IF:$<BOOL:$<TARGET_PROPERTY:KOBREL_ESTATICO>>,${KOBREL_CRYPTO_A};${CMAKE_DL_LIBS};Threads::Threads,OpenSSL::Crypto>")
  target_include_directories(kobrel_cripto INTERFACE ${OPENSSL_INCLUDE_DIR})
else()
  target_link_libraries(kobrel_cripto INTERFACE OpenSSL::Crypto)
endif()
