#include "red/tapar.h"

#include <gtest/gtest.h>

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
