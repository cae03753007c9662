// kobrel-prueba almacen <dirección> [--clave K --secreto S] <operación>:
// one operation on the store of vault K at a storage address. "crear" makes
// the vault as activation does (a folder store's folder; a registration at
// the storage service), which a folder store needs before anything else.
#include <ostream>
#include <string>
#include <vector>

#include "almacen/direccion.h"
#include "almacen/s3.h"
#include "cmd/prueba/argumentos.h"
#include "cmd/prueba/ordenes.h"

namespace prueba {

// Arguments are read strictly left to right: address, option pairs, operation word, then exactly
// the operands that word takes. The store is opened before the operation is chosen, so a bad
// address or credential is reported ahead of an unknown word. Results go to salida only once the
// operation has succeeded; misuse and failures leave through MalUso and Fallo.
int almacen(Argumentos args, std::istream&, std::ostream& salida, std::ostream& errores) {
  if (args.empty()) return MalUso(errores, "almacen");
  const std::string direccion = args[0];
  std::string clave, secreto;
  std::size_t i = 1;
  // An option needs a value after it: a trailing "--clave" ends the loop, is taken as the
  // operation and fails the operand count. A repeated option keeps its last value.
  while (i + 1 < args.size() && (args[i] == "--clave" || args[i] == "--secreto")) {
    (args[i] == "--clave" ? clave : secreto) = args[i + 1];
    i += 2;
  }
  if (i >= args.size()) return MalUso(errores, "almacen");
  const std::string orden = args[i];
  const std::vector<std::string> resto(args.begin() + static_cast<long>(i) + 1, args.end());
  // An unknown word counts as taking one operand, so "borrar x" passes here and is refused at the
  // end.
  const std::size_t esperados = orden == "poner" ? 2 : orden == "crear" ? 0 : 1;
  if (resto.size() != esperados) return MalUso(errores, "almacen");

  auto tienda = ::almacen::Para(direccion, clave, secreto);
  if (!tienda) return Fallo(errores, tienda.error());
  const comun::Contexto ctx;
  if (orden == "crear") {
    auto r = direccion.starts_with(::almacen::kCarpeta) ? ::almacen::CrearCarpetaDeBoveda(direccion, clave)
                                                        : ::almacen::CrearBoveda(ctx, direccion, clave, secreto);
    if (!r) return Fallo(errores, r.error());
    salida << "ok\n";
    return 0;
  }
  if (orden == "poner") {
    auto r = (*tienda)->Poner(ctx, resto[0], resto[1]);
    // Asentar runs only after Poner succeeds, and "ok" needs both.
    if (r) r = (*tienda)->Asentar(ctx);
    if (!r) return Fallo(errores, r.error());
    salida << "ok\n";
    return 0;
  }
  if (orden == "traer") {
    auto r = (*tienda)->Traer(ctx, resto[0]);
    if (!r) return Fallo(errores, r.error());
    // No newline is added, so the output is exactly the object's content.
    salida << *r;
    return 0;
  }
  if (orden == "listar") {
    std::vector<::almacen::Objeto> objetos;
    auto r = (*tienda)->Listar(ctx, resto[0], "", objetos);
    if (!r) return Fallo(errores, r.error());
    for (const auto& o : objetos) salida << o.Nombre << "\n";
    return 0;
  }
  if (orden == "congelar" || orden == "mudar") {
    // Not every store can be frozen or moved; one that is not Mudable gives null here.
    const auto* m = dynamic_cast<const ::almacen::Mudable*>(tienda->get());
    if (m == nullptr) return MalUso(errores, "almacen");
    auto r = orden == "congelar" ? m->Congelar(ctx, resto[0]) : m->Mudar(ctx, resto[0]);
    if (!r) return Fallo(errores, r.error());
    salida << "ok\n";
    return 0;
  }
  return MalUso(errores, "almacen");
}

}  // namespace prueba
