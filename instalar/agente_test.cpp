/*
 * Writes and removes the launch agent in a temporary home and compares the file, its mode and the
 * recorded launchctl calls with what is expected. The plist text is checked byte by byte and then
 * through outside readers. Both functions find the file through HOME, so the failure cases only
 * change that variable or what lies at the path.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "comun/archivos.h"
#include "comun/proceso.h"
#include "instalar/ayuda_test.h"
#include "instalar/instalar.h"
#include "mac/herramientas.h"

namespace instalar {
namespace {

// The program path here is a&b<c'd under /Users: the ampersand, the less-than sign and the
// apostrophe must each come out as an entity.
const char kEsperado[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "\t<key>Label</key>\n"
    "\t<string>com.torvanek.kobrel.sincronizar</string>\n"
    "\t<key>ProgramArguments</key>\n"
    "\t<array>\n"
    "\t\t<string>/Users/a&amp;b&lt;c&#39;d/kobrel</string>\n"
    "\t\t<string>sincronizar</string>\n"
    "\t\t<string>--aparte</string>\n"
    "\t</array>\n"
    "\t<key>RunAtLoad</key>\n"
    "\t<true/>\n"
    "\t<key>AbandonProcessGroup</key>\n"
    "\t<true/>\n"
    "\t<key>AssociatedBundleIdentifiers</key>\n"
    "\t<string>com.torvanek.kobrel</string>\n"
    "</dict>\n"
    "</plist>\n";

class AgenteTest : public prueba::ConHerramientas {
 protected:
  std::string Agente() const {
    return casa_.ruta() + "/Library/LaunchAgents/com.torvanek.kobrel.sincronizar.plist";
  }

  // Both functions ignore this argument, which is why other calls pass nullptr.
  HKCU registro_;
};

TEST_F(AgenteTest, ElAgenteTalComoLoLeeLaunchd) {
  // Adds double quotes and a non-ASCII letter to the characters kEsperado covers.
  const std::string programa = casa_.ruta() + "/a&b<c'd \"ñ\"/kobrel";
  ASSERT_TRUE(ArrancarConLaSesion(&registro_, "/primero/kobrel"));
  ASSERT_TRUE(ArrancarConLaSesion(&registro_, programa)) << "reemplaza el anterior";
  EXPECT_EQ(textoDelAgente("/Users/a&b<c'd/kobrel"), kEsperado);
  EXPECT_EQ(casa_.Leer("Library/LaunchAgents/com.torvanek.kobrel.sincronizar.plist"), textoDelAgente(programa));
  struct stat st;
  ASSERT_EQ(::stat(Agente().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // A plist reader gets back the very arguments, and the keys in order.
  KOBREL_PROGRAMA_PAR(python3, "python3", "python3");
  // With -c, sys.argv[1] is the plist and sys.argv[2] the program path. A Python dict keeps
  // insertion order, so the printed keys show the order in the file.
  auto h = comun::proceso::Ejecutar(
      {.programa = python3,
       .argumentos = {"-c",
                      "import plistlib,sys\n"
                      "d=plistlib.load(open(sys.argv[1],'rb'),dict_type=dict)\n"
                      "print(list(d.keys()))\n"
                      "print(d['ProgramArguments']==[sys.argv[2],'sincronizar','--aparte'],d['RunAtLoad'],"
                      "d['AbandonProcessGroup'],d['AssociatedBundleIdentifiers'])",
                      Agente(), programa}});
  ASSERT_TRUE(h);
  EXPECT_EQ(h->salida,
            "['Label', 'ProgramArguments', 'RunAtLoad', 'AbandonProcessGroup', 'AssociatedBundleIdentifiers']\n"
            "True True True com.torvanek.kobrel\n")
      << h->errores;

  KOBREL_PROGRAMA_PAR(xmllint, "xmllint", "libxml2-utils");
  // With --noout xmllint only parses, so exit code 0 means the XML is well formed.
  h = comun::proceso::Ejecutar({.programa = xmllint, .argumentos = {"--noout", Agente()}});
  ASSERT_TRUE(h);
  EXPECT_EQ(h->codigo, 0) << h->errores;
}

TEST_F(AgenteTest, QuitarloParaElAgenteYBorraElArchivo) {
  ASSERT_TRUE(ArrancarConLaSesion(&registro_, "/x/kobrel"));
  ASSERT_TRUE(NoArrancarConLaSesion(&registro_));
  struct stat st;
  EXPECT_NE(::lstat(Agente().c_str(), &st), 0);
  // The expected record ends each word with a NUL and each call with a newline.
  const std::string orden = std::string("launchctl") + '\0' + "bootout" + '\0' + "gui/" +
                            std::to_string(::getuid()) + "/com.torvanek.kobrel.sincronizar" + '\0' + '\n';
  EXPECT_EQ(falso_.Leer("registro"), orden);

  // Not loaded, no file: still fine.
  falso_.Escribir("launchctl-falla", "Boot-out failed: 3: No such process");
  EXPECT_TRUE(NoArrancarConLaSesion(nullptr));
  // The second call asks launchctl again although the file is already gone; its failure and the
  // ENOENT are both ignored.
  EXPECT_EQ(falso_.Leer("registro"), orden + orden);

  // Without launchctl at all the file still goes.
  mac::Usar(mac::Herramientas::En("/no/existe"));
  ASSERT_TRUE(ArrancarConLaSesion(nullptr, "/x/kobrel"));
  EXPECT_TRUE(NoArrancarConLaSesion(nullptr));
  EXPECT_NE(::lstat(Agente().c_str(), &st), 0);
}

TEST_F(AgenteTest, FallosQueSeCuentan) {
  // A folder where the agent should be cannot be removed as a file.
  casa_.Escribir("Library/LaunchAgents/com.torvanek.kobrel.sincronizar.plist/dentro", "x");
  // The file inside matters: std::remove would delete an empty folder and report success.
  auto r = NoArrancarConLaSesion(nullptr);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Texto().find(Agente()), std::string::npos) << r.error().Texto();
  EXPECT_FALSE(ArrancarConLaSesion(nullptr, "/x/kobrel"));

  // "LaunchAgents" is a file.
  pruebas::CarpetaTemporal otra;
  otra.Escribir("Library/LaunchAgents", "");
  v_.Poner("HOME", otra.ruta());
  EXPECT_FALSE(ArrancarConLaSesion(nullptr, "/x/kobrel"));

  // Taken here because the removal above has already added a call to the record.
  const std::string antes = falso_.Leer("registro");
  // With HOME empty the path cannot be built, and the removal returns before it reaches launchctl.
  v_.Poner("HOME", "");
  EXPECT_FALSE(ArrancarConLaSesion(nullptr, "/x/kobrel"));
  EXPECT_FALSE(NoArrancarConLaSesion(nullptr));
  EXPECT_EQ(falso_.Leer("registro"), antes) << "sin casa no se para nada";
}

}  // namespace
}  // namespace instalar
