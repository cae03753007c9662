#include "boveda/codigo.h"

#include <gtest/gtest.h>

#include <set>

#include "boveda/lista.h"
#include "comun/hex.h"
#include "comun/incrustado.h"
#include "comun/proceso.h"
#include "comun/unicode.h"

namespace boveda {

extern const std::span<const comun::Incrustado> kPalabras;

namespace {

const std::string kCuenta = "El código tiene 12 palabras, y aquí hay ";
const std::string kNoForman =
    "Las palabras existen, pero no forman un código: revisa que estén todas, bien escritas y en su orden.";
std::string Desconocida(std::string_view palabra) {
  return "«" + std::string(palabra) + "» no es ninguna de las palabras de un código de Kobrel. Revisa cómo está escrita.";
}

Codigo DeHex(std::string_view hex) {
  auto bytes = comun::hex::Decodificar(hex);
  EXPECT_TRUE(bytes && bytes->size() == 16) << hex;
  Codigo c;
  if (bytes && bytes->size() == 16) std::copy(bytes->begin(), bytes->end(), c.bytes.begin());
  return c;
}

std::string Unir(const std::vector<std::string>& palabras, std::string_view sep = " ") {
  std::string s;
  for (const std::string& p : palabras) {
    if (!s.empty()) s.append(sep);
    s += p;
  }
  return s;
}

std::string Error(std::string_view texto) {
  auto c = DesdePalabras(texto);
  if (c) return "código " + comun::hex::Codificar(c->Vista());
  EXPECT_TRUE(c.error().Es(ErrPalabras));
  return c.error().Texto();
}

const std::string kCeroEs = "ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco abierto";
const std::string kCeroEn = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

TEST(Palabras, VectoresDelEstandar) {
  const std::pair<const char*, const char*> casos[] = {
      {"00000000000000000000000000000000", kCeroEn.c_str()},
      {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f", "legal winner thank year wave sausage worth useful legal winner thank yellow"},
      {"80808080808080808080808080808080", "letter advice cage absurd amount doctor acoustic avoid letter advice cage above"},
      {"ffffffffffffffffffffffffffffffff", "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong"},
      {"9e885d952ad362caeb4efe34a8e91bd2", "ozone drill grab fiber curtain grace pudding thank cruise elder eight picnic"},
      {"c0ba5a8e914111210f2bd131f3d5e08d", "scheme spot photo card baby mountain device kick cradle pact join borrow"},
      {"23db8160a31d3e97bca3a5eabd8e3d8c", "cat swing flag economy stadium envelope verb input turkey unaware month bomb"},
  };
  for (const auto& [hex, frase] : casos) {
    EXPECT_EQ(Unir(DeHex(hex).Palabras("en")), frase);
    EXPECT_EQ(Error(frase), std::string("código ") + hex);
  }
}

TEST(Palabras, CodigoCeroEnAmbasListasYEnlace) {
  Codigo cero;
  EXPECT_EQ(Unir(cero.Palabras("es")), kCeroEs);
  EXPECT_EQ(Unir(cero.Palabras("en")), kCeroEn);
  // Any language but "en" is Spanish.
  EXPECT_EQ(Unir(cero.Palabras("")), kCeroEs);
  EXPECT_EQ(Unir(cero.Palabras("fr")), kCeroEs);
  // Words come precomposed even though the Spanish list file is decomposed.
  EXPECT_EQ(cero.Palabras("es")[0], "\xc3\xa1" "baco");
  EXPECT_EQ(cero.Enlace(""), "kobrel://boveda?c=" + std::string(26, 'A'));
}

TEST(Enlace, ConsultaComoFormulario) {
  Codigo c = DeHex("ffffffffffffffffffffffffffffffff");
  const std::string cc = "c=77777777777777777777777774";
  EXPECT_EQ(Codigo{}.Enlace("carpeta:/Volumes/Copia"),
            "kobrel://boveda?a=carpeta%3A%2FVolumes%2FCopia&c=" + std::string(26, 'A'));
  EXPECT_EQ(c.Enlace("https://s3.ejemplo.es:9000/x?y=1&z"),
            "kobrel://boveda?a=https%3A%2F%2Fs3.ejemplo.es%3A9000%2Fx%3Fy%3D1%26z&" + cc);
  EXPECT_EQ(c.Enlace("carpeta:/Mi Copia/año_~-."), "kobrel://boveda?a=carpeta%3A%2FMi+Copia%2Fa%C3%B1o_~-.&" + cc);
}

TEST(Huella, TreceCaracteres) {
  EXPECT_EQ(Huella("abc"), "xj4bnp4pahh6u");
  EXPECT_EQ(Huella(""), "4oymiquy7qobi");
  EXPECT_EQ(Huella("/tmp/otra/ajustes.json").size(), 13u);
}

TEST(DesdePalabras, FormasDeEscribirElCodigoCero) {
  const std::string nfd = comun::unicode::NFD(kCeroEs);
  const char* casos[] = {
      "ÁBACO ÁBACO ÁBACO ÁBACO ÁBACO ÁBACO ÁBACO ÁBACO ÁBACO ÁBACO ÁBACO ABIERTO",
      "abaco abaco abaco abaco abaco abaco abaco abaco abaco abaco abaco abierto",
      "Ábaco aBaCo ábaco abaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco Abierto",
      nfd.c_str(),
      "ábac abac ÁBAC abac abac abac abac abac abac abac abac abie",
      "1. ábaco\n2. ábaco\r\n3) ábaco, ábaco; ábaco - ábaco\tábaco...ábaco 9ábaco10ábaco «ábaco» ¿abierto?",
      // A spacing mark (U+0903) separates words like a digit does.
      "ábaco\u0903ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco abierto",
      "  \n ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco abierto \n\n",
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",
      "ABAND aband aband aband aband aband aband aband aband aband aband abou",
  };
  for (const char* texto : casos) EXPECT_EQ(Error(texto), "código " + std::string(32, '0')) << texto;
}

TEST(DesdePalabras, FrasesDeError) {
  const struct {
    std::string texto;
    std::string frase;
  } casos[] = {
      {"", kCuenta + "0."},
      {" \n\t, 1 2 3", kCuenta + "0."},
      {"ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco", kCuenta + "11."},
      {kCeroEs + " ábaco", kCuenta + "13."},
      // The count comes before any list, even for words no list knows.
      {"xx yy zz", kCuenta + "3."},
      // Three letters of a longer word are not enough.
      {"ába ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco abierto", Desconocida("ába")},
      // Letters beyond the word: not a word.
      {"abandons abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",
       Desconocida("abandons")},
      // English words with the fifth misspelt: English recognises more and names it as typed.
      {"abandon abandon abandon abandon ABANDNO abandon abandon abandon abandon abandon abandon about",
       Desconocida("ABANDNO")},
      // No list knows any: the Spanish reading names the first.
      {"qqqq wwww eeee rrrr tttt yyyy uuuu iiii oooo pppp ssss dddd", Desconocida("qqqq")},
      {"Xyzzy plugh a b c d e f g h i j", Desconocida("Xyzzy")},
      // Spanish words with an English one: each reading uses one list.
      {"ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco about", Desconocida("about")},
      // A prefix that more than one word shares is not a word.
      {"abeja ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco abrazx", Desconocida("abrazx")},
      // Valid words in the wrong order.
      {"abierto ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco", kNoForman},
      {"about abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon", kNoForman},
  };
  for (const auto& c : casos) EXPECT_EQ(Error(c.texto), c.frase) << c.texto;
}

TEST(DesdePalabras, PalabrasDeTresLetrasSoloEnteras) {
  const lista& es = listaDe("es");
  int ano = es.indice.at("ano");
  ASSERT_EQ(es.palabras[ano], "año");
  // A code whose first word is "año".
  Codigo c;
  c.bytes[0] = static_cast<std::uint8_t>(ano >> 3);
  c.bytes[1] = static_cast<std::uint8_t>((ano & 7) << 5);
  std::vector<std::string> palabras = c.Palabras("es");
  ASSERT_EQ(palabras[0], "año");
  for (const char* forma : {"año", "ano", "AÑO", "An\u0303o"}) {
    palabras[0] = forma;
    auto leido = DesdePalabras(Unir(palabras));
    ASSERT_TRUE(leido) << forma << ": " << leido.error().Texto();
    EXPECT_EQ(*leido, c);
  }
  // "aba" begins several words and is none itself.
  palabras[0] = "aba";
  EXPECT_EQ(Error(Unir(palabras)), Desconocida("aba"));
}

TEST(DesdePalabras, SoloPalabrasDeAmbasListasSeLeenEnEspanol) {
  const lista& es = listaDe("es");
  const lista& en = listaDe("en");
  std::vector<std::string> comunes;
  for (const std::string& clave : es.claves) {
    if (en.indice.contains(clave)) comunes.push_back(clave);
  }
  ASSERT_EQ(comunes.size(), 12u);
  EXPECT_TRUE(std::find(comunes.begin(), comunes.end(), "menu") != comunes.end());
  int probadas = 0;
  for (const std::string& a : comunes) {
    for (const std::string& b : comunes) {
      std::vector<std::string_view> doce(11, a);
      doce.push_back(b);
      Lectura lectura = leerEn(es, doce);
      if (lectura.error) continue;
      ++probadas;
      auto c = DesdePalabras(Unir(std::vector<std::string>(doce.begin(), doce.end())));
      ASSERT_TRUE(c);
      EXPECT_EQ(*c, lectura.codigo) << a << " " << b;
    }
  }
  EXPECT_GT(probadas, 0);
}

TEST(Listas, PropiedadesDeLasListasEstandar) {
  const struct {
    const char* idioma;
    const char* primera;
    const char* ultima;
    int deTres;
  } casos[] = {{"es", "ábaco", "zurdo", 51}, {"en", "abandon", "zoo", 103}};
  for (const auto& c : casos) {
    const lista& l = listaDe(c.idioma);
    ASSERT_EQ(l.palabras.size(), 2048u);
    EXPECT_EQ(l.palabras.front(), c.primera);
    EXPECT_EQ(l.palabras.back(), c.ultima);
    std::set<std::string> inicios;
    int deTres = 0;
    for (std::size_t i = 0; i < l.claves.size(); ++i) {
      EXPECT_EQ(l.indice.at(l.claves[i]), static_cast<int>(i));
      EXPECT_EQ(l.palabras[i], comun::unicode::NFC(l.palabras[i]));
      std::size_t letras = 0;
      std::size_t corte = 0;
      for (std::size_t j = 0; j < l.claves[i].size() && letras < 4; ++letras) {
        comun::unicode::Decodificar(l.claves[i], j);
        corte = j;
      }
      if (letras < 4) ++deTres;
      inicios.insert(l.claves[i].substr(0, corte));
    }
    EXPECT_EQ(inicios.size(), 2048u) << c.idioma;
    EXPECT_EQ(deTres, c.deTres) << c.idioma;
  }
}

TEST(Listas, CargarAceptaCrLfYRechazaListasMalas) {
  std::string es(*comun::BuscarIncrustado(kPalabras, "es.txt"));
  std::string crlf;
  for (char ch : es) {
    if (ch == '\n') crlf.push_back('\r');
    crlf.push_back(ch);
  }
  lista l;
  std::string fallo;
  ASSERT_TRUE(cargarLista("es", crlf, l, fallo)) << fallo;
  EXPECT_EQ(l.palabras, listaDe("es").palabras);

  const std::string frase = "la lista de palabras es no tiene 2048 palabras distintas";
  std::string corta = es.substr(0, es.rfind("zurdo"));
  EXPECT_FALSE(cargarLista("es", corta, l, fallo));
  EXPECT_EQ(fallo, frase);
  EXPECT_FALSE(cargarLista("es", es + "zurdo\n", l, fallo));
  EXPECT_EQ(fallo, frase);
  // "zurdo" twice: 2048 words but 2047 keys.
  std::string doble = corta + "ZURDO\nzurdo\n";
  doble.erase(doble.find("abdomen\n"), 8);
  EXPECT_FALSE(cargarLista("es", doble, l, fallo));
  EXPECT_EQ(fallo, frase);
}

TEST(SinMarcas, PliegaAcentosYMayusculas) {
  const std::pair<const char*, const char*> casos[] = {
      {"Ábaco", "abaco"}, {"AÑO", "ano"}, {"a\u0301baco", "abaco"}, {"pingüino", "pinguino"},
      {"Straße", "straße"}, {"ÇA", "ca"}, {"", ""},
  };
  for (const auto& [entrada, clave] : casos) EXPECT_EQ(sinMarcas(entrada), clave) << entrada;
}

// Thousands of random codes against Debian's python3-mnemonic.
TEST(Palabras, IgualQueOtraImplementacion) {
  comun::proceso::Orden orden;
  orden.programa = "/usr/bin/python3";
  orden.argumentos = {KOBREL_RAIZ "/pruebas/boveda/oraculo.py", "3000", "20261213"};
  // No limit of its own: on a busy machine it may take minutes, and CTest's
  // timeout ends a hung run.
  auto hecho = comun::proceso::Ejecutar(orden);
  ASSERT_TRUE(hecho) << hecho.error().Texto();
  ASSERT_EQ(hecho->codigo, 0) << hecho->errores << "\n(falta python3-mnemonic: scripts/instalar-dependencias.sh)";
  std::size_t lineas = 0;
  std::string_view resto = hecho->salida;
  while (!resto.empty()) {
    std::string_view linea = resto.substr(0, resto.find('\n'));
    resto.remove_prefix(std::min(resto.size(), linea.size() + 1));
    std::vector<std::string_view> campos;
    for (std::size_t i = 0; campos.size() < 4;) {
      std::size_t tab = linea.find('\t', i);
      campos.push_back(linea.substr(i, tab - i));
      if (tab == std::string_view::npos) break;
      i = tab + 1;
    }
    ASSERT_EQ(campos.size(), 4u) << linea;
    Codigo c = DeHex(campos[0]);
    ASSERT_EQ(Unir(c.Palabras("es")), campos[1]) << campos[0];
    ASSERT_EQ(Unir(c.Palabras("en")), campos[3]) << campos[0];
    for (std::string_view frase : {campos[1], campos[2], campos[3]}) {
      auto leido = DesdePalabras(frase);
      ASSERT_TRUE(leido) << frase << ": " << leido.error().Texto();
      ASSERT_EQ(*leido, c) << frase;
    }
    ++lineas;
  }
  EXPECT_EQ(lineas, 3000u);
}

}  // namespace
}  // namespace boveda
