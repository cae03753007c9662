/*
 * Runs install and uninstall against temporary folders and checks what is left on disk. The
 * fixture points the home, the settings file and the source program at separate temporary folders,
 * so each test can change one of them and call Instalar again. The tests go through a first
 * install, a rerun from the installed copy, upgrades, failed copies and repeated uninstalls. File
 * contents such as "programa 1" tell which copy ended up under which name.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "ajustes/ajustes.h"
#include "instalar/ayuda_test.h"
#include "instalar/instalar.h"

namespace instalar {
namespace {

// Here any lstat failure means absent, unlike the helper in poner.cpp. lstat also sees a link
// whose target is gone.
bool Existe(const std::string& ruta) {
  struct stat st;
  return ::lstat(ruta.c_str(), &st) == 0;
}

// Permission bits only, the file type masked off; 0 when the file cannot be looked at.
unsigned Modo(const std::string& ruta) {
  struct stat st;
  return ::stat(ruta.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Each test starts with settings not yet written and a source program holding "programa 1".
class PonerTest : public prueba::ConHerramientas {
 protected:
  void SetUp() override {
    // The base sets up first; the lines after it use `casa_` and `v_`.
    ConHerramientas::SetUp();
    // Moves the settings file, and with it the state folder, into `estado_`; the uninstall test
    // relies on this to find its files there.
    v_.Poner("KOBREL_AJUSTES", estado_.ruta() + "/ajustes.json");
    o_.Dir = casa_.ruta() + "/Applications/Kobrel.app/Contents/MacOS";
    o_.Version = "0.20.0";
    o_.Casa = casa_.ruta();
    o_.Origenes = {"chrome-extension://abcdefghijklmnopabcdefghijklmnop/"};
    otro_.Escribir("kobrel", "programa 1");
    o_.Programa = otro_.ruta() + "/kobrel";
  }
  std::string Instalado(const std::string& nombre = "kobrel") const { return o_.Dir + "/" + nombre; }

  pruebas::CarpetaTemporal estado_, otro_;
  Opciones o_;
};

TEST_F(PonerTest, InstalarCopiaRegistraYHaceLaCarpeta) {
  auto r = Instalar(o_);
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(*r, casa_.ruta() + "/Kobrel");
  EXPECT_TRUE(std::filesystem::is_directory(*r));
  EXPECT_EQ(ajustes::Leer()->Carpeta, *r);
  EXPECT_EQ(casa_.Leer("Applications/Kobrel.app/Contents/MacOS/kobrel"), "programa 1");
  EXPECT_EQ(Modo(Instalado()), 0755u);
  EXPECT_EQ(casa_.Leer("Applications/Kobrel.app/Contents/PkgInfo"), "APPL????");
  EXPECT_NE(casa_.Leer("Library/Application Support/Microsoft Edge/NativeMessagingHosts/com.torvanek.kobrel.json")
                .find(Instalado()),
            std::string::npos);
  // On a first install there is no old program, so Apartar is not called.
  EXPECT_FALSE(Existe(Instalado("kobrel.viejo")));

  // Run by the installed copy itself: nothing is copied, nothing set aside.
  o_.Programa = o_.Dir + "/./kobrel";
  // The inode tells whether the file was replaced: a copy renamed into place would bring a new
  // one, even with the same contents.
  struct stat antes, despues;
  ASSERT_EQ(::stat(Instalado().c_str(), &antes), 0);
  ASSERT_TRUE(Instalar(o_));
  ASSERT_EQ(::stat(Instalado().c_str(), &despues), 0);
  EXPECT_EQ(antes.st_ino, despues.st_ino);
  EXPECT_FALSE(Existe(Instalado("kobrel.viejo")));

  // Another copy: the old one is set aside as kobrel.viejo, and the next
  // install reuses that name.
  o_.Programa = otro_.ruta() + "/kobrel";
  otro_.Escribir("kobrel", "programa 2");
  ASSERT_TRUE(Instalar(o_));
  EXPECT_EQ(casa_.Leer("Applications/Kobrel.app/Contents/MacOS/kobrel.viejo"), "programa 1");
  otro_.Escribir("kobrel", "programa 3");
  ASSERT_TRUE(Instalar(o_));
  EXPECT_EQ(casa_.Leer("Applications/Kobrel.app/Contents/MacOS/kobrel"), "programa 3");
  // The third install unlinks the kobrel.viejo holding "programa 1", then moves "programa 2" to
  // that name, so no -2 is needed.
  EXPECT_EQ(casa_.Leer("Applications/Kobrel.app/Contents/MacOS/kobrel.viejo"), "programa 2");
  EXPECT_FALSE(Existe(Instalado("kobrel.viejo-2")));
  EXPECT_FALSE(Existe(Instalado("kobrel.nuevo")));
}

// A folder named in the settings is returned even though it does not exist, and neither it nor the
// default one is created.
TEST_F(PonerTest, LaCarpetaQueNombranLosAjustesSeRespeta) {
  ajustes::Ajustes a;
  a.Carpeta = casa_.ruta() + "/se fue";
  ASSERT_TRUE(ajustes::Guardar(a));
  auto r = Instalar(o_);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, a.Carpeta);
  EXPECT_FALSE(Existe(a.Carpeta));
  EXPECT_FALSE(Existe(casa_.ruta() + "/Kobrel"));

  // Damaged settings stop the install after the program is in place.
  estado_.Escribir("ajustes.json", "{");
  // This second run still copies the program; the error comes from the settings step, which is
  // last.
  r = Instalar(o_);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Es(ajustes::ErrDanados));
}

TEST_F(PonerTest, FallosDeLaCopia) {
  // A source that cannot be read: nothing is left behind.
  o_.Programa = otro_.ruta() + "/no-existe";
  auto r = Instalar(o_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "no he podido copiar la app: no he podido abrir " + o_.Programa + ": no existe");
  EXPECT_FALSE(Existe(Instalado("kobrel.nuevo")));
  EXPECT_FALSE(Existe(Instalado()));

  // A ".nuevo" left with another mode gets the program's.
  casa_.Escribir("Applications/Kobrel.app/Contents/MacOS/kobrel.nuevo", "viejo y largo, muy largo");
  // The leftover is also longer than the new program, 24 bytes against 10, so the content check
  // would show a tail if the file were not truncated.
  ASSERT_EQ(::chmod(Instalado("kobrel.nuevo").c_str(), 0600), 0);
  ASSERT_TRUE(copiar(otro_.ruta() + "/kobrel", Instalado("kobrel.nuevo")));
  EXPECT_EQ(casa_.Leer("Applications/Kobrel.app/Contents/MacOS/kobrel.nuevo"), "programa 1");
  EXPECT_EQ(Modo(Instalado("kobrel.nuevo")), 0755u);

  // No room to set the old program aside: the old one stays, no ".nuevo".
  casa_.Escribir("Applications/Kobrel.app/Contents/MacOS/kobrel", "el de antes");
  // Same naming as in Apartar: no number for 1, then -2 to -50.
  for (int n = 1; n <= 50; ++n) {
    const std::string nombre = n == 1 ? "kobrel.viejo" : "kobrel.viejo-" + std::to_string(n);
    // A file inside makes each name a folder that is not empty, which unlink cannot remove, so all
    // 50 names stay taken.
    casa_.Escribir("Applications/Kobrel.app/Contents/MacOS/" + nombre + "/ocupado", "");
  }
  o_.Programa = otro_.ruta() + "/kobrel";
  r = Instalar(o_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "no he podido copiar la app: hay demasiadas versiones viejas de Kobrel todavía en marcha");
  EXPECT_EQ(casa_.Leer("Applications/Kobrel.app/Contents/MacOS/kobrel"), "el de antes");
  EXPECT_FALSE(Existe(Instalado("kobrel.nuevo")));

  // One name freed: that one is used.
  std::filesystem::remove_all(Instalado("kobrel.viejo-37"));
  auto apartado = Apartar(Instalado());
  ASSERT_TRUE(apartado);
  // Names 1 to 36 are still folders and get skipped, so the search stops at 37.
  EXPECT_EQ(*apartado, Instalado("kobrel.viejo-37"));
  EXPECT_EQ(casa_.Leer("Applications/Kobrel.app/Contents/MacOS/kobrel.viejo-37"), "el de antes");

  // Old copies go; folders with the name cannot be removed as files.
  BorrarViejos(o_.Dir);
  EXPECT_FALSE(Existe(Instalado("kobrel.viejo-37")));
  EXPECT_TRUE(Existe(Instalado("kobrel.viejo")));
}

TEST_F(PonerTest, DesinstalarLasPiezasDelPrograma) {
  ASSERT_TRUE(Instalar(o_));
  // A second program makes the next install leave a kobrel.viejo for the uninstall to remove.
  otro_.Escribir("kobrel", "programa 2");
  ASSERT_TRUE(Instalar(o_));
  ASSERT_TRUE(ArrancarConLaSesion(nullptr, Instalado()));
  casa_.Escribir("Applications/Kobrel.app/Contents/MacOS/kobrel.nuevo", "a medias");
  // The first three are on Desinstalar's list; listo.json is not, and must survive.
  for (const char* n : {"actualizacion.json", "actualizacion.json.buscando", "webs.json", "listo.json"}) {
    estado_.Escribir(n, "{}");
  }

  Desinstalado d = Desinstalar(o_);
  EXPECT_EQ(d.carpeta, casa_.ruta() + "/Kobrel");
  // The streamed text is evaluated only when the check fails, so `fallos[0]` is not touched on an
  // empty list.
  EXPECT_TRUE(d.fallos.empty()) << d.fallos[0].Texto();
  EXPECT_TRUE(Existe(Instalado())) << "el programa lo quita quien llama, el último";
  for (const char* n : {"kobrel.viejo", "kobrel.nuevo"}) EXPECT_FALSE(Existe(Instalado(n))) << n;
  for (const char* n : {"actualizacion.json", "actualizacion.json.buscando", "webs.json", "ajustes.json"}) {
    EXPECT_FALSE(Existe(estado_.ruta() + "/" + n)) << n;
  }
  EXPECT_TRUE(Existe(estado_.ruta() + "/listo.json")) << "no es de este paso";
  EXPECT_TRUE(Existe(casa_.ruta() + "/Kobrel"));
  EXPECT_FALSE(Existe(casa_.ruta() + "/Library/LaunchAgents/com.torvanek.kobrel.sincronizar.plist"));
  EXPECT_FALSE(Existe(casa_.ruta() + "/Library/Application Support/Vivaldi"));

  // Again, with nothing left: no memory folder to name, still no failure.
  d = Desinstalar(o_);
  // The first uninstall deleted the settings, so there is no folder left to report.
  EXPECT_EQ(d.carpeta, "");
  EXPECT_TRUE(d.fallos.empty());

  // Failures are gathered, and the rest still goes.
  estado_.Escribir("webs.json/x", "");
  // webs.json is now a folder with a file in it, which unlink refuses; this ordinary file must go
  // all the same.
  estado_.Escribir("actualizacion.json", "{}");
  d = Desinstalar(o_);
  // Fatal on purpose, since the next line indexes the list.
  ASSERT_EQ(d.fallos.size(), 1u);
  // rfind from position 0 compares only the start, leaving the system's own reason after the colon
  // open.
  EXPECT_EQ(d.fallos[0].Texto().rfind("no he podido borrar " + estado_.ruta() + "/webs.json: ", 0), 0u) << d.fallos[0].Texto();
  EXPECT_FALSE(Existe(estado_.ruta() + "/actualizacion.json"));
}

}  // namespace
}  // namespace instalar
