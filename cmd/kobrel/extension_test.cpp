/*
 * Checks the reading of the parent-window argument in this process, then runs the built kobrel-dev
 * program as a child and compares its replies, its exit code and the files it leaves. One fixture
 * talks through a node client that takes a JSON request per line and prints text lines; the other
 * builds the length-prefixed frames itself and starts the host directly, with an environment it
 * controls. A conversation is one process whose requests are handed over together as its input, so
 * what must last from one conversation to the next has to be on disk. Both fixtures work on the
 * folders and settings of a pruebas::Caja, which the tests fill before a conversation and read
 * back after it.
 */
#include "cmd/kobrel/extension.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "cmd/kobrel/lado.h"
#include "comun/base64.h"
#include "comun/json_lector.h"
#include "comun/proceso.h"
#include "comun/tiempo.h"
#include "pruebas/puente/caja.h"
#include "pruebas/red/servidor.h"
#include "pruebas/pares.h"

namespace kobrel {
namespace {

// A malformed value counts as 0, not as an error, and the last argument wins, so 12 followed by 7
// gives 7. The largest 64-bit number is still read digit by digit: before its final 5 the value is
// 1844674407370955161, exactly the limit (max - 5) / 10. The longer row of nines passes the limit
// at its twentieth digit and returns the largest value there.
TEST(VentanaPadre, ComoParseUint) {
  const std::string o = "chrome-extension://abc/";
  const std::pair<Argumentos, std::uint64_t> casos[] = {
      {{o}, 0},
      {{o, "--parent-window=12"}, 12},
      {{o, "--parent-window=x"}, 0},
      {{o, "--parent-window="}, 0},
      {{o, "--parent-window=+1"}, 0},
      {{o, "--parent-window=12", "--parent-window=7"}, 7},
      {{o, "--parent-window=18446744073709551615"}, std::numeric_limits<std::uint64_t>::max()},
      {{o, "--parent-window=99999999999999999999999"}, std::numeric_limits<std::uint64_t>::max()},
      {{"--parent-window=5"}, 0},  // the first argument is the origin
  };
  // The last argument labels a failure, since it is what tells most rows apart.
  for (const auto& [args, ventana] : casos) EXPECT_EQ(ventanaPadre(args), ventana) << args.back();
}

// The host as a browser starts it, through the test client.
class Anfitrion : public testing::Test {
 protected:
  // A missing PATH becomes an empty string, because a string cannot be built from a null pointer.
  // The check for node has to stand before the result is dereferenced.
  void SetUp() override {
    const char* path = getenv("PATH");
    auto node = comun::proceso::Buscar("node", path ? path : "");
    KOBREL_REQUIERE_PAR(node.has_value(), "node (apt nodejs)");
    node_ = *node;
    // Leaves settings that name the sandbox's memory folder, so the host has a folder to work in
    // from its first request.
    caja_.Elegir();
  }

  // Sends the request lines; returns the client's output lines.
  std::vector<std::string> Hablar(const std::vector<std::string>& peticiones) {
    std::string entrada;
    // The newline separates requests for the client, so a request must not contain a raw one; file
    // contents therefore travel as base64.
    for (const std::string& p : peticiones) entrada += p + "\n";
    auto hecho = comun::proceso::Ejecutar({.programa = node_,
                                           .argumentos = {std::string(KOBREL_RAIZ) + "/pruebas/puente/cliente.mjs",
                                                          std::string(KOBREL_BUILD) + "/kobrel-dev"},
                                           .entrada = entrada});
    EXPECT_TRUE(hecho);
    // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is recorded
    // above and the function leaves by hand before touching an empty result.
    if (!hecho) return {};
    // This is the client's own exit code. The host's code comes as a line of the output, \"#codigo
    // N\", after the replies, which is why callers expect one line more than the requests they
    // sent.
    EXPECT_EQ(hecho->codigo, 0) << hecho->errores;
    std::vector<std::string> lineas;
    std::istringstream s(hecho->salida);
    for (std::string l; std::getline(s, l);) lineas.push_back(l);
    return lineas;
  }

  // A reply that is not JSON records a failure and gives an empty value instead of dereferencing
  // nothing. The message is cut to 200 bytes because a reply may carry a large piece of a file.
  static comun::json::Valor J(const std::string& linea) {
    auto v = comun::json::Leer(linea);
    EXPECT_TRUE(v) << linea.substr(0, 200);
    return v ? *v : comun::json::Valor();
  }

  pruebas::Caja caja_;
  std::string node_;
};

TEST_F(Anfitrion, HolaYArchivos) {
  // Larger than one reply's piece: the reads at 0, 524288 and 1000000 bring 524288, 475712 and 0
  // bytes. The different last byte makes a lost or displaced end visible.
  std::string grande(1000000, 'k');
  grande[999999] = '\n';
  caja_.Poner("memoria/grande.md", grande);
  caja_.Poner("memoria/perfil.md", "# Perfil\n");
  const std::string nuevo = comun::base64::Codificar("escrito por el puente\n");
  auto r = Hablar({
      R"({"op":"hola","extension":"1.0","id":"h"})",
      R"({"op":"listar","ruta":""})",
      R"({"op":"leer","ruta":"grande.md","desde":0})",
      R"({"op":"leer","ruta":"grande.md","desde":524288})",
      R"({"op":"leer","ruta":"grande.md","desde":1000000})",
      R"({"op":"escribir","ruta":"perfil.md","datos":")" + nuevo + R"("})",
      R"({"op":"crear","ruta":"nuevo.md"})",
      R"({"op":"existe","ruta":"nuevo.md"})",
      R"({"op":"borrar","ruta":"nuevo.md"})",
      R"({"op":"existe","ruta":"nuevo.md"})",
  });
  // Ten replies and the line with the host's exit code.
  ASSERT_EQ(r.size(), 11u);
  // Compared as text, so the order of the keys counts as well as their values. The program under
  // test reports its version with \"-dev\" added to the constant used here.
  EXPECT_EQ(r[0], R"({"carpeta":")" + caja_.memoria() +
                      R"(","elegir":true,"existe":true,"id":"h","nombre":"memoria",)"
                      R"("preferencias":{"avisarSalud":true,"guardadas":false},"version":")" +
                      std::string(version) + R"(-dev"})");
  // The listing is answered before nuevo.md is created further down the same conversation, so it
  // holds just the two files placed beforehand.
  EXPECT_EQ(r[1], R"({"entradas":[{"carpeta":false,"nombre":"grande.md"},{"carpeta":false,"nombre":"perfil.md"}]})");
  std::string leido;
  for (int i = 2; i <= 4; ++i) {
    auto v = J(r[static_cast<std::size_t>(i)]);
    // The total is the size of the whole file, not of the piece, and is the same even for the read
    // that starts at the end.
    EXPECT_EQ(v["total"], 1000000);
    // A piece that cannot be decoded adds \"?\", which makes the comparison below fail instead of
    // ending the test here.
    leido += comun::base64::Decodificar(v["datos"].get<std::string>()).value_or("?");
  }
  EXPECT_EQ(leido, grande);
  EXPECT_EQ(r[5], "{}");
  // The earlier text, \"# Perfil\", is gone: a write without a base replaces the content.
  EXPECT_EQ(caja_.Ver("memoria/perfil.md"), "escrito por el puente\n");
  EXPECT_EQ(r[6], R"({"creado":true})");
  EXPECT_EQ(r[7], "{}");
  EXPECT_EQ(r[8], "{}");
  // The same question had \"{}\" as its answer in r[7], before the deletion, so the pair shows
  // that the requests take effect in the order sent.
  EXPECT_EQ(r[9], R"({"error":"nuevo.md no está en tu carpeta.","nombre":"NotFoundError"})");
  // The end of the input is the normal way for a session to finish, and gives code 0.
  EXPECT_EQ(r[10], "#codigo 0");
}

TEST_F(Anfitrion, ElAsistenteContestaYLoQueFaltaSeRechaza) {
  auto r = Hablar({R"({"op":"listo","id":1})", R"({"op":"actualizar","id":2})"});
  ASSERT_EQ(r.size(), 3u);
  const auto listo = J(r[0]);
  EXPECT_EQ(listo["id"], 1);
  EXPECT_TRUE(listo.contains("obsidian")) << r[0];
  EXPECT_FALSE(listo.contains("error")) << r[0];
  // An operation this program does not offer is still answered, with a refusal, and the session
  // goes on to its normal end.
  EXPECT_NE(r[1].find("esta app no se actualiza sola"), std::string::npos) << r[1];
}

TEST_F(Anfitrion, BuzonFundidoYApunteDeshecho) {
  const std::string base = "# Aprendizajes\n\n- **2025-03-01** · usa tablas\n";
  // The AI noted a line after the extension read the inbox.
  caja_.Poner("memoria/aprendizajes.md", base + "- **2025-03-02** · apuntado por la IA\n");
  // Three versions are in play: the base the extension read, the file on disk with the line of
  // 2025-03-02 added since, and this text with its own line of 2025-03-03. Sending the base along
  // lets the host tell a line added on disk from one the extension removed.
  const std::string datos = base + "- **2025-03-03** · escrito en la extensión\n";
  const std::string linea = "- **2025-03-04** · Prefiere el tuteo";
  auto r = Hablar({
      R"({"op":"escribir","ruta":"aprendizajes.md","datos":")" + comun::base64::Codificar(datos) + R"(","base":")" +
          comun::base64::Codificar(base) + R"("})",
      R"({"op":"apuntar","linea":")" + linea + R"("})",
  });
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0], "{}");
  EXPECT_EQ(r[1], R"({"linea":")" + linea + R"(","repetida":false,"ruta":"aprendizajes.md"})");
  const std::string ahora = caja_.Ver("memoria/aprendizajes.md");
  // Looks for each line and not for an exact file, so the test does not fix the order in which the
  // merge leaves them.
  EXPECT_NE(ahora.find("apuntado por la IA"), std::string::npos) << ahora;
  EXPECT_NE(ahora.find("escrito en la extensión"), std::string::npos) << ahora;
  EXPECT_NE(ahora.find(linea), std::string::npos) << ahora;

  // The undo names the note by the path and the line that the noting returned. It runs in a second
  // process, so it depends on the file and not on anything remembered by the first.
  r = Hablar({R"({"op":"deshacerApunte","ruta":"aprendizajes.md","linea":")" + linea + R"("})"});
  EXPECT_EQ(r[0], "{}");
  EXPECT_EQ(caja_.Ver("memoria/aprendizajes.md").find(linea), std::string::npos);
}

TEST_F(Anfitrion, NadaFueraDeLaCarpeta) {
  caja_.Poner("fuera/x", "de fuera");
  // The link lies inside the memory folder and its name looks harmless; only following it shows
  // that it leads outside.
  ASSERT_EQ(symlink((caja_.dir() + "/fuera").c_str(), (caja_.memoria() + "/enlace").c_str()), 0);
  const std::string x = comun::base64::Codificar("pisado");
  // Three ways out are tried: through \"..\", by an absolute path and through the link. The
  // unknown operation at the end shows that the refusals have not ended the session.
  auto r = Hablar({
      R"({"op":"leer","ruta":"../fuera/x"})",
      R"({"op":"escribir","ruta":"../fuera/x","datos":")" + x + R"("})",
      R"({"op":"leer","ruta":")" + caja_.dir() + R"(/fuera/x"})",
      R"({"op":"leer","ruta":"enlace/x"})",
      R"({"op":"escribir","ruta":"enlace/x","datos":")" + x + R"("})",
      R"({"op":"crear","ruta":"enlace/y"})",
      R"({"op":"xyz"})",
  });
  ASSERT_EQ(r.size(), 8u);
  const std::vector<std::string> rutas = {"../fuera/x", "../fuera/x", caja_.dir() + "/fuera/x",
                                          "enlace/x",   "enlace/x",   "enlace/y"};
  // Reply i belongs to path i, and the message repeats the path as it was sent, not as it would
  // resolve.
  for (std::size_t i = 0; i < rutas.size(); ++i) {
    EXPECT_EQ(r[i], R"({"error":"«)" + rutas[i] + R"(» no es una ruta dentro de tu carpeta.","nombre":"RutaMala"})");
  }
  EXPECT_EQ(r[6], R"({"error":"el puente no sabe hacer «xyz»"})");
  // The refusals alone would not show that nothing was written first, so the outside file and the
  // one that \"enlace/y\" would have made are checked on disk.
  EXPECT_EQ(caja_.Ver("fuera/x"), "de fuera");
  EXPECT_FALSE(std::filesystem::exists(caja_.dir() + "/fuera/y"));
}

TEST_F(Anfitrion, UnMensajeDemasiadoLargoTerminaSinLeerlo) {
  // The length 67108865 is one byte more than 64 MiB (64 × 1024 × 1024 = 67108864). The greeting
  // before it is a valid request, to show that what came earlier is still answered.
  auto hecho = comun::proceso::Ejecutar(
      {.programa = node_,
       .argumentos = {std::string(KOBREL_RAIZ) + "/pruebas/puente/cliente.mjs", std::string(KOBREL_BUILD) + "/kobrel-dev"},
       .entrada = "{\"op\":\"hola\"}\n#largo 67108865\n"});
  ASSERT_TRUE(hecho);
  std::istringstream s(hecho->salida);
  std::vector<std::string> r;
  for (std::string l; std::getline(s, l);) r.push_back(l);
  ASSERT_EQ(r.size(), 3u) << hecho->salida;
  EXPECT_EQ(r[0].substr(0, 12), R"({"carpeta":")");
  // Here the session ends with an error: puenteDeChrome writes its text to standard error and
  // returns 1.
  EXPECT_EQ(r[1], "#codigo 1");
  // The client prints the error output as a quoted string, so the final \\n is two characters
  // here, a backslash and an n.
  EXPECT_EQ(r[2], R"(#errores "un mensaje de 67108865 bytes es demasiado largo\n")");
}

}  // namespace
}  // namespace kobrel

namespace kobrel {
namespace {

// The development program as a bridge whose parent (this test) looks like
// Chrome's helper to the stand-in ps; requests framed here, replies read back.
class LadoDelPuente : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(falso_);
    // The columns are process, parent and command. The process is this one because it starts the
    // bridge and so is its parent. The temporary stream closes at the end of the statement, so the
    // file is complete before a bridge can read it.
    std::ofstream(falso_ + "/ps") << ::getpid() << " 1 " << kChrome
                                  << "/Contents/Frameworks/Google Chrome Framework.framework/Helpers/"
                                     "Google Chrome Helper.app/Contents/MacOS/Google Chrome Helper\n";
  }

  // `mas`: variables added to the bridge's environment (a later value of a
  // variable replaces the earlier one).
  std::vector<std::string> Puente(const std::vector<std::string>& peticiones,
                                  const std::vector<std::string>& mas = {}) const {
    std::vector<std::string> entorno{"HOME=" + caja_.dir() + "/casa", "KOBREL_AJUSTES=" + caja_.ajustes(),
                                     "KOBREL_HERRAMIENTAS=" KOBREL_RAIZ "/pruebas/herramientas",
                                     "KOBREL_FALSO=" + falso_, "PATH=/usr/bin:/bin"};
    for (const std::string& m : mas) {
      // The name keeps its \"=\", so that \"PATH=\" cannot match a longer name that begins the
      // same way. The old entry is removed because, with the name twice, the value found would
      // depend on who reads it.
      const std::string nombre = m.substr(0, m.find('=') + 1);
      std::erase_if(entorno, [&](const std::string& e) { return e.starts_with(nombre); });
      entorno.push_back(m);
    }
    std::string entrada;
    for (const std::string& p : peticiones) {
      // The length counts bytes, not characters, and goes first in four bytes with the lowest one
      // in front: a request of 300 bytes starts with 2c 01 00 00.
      const auto n = static_cast<std::uint32_t>(p.size());
      for (int i = 0; i < 4; ++i) entrada += static_cast<char>((n >> (8 * i)) & 0xff);
      entrada += p;
    }
    auto h = comun::proceso::Ejecutar(
        {.programa = std::string(KOBREL_BUILD) + "/kobrel-dev",
         .argumentos = {"chrome-extension://kobrelpruebaaaaaaaaaaaaaaaaaaaa/"},
         .entrada = entrada,
         .entorno = std::move(entorno)});
    EXPECT_TRUE(h);
    std::vector<std::string> r;
    if (!h) return r;
    EXPECT_EQ(h->codigo, 0) << h->errores;
    // Stops when fewer than four bytes remain, so a cut header adds no reply. A cut body is kept
    // as the shorter text that is there, and then fails its comparison.
    for (std::size_t i = 0; i + 4 <= h->salida.size();) {
      std::uint32_t n = 0;
      // Without the cast to unsigned char, a byte from 0x80 up could be negative where char is
      // signed, and its sign would fill the higher bits of the length.
      for (int k = 0; k < 4; ++k) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(h->salida[i + k])) << (8 * k);
      r.push_back(h->salida.substr(i + 4, n));
      i += 4 + n;
    }
    return r;
  }
  std::string Extension() const { return caja_.dir() + "/ajustes/extension.json"; }
  static timespec Cambio(const std::string& ruta) {
    // Starts as zeros, so a file that does not exist gives time 0 rather than an undefined value.
    struct stat st {};
    ::stat(ruta.c_str(), &st);
    return st.st_mtim;
  }

  const std::string kChrome = "/Applications/Google Chrome.app";
  // Has to be declared before falso_, whose initial value asks it for the sandbox's folder;
  // members are initialised in the order of their declaration.
  pruebas::Caja caja_;
  std::string falso_ = caja_.dir() + "/falso";
};

TEST_F(LadoDelPuente, HolaApuntaElContacto) {
  caja_.Elegir();
  ASSERT_EQ(Puente({R"({"op":"hola","extension":"0.19.0"})"}).size(), 1u);
  auto v = comun::json::Leer(caja_.Ver("ajustes/extension.json"));
  ASSERT_TRUE(v);
  // The greeting records the contact and nothing else.
  EXPECT_EQ(v->size(), 1u);
  EXPECT_EQ((*v)["contacto"]["version"], "0.19.0");
  // The parent is the helper deep inside the bundle, but what is recorded is the outer
  // application.
  EXPECT_EQ((*v)["contacto"]["navegador"], kChrome);
  EXPECT_TRUE((*v)["contacto"]["cuando"].get<std::string>().ends_with("Z"));
  struct stat st;
  ASSERT_EQ(::stat(Extension().c_str(), &st), 0);
  // The file can be read and written by its owner and by nobody else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file of the save may be left beside the finished one.
  for (const auto& e : std::filesystem::directory_iterator(caja_.dir() + "/ajustes")) {
    EXPECT_EQ(e.path().filename().string().find(".nuevo-"), std::string::npos);
  }

  // The greetings are separate processes, so the second can only know from the disk that a contact
  // is recent. Nanoseconds are compared too, as a rewrite could fall within the same second.
  const timespec antes = Cambio(Extension());
  Puente({R"({"op":"hola","extension":"0.19.0"})"});
  const timespec despues = Cambio(Extension());
  EXPECT_TRUE(antes.tv_sec == despues.tv_sec && antes.tv_nsec == despues.tv_nsec) << "dentro de la hora no se escribe";
  // A changed extension version is recorded at once, without waiting for the hour to pass.
  Puente({R"({"op":"hola","extension":"0.19.1"})"});
  EXPECT_EQ((*comun::json::Leer(caja_.Ver("ajustes/extension.json")))["contacto"]["version"], "0.19.1");
}

TEST_F(LadoDelPuente, InformeYEncargo) {
  // With its two quotes the value takes 262145 bytes, one more than 256 KiB (262144).
  const std::string grande = "\"" + std::string(262143, 'x') + "\"";
  const auto r = Puente({R"({"op":"informe","informe":{}})", R"({"op":"informe","informe":)" + grande + "}",
                         R"({"op":"informe"})"});
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0], "{}");
  EXPECT_EQ(r[1], R"({"error":"ese informe no vale"})");
  EXPECT_EQ(r[2], R"({"error":"ese informe no vale"})");
  // The empty report accepted first is still there: the two refused ones did not replace it.
  EXPECT_NE(caja_.Ver("ajustes/extension.json").find("\"informe\": {},\n"), std::string::npos);

  // Twenty bridges at once: one takes the errand.
  ASSERT_TRUE(encargar({.Web = "claude", .Tipo = "entrevista"}));
  // Sized before the threads start, so that each one writes its own element and the vector never
  // moves under them.
  std::vector<std::string> respuestas(20);
  std::vector<std::thread> hilos;
  for (auto& respuesta : respuestas) {
    hilos.emplace_back([&] {
      auto uno = Puente({R"({"op":"encargo","web":"claude"})"});
      respuesta = uno.empty() ? "" : uno[0];
    });
  }
  for (auto& h : hilos) h.join();
  // With 1 and 19 the twenty replies are accounted for, so none of the losers of the race got an
  // error.
  EXPECT_EQ(std::count(respuestas.begin(), respuestas.end(), R"({"conMemoria":false,"tipo":"entrevista"})"), 1);
  EXPECT_EQ(std::count(respuestas.begin(), respuestas.end(), "{}"), 19);

  // Too old: gone. Another site's: put back byte for byte.
  comun::tiempo::Instante t = comun::tiempo::EnUTC(comun::tiempo::Ahora());
  // Takes 1860 seconds off the present time. The file is written by hand below because the test
  // needs to choose that time itself.
  t.segundos -= 31 * 60;
  caja_.Poner("ajustes/encargo.json", R"({"web":"claude","tipo":"entrevista","cuando":")" +
                                          comun::tiempo::RFC3339Nano(t) + "\"}");
  EXPECT_EQ(Puente({R"({"op":"encargo","web":"claude"})"}), std::vector<std::string>{"{}"});
  // An expired errand is not just withheld; the request that finds it also removes it.
  EXPECT_FALSE(std::filesystem::exists(caja_.dir() + "/ajustes/encargo.json"));
  ASSERT_TRUE(encargar({.Web = "chatgpt", .Tipo = "entrevista", .ConMemoria = true}));
  const std::string otro = caja_.Ver("ajustes/encargo.json");
  // The asking site gets the same empty answer as when there is no errand, so the reply does not
  // tell it that one waits for another site.
  EXPECT_EQ(Puente({R"({"op":"encargo","web":"claude"})"}), std::vector<std::string>{"{}"});
  EXPECT_EQ(caja_.Ver("ajustes/encargo.json"), otro);
}

// AI programs from the panel, in a sandbox home where Claude Desktop is
// installed and no `claude` command can install plugins.
TEST_F(LadoDelPuente, ProgramasIdiomaYCoworkPendiente) {
  caja_.Elegir();
  caja_.Poner("casa/AppData/Roaming/Claude/config.json", "{}");
  const std::vector<std::string> casa{"KOBREL_CASA=" + caja_.dir() + "/casa"};
  // Reads the settings again at each call, as every conversation may have changed them. An
  // unreadable file and a missing language both give \"(ninguno)\".
  const auto idioma = [&] {
    auto a = comun::json::Leer(caja_.Ver("ajustes/ajustes.json"));
    return a && a->contains("idioma") ? (*a)["idioma"].get<std::string>() : std::string("(ninguno)");
  };
  auto r = Puente({R"({"op":"programas"})", R"({"op":"conectar","programa":"codex","idioma":"fr"})"}, casa);
  ASSERT_EQ(r.size(), 2u);
  auto programas = comun::json::Leer(r[0]);
  ASSERT_TRUE(programas) << r[0];
  EXPECT_EQ((*programas)["programas"].size(), 5u);
  EXPECT_EQ((*programas)["programas"][4]["clave"], "cowork");
  EXPECT_FALSE((*programas)["coworkPendiente"].get<bool>());
  EXPECT_TRUE((*programas)["cowork"].get<std::string>().size() > 0);
  EXPECT_TRUE((*programas)["preferencias"].get<std::string>().size() > 0);
  EXPECT_NE(r[1].find(R"("programa":"Codex")"), std::string::npos) << r[1];
  EXPECT_EQ(idioma(), "(ninguno)") << "a language other than en and es is not remembered";

  // The preview and the disconnection send \"es\" after the connection sent \"en\", so a language
  // saved by either of them would show as \"es\" below.
  r = Puente({R"({"op":"conectar","programa":"codex","idioma":"en"})",
              R"({"op":"vista","programa":"cursor","idioma":"es"})",
              R"({"op":"desconectar","programa":"codex","idioma":"es"})"},
             casa);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].find("error"), std::string::npos) << r[0];
  EXPECT_TRUE(r[1].starts_with(R"({"cambios":[{"archivo":")")) << r[1];
  EXPECT_EQ(r[2].find("error"), std::string::npos) << r[2];
  EXPECT_EQ(idioma(), "en") << "only a successful connection remembers the language";

  // Connecting cowork when no plugin can be installed counts as done but pending, not as an error.
  // The list asked for next, in the same conversation, already tells it, where the first
  // conversation said false.
  r = Puente({R"({"op":"conectar","programa":"cowork"})", R"({"op":"programas"})", R"({"op":"xyz","programa":"a"})"},
             casa);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0],
            R"({"hecho":{"programa":"","cambios":null,"copias":null,"reiniciar":"Pendiente: Claude Desktop todavía no )"
            R"(puede instalar plugins. En cuanto pueda, Kobrel le instala el suyo solo, sin que hagas nada. Cowork es )"
            R"(de los planes de pago de Claude, Pro o Max."}})");
  EXPECT_NE(r[1].find(R"("coworkPendiente":true)"), std::string::npos) << r[1];
  EXPECT_EQ(r[2], R"({"error":"el puente no sabe hacer «xyz»"})");
}

TEST_F(LadoDelPuente, ElegirLaCarpeta) {
  caja_.Elegir();
  const std::string sel = caja_.dir() + "/sel";
  const std::string otra = caja_.dir() + "/otra";
  std::filesystem::create_directories(otra);
  caja_.Poner("sel", otra + "\n");
  // The variable names a file that stands in for the person's answer to the picker. Its final
  // newline is not part of the folder, as the reply shows.
  const std::vector<std::string> prueba{"KOBREL_SELECTOR_PRUEBA=" + sel};
  EXPECT_EQ(Puente({R"({"op":"elegir"})"}, prueba),
            std::vector<std::string>{R"({"carpeta":")" + otra + R"(","nombre":"otra"})"});
  const std::string ajustes = caja_.Ver("ajustes/ajustes.json");
  EXPECT_NE(ajustes.find("\"carpeta\": \"" + otra + "\""), std::string::npos) << ajustes;

  // An empty answer: the person cancelled; the settings stay as they were.
  caja_.Poner("sel", "");
  EXPECT_EQ(Puente({R"({"op":"elegir"})"}, prueba), std::vector<std::string>{R"({"cancelado":true})"});
  EXPECT_EQ(caja_.Ver("ajustes/ajustes.json"), ajustes);

  // No test answer and no scripting host.
  const auto r = Puente({R"({"op":"elegir"})"}, {"KOBREL_HERRAMIENTAS=" + caja_.dir() + "/sin-herramientas"});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], R"({"error":"no puedo abrir el selector de carpetas: este ordenador no tiene osascript, el )"
                  R"(anfitrión de guiones de macOS"})");
  EXPECT_EQ(caja_.Ver("ajustes/ajustes.json"), ajustes);
}

TEST_F(LadoDelPuente, AvisosDeSalud) {
  caja_.Elegir();
  pruebas::Servidor recogida([](const pruebas::PeticionRecibida&) { return pruebas::RespuestaHTTP(200, "OK", "{}"); });
  const std::vector<std::string> avisos{"KOBREL_AVISOS=" + recogida.Base() + "/_avisos"};
  const std::string aviso =
      R"({"op":"aviso","aviso":{"web":"chatgpt","que":"sin caja","configuracion":4,"extension":"1.0","huella":"h1"}})";
  EXPECT_EQ(Puente({aviso}, avisos), std::vector<std::string>{"{}"});
  ASSERT_EQ(recogida.Recibidas().size(), 1u);
  // The host adds the \"app\" field from its own version; the other fields come from the request.
  EXPECT_EQ(recogida.Recibidas()[0].cuerpo,
            R"({"web":"chatgpt","que":"sin caja","configuracion":4,"app":")" + std::string(version) +
                R"(-dev","extension":"1.0","huella":"h1"})");

  // The text alone takes 3072 bytes, and the notice is refused for its size.
  const std::string grande =
      R"({"op":"aviso","aviso":{"web":"chatgpt","que":")" + std::string(3072, 'q') + R"(","configuracion":4}})";
  EXPECT_EQ(Puente({grande}, avisos), std::vector<std::string>{R"({"error":"ese aviso no vale"})"});
  // Without the variable there is no address and the callback stays unset. The refusal after it
  // has the same text but comes from avisar, which reads the preference at each notice.
  EXPECT_EQ(Puente({aviso}), std::vector<std::string>{R"({"error":"esta app no manda avisos de salud"})"});
  caja_.Poner("ajustes/ajustes.json", "{\"carpeta\": \"" + caja_.memoria() + "\", \"chats\": {\"avisarSalud\": false}}");
  EXPECT_EQ(Puente({aviso}, avisos), std::vector<std::string>{R"({"error":"esta app no manda avisos de salud"})"});
  EXPECT_EQ(recogida.Recibidas().size(), 1u) << "a refused notice never reaches the service";
}

TEST_F(LadoDelPuente, PreferenciasYPaleta) {
  caja_.Poner("ajustes/ajustes.json", "{\"carpeta\": \"" + caja_.memoria() + "\", \"chats\": {\"modos\": {\"claude\": \"caja\"}}}\n");
  const std::string inicial = caja_.Ver("ajustes/ajustes.json");
  // Five changes that must be refused. In the fourth the language is valid and the palette is not,
  // and the language is not saved either: a change is applied whole or not at all.
  auto r = Puente({R"({"op":"aspecto","aspecto":"azul"})", R"({"op":"aspecto","aspecto":""})",
                   R"({"op":"preferencias","preferencias":{"idioma":"fr"}})",
                   R"({"op":"preferencias","preferencias":{"idioma":"en","aspecto":"azul"}})",
                   R"({"op":"preferencias","preferencias":{"conBuzon":"sí"}})"});
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0], R"({"error":"no hay ninguna paleta \"azul\""})");
  EXPECT_EQ(r[1], R"({"error":"no hay ninguna paleta \"\""})");
  EXPECT_EQ(r[2], R"({"error":"Kobrel no tiene el idioma «fr»"})");
  EXPECT_EQ(r[3], R"({"error":"no hay ninguna paleta \"azul\""})");
  EXPECT_TRUE(r[4].starts_with(R"({"error":"esos cambios no se entienden: \"conBuzon\" tiene)")) << r[4];
  EXPECT_EQ(caja_.Ver("ajustes/ajustes.json"), inicial) << "a refused change writes nothing";

  // Modes are merged one by one: chatgpt is added, the unknown chat \"otra\" is dropped, and the
  // unknown mode for claude leaves its earlier \"caja\" in place.
  r = Puente({R"({"op":"aspecto","aspecto":"laton"})",
              R"({"op":"preferencias","preferencias":{"modos":{"chatgpt":"adjunto","otra":"caja","claude":"otro"},)"
              R"("perfilSolo":false,"idioma":"en"}})",
              R"({"op":"hola"})"});
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0], "{}");
  EXPECT_EQ(r[1], R"({"aspecto":"laton","avisarSalud":true,"guardadas":true,"idioma":"en",)"
                  R"("modos":{"chatgpt":"adjunto","claude":"caja"},"perfilSolo":false})");
  EXPECT_NE(r[2].find(R"("preferencias":{"aspecto":"laton")"), std::string::npos) << r[2];
  const std::string guardados = caja_.Ver("ajustes/ajustes.json");
  struct stat antes {};
  ::stat(caja_.ajustes().c_str(), &antes);
  // The same palette again: nothing is written, not even the same bytes.
  EXPECT_EQ(Puente({R"({"op":"aspecto","aspecto":"laton"})"}), std::vector<std::string>{"{}"});
  struct stat despues {};
  ::stat(caja_.ajustes().c_str(), &despues);
  // A save that puts a new file in place would change the inode even with equal bytes, which the
  // comparison of the text below could not show.
  EXPECT_EQ(antes.st_ino, despues.st_ino);
  EXPECT_EQ(caja_.Ver("ajustes/ajustes.json"), guardados);

  // Without a chats record: nothing is saved yet, and notices count as on.
  caja_.Elegir();
  const std::string sinChats = caja_.Ver("ajustes/ajustes.json");
  // Asking for the preferences does not create the record. An empty change does: from then on they
  // count as saved, though no mode was chosen.
  EXPECT_EQ(Puente({R"({"op":"preferencias"})"}), std::vector<std::string>{R"({"avisarSalud":true,"guardadas":false})"});
  EXPECT_EQ(caja_.Ver("ajustes/ajustes.json"), sinChats);
  EXPECT_EQ(Puente({R"({"op":"preferencias","preferencias":{"modos":{}}})"}),
            std::vector<std::string>{R"({"avisarSalud":true,"guardadas":true})"});

  // A settings file with the modes of 100,000 chats nobody knows, and of one
  // known chat: the greeting tells only the known chat's mode, and fits.
  std::string modos = R"({"chats": {"modos": {"claude": "caja", "gemini": "otro")";
  // Each entry adds up to 25 bytes, so the file passes 2 MB, more than the 1 MB a Chromium browser
  // accepts in one message from a host. Copying the modes into the greeting unfiltered would break
  // the connection.
  for (int k = 0; k < 100000; ++k) modos += ", \"chat-" + std::to_string(k) + "\": \"adjunto\"";
  caja_.Poner("ajustes/ajustes.json", modos + "}}, \"carpeta\": \"" + caja_.memoria() + "\"}\n");
  r = Puente({R"({"op":"hola"})", R"({"op":"preferencias"})"});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_NE(r[0].find(R"("preferencias":{"avisarSalud":true,"guardadas":true,"modos":{"claude":"caja"}})"),
            std::string::npos)
      << r[0].substr(0, 300);
  // The entry for gemini is left out as well, because \"otro\" is not a mode the host knows.
  EXPECT_EQ(r[1], R"({"avisarSalud":true,"guardadas":true,"modos":{"claude":"caja"}})");
}

}  // namespace
}  // namespace kobrel
