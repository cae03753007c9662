#include "red/tapar.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pruebas/casos.h"
#include "pruebas/red/formas.h"

namespace red {
namespace {

TEST(Tapar, SoloLoQueSeLeeComoElSecreto) {
  const struct {
    std::string texto, secreto, tapado;
  } casos[] = {
      // Eleven characters of a run are not a run; twelve are.
      {"clave 0123456789a fin", "0123456789abcdef", "clave 0123456789a fin"},
      {"clave 0123456789ab fin", "0123456789abcdef", "clave [oculto] fin"},
      {"x 456789abcdef y", "0123456789abcdef", "x [oculto] y"},
      // A short secret is covered whole, and only whole.
      {"s3cr3 y S3CR3T", "s3cr3t", "s3cr3 y [oculto]"},
      // Unicode case folding: "ß" is "SS", "Ñ" is "ñ", a decomposed letter
      // is the composed one.
      {"STRASSE-WEISS-GROSS", "straße-weiß-groß", "[oculto]"},
      {"N\xCC\x83" "ANU-NIN\xCC\x83" "O", "ñanu-niño", "[oculto]"},
      // Two echoes side by side are one cover; what lies between stays.
      {"aabcdefghijklmabcdefghijklm!", "abcdefghijklm", "a[oculto]!"},
      {"abcdefghijklm y abcdefghijklm", "abcdefghijklm", "[oculto] y [oculto]"},
      {"sin secreto", "", "sin secreto"},
      {"", "abc", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(Tapar(c.texto, c.secreto), c.tapado) << c.texto;
}

// The forms a store or a proxy writes a password in: each is covered whole,
// and what lies around it stays.
TEST(Tapar, LaClaveEnCadaFormaCodificada) {
  const std::string clave = "p@ss/w0rd#Tr0ub&dor:h0rse!b@ttery";
  const std::string contrasena = "Contrase\xC3\xB1" "a de 2024";
  const struct {
    std::string forma, texto, secreto;
  } casos[] = {
      {"hex", "704073732f7730726423547230756226646f723a68307273652162407474657279", clave},
      {"HEX espaciado",
       "70 40 73 73 2F 77 30 72 64 23 54 72 30 75 62 26 64 6F 72 3A 68 30 72 73 65 21 62 40 74 74 65 72 79", clave},
      {"\\x",
       "\\x70\\x40\\x73\\x73\\x2f\\x77\\x30\\x72\\x64\\x23\\x54\\x72\\x30\\x75\\x62\\x26\\x64\\x6f\\x72\\x3a\\x68\\x30"
       "\\x72\\x73\\x65\\x21\\x62\\x40\\x74\\x74\\x65\\x72\\x79",
       clave},
      {"base64 de UTF-16LE", "cABAAHMAcwAvAHcAMAByAGQAIwBUAHIAMAB1AGIAJgBkAG8AcgA6AGgAMAByAHMAZQAhAGIAQAB0AHQAZQByAHkA",
       clave},
      {"base64 de UTF-16BE con BOM",
       "//5wAEAAcwBzAC8AdwAwAHIAZAAjAFQAcgAwAHUAYgAmAGQAbwByADoAaAAwAHIAcwBlACEAYgBAAHQAdABlAHIAeQA=", clave},
      {"base64 dos veces", "Y0VCemN5OTNNSEprSTFSeU1IVmlKbVJ2Y2pwb01ISnpaU0ZpUUhSMFpYSjU=", clave},
      {"&shy; cada 4", "p@ss&shy;/w0r&shy;d#Tr&shy;0ub&amp;&shy;dor:&shy;h0rs&shy;e!b@&shy;tter&shy;y", clave},
      {"U+00AD cada 4", "p@ss\xC2\xAD/w0r\xC2\xAD" "d#Tr\xC2\xAD" "0ub&\xC2\xAD" "dor:\xC2\xADh0rs\xC2\xAD" "e!b@\xC2\xADtter\xC2\xADy", clave},
      {"espacio cada 4", "p@ss /w0r d#Tr 0ub& dor: h0rs e!b@ tter y", clave},
      {"<wbr> cada 10", "p@ss/w0rd#<wbr>Tr0ub&amp;<WBR/>dor:h0rse!<wbr />b@ttery", clave},
      {"líneas plegadas cada 10", "p@ss/w0rd#\r\n Tr0ub&dor:\r\n h0rse!b@tt\r\n ery", clave},
      {"&ntilde;", "Contrase&ntilde;a de 2024", contrasena},
      {"&commat; y &sol;", "p&commat;ss&sol;w0rd&num;Tr0ub&amp;dor&colon;h0rse&excl;b&commat;ttery", clave},
      {"Latin-1 %XX", "%43%6F%6E%74%72%61%73%65%F1%61%20%64%65%20%32%30%32%34", contrasena},
      {"Latin-1 en bruto", "Contrase\xF1" "a de 2024", contrasena},
      {"&#00067;",
       "&#00067;&#00111;&#00110;&#00116;&#00114;&#00097;&#00115;&#00101;&#00241;&#00097;&#00032;&#00100;&#00101;&#00032;"
       "&#00050;&#00048;&#00050;&#00052;",
       contrasena},
      {"&#x0043;",
       "&#x0043;&#x006F;&#x006E;&#x0074;&#x0072;&#x0061;&#x0073;&#x0065;&#x00F1;&#x0061;&#x0020;&#x0064;&#x0065;&#x0020;"
       "&#x0032;&#x0030;&#x0032;&#x0034;",
       contrasena},
      {"quoted-printable", "=70=40=73=73=2F=77=30=72=64=23=54=72=30=75=62=26=64=6F=72=3A=68=30=72=73=65=21=62=40=74=74=65=72=79", clave},
      {"&#N sin ;", "&#112&#64&#115&#115&#47&#119&#48&#114&#100&#35&#84&#114&#48&#117&#98&#38&#100&#111&#114&#58&#104&#48&#114&#115&#101&#33&#98&#64&#116&#116&#101&#114&#121", clave},
      {"%uXXXX", "%u0070%u0040%u0073%u0073%u002F%u0077%u0030%u0072%u0064%u0023%u0054%u0072%u0030%u0075%u0062%u0026%u0064%u006F%u0072%u003A%u0068%u0030%u0072%u0073%u0065%u0021%u0062%u0040%u0074%u0074%u0065%u0072%u0079", clave},
      {"\\u{…}", "\\u{70}\\u{40}\\u{73}\\u{73}\\u{2f}\\u{77}\\u{30}\\u{72}\\u{64}\\u{23}\\u{54}\\u{72}\\u{30}\\u{75}\\u{62}\\u{26}\\u{64}\\u{6f}\\u{72}\\u{3a}\\u{68}\\u{30}\\u{72}\\u{73}\\u{65}\\u{21}\\u{62}\\u{40}\\u{74}\\u{74}\\u{65}\\u{72}\\u{79}", clave},
      {"grupos con -", "p@ss-/w0r-d#Tr-0ub&-dor:-h0rs-e!b@-tter-y", clave},
      {"grupos con .", "p@ss./w0r.d#Tr.0ub&.dor:.h0rs.e!b@.tter.y", clave},
      {"hex con .", "70.40.73.73.2f.77.30.72.64.23.54.72.30.75.62.26.64.6f.72.3a.68.30.72.73.65.21.62.40.74.74.65.72.79", clave},
      {"al revés", "yrett@b!esr0h:rod&bu0rT#dr0w/ss@p", clave},
  };
  for (const auto& c : casos) EXPECT_EQ(Tapar("antes: " + c.texto + ". Fin", c.secreto), "antes: [oculto]. Fin") << c.forma;
  EXPECT_EQ(Tapar("Subject: =?utf-8?q?p=40ss=2Fw0rd=23Tr0ub=26dor=3Ah0rse=21b=40ttery?=", clave),
            "Subject: =?utf-8?q?[oculto]?=");

  // What only looks like an encoding stays as it is.
  const struct {
    std::string texto;
  } quedan[] = {
      {"deadbeefcafe0123456789abcdef 70 40 73 73 \\x70\\x40"},
      {"&foo; &shy; &ntilde &#; &#x; &#00000000000000000000000000000000000000000000065"},
      {"p@ss /w0r d#T una palabra suelta h0rse!b@t"},
      {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFB"},
  };
  for (const auto& q : quedan) EXPECT_EQ(Tapar(q.texto, clave), q.texto);
}

// Groups of a secret's characters parted by any sign, byte lists after "0x"
// or in octal escapes, and every secret backwards: each row's form is made
// from its secret as the table says, and covered whole.
TEST(Tapar, LasFormasDeLaTabla) {
  for (const auto& caso : pruebas::Casos("formas-del-secreto.json")) {
    const pruebas::Forma forma = pruebas::FormaDe(caso);
    const std::string secreto = caso.at("secreto"), texto = caso.at("texto");
    EXPECT_EQ(pruebas::EnForma(secreto, forma), texto) << forma.nombre;
    EXPECT_EQ(Tapar("antes: " + texto + ". Fin", secreto), "antes: [oculto]. Fin") << forma.nombre;
    EXPECT_EQ(Tapar("(" + texto + ")", {"otro secreto cualquiera", secreto}), "([oculto])") << forma.nombre;
    // Words touching the form on both sides do not let it out, also where
    // the secret is as short as a run and every character of it counts.
    for (const std::string s : {secreto, std::string("paaaaaaaoooo")}) {
      const std::string f = pruebas::EnForma(s, forma);
      EXPECT_EQ(Tapar("ecr" + f + "etodelab", s).find(f), std::string::npos) << forma.nombre << ": " << f;
    }
  }
  // Lists, addresses and numbers of the same shapes that are not the secret
  // stay as they are.
  const std::string credencial = "d9c5f9a1e07b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f7a8b9c0d1e2f";
  for (const std::string texto : {"mac 00:1a:2b:3c:4d:5e, d9:c5:f9:a1:e0 y 5e6f:7081", "0x00, 0x01, 0x02, 0xff, 0xd9, 0xc5",
                                  "\\160\\100 \\0 abcd:ef01:2345 v1.2.3_4/5 ruta/a/d9c5/f9a1/e0"}) {
    EXPECT_EQ(Tapar(texto, credencial), texto);
  }
}

// A short secret in the middle of other words is left there: covering it
// would spell it out. Where it stands alone it is covered, also encoded, but
// not searched inside base64 or hexadecimal runs.
TEST(Tapar, UnSecretoCortoSoloDondeEstaSuelto) {
  const struct {
    std::string texto, secreto, tapado;
  } casos[] = {
      {"tu almacén no acepta esa contraseña", "a", "tu almacén no acepta esa contraseña"},
      {"usuario yo, clave a: no vale", "a", "usuario yo, clave [oculto]: no vale"},
      {"clave=%61&otra=&#97;", "a", "clave=[oculto]&otra=[oculto]"},
      {"pa:ss YWJj 616263 abcd", "abc", "pa:ss YWJj 616263 abcd"},
      // From four characters on, also inside base64 and hexadecimal runs.
      {"USA 733363723374 y eHMzY3IzdA==", "s3cr3t", "US[oculto] y [oculto]"},
      {"pa:ss ABC.", "abc", "pa:ss [oculto]."},
      // From eight characters on a secret is covered wherever it reads.
      {"xabcdefghx", "abcdefgh", "x[oculto]x"},
  };
  for (const auto& c : casos) EXPECT_EQ(Tapar(c.texto, c.secreto), c.tapado) << c.texto;
}

TEST(Extracto, UnaLineaCortaDeTextoLlano) {
  const struct {
    std::string cuerpo;
    std::size_t maximo;
    std::string extracto;
  } casos[] = {
      {"  \n corto \t\n", 200, "corto"},
      {"<?xml version=\"1.0\"?><Error><Code>X</Code>\n<Message>a &lt;b&gt; &amp; c</Message></Error>", 200,
       "X a <b> & c"},
      {"<html><head><script type=\"x\">if (a < b) { pintar(); }</script><STYLE>p { color: red }</STYLE></head>"
       "<body><!-- <p>no</p> --><p>uno</p><p>dos</p></body></html>",
       200, "uno dos"},
      {"<r><![CDATA[<dentro> & fuera]]></r>", 200, "<dentro> & fuera"},
      {"a < b y c > d", 200, "a < b y c > d"},
      {"x\x01y\x7Fz\xFF", 200, "xyz\xEF\xBF\xBD"},
      {"abcdefghij", 5, "abcde…"},
      {"abcd ef", 5, "abcd…"},
      // Never half a character.
      {"aaaa\xC3\xB1", 5, "aaaa…"},
      {"aaaa\xC3\xB1", 6, "aaaa\xC3\xB1"},
  };
  for (const auto& c : casos) EXPECT_EQ(Extracto(c.cuerpo, c.maximo), c.extracto) << c.cuerpo;
}

}  // namespace
}  // namespace red

namespace red {
namespace {

// Each thread keeps the buffers a text is read into for the next text: a
// long text with nested encodings read before leaves nothing that changes
// what a shorter one reads as, nor what a long one after it does.
TEST(Tapar, LoLeidoAntesNoCambiaLoSiguiente) {
  const std::string clave = "p@ss/w0rd#Tr0ub&dor:h0rse!b@ttery";
  const std::string hex = "704073732f7730726423547230756226646f723a68307273652162407474657279";
  std::string largo;
  while (largo.size() < (std::size_t{1} << 19)) largo += "&amp;amp;%2525 Y0VCemN5 \\x70\\x40 ";
  const std::string textos[] = {largo + hex, "corto: &amp;" + hex, "sin nada que tapar", largo};
  std::vector<std::string> aparte;
  for (const std::string& t : textos) {
    std::thread([&] { aparte.push_back(Tapar(t, clave)); }).join();
  }
  for (std::size_t k = 0; k < std::size(textos); ++k) EXPECT_EQ(Tapar(textos[k], clave), aparte[k]) << k;
  EXPECT_EQ(aparte[1], "corto: &amp;[oculto]");
}

}  // namespace
}  // namespace red
