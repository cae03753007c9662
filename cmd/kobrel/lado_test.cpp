// The extension's side files and opening pages, in this process.
#include "cmd/kobrel/lado.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "comun/json_escritor.h"
#include "comun/json_lector.h"
#include "comun/tiempo.h"
#include "mac/herramientas.h"
#include "pruebas/puente/caja.h"

namespace kobrel {
namespace {

// The offset comes off the whole seconds and the fraction stays as it was, so the text is a valid
// UTC time on a chosen side of an age limit: Hace(3000) is fifty minutes ago, Hace(3700) just over
// an hour.
std::string Hace(std::int64_t segundos) {
  comun::tiempo::Instante t = comun::tiempo::EnUTC(comun::tiempo::Ahora());
  t.segundos -= segundos;
  return comun::tiempo::RFC3339Nano(t);
}

// The helpers take names relative to the box's "ajustes" folder, where the functions under test
// keep extension.json and encargo.json. A test can therefore plant a file, call the function and
// compare the bytes left behind.
class Lado : public testing::Test {
 protected:
  std::string Ver(const std::string& nombre) const { return caja_.Ver("ajustes/" + nombre); }
  void Poner(const std::string& nombre, const std::string& datos) const { caja_.Poner("ajustes/" + nombre, datos); }
  bool Existe(const std::string& nombre) const { return std::filesystem::exists(caja_.dir() + "/ajustes/" + nombre); }
  // Folders are listed along with files, so a leftover temporary file shows up whatever its name.
  // The names are sorted because directory_iterator promises no order.
  std::vector<std::string> Nombres() const {
    std::vector<std::string> n;
    for (const auto& e : std::filesystem::directory_iterator(caja_.dir() + "/ajustes")) {
      n.push_back(e.path().filename().string());
    }
    std::sort(n.begin(), n.end());
    return n;
  }

  // Living in the base class, the box is built before the members of a derived fixture, and
  // Abrir's casa_ needs its path at that moment.
  pruebas::Caja caja_;
};

TEST_F(Lado, GuardarJSONDeUnaVez) {
  // The folder "nuevo" does not exist yet: saving has to create it, add the final newline and
  // leave the file readable by its owner alone.
  const std::string ruta = caja_.dir() + "/ajustes/nuevo/x.json";
  ASSERT_TRUE(guardarJSON(ruta, "{\n  \"a\": 1\n}"));
  EXPECT_EQ(caja_.Ver("ajustes/nuevo/x.json"), "{\n  \"a\": 1\n}\n");
  struct stat st;
  ASSERT_EQ(::stat(ruta.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries, leaving the permissions to
  // compare.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Replacing a folder fails, and no temporary file stays behind.
  std::filesystem::create_directories(caja_.dir() + "/ajustes/carpeta/dentro");
  // "carpeta" holds another folder, so a rename cannot replace it.
  EXPECT_FALSE(guardarJSON(caja_.dir() + "/ajustes/carpeta", "{}"));
  EXPECT_EQ(Nombres(), (std::vector<std::string>{"carpeta", "nuevo"}));
  // A file where the folder should be.
  Poner("archivo", "");
  EXPECT_FALSE(guardarJSON(caja_.dir() + "/ajustes/archivo/x.json", "{}"));
}

TEST_F(Lado, ElInformeSeGuardaComoValor) {
  // 262142 letters and two quotes make 262144 bytes, the longest report accepted.
  const std::string limite = "\"" + std::string(262142, 'a') + "\"";
  const struct {
    std::optional<std::string> informe;
    bool vale;
  } casos[] = {
      {std::nullopt, false}, {"", false},         {"{", false}, {"1 2", false},
      {limite + " ", false},  {"\"" + std::string(262143, 'a') + "\"", false},
      {limite, true},        {R"( {"b": [1.50, true], "a": "<x>"} )", true},
  };
  // The order of the cases matters: each accepted report replaces the one before, so the object in
  // the last case is what the checks after the loop find stored. The limit counts the text as
  // received, since one space after the longest report, 262145 bytes, is enough to refuse it.
  for (const auto& c : casos) {
    auto r = apuntarInforme(c.informe);
    EXPECT_EQ(r.has_value(), c.vale) << c.informe.value_or("(nada)").substr(0, 40);
    if (!c.vale) {
      EXPECT_EQ(r.error().Texto(), "ese informe no vale");
    }
  }
  auto d = leerDeLaExtension();
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->Contacto);
  ASSERT_TRUE(d->Informe);
  // The report is kept as a value, not as its text: the outer spaces go, while 1.50 keeps its
  // zero, "b" stays ahead of "a", and the angle brackets come out as escapes.
  EXPECT_EQ(comun::json::Compactar(*d->Informe), R"({"b":[1.50,true],"a":"\u003cx\u003e"})");
  const std::string texto = Ver("extension.json");
  EXPECT_TRUE(texto.starts_with(
      "{\n  \"informe\": {\n    \"b\": [\n      1.50,\n      true\n    ],\n    \"a\": \"\\u003cx\\u003e\"\n  },\n"))
      << texto;
  // The time of writing cannot be known here, so the checks cover what surrounds it: the start of
  // the year, then the Z of UTC and the closing brace with its newline.
  EXPECT_NE(texto.find("\n  },\n  \"informeCuando\": \"20"), std::string::npos) << texto;
  EXPECT_TRUE(texto.ends_with("Z\"\n}\n")) << texto;
}

TEST_F(Lado, ElContactoUnaVezPorHora) {
  // A damaged file reads as empty; the contact replaces it, report and all.
  Poner("extension.json", "{\"informe\": {}, \"contacto\": 5}");
  ASSERT_TRUE(leerDeLaExtension());
  // The report alone would be valid, but a contact of the wrong type makes the whole file read as
  // empty.
  EXPECT_FALSE(leerDeLaExtension()->Informe);
  apuntarContacto("0.19.0");
  auto v = comun::json::Leer(Ver("extension.json"));
  ASSERT_TRUE(v);
  // A single key is left, so the old report was not carried over.
  EXPECT_EQ(v->size(), 1u);
  EXPECT_EQ((*v)["contacto"]["version"], "0.19.0");
  EXPECT_FALSE((*v)["contacto"].contains("navegador")) << "no lo ha abierto un navegador";

  // Within the hour nothing is written; a browser that was recorded stays
  // when this start's browser is unknown, also once the hour has passed.
  const std::string reciente = "{\"contacto\":{\"version\":\"0.19.0\",\"navegador\":\"/A/Google Chrome.app\",\"cuando\":\"" +
                               Hace(3000) + "\"}}";
  Poner("extension.json", reciente);
  apuntarContacto("0.19.0");
  // The planted text is compact and a written file is indented, so equal bytes show that nothing
  // was saved. 3000 seconds is still inside the hour of 3600.
  EXPECT_EQ(Ver("extension.json"), reciente);
  Poner("extension.json", "{\"contacto\":{\"version\":\"0.19.0\",\"navegador\":\"/A/Google Chrome.app\",\"cuando\":\"" +
                              Hace(3700) + "\"},\"informe\":[1]}");
  // At 3700 seconds the hour has passed and the contact is written again. The time is renewed,
  // while the browser and the report come from the old file.
  apuntarContacto("0.19.0");
  auto d = leerDeLaExtension();
  ASSERT_TRUE(d && d->Contacto);
  EXPECT_EQ(d->Contacto->Navegador, "/A/Google Chrome.app");
  EXPECT_GT(d->Contacto->Cuando.segundos, comun::tiempo::Ahora().segundos - 60);
  EXPECT_EQ(comun::json::Compactar(d->Informe.value_or("")), "[1]");
  // A new version is written at once.
  Poner("extension.json", reciente);
  // The recorded contact is 3000 seconds old, so the change of version alone gets past the hourly
  // limit.
  apuntarContacto("0.19.1");
  EXPECT_EQ(leerDeLaExtension()->Contacto->Version, "0.19.1");
}

TEST_F(Lado, ElEncargoSeTomaUnaVez) {
  ASSERT_TRUE(encargar({.Web = "claude", .Tipo = "entrevista"}));
  const std::string escrito = Ver("encargo.json");
  // A false conMemoria is left out of the file, yet the errand handed over below states it as
  // "false".
  EXPECT_EQ(escrito.find("conMemoria"), std::string::npos);
  // The comparison stops inside the third key, before the time, which differs from run to run.
  EXPECT_EQ(escrito.substr(0, 50), "{\n  \"web\": \"claude\",\n  \"tipo\": \"entrevista\",\n  \"cu");

  // Another site's errand goes back as it was.
  EXPECT_EQ(tomarEncargo("chatgpt"), puente::Objeto{});
  EXPECT_EQ(Ver("encargo.json"), escrito);
  // The values of the object are JSON text already: a word carries its own quotes and a boolean
  // has none.
  EXPECT_EQ(tomarEncargo("claude"), (puente::Objeto{{"conMemoria", "false"}, {"tipo", "\"entrevista\""}}));
  // Taking the errand removes its file, which is why the second call gets an empty object.
  EXPECT_EQ(Nombres(), std::vector<std::string>{});
  EXPECT_EQ(tomarEncargo("claude"), puente::Objeto{});

  ASSERT_TRUE(encargar({.Web = "claude-ajustes", .Tipo = "preferencias", .ConMemoria = true}));
  EXPECT_EQ(tomarEncargo("claude-ajustes"), (puente::Objeto{{"conMemoria", "true"}, {"tipo", "\"preferencias\""}}));

  // Void errands are dropped: too old, unreadable, of the wrong shape.
  for (const std::string& viejo :
       {"{\"web\":\"claude\",\"tipo\":\"entrevista\",\"cuando\":\"" + Hace(31 * 60) + "\"}", std::string("{"),
        std::string("{\"web\":\"claude\",\"tipo\":\"entrevista\"}"),
        "{\"web\":\"claude\",\"conMemoria\":\"sí\",\"cuando\":\"" + Hace(0) + "\"}"}) {
    // The four cases are an errand 31 minutes old, text that is not JSON, one without a time, and
    // one with a fresh time whose conMemoria is a word instead of a boolean.
    Poner("encargo.json", viejo);
    EXPECT_EQ(tomarEncargo("claude"), puente::Objeto{}) << viejo;
    // The file has to go as well, or a void errand would be read again at the next call.
    EXPECT_EQ(Nombres(), std::vector<std::string>{}) << viejo;
  }
}

class Abrir : public Lado {
 protected:
  void SetUp() override {
    // getenv may return null, which a std::string cannot be built from.
    v_ = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", casa_.c_str(), 1);
    setenv("KOBREL_FALSO", (caja_.dir() + "/falso").c_str(), 1);
    std::filesystem::create_directories(caja_.dir() + "/falso");
    mac::Usar(mac::Herramientas::En(KOBREL_RAIZ "/pruebas/herramientas"));
  }
  void TearDown() override {
    setenv("HOME", v_.c_str(), 1);
    unsetenv("KOBREL_FALSO");
    mac::Usar(mac::Herramientas::DelSistema());
  }
  // A bundle folder with an empty Contents is enough for the application to be found.
  std::string App(const std::string& nombre) {
    std::filesystem::create_directories(casa_ + "/Applications/" + nombre + "/Contents");
    return casa_ + "/Applications/" + nombre;
  }
  std::string Paginas() const { return caja_.Ver("falso/paginas"); }

  // The initializer calls caja_.dir(), which works because base members are built first.
  std::string casa_ = caja_.dir() + "/casa", v_;
};

TEST_F(Abrir, SoloDireccionesWeb) {
  const struct {
    const char* direccion;
    bool abre;
  } casos[] = {
      {"https://claude.ai/new", true}, {"HTTPS://x", true},         {"Http://x", true},  {"http:solo", true},
      {"file:///etc/hostname", false}, {"mailto:a@b", false},        {"claude.ai", false}, {"", false},
      {"javascript:alert(1)", false},  {"https://x/\n--args", false}, {":https", false},   {"1http://x", false},
  };
  // Edge is the one browser in this home, so each accepted address must name it.
  const std::string edge = App("Microsoft Edge.app");
  for (const auto& c : casos) {
    const Abierta a = abrirEnElNavegador(c.direccion);
    if (c.abre) {
      EXPECT_EQ(a.navegador, "Edge") << c.direccion;
      // The message dereferences the fault, which is fine because it is evaluated only when the
      // expectation fails, that is, when there is a fault.
      EXPECT_FALSE(a.fallo) << c.direccion << ": " << a.fallo->Texto();
    } else {
      EXPECT_EQ(a.navegador, "") << c.direccion;
      ASSERT_TRUE(a.fallo) << c.direccion;
      EXPECT_EQ(a.fallo->Texto(), std::string("Kobrel no abre «") + c.direccion + "»");
    }
  }
  // One line per accepted address, its letter case untouched. A refused address leaves no line, so
  // it did not reach the open tool.
  EXPECT_EQ(Paginas(), "-a " + edge + " https://claude.ai/new\n-a " + edge + " HTTPS://x\n-a " + edge +
                           " Http://x\n-a " + edge + " http:solo\n");
}

TEST_F(Abrir, ElDeLaExtensionSiSigueYSeConoce) {
  EXPECT_EQ(abrirEnElNavegador("https://x").fallo->Texto(), "no encuentro Chrome ni Edge en este ordenador");
  const std::string chrome = App("Google Chrome.app");
  const std::string brave = App("Brave Browser.app");
  // The contact is dated now, with whatever browser path the case needs.
  const auto Contacto = [&](const std::string& navegador) {
    Poner("extension.json", "{\"contacto\":{\"version\":\"1\",\"navegador\":\"" + navegador + "\",\"cuando\":\"" +
                                Hace(0) + "\"}}");
  };
  Contacto(brave);
  // Chrome is installed too, so the recorded browser goes ahead of the default choice.
  EXPECT_EQ(abrirEnElNavegador("https://a").navegador, "Brave");
  Contacto(casa_ + "/Applications/Borrado.app");
  // The recorded application does not exist, and the choice falls back to Chrome.
  EXPECT_EQ(abrirEnElNavegador("https://b").navegador, "Chrome");
  // A recorded path that is no browser is never handed to open.
  const std::string otra = App("Calculator.app");
  Contacto(otra);
  EXPECT_EQ(abrirEnElNavegador("https://c").navegador, "Chrome");
  EXPECT_EQ(Paginas(), "-a " + brave + " https://a\n-a " + chrome + " https://b\n-a " + chrome + " https://c\n");

  caja_.Poner("falso/open-falla", "no");
  const Abierta a = abrirEnElNavegador("https://d");
  // A failed opening still names the browser that was tried, next to the fault.
  EXPECT_EQ(a.navegador, "Chrome");
  EXPECT_TRUE(a.fallo);
}

}  // namespace
}  // namespace kobrel
