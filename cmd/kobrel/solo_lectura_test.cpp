// What a person reads when the memory folder cannot be written: adding a
// client and saving a profile through the bridge (as the panel does), and
// noting through `kobrel mcp`. Each failure is Spanish, with no system
// wording and no absolute path inside the folder; the system's own failure
// reads as a sentence, and the fixed sentences keep their words. Root writes through
// file modes, so as root the test runs again with the folder mounted
// read-only in a private mount namespace, and once more as "nobody" with a
// folder of mode 0555.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "comun/base64.h"
#include "comun/json_lector.h"
#include "comun/proceso.h"
#include "pruebas/carpeta/ayudas.h"
#include "pruebas/pares.h"

namespace kobrel {
namespace {

// Texts of the system and of other languages that must never reach a person.
const char* const kAjenos[] = {"operation not permitted", "permission denied", "read-only file system",
                               "no such file", "file exists", "open ", "fork/exec", "lstat", "rename ",
                               "unexpected end", "exceeded max depth", "cannot parse", "file too large"};

class SoloLectura : public testing::Test {
 protected:
  // The folder made and filled by the outer run, read-only for this one.
  std::string carpeta_;
  std::string ajustes_;

  void SetUp() override {
    const char* c = std::getenv("KOBREL_SOLO_LECTURA");
    if (c == nullptr) return;
    carpeta_ = c;
    ajustes_ = pruebas::CarpetaNueva() + "/ajustes.json";
    pruebas::Poner(ajustes_.substr(0, ajustes_.rfind('/')), "ajustes.json", "{\"carpeta\": \"" + carpeta_ + "\"}\n");
  }
  void TearDown() override {
    if (!ajustes_.empty()) std::system(("rm -rf " + pruebas::Comillas(ajustes_.substr(0, ajustes_.rfind('/')))).c_str());
  }

  comun::proceso::Hecho Correr(std::vector<std::string> argumentos, const std::string& entrada) {
    auto h = comun::proceso::Ejecutar({.programa = std::string(KOBREL_BUILD) + "/kobrel-dev",
                                       .argumentos = std::move(argumentos),
                                       .entrada = entrada,
                                       .entorno = std::vector<std::string>{
                                           "HOME=" + carpeta_ + "/no-casa", "KOBREL_AJUSTES=" + ajustes_,
                                           "KOBREL_SIN_ACTUALIZAR=1", "PATH=/usr/bin:/bin"}});
    EXPECT_TRUE(h);
    return h ? *h : comun::proceso::Hecho{};
  }

  // The bridge's replies to `peticiones`, framed as the browser frames them.
  std::vector<comun::json::Valor> Puente(const std::vector<std::string>& peticiones) {
    std::string entrada;
    for (const std::string& p : peticiones) {
      const auto n = static_cast<std::uint32_t>(p.size());
      for (int i = 0; i < 4; ++i) entrada += static_cast<char>((n >> (8 * i)) & 0xff);
      entrada += p;
    }
    const comun::proceso::Hecho h = Correr({"chrome-extension://kobrelpruebaaaaaaaaaaaaaaaaaaaa/"}, entrada);
    std::vector<comun::json::Valor> r;
    for (std::size_t i = 0; i + 4 <= h.salida.size();) {
      std::uint32_t n = 0;
      for (int k = 0; k < 4; ++k) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(h.salida[i + k])) << (8 * k);
      auto v = comun::json::Leer(h.salida.substr(i + 4, n));
      EXPECT_TRUE(v);
      if (v) r.push_back(*v);
      i += 4 + n;
    }
    return r;
  }

  void EsParaUnaPersona(const std::string& texto) {
    SCOPED_TRACE(texto);
    ASSERT_FALSE(texto.empty());
    EXPECT_EQ(texto.find(carpeta_), std::string::npos);
    for (const char* ajeno : kAjenos) EXPECT_EQ(texto.find(ajeno), std::string::npos) << ajeno;
  }
};

TEST_F(SoloLectura, LoQueLeeUnaPersonaEsCastellano) {
  if (carpeta_.empty()) {
    // Where the run as nobody reaches it, wherever TMPDIR lies.
    const std::string alcanzable = pruebas::Alcanzable();
    const std::string d = pruebas::CarpetaEn(alcanzable.empty() ? pruebas::BaseTemporal() : alcanzable, "kobrel-carpeta");
    ASSERT_FALSE(d.empty());
    pruebas::Poner(d, "perfil.md", "# Perfil\n\nTrabajo en una editorial.\n");
    pruebas::Poner(d, "quien-soy.md", "# Quién soy\n");
    pruebas::Poner(d, "aprendizajes.md", "# Aprendizajes\n\n- **2026-01-01** · Le gusta el té.\n");
    ::chmod(d.c_str(), 0555);
    const std::string filtro = "SoloLectura.LoQueLeeUnaPersonaEsCastellano";
    int corridas = 0;
    if (::geteuid() != 0) {
      EXPECT_TRUE(pruebas::OtraVez("", filtro, "KOBREL_SOLO_LECTURA=" + pruebas::Comillas(d)));
      ++corridas;
    } else {
      // Root: a read-only mount of the folder, then "nobody" on its modes.
      const std::string montada = "unshare -Urm sh -c 'mount --bind \"$KOBREL_SOLO_LECTURA\" \"$KOBREL_SOLO_LECTURA\" && "
                                  "mount -o remount,bind,ro \"$KOBREL_SOLO_LECTURA\" && exec \"$0\" \"$@\"'";
      if (pruebas::Puede("unshare -Urm true")) {
        EXPECT_TRUE(pruebas::OtraVez(montada, filtro, "KOBREL_SOLO_LECTURA=" + pruebas::Comillas(d)));
        ++corridas;
      }
      const std::string temporal_de_nadie = alcanzable.empty() ? "" : pruebas::TemporalDeNadie();
      if (!temporal_de_nadie.empty() && pruebas::Puede(std::string(pruebas::kNadie) + " true")) {
        EXPECT_TRUE(pruebas::OtraVez(pruebas::kNadie, filtro,
                                     "TMPDIR=" + temporal_de_nadie + " KOBREL_SOLO_LECTURA=" + pruebas::Comillas(d)));
        ++corridas;
      }
    }
    ::chmod(d.c_str(), 0755);
    std::system(("rm -rf " + pruebas::Comillas(d)).c_str());
    if (corridas == 0) KOBREL_FALTA_PAR("ni un espacio de montajes propio (unshare) ni setpriv que pase al usuario nobody");
    return;
  }

  // Through the bridge: a new client's profile, then a save of perfil.md.
  const std::string datos = comun::base64::Codificar("# Perfil\n\nOtra cosa.\n");
  const auto r = Puente({R"({"id":1,"op":"crear","ruta":"perfil-otro-cliente.md"})",
                         R"({"id":2,"op":"escribir","ruta":"perfil.md","datos":")" + datos + R"("})"});
  ASSERT_EQ(r.size(), 2u);
  for (const auto& v : r) {
    ASSERT_TRUE(v.contains("error")) << v.dump();
    EsParaUnaPersona(v["error"].get<std::string>());
  }
  const std::string crear = r[0]["error"].get<std::string>();
  EXPECT_TRUE(crear == "No he podido crear perfil-otro-cliente.md: solo se puede leer." ||
              crear == "No he podido crear perfil-otro-cliente.md: no tienes permiso.")
      << crear;
  // The save's sentence is the folder's own, word for word.
  EXPECT_EQ(r[1]["error"].get<std::string>(),
            "no he podido guardar perfil.md: no tengo permiso para escribir en tu carpeta. Mira que no esté en solo "
            "lectura");

  // Through `kobrel mcp`: a note.
  const comun::proceso::Hecho h = Correr(
      {"mcp"}, R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"recordar","arguments":)"
               R"({"aprendido":"Prefiere que le escriban por la mañana"}}})" "\n");
  auto v = comun::json::Leer(h.salida);
  ASSERT_TRUE(v) << h.salida;
  const auto& resultado = (*v)["result"];
  EXPECT_TRUE(resultado["isError"].get<bool>()) << h.salida;
  const std::string nota = resultado["content"][0]["text"].get<std::string>();
  EsParaUnaPersona(nota);
  EXPECT_EQ(nota,
            "No se ha podido apuntar: no he podido guardar aprendizajes.md: no tengo permiso para escribir en tu "
            "carpeta. Mira que no esté en solo lectura. Díselo a la persona: lo que querías apuntar no está guardado.");
  EXPECT_EQ(pruebas::Leer(carpeta_ + "/aprendizajes.md"), "# Aprendizajes\n\n- **2026-01-01** · Le gusta el té.\n");
}

}  // namespace
}  // namespace kobrel
