// Locks, detached starts, the launch agent and the program's own path, as
// separate processes see them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "comun/descriptor.h"
#include "comun/proceso.h"
#include "pruebas/carpeta/carpeta_temporal.h"

namespace {

using comun::proceso::Hecho;

class InstalarTest : public ::testing::Test {
 protected:
  // The environment of the tool: the sandbox home and the stand-ins.
  std::vector<std::string> Entorno() const {
    return {"PATH=/usr/bin:/bin", "HOME=" + casa_.ruta(), "KOBREL_FALSO=" + falso_.ruta(),
            "KOBREL_HERRAMIENTAS=" KOBREL_RAIZ "/pruebas/herramientas"};
  }
  Hecho Correr(std::vector<std::string> argumentos, std::optional<std::vector<std::string>> entorno = {},
               std::string programa = KOBREL_BUILD "/kobrel-prueba") const {
    // A given environment is used in place of the sandbox one, not added to it; that is how a test
    // runs the tool with no HOME.
    auto h = comun::proceso::Ejecutar({.programa = std::move(programa),
                                       .argumentos = std::move(argumentos),
                                       .entorno = entorno ? *entorno : Entorno()});
    EXPECT_TRUE(h) << h.error().Texto();
    return h ? *h : Hecho{};
  }
  std::string Cerrojo(const std::string& nombre) const {
    return casa_.ruta() + "/Library/Caches/Kobrel/" + nombre + ".cerrojo";
  }
  // Holds the lock of `nombre` as another process would.
  comun::Descriptor Tomar(const std::string& nombre) const {
    std::filesystem::create_directories(casa_.ruta() + "/Library/Caches/Kobrel");
    // A flock lock belongs to the open file, so the tool's own open of this path conflicts with it
    // until the returned descriptor is closed. O_CLOEXEC keeps the lock out of the programs
    // started meanwhile; a copy there would hold it after the close here.
    comun::Descriptor fd(::open(Cerrojo(nombre).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    EXPECT_EQ(::flock(fd.get(), LOCK_EX | LOCK_NB), 0);
    return fd;
  }

  pruebas::CarpetaTemporal casa_, falso_;
};

TEST_F(InstalarTest, UnicoYEnMarchaEntreProcesos) {
  comun::Descriptor otro = Tomar("X");
  EXPECT_EQ(Correr({"unico", "X", "0"}).salida, "false\n");
  EXPECT_EQ(Correr({"enmarcha", "X"}).salida, "true\n");

  // Waiting: the holder lets go while the tool waits (or before it asks).
  Hecho esperado;
  // Correr blocks until the tool ends, so it needs its own thread for the lock to be released
  // meanwhile. The result is read only after the join.
  std::thread t([&] { esperado = Correr({"unico", "X", "60s"}); });
  otro.Cerrar();
  t.join();
  EXPECT_EQ(esperado.salida, "true\n");
  EXPECT_EQ(esperado.codigo, 0);
  EXPECT_EQ(Correr({"enmarcha", "X"}).salida, "false\n") << "su cerrojo acabó con el proceso";

  EXPECT_EQ(Correr({"enmarcha", "Y"}).salida, "false\n");
  struct stat st;
  // Asking about a lock nobody has taken must not leave its file behind.
  EXPECT_NE(::lstat(Cerrojo("Y").c_str(), &st), 0);
  // "diez" has no leading digits, so the wait is refused as wrong use.
  EXPECT_EQ(Correr({"unico", "X", "diez"}).codigo, 2);
}

TEST_F(InstalarTest, SinCasaNiTMPDIRLosCerrojosVanATmp) {
  // /tmp is shared with other runs, so the process id keeps this lock's name apart.
  const std::string nombre = "prueba-" + std::to_string(::getpid());
  const std::string ruta = "/tmp/Kobrel/" + nombre + ".cerrojo";
  struct stat st;
  // Noted before the tool runs, so that the cleanup removes the folder only if it was not there
  // already.
  const bool habia = ::lstat("/tmp/Kobrel", &st) == 0;
  EXPECT_EQ(Correr({"unico", nombre, "0"}, std::vector<std::string>{"PATH=/usr/bin:/bin"}).salida, "true\n");
  EXPECT_EQ(::lstat(ruta.c_str(), &st), 0);
  ::unlink(ruta.c_str());
  if (!habia) ::rmdir("/tmp/Kobrel");
}

TEST_F(InstalarTest, AgenteConLaLaunchctlDeLaPrueba) {
  // The path holds characters that XML reserves, so the plist is right only if they are escaped.
  const std::string programa = casa_.ruta() + "/a&b<c'd/kobrel";
  const std::string agente = casa_.ruta() + "/Library/LaunchAgents/com.torvanek.kobrel.sincronizar.plist";
  Hecho h = Correr({"agente", programa});
  ASSERT_EQ(h.codigo, 0) << h.errores;
  EXPECT_EQ(h.salida, agente + "\n");
  EXPECT_NE(casa_.Leer("Library/LaunchAgents/com.torvanek.kobrel.sincronizar.plist")
                .find("<string>" + casa_.ruta() + "/a&amp;b&lt;c&#39;d/kobrel</string>"),
            std::string::npos);

  // The second removal finds no agent file and must still succeed. Both rounds call launchctl,
  // hence the doubled record expected below.
  for (int vez = 0; vez < 2; ++vez) {
    h = Correr({"agente", "--quitar"});
    EXPECT_EQ(h.codigo, 0) << h.errores;
  }
  struct stat st;
  EXPECT_NE(::lstat(agente.c_str(), &st), 0);
  // In the record each argument ends in a NUL and each call in a line feed. The NULs are added as
  // characters to a std::string, since a literal holding them would be cut at the first one.
  const std::string orden = std::string("launchctl") + '\0' + "bootout" + '\0' + "gui/" +
                            std::to_string(::getuid()) + "/com.torvanek.kobrel.sincronizar" + '\0' + '\n';
  EXPECT_EQ(falso_.Leer("registro"), orden + orden);
}

// /proc/<pid>/stat: the fields after the command's closing parenthesis.
std::vector<std::string> Estado(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string linea;
  std::getline(f, linea);
  // The command name may itself hold spaces or parentheses, so the last one is sought; 2 skips it
  // and the space after it. Index 0 is then the state, and index 3 the session id.
  std::istringstream resto(linea.substr(linea.rfind(')') + 2));
  std::vector<std::string> campos;
  for (std::string c; resto >> c;) campos.push_back(c);
  return campos;
}

std::string Enlace(const std::string& ruta) {
  std::error_code ec;
  // With the error code, a link that is missing or cannot be read gives an empty string instead of
  // throwing, which the polling loop relies on.
  return std::filesystem::read_symlink(ruta, ec).string();
}

TEST_F(InstalarTest, LanzarDejaAlHijoSueltoYSinElCerrojo) {
  // The child writes its pid and then becomes the long sleep itself.
  const std::string pid = falso_.ruta() + "/pid";
  // The shell takes the argument after the script as $0, here the pid file's path. Writing under
  // another name and then moving it means the reader never finds a half-written pid; exec keeps
  // the process id, so the number is also the sleep's.
  Hecho h = Correr({"lanzar", "/bin/sh", "-c", "echo $$ > \"$0.nuevo\" && mv \"$0.nuevo\" \"$0\" && exec sleep 300",
                    pid});
  ASSERT_EQ(h.codigo, 0) << h.errores;

  // The tool has ended: its lock is free at once.
  {
    // Opened without O_CREAT: the file must be there already. If the child still held the tool's
    // lock, the non-blocking flock would fail, as the child is meant to be still sleeping.
    comun::Descriptor fd(::open(Cerrojo("prueba").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.valido());
    EXPECT_EQ(::flock(fd.get(), LOCK_EX | LOCK_NB), 0);
  }

  pid_t hijo = 0;
  // At most 1200 waits of 50 ms, about 60 seconds; the loop ends as soon as a pid is read.
  for (int i = 0; i < 1200 && hijo == 0; ++i) {
    if (std::string t = falso_.Leer("pid"); t != "<no existe>" && !t.empty()) {
      hijo = std::stoi(t);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ASSERT_NE(hijo, 0) << "el hijo no ha dado su pid";
  const std::string proc = "/proc/" + std::to_string(hijo);
  // Wait for the exec, so the descriptors seen are the sleep's.
  for (int i = 0; i < 1200 && Enlace(proc + "/exe").find("sleep") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const auto campos = Estado(hijo);
  ASSERT_GT(campos.size(), 4u);
  // A session's id is the pid of the process that leads it, so the two are equal only if the child
  // started its own session.
  EXPECT_EQ(campos[3], std::to_string(hijo)) << "dirige su propia sesión";
  // /proc shows the resolved folder, and /bin may be a link, so the expected path is resolved too.
  EXPECT_EQ(Enlace(proc + "/cwd"), std::filesystem::canonical("/bin").string()) << "la carpeta del programa";
  for (int fd = 0; fd <= 2; ++fd) EXPECT_EQ(Enlace(proc + "/fd/" + std::to_string(fd)), "/dev/null") << fd;
  for (const auto& e : std::filesystem::directory_iterator(proc + "/fd")) {
    // The free lock above is not proof enough: an inherited descriptor could stay open without
    // holding it, so each one is looked at.
    EXPECT_EQ(Enlace(e.path()).find(".cerrojo"), std::string::npos) << Enlace(e.path());
  }
  ::kill(hijo, SIGKILL);

  EXPECT_EQ(Correr({"lanzar", "/no/existe"}).codigo, 1);
}

TEST_F(InstalarTest, LaRutaDelProgramaSeLeeUnaVez) {
  for (const std::string modo : {"--renombrarse", "--borrarse"}) {
    const std::string copia = casa_.ruta() + "/kobrel-copia";
    // Each mode renames or deletes the file it runs from, so it works on a copy, made anew every
    // round.
    std::filesystem::copy_file(KOBREL_BUILD "/kobrel-prueba", copia,
                               std::filesystem::copy_options::overwrite_existing);
    ::chmod(copia.c_str(), 0755);
    Hecho h = Correr({"programa", modo}, {}, copia);
    EXPECT_EQ(h.codigo, 0) << h.errores;
    // The original path is expected although no file has that name any more: the tool must answer
    // with what it read before the move.
    EXPECT_EQ(h.salida, copia + "\n") << modo;
  }
}

}  // namespace
