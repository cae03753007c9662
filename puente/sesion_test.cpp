/*
 * Exercises the bridge session from the outside: most tests send request JSON to `Sesion::Atender`
 * and compare the exact reply bytes or the files left in a temporary box. The first group covers
 * greetings, callbacks, refusals and replies, the next feeds `recordar` directly, and the
 * `Archivos` fixture works on a chosen memory folder. Two tests add competition, one with threads
 * and one with a killed process. The last test runs `Servir` over in-memory streams, so framing
 * and the end of input are checked without pipes.
 */
#include "puente/sesion.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "carpeta/buzon.h"
#include "comun/base64.h"
#include "puente/archivos.h"
#include "comun/json_lector.h"
#include "pruebas/puente/caja.h"

namespace puente {
namespace {

using comun::base64::Codificar;

// The reply to `peticion`, parsed.
comun::json::Valor Pedir(Sesion& s, std::string_view peticion) {
  // A reply that does not parse fails the test here and yields an empty value, so the caller goes
  // on without dereferencing a missing result.
  auto v = comun::json::Leer(s.Atender(peticion));
  EXPECT_TRUE(v) << peticion;
  return v ? *v : comun::json::Valor();
}

std::string Error(const comun::json::Valor& r) { return r.value("error", "(sin error)"); }

TEST(Sesion, HolaSinCarpetaConCarpetaYConCarpetaPerdida) {
  pruebas::Caja caja;
  Opciones o;
  o.Version = "1.2.3";
  Sesion s(o);
  // Comparing the whole string, not parsed fields, also fixes the key order and the compact
  // spacing of a reply.
  EXPECT_EQ(s.Atender(R"({"op":"hola"})"), R"({"carpeta":"","elegir":false,"existe":false,"version":"1.2.3"})");

  // The folder is chosen after the session was built, and the same session sees it: the settings
  // are looked up per request, not kept from construction.
  caja.Elegir();
  auto r = Pedir(s, R"({"ID": 7, "OP": "hola"})");
  EXPECT_EQ(r["existe"], true);
  EXPECT_EQ(r["nombre"], "memoria");
  EXPECT_EQ(r["id"], 7);

  // The trailing slash is dropped for "nombre", which gives "se-fue" instead of an empty last
  // part, while the error text below repeats the path as it was set.
  caja.Elegir(caja.dir() + "/se-fue/");
  r = Pedir(s, R"({"op":"hola"})");
  EXPECT_EQ(r["existe"], false);
  EXPECT_EQ(r["nombre"], "se-fue");
  EXPECT_EQ(Error(Pedir(s, R"({"op":"leer","ruta":"a"})")), "No encuentro tu carpeta en " + caja.dir() + "/se-fue/.");

  // Settings that cannot be parsed must give an error. Treating them as "no folder chosen" would
  // hide the problem from the user.
  caja.Poner("ajustes/ajustes.json", "{roto");
  EXPECT_NE(Error(Pedir(s, R"({"op":"hola"})")), "(sin error)");
}

TEST(Sesion, HolaConLlamadas) {
  pruebas::Caja caja;
  Opciones o;
  o.Version = "1.2.3";
  std::string contacto = "(nunca)";
  o.Estado = [] { return std::string(R"({"lista": "1.3.0"})"); };
  o.Contacto = [&](const std::string& v) { contacto = v; };
  // This callback refuses any change, so "preferencias" can appear in the greeting only if "hola"
  // calls it with no changes, as a pure read.
  o.Preferencias = [](const std::optional<std::string>& cambios) -> comun::Resultado<Objeto> {
    if (cambios) return std::unexpected(comun::Error("no"));
    return Objeto{{"modo", Texto("caja")}};
  };
  o.Elegir = [](const std::string&) -> comun::Resultado<Eleccion> { return Eleccion{}; };
  o.Webs = [](bool, bool) { return std::string("{}"); };
  o.Avisar = [](const AvisoDeSalud&) -> comun::Resultado<void> { return {}; };
  o.AlmacenDeSiempre = true;
  Sesion s(o);
  // The app says what it does for the extension: here it fetches the sites'
  // configuration, sends health notices and has the maker's storage (without
  // them, the three keys are missing: see the first test).
  EXPECT_EQ(s.Atender(R"({"op":"hola","extension":"2.0"})"),
            R"({"actualizacion":{"lista":"1.3.0"},"almacenDeSiempre":true,"bajaWebs":true,"carpeta":"","elegir":true,"existe":false,)"
            R"("mandaAvisos":true,"preferencias":{"modo":"caja"},"version":"1.2.3"})");
  EXPECT_EQ(contacto, "2.0");
  // The session holds its own copy of the options, so changing `o` here does not reach `s` and a
  // second session is needed. A failure to read the preferences leaves their key out of the
  // greeting.
  o.Preferencias = [](const std::optional<std::string>&) -> comun::Resultado<Objeto> {
    return std::unexpected(comun::Error("no"));
  };
  Sesion sinPreferencias(o);
  EXPECT_FALSE(Pedir(sinPreferencias, R"({"op":"hola"})").contains("preferencias"));
}

// Every callback left empty answers with its refusal, with no name.
TEST(Sesion, RechazosSinLlamadas) {
  // No folder is chosen in this box, and still none of these replies is "SinCarpeta": these
  // operations are answered before the folder is looked up. The last four read like the reply to
  // an unknown operation but are also given without a folder, unlike "xyz" in the next test.
  pruebas::Caja caja;
  Sesion s{Opciones{}};
  const std::pair<std::string, std::string> casos[] = {
      {"webs", "esta app no baja la configuración de las webs"},
      {"aviso", "esta app no manda avisos de salud"},
      {"actualizar", "esta app no se actualiza sola"},
      {"elegir", "esta app no puede abrir el selector de carpetas"},
      {"listo", "esta app no deja las cosas listas al instalarse"},
      {"cowork", "esta app no deja las cosas listas al instalarse"},
      {"papelera", "esta app no deja las cosas listas al instalarse"},
      {"programas", "esta app no conecta programas"},
      {"conectar", "esta app no conecta programas"},
      {"desconectar", "esta app no conecta programas"},
      {"vista", "esta app no conecta programas"},
      {"dispositivos", "esta app todavía no sincroniza"},
      {"abrirDispositivos", "esta app todavía no sincroniza"},
      {"aspecto", "esta app no guarda el aspecto"},
      {"preferencias", "el puente no sabe hacer «preferencias»"},
      {"informe", "el puente no sabe hacer «informe»"},
      {"encargo", "el puente no sabe hacer «encargo»"},
      {"ventana", "el puente no sabe hacer «ventana»"},
  };
  for (const auto& [op, texto] : casos) {
    EXPECT_EQ(s.Atender(R"({"op":")" + op + R"("})"), R"({"error":")" + texto + R"("})") << op;
  }
}

TEST(Sesion, OperacionesDesconocidasYCarpeta) {
  pruebas::Caja caja;
  Sesion s{Opciones{}};
  const std::string sin = R"({"error":"Todavía no has elegido la carpeta de tu memoria.","nombre":"SinCarpeta"})";
  EXPECT_EQ(s.Atender(R"({"op":"listar"})"), sin);
  // An unknown operation without a folder reports the missing folder, because that check comes
  // before the name of the operation is judged.
  EXPECT_EQ(s.Atender(R"({"op":"xyz"})"), sin);
  caja.Elegir();
  // Only keys ignore letter case. The value "Leer" is not "leer", and an empty operation is
  // reported as unknown like any other.
  for (std::string op : {"xyz", "Leer", ""}) {
    EXPECT_EQ(s.Atender(R"({"op":")" + op + R"(","id":"a"})"),
              R"({"error":"el puente no sabe hacer «)" + op + R"(»","id":"a"})");
  }
}

TEST(Sesion, LlamadasRecibenLaPeticion) {
  pruebas::Caja caja;
  Opciones o;
  std::string visto;
  o.Programas = [&](const std::string& op, const std::string& programa,
                    const std::string& idioma) -> comun::Resultado<Objeto> {
    // Joining the three arguments in order makes a swap of `programa` and `idioma` visible in a
    // single comparison.
    visto = op + "|" + programa + "|" + idioma;
    return Objeto{{"ok", Bool(true)}};
  };
  std::optional<AvisoDeSalud> aviso;
  o.Avisar = [&](const AvisoDeSalud& a) -> comun::Resultado<void> {
    aviso = a;
    return {};
  };
  // The list comes back only for prisa true and ya false, so passing the two flags in the wrong
  // order would give null. The space in "[1, 2]" shows that the callback's JSON is compacted
  // before it is sent.
  o.Webs = [](bool prisa, bool ya) { return std::string(prisa && !ya ? "[1, 2]" : "null"); };
  o.Dispositivos = [](const std::string&, const std::string&) -> comun::Resultado<Objeto> {
    return std::unexpected(comun::Error("sin código"));
  };
  Sesion s(o);
  EXPECT_EQ(s.Atender(R"({"op":"vista","programa":"codex","idioma":"en"})"), R"({"ok":true})");
  EXPECT_EQ(visto, "vista|codex|en");
  EXPECT_EQ(s.Atender(R"({"op":"aviso"})"), R"({"error":"falta el aviso"})");
  EXPECT_EQ(s.Atender(R"({"op":"aviso","aviso":{"web":"grok","que":"<x>","configuracion":3}})"), "{}");
  ASSERT_TRUE(aviso);
  EXPECT_EQ(aviso->Que, "<x>");
  EXPECT_EQ(aviso->Configuracion, 3);
  EXPECT_EQ(s.Atender(R"({"op":"webs","prisa":true})"), R"({"webs":[1,2]})");
  EXPECT_EQ(s.Atender(R"({"op":"dispositivos"})"), R"({"error":"sin código"})");
}

TEST(Sesion, ElegirGuardaSoloLoElegido) {
  pruebas::Caja caja;
  Opciones o;
  std::optional<Eleccion> eleccion;
  std::string actual = "(nunca)";
  // Records the folder the session passes in and returns a default choice until the test sets one.
  // The default choice stands for a cancelled dialog.
  o.Elegir = [&](const std::string& a) -> comun::Resultado<Eleccion> {
    actual = a;
    return eleccion.value_or(Eleccion{});
  };
  Sesion s(o);
  EXPECT_EQ(s.Atender(R"({"op":"elegir"})"), R"({"cancelado":true})");
  // Cancelling must not create the settings file, or a later start would find settings that nobody
  // chose.
  EXPECT_FALSE(std::filesystem::exists(caja.ajustes()));
  eleccion = Eleccion{"/x/Mi memoria", true};
  EXPECT_EQ(s.Atender(R"({"op":"elegir"})"), R"({"carpeta":"/x/Mi memoria","nombre":"Mi memoria"})");
  EXPECT_NE(caja.Ver("ajustes/ajustes.json").find("\"carpeta\": \"/x/Mi memoria\""), std::string::npos);
  // The second choice is asked for only to see what the callback receives: `actual` now holds the
  // path saved by the request before, read back from the settings.
  EXPECT_EQ(s.Atender(R"({"op":"elegir"})"), R"({"carpeta":"/x/Mi memoria","nombre":"Mi memoria"})");
  EXPECT_EQ(actual, "/x/Mi memoria");
}

TEST(Sesion, IdsRespuestasQueNoCabenYCuerposMalos) {
  pruebas::Caja caja;
  Opciones o;
  o.Listo = [](const std::string&) -> comun::Resultado<Objeto> {
    // The text alone takes 1,048,576 bytes, and the key, quotes, colon and braces add 13, so the
    // reply passes the size limit whatever the id.
    return Objeto{{"grande", Texto(std::string(1048576, 'a'))}};
  };
  Sesion s(o);
  EXPECT_EQ(s.Atender(R"({"op":"listo"})"), R"({"error":"la respuesta no cabe en un mensaje","id":null})");
  // The replacement reply keeps an id that fits, compacted and with "<" escaped as in any other
  // reply.
  EXPECT_EQ(s.Atender(R"({"op":"listo","id":[1, "<"]})"),
            R"({"error":"la respuesta no cabe en un mensaje","id":[1,"\u003c"]})");
  // The id stays raw JSON text from request to reply. Read as a number and printed again, 1.0
  // could come back as 1 and the client would not match it to its request.
  EXPECT_EQ(s.Atender(R"({"op":"webs","id":1.0})"),
            R"({"error":"esta app no baja la configuración de las webs","id":1.0})");
  EXPECT_EQ(s.Atender(""), R"({"error":"el JSON se corta antes de acabar"})");
  EXPECT_EQ(s.Atender(R"({"op":"leer","desde":"10","id":"a"})"),
            R"({"error":"\"desde\" tiene un texto y debería tener un número entero","id":"a"})");
}

TEST(Recordar, SoloLecturasSeguidasDesdeCero) {
  struct Paso {
    std::int64_t desde;
    std::string datos;
    std::int64_t total;
  };
  struct Caso {
    std::vector<Paso> pasos;
    std::optional<std::string> queda;  // what the memory holds at the end
    bool entero;
  };
  // In the first case 3 bytes are held and the next chunk starts at 3 with the same total, so it
  // is joined: 6 of 6 bytes, whole. A chunk from 2 overlaps, one from 3 with nothing held leaves a
  // gap, and a total of 7 is a change of size; each of these forgets the file. A read from 0
  // starts again whatever was there.
  const Caso casos[] = {
      {{{0, "abc", 6}, {3, "def", 6}}, "abcdef", true},
      {{{0, "", 0}}, "", true},
      {{{0, "abc", 6}}, "abc", false},
      {{{3, "def", 6}}, std::nullopt, false},
      {{{0, "abc", 6}, {2, "cde", 6}}, std::nullopt, false},
      {{{0, "abc", 6}, {3, "def", 7}}, std::nullopt, false},
      {{{0, "abc", 6}, {3, "def", 6}, {0, "xy", 2}}, "xy", true},
  };
  for (const Caso& c : casos) {
    Leidos l;
    // The last two arguments keep their defaults, so no case here can pass as the growth of a
    // file. The next test covers that.
    for (const Paso& p : c.pasos) recordar(l, "a.md", p.desde, p.datos, p.total);
    auto it = l.find("a.md");
    ASSERT_EQ(it != l.end(), c.queda.has_value());
    if (it != l.end()) {
      EXPECT_EQ(it->second.datos, *c.queda);
      EXPECT_EQ(it->second.entero(), c.entero);
    }
  }
}

// A file that only grows may grow between two chunks: what was read stays,
// when the file still starts with it. Any other file, or a changed start,
// forgets as before.
TEST(Recordar, UnArchivoQueCreceEntreTrozos) {
  struct Caso {
    std::string ruta;
    bool empiezaIgual;
    std::int64_t total;
    bool queda;
  };
  const Caso casos[] = {
      {"aprendizajes.md", true, 9, true},        {"clientes/aprendizajes-acme.md", true, 9, true},
      {"bitacora/2025.md", true, 9, true},       {"aprendizajes.md", false, 9, false},
      {"perfil.md", true, 9, false},             {"aprendizajes.md", true, 5, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.ruta);
    Leidos l;
    recordar(l, c.ruta, 0, "abc", 6);
    // The chunk starts at 3, where the first one ended, so the position fits in each case and only
    // growth is in question. A total of 9 is above the 6 recorded, and 3 + 6 bytes make the file
    // whole; a total of 5 means it shrank.
    recordar(l, c.ruta, 3, "defghi", c.total, c.empiezaIgual);
    ASSERT_EQ(l.contains(c.ruta), c.queda);
    if (c.queda) {
      EXPECT_EQ(l.at(c.ruta).datos, "abcdefghi");
      EXPECT_TRUE(l.at(c.ruta).entero());
    }
  }
}

// --- Files ---------------------------------------------------------------

class Archivos : public testing::Test {
 protected:
  // Without a chosen folder every file operation below would answer "SinCarpeta" and never reach
  // the code under test.
  void SetUp() override { caja_.Elegir(); }

  comun::json::Valor P(const std::string& peticion) { return Pedir(sesion_, peticion); }
  // The path is pasted into the JSON without escaping, so callers must pass names with no quotes,
  // backslashes or control characters.
  std::string Leer(const std::string& ruta, std::int64_t desde) {
    return sesion_.Atender(R"({"op":"leer","ruta":")" + ruta + R"(","desde":)" + std::to_string(desde) + "}");
  }
  std::string Escribir(const std::string& ruta, const std::string& datos,
                       const std::optional<std::string>& base = std::nullopt) {
    // Leaving "base" out and sending an empty one are different requests: without it the session
    // falls back on what it has read, while an empty text is sent as "base":"".
    std::string b = base ? R"(,"base":")" + Codificar(*base) + "\"" : "";
    return sesion_.Atender(R"({"op":"escribir","ruta":")" + ruta + R"(","datos":")" + Codificar(datos) + "\"" + b +
                           "}");
  }

  // Declared before the session so that it is built first and destroyed last; the session then
  // never works on a box that is gone.
  pruebas::Caja caja_;
  Sesion sesion_{Opciones{}};
};

TEST_F(Archivos, RutasFueraDeLaCarpeta) {
  caja_.Poner("memoria/a/b.md", "x");
  EXPECT_EQ(P(R"({"op":"existe","ruta":"a/b.md"})").dump(), "{}");
  for (std::string ruta : {"/a", "a/", "a//b.md", "./a", "a/../b.md", "..", "../x", "a/\\u0000"}) {
    auto r = P(R"({"op":"existe","ruta":")" + ruta + "\"}");
    EXPECT_EQ(r.value("nombre", ""), "RutaMala") << ruta;
  }
  EXPECT_EQ(Error(P(R"({"op":"leer","ruta":"../x"})")), "«../x» no es una ruta dentro de tu carpeta.");
  // A backslash is an ordinary character.
  EXPECT_EQ(P(R"({"op":"existe","ruta":"a\\b"})").value("nombre", ""), "NotFoundError");
}

TEST_F(Archivos, EnlacesNoLlevanFuera) {
  caja_.Poner("fuera/secreto.md", "secreto");
  caja_.Poner("memoria/dentro.md", "dentro");
  const std::string m = caja_.memoria();
  // Three kinds of link: a folder outside, a file outside, and a relative link to a file inside
  // the memory folder. The last one leads nowhere forbidden and is refused all the same.
  ASSERT_EQ(symlink((caja_.dir() + "/fuera").c_str(), (m + "/atajo").c_str()), 0);
  ASSERT_EQ(symlink((caja_.dir() + "/fuera/secreto.md").c_str(), (m + "/secreto.md").c_str()), 0);
  ASSERT_EQ(symlink("dentro.md", (m + "/otro.md").c_str()), 0);

  auto lista = P(R"({"op":"listar","ruta":""})");
  // Links are left out of the listing altogether, so the client is not shown names that the other
  // operations would refuse.
  EXPECT_EQ(lista["entradas"].dump(), R"([{"carpeta":false,"nombre":"dentro.md"}])");
  for (std::string op : {"leer", "escribir", "crear", "existe", "borrar", "listar"}) {
    // The "datos" decode to the single letter x. If a write followed a link, the comparisons at
    // the end of the test would find that letter in place of the original text.
    auto r = P(R"({"op":")" + op + R"(","ruta":"atajo/secreto.md","datos":"eA=="})");
    EXPECT_EQ(Error(r), "«atajo/secreto.md» no es una ruta dentro de tu carpeta.") << op;
    EXPECT_EQ(r.value("nombre", ""), "RutaMala") << op;
  }
  EXPECT_EQ(P(R"({"op":"listar","ruta":"atajo"})").value("nombre", ""), "RutaMala");
  for (std::string op : {"leer", "escribir", "existe", "borrar", "crear"}) {
    for (std::string ruta : {"secreto.md", "otro.md"}) {
      auto r = P(R"({"op":")" + op + R"(","ruta":")" + ruta + R"(","datos":"eA=="})");
      // A link as the last part of the path is reported as "not a file", while a link in the
      // middle, as above, makes the whole path bad.
      EXPECT_EQ(Error(r), ruta + " no es un archivo.") << op << " " << ruta;
      EXPECT_EQ(r.value("nombre", ""), "TypeMismatchError") << op;
    }
  }
  EXPECT_EQ(caja_.Ver("fuera/secreto.md"), "secreto");
  EXPECT_EQ(caja_.Ver("memoria/dentro.md"), "dentro");
  EXPECT_EQ(std::filesystem::directory_iterator(caja_.dir() + "/fuera")->path().filename(), "secreto.md");
}

TEST_F(Archivos, Listar) {
  caja_.Poner("memoria/b.md", "");
  caja_.Poner("memoria/.oculto", "");
  caja_.Poner("memoria/a-b.md", "");
  caja_.Poner("memoria/a/x.md", "");
  std::filesystem::create_directories(caja_.memoria() + "/vacia");
  // Opening a pipe for reading normally waits for a writer, and this one has none. A read that did
  // not check the file type would hang the test.
  ASSERT_EQ(mkfifo((caja_.memoria() + "/tubo").c_str(), 0644), 0);
  // Names are ordered by their own bytes: "a" comes before "a-b.md" as its prefix. Compared as
  // "a/" it would come after, since "-" is 0x2D and "/" is 0x2F. The pipe is not listed.
  EXPECT_EQ(sesion_.Atender(R"({"op":"listar","ruta":""})"),
            R"({"entradas":[{"carpeta":false,"nombre":".oculto"},{"carpeta":true,"nombre":"a"},)"
            R"({"carpeta":false,"nombre":"a-b.md"},{"carpeta":false,"nombre":"b.md"},)"
            R"({"carpeta":true,"nombre":"vacia"}]})");
  EXPECT_EQ(sesion_.Atender(R"({"op":"listar","ruta":"vacia"})"), R"({"entradas":[]})");
  EXPECT_EQ(sesion_.Atender(R"({"op":"listar","ruta":"no"})"),
            R"({"error":"no no está en tu carpeta.","nombre":"NotFoundError"})");
  // A pipe in the folder is neither read nor waited on.
  EXPECT_EQ(Error(P(R"({"op":"leer","ruta":"tubo"})")), "tubo no es un archivo.");
  // Nor is a socket, which cannot even be opened.
  const int enchufe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(enchufe, 0);
  sockaddr_un dir{};
  dir.sun_family = AF_UNIX;
  const std::string ruta = caja_.memoria() + "/enchufe";
  // The path must be strictly shorter than the address field to leave room for its closing NUL,
  // which the zero-initialised struct provides.
  ASSERT_LT(ruta.size(), sizeof dir.sun_path);
  ruta.copy(dir.sun_path, ruta.size());
  ASSERT_EQ(::bind(enchufe, reinterpret_cast<sockaddr*>(&dir), sizeof dir), 0);
  ::close(enchufe);
  // Closing the descriptor does not remove the socket's name from the folder, so there is still an
  // entry to read here.
  EXPECT_EQ(Error(P(R"({"op":"leer","ruta":"enchufe"})")), "enchufe no es un archivo.");
}

TEST_F(Archivos, LeerEnTrozos) {
  std::string grande(1000000, '\0');
  // The pattern repeats every 251 bytes, and the chunk of 524,288 is not a multiple of that. A
  // chunk returned twice or from a wrong offset would therefore not match.
  for (std::size_t i = 0; i < grande.size(); ++i) grande[i] = static_cast<char>(i * 7 % 251);
  caja_.Poner("memoria/grande.bin", grande);
  std::string junto;
  std::int64_t desde = 0;
  // 524,288 + 475,712 make the 1,000,000 bytes. The third read starts exactly at the end and
  // succeeds with no bytes, so a client may ask once more without getting an error.
  for (std::size_t esperado : {524288u, 475712u, 0u}) {
    auto r = *comun::json::Leer(Leer("grande.bin", desde));
    ASSERT_EQ(r["total"], 1000000);
    auto datos = comun::base64::Decodificar(r["datos"].get<std::string>());
    ASSERT_TRUE(datos);
    EXPECT_EQ(datos->size(), esperado);
    junto += *datos;
    desde += static_cast<std::int64_t>(datos->size());
  }
  EXPECT_EQ(junto, grande);
  // The empty last chunk started at the size already held and had the same total, so it added
  // nothing and left the memory whole.
  ASSERT_TRUE(sesion_.leidos().at("grande.bin").entero());
  // The end itself is a valid offset, as the empty read showed; one byte beyond it is not.
  EXPECT_EQ(Leer("grande.bin", 1000001),
            R"({"error":"grande.bin no llega a 1000001 bytes.","nombre":"RutaMala"})");
  EXPECT_EQ(Leer("grande.bin", -1),
            R"({"error":"grande.bin no se lee desde -1: los bytes se cuentan desde 0.","nombre":"RutaMala"})");
  EXPECT_FALSE(sesion_.leidos().contains("grande.bin"));  // a failed read forgets
}

// The empty path is the folder itself: every operation on a file says that a
// path is missing, and nothing is touched.
TEST_F(Archivos, LaRutaVaciaEsLaCarpeta) {
  caja_.Poner("memoria/a.md", "a");
  // "listar" is missing from these operations because for it the empty path is valid and names the
  // root.
  for (std::string op : {"leer", "escribir", "crear", "existe", "borrar"}) {
    auto r = P(R"({"op":")" + op + R"(","ruta":"","datos":"eA=="})");
    EXPECT_EQ(Error(r), "Falta la ruta del archivo: sin ella es tu carpeta, no un archivo.") << op;
    EXPECT_EQ(r.value("nombre", ""), "TypeMismatchError") << op;
  }
  EXPECT_EQ(caja_.Ver("memoria/a.md"), "a");
}

// A chunk that would continue a file that no longer starts with what the
// session read is refused with a named failure, and the memory forgotten; a
// file that only grew, or was replaced by the same bytes, goes on.
TEST_F(Archivos, UnTrozoDeOtroArchivoNoSeDevuelve) {
  const std::string cambiado =
      R"({"error":"%s ha cambiado mientras lo leías: léelo otra vez desde el principio.","nombre":"ArchivoCambiado"})";
  // 600,000 bytes need two reads: 524,288 in the first and 75,712 in the second. That leaves a
  // moment between them in which the file can be changed.
  std::string viejo(600000, 'a');
  for (std::size_t i = 0; i < viejo.size(); i += 100) viejo[i] = '\n';
  struct Caso {
    const char* ruta;
    std::string nuevo;  // the file between the two chunks
    bool falla;
    bool entero;  // the memory then holds the whole file
  };
  std::string antesCambiado = viejo;
  // Offset 1000 lies in the chunk already read, so this change must be noticed. The one at 599,999
  // below lies in the part still to come, and reading on gives the new file correctly.
  antesCambiado[1000] = 'b';
  std::string alFinalCambiado = viejo;
  alFinalCambiado[599999] = 'b';
  // The fourth file ends one byte short of the chunk already read. The offset asked for is then
  // past its end, yet the answer is that the file changed, not that the offset is bad. The last
  // case gets its chunk without error, but perfil.md is not a file that only grows, so `recordar`
  // drops the memory.
  const Caso casos[] = {
      {"aprendizajes.md", viejo + "- nota\n", false, true},
      {"aprendizajes.md", viejo, false, true},
      {"aprendizajes.md", antesCambiado, true, false},
      {"aprendizajes.md", viejo.substr(0, 524288 - 1), true, false},
      {"aprendizajes.md", alFinalCambiado, false, true},
      {"perfil.md", antesCambiado, true, false},
      {"perfil.md", viejo + "mas", false, false},  // grew: kept as sent, not remembered
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.ruta) + " " + std::to_string(c.nuevo.size()));
    caja_.Poner(std::string("memoria/") + c.ruta, viejo);
    // Reading from 0 replaces what the previous case left in memory, so the cases can share one
    // session and one path.
    ASSERT_EQ(Leer(c.ruta, 0).find("error"), std::string::npos);
    // Written in place or replaced by a rename: both are seen.
    caja_.Poner("nuevo", c.nuevo);
    // The rename puts a different file under the same name. The cases that still succeed show that
    // what counts is the content, not the identity of the file.
    std::filesystem::rename(caja_.dir() + "/nuevo", caja_.memoria() + "/" + c.ruta);
    const std::string r = Leer(c.ruta, 524288);
    if (c.falla) {
      std::string esperado = cambiado;
      esperado.replace(esperado.find("%s"), 2, c.ruta);
      EXPECT_EQ(r, esperado);
      EXPECT_FALSE(sesion_.leidos().contains(c.ruta));
      continue;
    }
    ASSERT_EQ(r.find("error"), std::string::npos) << r;
    EXPECT_EQ(sesion_.leidos().contains(c.ruta) && sesion_.leidos().at(c.ruta).entero(), c.entero);
    if (c.entero) {
      // The memory must equal the file as it is now, the first chunk included, because a later
      // write uses it as the base of its merge.
      EXPECT_EQ(sesion_.leidos().at(c.ruta).datos, c.nuevo);
    }
  }
  // Written in place with the same size, within one tick of the file's clock.
  caja_.Poner("memoria/aprendizajes.md", viejo);
  Leer("aprendizajes.md", 0);
  // Only offset 1000 changes, so the size is equal and the time may be too. A check that relied on
  // those two alone could join halves of different files.
  caja_.Poner("memoria/aprendizajes.md", antesCambiado);
  EXPECT_NE(Leer("aprendizajes.md", 524288).find("ArchivoCambiado"), std::string::npos);
}

// Two sessions and a note through the folder, in the order that spliced a
// line nobody wrote: an inbox of 524,243 bytes; B reads it whole; a note X is
// appended; A reads its first chunk (the inbox and the first 45 bytes of X);
// B writes the inbox with its note Y; A reads on and writes what it has with
// its note Z, neither with "base". A client reads again from 0 when told to.
TEST_F(Archivos, NingunaLineaQueNadieEscribio) {
  std::string f = "# Aprendizajes\n\n";
  // Each line adds at most 42 bytes, so the loop ends with at least 59 still to fill. The last
  // line needs 29 for its text and newline; with less room the unsigned subtraction below would
  // wrap.
  for (int i = 0; f.size() < 524243 - 100; ++i) f += "- **2025-01-01** · relleno número " + std::to_string(i) + "\n";
  const std::string ultimo = "- **2025-01-01** · último ";
  f += ultimo + std::string(524243 - f.size() - ultimo.size() - 1, 'x') + "\n";
  ASSERT_EQ(f.size(), 524243u);
  caja_.Poner("memoria/aprendizajes.md", f);
  const std::string x = "- **2026-12-14** · ⚠️ nota X que llega por recordar";
  const std::string y = "- **2026-12-14** · nota Y que escribe el puente B";
  const std::string z = "- **2026-12-14** · nota Z que escribe el puente A";
  // Continues from the bytes already in `texto`, which lets A resume after its first chunk. Each
  // turn is one request; a refusal empties the text, so the next turn asks from 0 again.
  const auto leerEntero = [](Sesion& s, std::string& texto) {
    for (int vez = 0; vez < 5; ++vez) {
      auto r = *comun::json::Leer(s.Atender(R"({"op":"leer","ruta":"aprendizajes.md","desde":)" +
                                            std::to_string(texto.size()) + "}"));
      if (r.contains("error")) {
        EXPECT_EQ(r["nombre"], "ArchivoCambiado");
        texto.clear();
        continue;
      }
      texto += *comun::base64::Decodificar(r["datos"].get<std::string>());
      if (static_cast<std::int64_t>(texto.size()) == r["total"].get<std::int64_t>()) return;
    }
    ADD_FAILURE() << "sin leer";
  };
  // No "base" is sent, so the merge has to rely on what this session remembers of its own reads.
  const auto escribir = [](Sesion& s, const std::string& texto) {
    EXPECT_EQ(s.Atender(R"({"op":"escribir","ruta":"aprendizajes.md","datos":")" + Codificar(texto) + "\"}"), "{}");
  };
  Sesion a{Opciones{}}, b{Opciones{}};
  std::string deB, deA;
  leerEntero(b, deB);
  // X arrives after B's read, so B's memory is out of date when it writes. Its merge must keep a
  // line it has never seen.
  ASSERT_TRUE(carpeta::Apuntar(caja_.memoria(), x, ""));
  auto primero = *comun::json::Leer(a.Atender(R"({"op":"leer","ruta":"aprendizajes.md","desde":0})"));
  deA = *comun::base64::Decodificar(primero["datos"].get<std::string>());
  // 524,243 + 45 = 524,288: the first chunk ends inside note X. Joined to a file with something
  // else at that point, it would make a line that nobody wrote.
  ASSERT_EQ(deA, f + x.substr(0, 45));
  escribir(b, deB + y + "\n");
  leerEntero(a, deA);
  escribir(a, deA + z + "\n");
  // Comparing the whole file shows more than the presence of the three notes: each is complete,
  // appears once and keeps the order in which it was written.
  EXPECT_EQ(caja_.Ver("memoria/aprendizajes.md"), f + x + "\n" + y + "\n" + z + "\n");
}

TEST_F(Archivos, EscribirFundeLoQueCreceConLoLeido) {
  const std::string antes = "# Aprendizajes\n- **2025-03-01** · uno\n";
  caja_.Poner("memoria/aprendizajes.md", antes);
  // This read, not the request, supplies the base of the merge: `Escribir` sends none below.
  Leer("aprendizajes.md", 0);
  // Another process appends while the extension has the file.
  caja_.Poner("memoria/aprendizajes.md", antes + "- **2025-03-02** · de la IA\n");
  EXPECT_EQ(Escribir("aprendizajes.md", antes + "- **2025-03-03** · de la extensión\n"), "{}");
  const std::string fundido = caja_.Ver("memoria/aprendizajes.md");
  EXPECT_NE(fundido.find("de la IA"), std::string::npos);
  EXPECT_NE(fundido.find("de la extensión"), std::string::npos);
  // The session now holds what was written, as the next merge's base.
  EXPECT_EQ(sesion_.leidos().at("aprendizajes.md").datos, fundido);

  // A file that does not grow is replaced as sent, whatever the base.
  caja_.Poner("memoria/perfil.md", "nuevo a mano\n");
  // The base differs from the file, which for a growing file would call for a merge. Here the
  // hand-written text is simply replaced.
  EXPECT_EQ(Escribir("perfil.md", "de la extensión\n", "viejo\n"), "{}");
  EXPECT_EQ(caja_.Ver("memoria/perfil.md"), "de la extensión\n");

  // A base sent with the request wins over what was read: equal to the file
  // now, the content goes as sent.
  caja_.Poner("memoria/bitacora/2025.md", "a\nb\n");
  Leer("bitacora/2025.md", 0);
  caja_.Poner("memoria/bitacora/2025.md", "a\nb\nc\n");
  // The base equals the file, so the missing lines b and c are a deliberate deletion. Judged
  // against the older read, c would look like someone else's addition.
  EXPECT_EQ(Escribir("bitacora/2025.md", "a\n", "a\nb\nc\n"), "{}");
  EXPECT_EQ(caja_.Ver("memoria/bitacora/2025.md"), "a\n");

  struct stat st;
  ASSERT_EQ(stat((caja_.memoria() + "/perfil.md").c_str(), &st), 0);
  // The mask can only be read by setting it, so the lambda sets 0 and puts the old value back at
  // once. With a mask of 022 the expected mode is 0644, and with 077 it is 0600.
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~[] { mode_t m = umask(0); umask(m); return m; }());
  for (const auto& e : std::filesystem::directory_iterator(caja_.memoria())) {
    EXPECT_EQ(e.path().filename().string().find(".kobrel-"), std::string::npos) << e.path();
  }
}

TEST_F(Archivos, EscribirFallos) {
  std::filesystem::create_directories(caja_.memoria() + "/sub");
  // A write does not create missing parent folders; the path is reported as not found.
  EXPECT_EQ(Escribir("nueva/x.md", "x"), R"({"error":"nueva/x.md no está en tu carpeta.","nombre":"NotFoundError"})");
  EXPECT_EQ(Escribir("sub", "x"), R"({"error":"sub es una carpeta, no un archivo.","nombre":"TypeMismatchError"})");
  // Bytes are counted from 0: "n" and "o" belong to the base64 alphabet, and the space at index 2
  // is the first that does not.
  EXPECT_EQ(Error(P(R"({"op":"escribir","ruta":"a.md","datos":"no es base64"})")),
            "«datos» no va en base64: no vale lo que hay en el byte 2");
  caja_.Poner("memoria/plano.md", "x");
  auto r = P(R"({"op":"escribir","ruta":"plano.md/y.md","datos":""})");
  EXPECT_FALSE(r.contains("nombre"));  // not a folder is not "missing"
  EXPECT_EQ(Error(r), "No he podido abrir plano.md/y.md: una parte del camino no es una carpeta.");
  // A failed write leaves the memory of reads as it was.
  Leer("plano.md", 0);
  Escribir("sub", "x");
  EXPECT_EQ(sesion_.leidos().at("plano.md").datos, "x");
}

TEST_F(Archivos, CrearExisteBorrar) {
  std::filesystem::create_directories(caja_.memoria() + "/sub");
  EXPECT_EQ(sesion_.Atender(R"({"op":"crear","ruta":"n.md"})"), R"({"creado":true})");
  // Finding the file already there is not an error: "creado" tells the client whether this request
  // made it.
  EXPECT_EQ(sesion_.Atender(R"({"op":"crear","ruta":"n.md"})"), R"({"creado":false})");
  EXPECT_EQ(caja_.Ver("memoria/n.md"), "");
  EXPECT_EQ(sesion_.Atender(R"({"op":"crear","ruta":"sub"})"),
            R"({"error":"sub no es un archivo.","nombre":"TypeMismatchError"})");
  EXPECT_EQ(sesion_.Atender(R"({"op":"crear","ruta":"falta/n.md"})"),
            R"({"error":"falta/n.md no está en tu carpeta.","nombre":"NotFoundError"})");
  EXPECT_EQ(sesion_.Atender(R"({"op":"existe","ruta":"n.md"})"), "{}");
  EXPECT_EQ(sesion_.Atender(R"({"op":"existe","ruta":"sub"})"),
            R"({"error":"sub no es un archivo.","nombre":"TypeMismatchError"})");
  EXPECT_EQ(sesion_.Atender(R"({"op":"borrar","ruta":"sub"})"),
            R"({"error":"sub no es un archivo.","nombre":"TypeMismatchError"})");
  EXPECT_TRUE(std::filesystem::is_directory(caja_.memoria() + "/sub"));
  // The read puts the file in memory so that the check after the delete means something. A
  // remembered text of a deleted file could otherwise serve as the base for a new one.
  Leer("n.md", 0);
  EXPECT_EQ(sesion_.Atender(R"({"op":"borrar","ruta":"n.md"})"), "{}");
  EXPECT_FALSE(std::filesystem::exists(caja_.memoria() + "/n.md"));
  EXPECT_FALSE(sesion_.leidos().contains("n.md"));
  // Deleting twice is reported as not found, not passed over as success.
  EXPECT_EQ(sesion_.Atender(R"({"op":"borrar","ruta":"n.md"})"),
            R"({"error":"n.md no está en tu carpeta.","nombre":"NotFoundError"})");
}

// Four writers that append as `recordar` does and four bridge sessions that
// read the inbox (above 512 KiB, so in two chunks or more) and write it back
// whole with one line more, without "base": every note is in the file once.
TEST(Concurrencia, NingunaNotaSePierde) {
  pruebas::Caja caja;
  caja.Elegir();
  std::string inicio = "# Aprendizajes\n\n";
  // Fills the inbox past 614,400 bytes, above the 524,288 of one chunk, so each bridge session has
  // to join at least two reads while others are writing.
  for (int i = 0; inicio.size() < 600 * 1024; ++i) {
    inicio += "- **2025-01-01** · relleno número " + std::to_string(i) + " para pasar del medio mebibyte\n";
  }
  caja.Poner("memoria/aprendizajes.md", inicio);
  // Four threads of each kind with 25 notes each make 200 expected lines. The list is filled by
  // the main thread alone and the workers do not touch it, so it needs no lock.
  constexpr int kHilos = 4, kNotas = 25;
  std::vector<std::string> esperadas;
  std::vector<std::thread> hilos;
  std::atomic<int> fallos{0};
  for (int h = 0; h < kHilos; ++h) {
    for (int k = 0; k < kNotas; ++k) {
      esperadas.push_back("- **2026-01-02** · de MCP " + std::to_string(h) + "-" + std::to_string(k));
      esperadas.push_back("- **2026-01-02** · del puente " + std::to_string(h) + "-" + std::to_string(k));
    }
    // `h` is captured by value because the loop changes it while the thread runs; the other
    // objects outlive the threads, which are joined below.
    hilos.emplace_back([&, h] {
      for (int k = 0; k < kNotas; ++k) {
        auto a = carpeta::Apuntar(caja.memoria(), "- **2026-01-02** · de MCP " + std::to_string(h) + "-" + std::to_string(k), "");
        // The notes are all different, so one reported as repeated counts as a failure as much as
        // an error does.
        if (!a || a->Repetida) ++fallos;
      }
    });
    hilos.emplace_back([&, h] {
      // Each thread has a session of its own, since one session may be used by only one thread at
      // a time.
      Sesion s{Opciones{}};
      for (int k = 0; k < kNotas; ++k) {
        std::string texto;
        // No size equals -1, so at least one read is made. The total is taken again from each
        // reply because the file may grow between chunks.
        std::int64_t total = -1;
        while (static_cast<std::int64_t>(texto.size()) != total) {
          auto r = comun::json::Leer(s.Atender(R"({"op":"leer","ruta":"aprendizajes.md","desde":)" +
                                               std::to_string(texto.size()) + "}"));
          // An error reply has no "total". The thread stops there, as going on would loop on a
          // text that can no longer be completed.
          if (!r || !r->contains("total")) {
            ++fallos;
            return;
          }
          total = (*r)["total"].get<std::int64_t>();
          texto += comun::base64::Decodificar((*r)["datos"].get<std::string>()).value_or("");
        }
        texto += "- **2026-01-02** · del puente " + std::to_string(h) + "-" + std::to_string(k) + "\n";
        if (s.Atender(R"({"op":"escribir","ruta":"aprendizajes.md","datos":")" + Codificar(texto) + "\"}") != "{}") {
          ++fallos;
        }
      }
    });
  }
  for (auto& h : hilos) h.join();
  EXPECT_EQ(fallos.load(), 0);
  const std::string final = caja.Ver("memoria/aprendizajes.md");
  EXPECT_TRUE(final.starts_with(inicio));
  for (const std::string& nota : esperadas) {
    std::size_t veces = 0;
    // The newline is part of the search so that note "0-1" is not also found inside "0-10".
    for (std::size_t i = final.find(nota + "\n"); i != std::string::npos; i = final.find(nota + "\n", i + 1)) ++veces;
    EXPECT_EQ(veces, 1u) << nota;
  }
}

// A write killed half way leaves its temporary file; the listing never shows
// it, and the next write of that file removes it. Long names still save.
TEST_F(Archivos, TemporalesDeEscriturasCortadas) {
  // A mebibyte makes each write last longer and so widens the moment in which its temporary file
  // can be seen.
  const std::string grande(1 << 20, 'x');
  caja_.Poner("memoria/aprendizajes.md", "uno\n");
  const auto temporales = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(caja_.memoria())) {
      n += e.path().filename().string().find(".kobrel-") != std::string::npos;
    }
    return n;
  };
  // A writer in another process, killed (kill -9) while its temporary file
  // is there; tried again until that moment is caught.
  for (int vez = 0; vez < 200 && temporales() == 0; ++vez) {
    const pid_t hijo = fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) {
      // The child never leaves this loop, so it cannot go on to run the rest of the test as a
      // second copy.
      for (;;) (void)escribir(caja_.memoria(), "aprendizajes.md", grande, std::nullopt);
    }
    while (temporales() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    // SIGKILL cannot be caught, so the child gets no chance to tidy up, as in a real crash.
    kill(hijo, SIGKILL);
    // Waiting makes sure the child is gone before the loop looks at the folder again, so a file
    // counted then is a real leftover.
    waitpid(hijo, nullptr, 0);
  }
  ASSERT_GT(temporales(), 0);
  EXPECT_EQ(P(R"({"op":"listar","ruta":""})")["entradas"].dump().find(".kobrel-"), std::string::npos);
  // Writing the same file again is what clears the leftover, so this uses the name the killed
  // child was writing.
  EXPECT_EQ(Escribir("aprendizajes.md", "dos\n"), "{}");
  EXPECT_EQ(temporales(), 0);

  // 255 bytes is the usual longest file name. A temporary name made by adding to the full name
  // would be too long, so these saves fail unless it is shortened.
  for (std::size_t largo : {239u, 250u, 255u}) {
    const std::string nombre = std::string(largo - 3, 'n') + ".md";
    caja_.Poner("memoria/" + nombre, "viejo");
    EXPECT_EQ(Escribir(nombre, "nuevo"), "{}") << largo;
    EXPECT_EQ(caja_.Ver("memoria/" + nombre), "nuevo");
  }
  EXPECT_EQ(temporales(), 0);
}

TEST_F(Archivos, ApuntarYDeshacer) {
  const std::string linea = "- **2025-03-04** · Prefiere el tuteo";
  auto r = P(R"({"op":"apuntar","linea":")" + linea + R"("})");
  EXPECT_EQ(r["ruta"], "aprendizajes.md");
  EXPECT_EQ(r["repetida"], false);
  EXPECT_NE(caja_.Ver("memoria/aprendizajes.md").find(linea), std::string::npos);
  // The same line sent again is reported as repeated, which is still a normal reply without an
  // error.
  EXPECT_EQ(P(R"({"op":"apuntar","linea":")" + linea + R"("})")["repetida"], true);
  EXPECT_EQ(sesion_.Atender(R"({"op":"deshacerApunte","ruta":"aprendizajes.md","linea":")" + linea + R"("})"), "{}");
  EXPECT_EQ(caja_.Ver("memoria/aprendizajes.md").find(linea), std::string::npos);

  // A note that is not one line of bounded length is refused and not written.
  const std::string antes = caja_.Ver("memoria/aprendizajes.md");
  // The line has 37 bytes, and 20,000 more make the 20,037 of the message, over the limit of
  // 16,384.
  EXPECT_EQ(Error(P(R"({"op":"apuntar","linea":")" + linea + std::string(20000, 'x') + R"("})")),
            "la nota ocupa 20037 bytes, y en el buzón una nota cabe en 16384: resúmela en una frase");
  // Inside the raw literal \n stays as two characters, which the JSON decoder turns into a real
  // line break. The request is therefore valid JSON and the refusal comes from the rule about
  // notes.
  EXPECT_EQ(Error(P(R"({"op":"apuntar","linea":")" + linea + R"(\n)" + linea + R"( dos"})")),
            "una nota va en una sola línea, y esta trae saltos de línea");
  EXPECT_EQ(caja_.Ver("memoria/aprendizajes.md"), antes);
}

// --- Serving -------------------------------------------------------------

class EntradaDeTexto : public FlujoDeEntrada {
 public:
  explicit EntradaDeTexto(std::string t) : t_(std::move(t)) {}
  comun::Resultado<std::size_t> Leer(char* d, std::size_t n) override {
    // Hands over what is left, down to 0 at the end, which stands for the end of input. `i_` never
    // passes the size, so the subtraction cannot wrap.
    n = std::min(n, t_.size() - i_);
    t_.copy(d, n, i_);
    i_ += n;
    return n;
  }

 private:
  std::string t_;
  std::size_t i_ = 0;
};

class SalidaDeTexto : public FlujoDeSalida {
 public:
  comun::Resultado<void> Escribir(std::string_view d) override {
    t += d;
    return {};
  }
  std::string t;
};

std::string Marco(std::string_view cuerpo) {
  // The length goes first in four bytes, lowest first: a body of 300 bytes, 0x12C, starts with 2C
  // 01 00 00.
  const auto n = static_cast<std::uint32_t>(cuerpo.size());
  return std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                     static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)} +
         std::string(cuerpo);
}

TEST(Servir, RespondeEnOrdenHastaElFin) {
  pruebas::Caja caja;
  Opciones o;
  o.Version = "9";
  // The empty body in the middle is a complete frame with bad content. It gets an error reply, and
  // the request after it is still served.
  EntradaDeTexto e(Marco(R"({"op":"hola","id":1})") + Marco("") + Marco(R"({"op":"webs","id":2})"));
  SalidaDeTexto s;
  ASSERT_TRUE(Servir(e, s, o));
  EXPECT_EQ(s.t, Marco(R"({"carpeta":"","elegir":false,"existe":false,"id":1,"version":"9"})") +
                     Marco(R"({"error":"el JSON se corta antes de acabar"})") +
                     Marco(R"({"error":"esta app no baja la configuración de las webs","id":2})"));

  // Keeps the four length bytes and only 4 of the 13 body bytes. Unlike the end between two
  // frames, which is success, an end inside a body is an error and no reply is written.
  EntradaDeTexto cortada(Marco(R"({"op":"hola"})").substr(0, 8));
  SalidaDeTexto nada;
  auto r = Servir(cortada, nada, o);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Es(ErrCortado));
  EXPECT_EQ(nada.t, "");
}

}  // namespace
}  // namespace puente
