/*
 * Builds a zip archive in one string. Each entry is compressed in memory, its local header, name
 * and data go to the archive, and a matching record goes to a second string, the central
 * directory. That directory is appended after the last entry, followed by the end record that
 * tells a reader where it starts. The two number writers fix the byte order, so the result does
 * not depend on the machine.
 */
#include "conectar/zip.h"

#include <zlib.h>

#include <cstdint>
#include <limits>

namespace conectar {

namespace {

// Lowest byte first, as zip requires: 0x0314 is written as 14 03. Bits above the sixteenth are
// dropped.
void u16(std::string& b, std::uint32_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>((v >> 8) & 0xFF);
}

void u32(std::string& b, std::uint32_t v) {
  u16(b, v & 0xFFFF);
  u16(b, v >> 16);
}

comun::Resultado<std::string> desinflar(const std::string& datos) {
  z_stream z{};
  // Negative window bits ask zlib for a raw Deflate stream; with its own header and checksum
  // around the data, zip readers would reject the entry.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return comun::Falla("no he podido comprimir el plugin");
  }
  // deflateBound gives the worst-case size, so one deflate call with Z_FINISH can take all the
  // input and no loop is needed.
  std::string salida(deflateBound(&z, static_cast<uLong>(datos.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(datos.data()));
  z.avail_in = static_cast<uInt>(datos.size());
  z.next_out = reinterpret_cast<Bytef*>(salida.data());
  z.avail_out = static_cast<uInt>(salida.size());
  const int r = deflate(&z, Z_FINISH);
  const std::size_t hecho = salida.size() - z.avail_out;
  deflateEnd(&z);
  if (r != Z_STREAM_END) return comun::Falla("no he podido comprimir el plugin");
  salida.resize(hecho);
  return salida;
}

}  // namespace

comun::Resultado<std::string> zipEnMemoria(const std::vector<std::pair<std::string, std::string>>& entradas) {
  constexpr std::uint32_t kVersion = 20;                  // 2.0: Deflate
  constexpr std::uint32_t kHechoEn = (3u << 8) | kVersion;  // made on Unix: the attributes hold a mode
  constexpr std::uint32_t kModo = 0100644u << 16;           // a regular file, rw-r--r--
  // One fixed date, so the same entries give the same bytes: the first day
  // a DOS date can hold, 1980-01-01 00:00 (day 1, month 1, year 0).
  constexpr std::uint32_t kHora = 0;
  // A DOS date keeps the month from bit 5 and the day below it, so this is 32 + 1 = 33.
  constexpr std::uint32_t kFecha = (1u << 5) | 1u;
  std::string archivo, central;
  for (const auto& [nombre, datos] : entradas) {
    // Names have a 16-bit length field and sizes a 32-bit one. The largest 32-bit value is refused
    // as well, because zip reserves it to announce ZIP64.
    if (nombre.size() > 0xFFFF || datos.size() >= std::numeric_limits<std::uint32_t>::max()) {
      return comun::Falla("el plugin es demasiado grande para un zip");
    }
    auto comprimidos = desinflar(datos);
    if (!comprimidos) return std::unexpected(comprimidos.error());
    // The checksum is taken over the content before compression, which is what a reader checks
    // after unpacking.
    const auto crc = static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(datos.data()), static_cast<uInt>(datos.size())));
    // Read before the entry adds its first byte, so it points at the local header; the first entry
    // gets 0.
    const auto desplazamiento = static_cast<std::uint32_t>(archivo.size());
    // Local header.
    u32(archivo, 0x04034b50);
    u16(archivo, kVersion);
    u16(archivo, 0);  // flags
    u16(archivo, 8);  // Deflate
    u16(archivo, kHora);
    u16(archivo, kFecha);
    u32(archivo, crc);
    u32(archivo, static_cast<std::uint32_t>(comprimidos->size()));
    u32(archivo, static_cast<std::uint32_t>(datos.size()));
    u16(archivo, static_cast<std::uint32_t>(nombre.size()));
    u16(archivo, 0);  // extra
    archivo += nombre;
    archivo += *comprimidos;
    // Its central directory record.
    u32(central, 0x02014b50);
    u16(central, kHechoEn);
    u16(central, kVersion);
    u16(central, 0);
    u16(central, 8);
    u16(central, kHora);
    u16(central, kFecha);
    u32(central, crc);
    u32(central, static_cast<std::uint32_t>(comprimidos->size()));
    u32(central, static_cast<std::uint32_t>(datos.size()));
    u16(central, static_cast<std::uint32_t>(nombre.size()));
    u16(central, 0);  // extra
    u16(central, 0);  // comment
    u16(central, 0);  // disk
    u16(central, 0);  // internal attributes
    u32(central, kModo);  // external attributes
    u32(central, desplazamiento);
    central += nombre;
  }
  // Has to be taken before the directory is appended, or the end record would point past it.
  const auto inicio = static_cast<std::uint32_t>(archivo.size());
  archivo += central;
  u32(archivo, 0x06054b50);
  u16(archivo, 0);
  u16(archivo, 0);
  u16(archivo, static_cast<std::uint32_t>(entradas.size()));
  u16(archivo, static_cast<std::uint32_t>(entradas.size()));
  u32(archivo, static_cast<std::uint32_t>(central.size()));
  u32(archivo, inicio);
  u16(archivo, 0);  // comment
  return archivo;
}

}  // namespace conectar
