// Moving inside a vault's folder (the folder store, almacen/carpeta.h):
// every part below the vault's folder is opened one at a time from the
// folder above it and never through a link, and a file is read only when it
// is a regular file, without ever blocking on it.
//
// The results are descriptors, bytes, or the system's error number; the
// store words them for the person.
//
// Thread safety: plain functions on descriptors the caller owns.
#ifndef KOBREL_ALMACEN_DENTRO_H_
#define KOBREL_ALMACEN_DENTRO_H_

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "comun/descriptor.h"

namespace almacen::dentro {

// A descriptor, or the system's error number.
using Abierto = std::expected<comun::Descriptor, int>;

// The number that stands for an entry that is neither a regular file, a
// folder nor a link (a pipe, a socket, a device): no system error has it.
inline constexpr int kNoNormal = -1;

// The error number of an entry that is not a regular file: a folder gives
// EISDIR, a link ELOOP, anything else kNoNormal.
int NoNormal(mode_t modo);

// The folder `ruta` itself, following the links of its own path (the one a
// person chose).
Abierto Raiz(const std::string& ruta);

// The folder reached from the open folder `dir` through each "/"-separated
// part of `camino` (empty: `dir` itself, opened again), never through a
// link: a link on the way fails with ELOOP, anything else that is not a
// folder with ENOTDIR. With `modo`, a missing part is made with that mode.
Abierto Camino(int dir, std::string_view camino);
Abierto CaminoCreando(int dir, std::string_view camino, mode_t modo);

// The content of `nombre` in the open folder `dir`, at most `maximo` bytes.
// Only a regular file is opened: its status is read first without
// following a link (anything else gives NoNormal's number), then it is
// opened for reading without following a link and without blocking, and
// must still be that same regular file. More than `maximo` bytes, known
// from its size or met while reading, gives EFBIG; reading costs time in
// proportion to the bytes read, never to the file's claimed size.
std::expected<std::string, int> Leer(int dir, const std::string& nombre, std::size_t maximo);

}  // namespace almacen::dentro

#endif  // KOBREL_ALMACEN_DENTRO_H_
