// Subcommands over the window records: a message's line and reading events.
#include <charconv>
#include <istream>
#include <ostream>
#include <string>

#include "cmd/prueba/ordenes.h"
#include "comun/json_lector.h"
#include "ventanas/lector.h"
#include "ventanas/linea.h"
#include "ventanas/registros.h"

namespace prueba {

namespace {

using comun::json::Campo;
using comun::json::Valor;

constexpr char kUso[] = "linea | sucesos [--max N]";

// Returns the exit code so that callers can return the call itself: 2 is a wrong command line,
// while 1 is left for input that cannot be used.
int MalUso(std::ostream& errores) {
  errores << "Uso: kobrel-prueba ventanas " << kUso << "\n";
  return 2;
}

// Reads the input as it comes; the reader decides how much to hold.
class EntradaDeFlujo : public ventanas::Entrada {
 public:
  explicit EntradaDeFlujo(std::istream& e) : e_(e) {}
  comun::Resultado<std::size_t> Leer(char* destino, std::size_t n) override {
    // read waits for n bytes or the end of the stream. A short last block sets eof and fail but
    // not bad, so it still counts as good: with 10 bytes left and n = 64 this returns 10, and the
    // next call returns 0.
    e_.read(destino, static_cast<std::streamsize>(n));
    if (e_.bad()) return comun::Falla("no he podido leer la entrada");
    return static_cast<std::size_t>(e_.gcount());
  }

 private:
  // Not owned; the stream must outlive this object.
  std::istream& e_;
};

// True means "nothing wrong", not "found": a missing or null field leaves destino with the value
// it had, and only a value of another type fails.
bool Texto(const Valor& o, std::string_view clave, std::string& destino) {
  const Valor* v = Campo(o, clave);
  if (v == nullptr || v->is_null()) return true;
  if (!v->is_string()) return false;
  destino = v->get<std::string>();
  return true;
}

bool Marca(const Valor& o, std::string_view clave, bool& destino) {
  const Valor* v = Campo(o, clave);
  if (v == nullptr || v->is_null()) return true;
  if (!v->is_boolean()) return false;
  destino = v->get<bool>();
  return true;
}

// Each element is built in place at the end of destino and filled there. When one fails, it and
// those before it stay in the list, so a caller must discard the whole result on false.
template <typename T, typename Leer>
bool Lista(const Valor& o, std::string_view clave, std::vector<T>& destino, Leer leer) {
  const Valor* v = Campo(o, clave);
  if (v == nullptr || v->is_null()) return true;
  if (!v->is_array()) return false;
  for (const Valor& x : *v) {
    destino.emplace_back();
    if (!leer(x, destino.back())) return false;
  }
  return true;
}

bool LeerBoton(const Valor& o, ventanas::Boton& b) {
  return o.is_object() && Texto(o, "id", b.ID) && Texto(o, "texto", b.Texto);
}

bool LeerElemento(const Valor& o, ventanas::Elemento& e) {
  if (!o.is_object()) return false;
  if (const Valor* l = Campo(o, "lineas"); l != nullptr && !l->is_null()) {
    // A number such as 2.5 is refused here rather than cut down to 2.
    if (!l->is_number_integer()) return false;
    e.Lineas = l->get<long long>();
  }
  // The chain stops at the first field of the wrong type, leaving the later ones unread. Keys not
  // named here are ignored.
  return Texto(o, "tipo", e.Tipo) && Texto(o, "texto", e.Texto) && Texto(o, "id", e.ID) &&
         Marca(o, "grande", e.Grande) && Marca(o, "resumen", e.Resumen) &&
         Lista(o, "palabras", e.Palabras,
               [](const Valor& x, std::string& p) {
                 // Stricter than Texto: a null among the words is refused, though a null field
                 // passes.
                 if (!x.is_string()) return false;
                 p = x.get<std::string>();
                 return true;
               }) &&
         Texto(o, "png", e.PNG) && Lista(o, "botones", e.Botones, LeerBoton) && Marca(o, "marcado", e.Marcado) &&
         Marca(o, "soloLeer", e.SoloLeer) && Texto(o, "estado", e.Estado);
}

bool LeerMensaje(const Valor& o, ventanas::Mensaje& m) {
  return o.is_object() && Texto(o, "tipo", m.Tipo) && Lista(o, "elementos", m.Elementos, LeerElemento) &&
         Texto(o, "foco", m.Foco) && Texto(o, "texto", m.Texto) && Texto(o, "titulo", m.Titulo) &&
         Marca(o, "ocupado", m.Ocupado);
}

// Every line of the input is one message's JSON; each gives its line.
int Linea(std::istream& entrada, std::ostream& salida, std::ostream& errores) {
  std::string texto;
  while (std::getline(entrada, texto)) {
    if (texto.empty()) continue;
    auto valor = comun::json::Leer(texto);
    // The first bad line ends the run with 1; the lines for the messages before it have already
    // been written.
    if (!valor) {
      errores << valor.error().Texto() << "\n";
      return 1;
    }
    // A new message for each line, so that fields absent from one do not keep the previous one's
    // values.
    ventanas::Mensaje m;
    if (!LeerMensaje(*valor, m)) {
      errores << "eso no es un mensaje de ventana\n";
      return 1;
    }
    salida << ventanas::LineaJSON(m);
  }
  return 0;
}

// Event lines in, each event read as a window reads it out as its line, then
// "fin: " and why the reading ended.
int Sucesos(std::size_t maximo, std::istream& entrada, std::ostream& salida) {
  EntradaDeFlujo fuente(entrada);
  auto fin = ventanas::LeerLineas(fuente, maximo, [&](std::string_view l) {
    // A line that gives no event prints nothing and the reading goes on.
    if (auto s = ventanas::LeerSuceso(l)) salida << ventanas::LineaJSON(*s);
  });
  // A reading cut short by an error is a result to print too, so the exit code is 0 either way.
  salida << "fin: " << (fin ? std::string("final de la entrada") : fin.error().Texto()) << "\n";
  return 0;
}

}  // namespace

// The function shares its name with the namespace. Inside it, ventanas:: still finds the
// namespace, because lookup before :: ignores functions.
int ventanas(Argumentos args, std::istream& entrada, std::ostream& salida, std::ostream& errores) {
  if (args.size() == 1 && args[0] == "linea") return Linea(entrada, salida, errores);
  if (!args.empty() && args[0] == "sucesos") {
    std::size_t maximo = ventanas::kLineaDePagina;
    if (args.size() == 3 && args[1] == "--max") {
      const std::string& n = args[2];
      auto r = std::from_chars(n.data(), n.data() + n.size(), maximo);
      // The whole argument must be a number: "12x" stops before its end, "-5" does not parse as
      // unsigned, and one too large for size_t sets ec. Zero is refused as well.
      if (r.ec != std::errc() || r.ptr != n.data() + n.size() || maximo == 0) return MalUso(errores);
    } else if (args.size() != 1) {
      return MalUso(errores);
    }
    return Sucesos(maximo, entrada, salida);
  }
  return MalUso(errores);
}

}  // namespace prueba
