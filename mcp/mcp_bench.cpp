// Costs of the MCP server, measured through the built program as AI programs
// run it:
//   - spawn of `kobrel mcp` to its "initialize" answer, against the same for
//     the reference MCP server of npm (@modelcontextprotocol/server-memory,
//     installed by pruebas/mcp/instalar.sh), the two alternating in one loop;
//   - the round trip of a perfil call, 200 in a row on one connection (p50);
//   - a 10 MB "tools/call" line through the frame, in process.
// Run: <build>/mcp/mcp_bench (after bash pruebas/mcp/instalar.sh).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "comun/proceso.h"
#include "mcp/mcp.h"

extern char** environ;

namespace {

using Reloj = std::chrono::steady_clock;

// Defined ahead of kReferencia, which is built from it: globals of one source file are initialised
// in the order they are written, so moving this below would make the other read an unbuilt string.
const std::string kRaiz = KOBREL_RAIZ;
// The program measured: the build's, or another one named by
// KOBREL_BANCO_PROGRAMA (to compare ways of linking it).
const std::string kKobrel = getenv("KOBREL_BANCO_PROGRAMA") && *getenv("KOBREL_BANCO_PROGRAMA")
                                ? getenv("KOBREL_BANCO_PROGRAMA")
                                : std::string(KOBREL_BUILD) + "/kobrel";
const std::string kReferencia =
    kRaiz + "/pruebas/mcp/node_modules/@modelcontextprotocol/server-memory/dist/index.js";
// Ends in a line feed because the server answers a line once it is complete. Its id is 1, so the
// calls that follow on the same connection number from 2.
const std::string kInicio =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"banco","version":"1"}}})" "\n";

// A temporary home with a memory folder made from the templates, a filled
// profile and 30 inbox entries, and the settings that name it.
class Casa {
 public:
  // Lays out the folder in the order the settings need: the directory first, then its three files,
  // then an ajustes.json holding its path. `copy_file` without an error_code throws, so a missing
  // template stops the run instead of measuring an incomplete folder.
  Casa() {
    // mkdtemp replaces the six X's in place, so it needs a writable string that then holds the
    // real path.
    std::string plantilla = "/tmp/kobrel-banco-XXXXXX";
    ruta_ = mkdtemp(plantilla.data()) ? plantilla : "/tmp";
    const std::string memoria = ruta_ + "/Kobrel";
    std::filesystem::create_directories(memoria);
    std::filesystem::copy_file(kRaiz + "/plantillas/quien-soy.md", memoria + "/quien-soy.md");
    std::string buzon;
    {
      // The template goes first and the entries are appended to it, so the inbox keeps the heading
      // the template gives it.
      std::ifstream f(kRaiz + "/plantillas/aprendizajes.md", std::ios::binary);
      buzon.assign(std::istreambuf_iterator<char>(f), {});
    }
    for (int k = 1; k <= 30; ++k) {
      buzon += "- **2026-02-" + std::string(k < 10 ? "0" : "") + std::to_string(k % 28 + 1) +
               "** \xC2\xB7 Prefiere respuestas cortas y con ejemplos, número " + std::to_string(k) +
               " — *\"al grano, por favor\"*\n";
    }
    std::ofstream(memoria + "/aprendizajes.md", std::ios::binary) << buzon;
    std::ofstream(memoria + "/perfil.md", std::ios::binary)
        << "# Perfil\n\n## A qué me dedico\n\nDiseño muebles a medida para tiendas pequeñas.\n";
    std::ofstream(ruta_ + "/ajustes.json") << "{\"carpeta\": \"" << memoria << "\"}\n";
    // This is the whole environment of the child, not an addition to the caller's: with HOME and
    // the settings path inside the temporary folder, a run does not depend on the person's own
    // settings. PATH falls back to "" because building a std::string from a null pointer is
    // undefined.
    entorno_ = {"KOBREL_AJUSTES=" + ruta_ + "/ajustes.json", "HOME=" + ruta_,
                "MEMORY_FILE_PATH=" + ruta_ + "/memoria.json", "PATH=" + std::string(getenv("PATH") ?: "")};
  }
  ~Casa() {
    std::error_code ec;
    std::filesystem::remove_all(ruta_, ec);
  }
  const std::vector<std::string>& entorno() const { return entorno_; }

 private:
  std::string ruta_;
  std::vector<std::string> entorno_;
};

// A server process with pipes on its standard input and output.
class Proceso {
 public:
  // Starts argv[0] with two pipes as its standard input and output. On failure `pid_` stays or
  // becomes -1, which `vivo` reports, so callers check that before `Pedir`. argv[0] must be a
  // path, since posix_spawn does not search PATH.
  Proceso(const std::vector<std::string>& argv, const std::vector<std::string>& entorno) {
    int entrada[2], salida[2];
    // O_CLOEXEC keeps the parent's ends out of the child; the copies dup2 makes on 0 and 1 do not
    // carry the flag. Without it the child would hold the write end of its own input and would not
    // see it end when the parent closes its side.
    if (pipe2(entrada, O_CLOEXEC) != 0 || pipe2(salida, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t a;
    posix_spawn_file_actions_init(&a);
    posix_spawn_file_actions_adddup2(&a, entrada[0], 0);
    posix_spawn_file_actions_adddup2(&a, salida[1], 1);
    // What the server writes to standard error is discarded, so it neither mixes with the
    // benchmark's report nor fills a pipe that is not read.
    posix_spawn_file_actions_addopen(&a, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args, env;
    // The arrays borrow the strings' own memory, which is enough because `argv` and `entorno`
    // outlive the spawn call. Both arrays must end in a null pointer.
    for (const auto& s : argv) args.push_back(const_cast<char*>(s.c_str()));
    args.push_back(nullptr);
    for (const auto& s : entorno) env.push_back(const_cast<char*>(s.c_str()));
    env.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &a, nullptr, args.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&a);
    // The parent gives up the child's ends. If it kept the write end of `salida`, a read after the
    // child's death would block instead of returning 0.
    close(entrada[0]);
    close(salida[1]);
    escribir_ = entrada[1];
    leer_ = salida[0];
  }
  // Closing the input first lets the server see its end, SIGTERM stops one that goes on
  // regardless, and waitpid reaps it, so repeated iterations do not pile up zombie processes.
  ~Proceso() {
    close(escribir_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    close(leer_);
  }
  // Tells whether the spawn gave a pid, not whether the process is still running; a server that
  // dies later shows up as a false from `Pedir`.
  bool vivo() const { return pid_ > 0; }

  // Sends one line and waits for one answer line.
  bool Pedir(const std::string& linea) {
    // A pipe may accept part of a long line, so the loop goes on from the first byte not yet
    // written.
    for (std::size_t hecho = 0; hecho < linea.size();) {
      const ssize_t n = write(escribir_, linea.data() + hecho, linea.size() - hecho);
      if (n <= 0) return false;
      hecho += static_cast<std::size_t>(n);
    }
    for (;;) {
      // The buffer is searched before reading, because an earlier read may already have brought
      // this answer. The answer is dropped unread: what matters is when its line feed arrives.
      const std::size_t fin = pendiente_.find('\n');
      if (fin != std::string::npos) {
        // Erases up to and including the line feed; bytes of a following line stay for the next
        // call.
        pendiente_.erase(0, fin + 1);
        return true;
      }
      char b[65536];
      const ssize_t n = read(leer_, b, sizeof b);
      if (n <= 0) return false;
      pendiente_.append(b, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int escribir_ = -1, leer_ = -1;
  std::string pendiente_;
};

// Microseconds from before the spawn until the first answer line, or -1 when the process does not
// start or answer. The value is computed before `p` is destroyed, so stopping the server is not
// counted.
double MicrosHastaInicio(const std::vector<std::string>& argv, const Casa& casa) {
  const auto t0 = Reloj::now();
  Proceso p(argv, casa.entorno());
  if (!p.vivo() || !p.Pedir(kInicio)) return -1;
  return std::chrono::duration<double, std::micro>(Reloj::now() - t0).count();
}

void BM_InicioFrenteAReferencia(benchmark::State& estado) {
  Casa casa;
  if (!std::filesystem::exists(kReferencia)) {
    estado.SkipWithError("falta el servidor de referencia: bash pruebas/mcp/instalar.sh");
    return;
  }
  // The full path is needed here because `Proceso` does not look programs up in PATH.
  const auto node = comun::proceso::Buscar("node", getenv("PATH") ?: "");
  if (!node) {
    estado.SkipWithError("node no está");
    return;
  }
  double kobrel = 0, referencia = 0;
  for (auto _ : estado) {
    // Each round starts both servers one after the other, so a change in the machine's load falls
    // on both sums rather than on one.
    const double k = MicrosHastaInicio({kKobrel, "mcp"}, casa);
    const double r = MicrosHastaInicio({*node, kReferencia}, casa);
    if (k < 0 || r < 0) {
      // The library requires leaving the loop after SkipWithError, hence the return.
      estado.SkipWithError("un servidor no contestó a initialize");
      return;
    }
    kobrel += k;
    referencia += r;
  }
  const double n = static_cast<double>(estado.iterations());
  estado.counters["kobrel_us"] = kobrel / n;
  estado.counters["referencia_us"] = referencia / n;
  // A ratio of the two sums, equal to the ratio of the means because n cancels out.
  estado.counters["veces_mas_rapido"] = referencia / kobrel;
}
// The count is fixed at 30, so the library does not search for one; that makes 60 process starts.
// The counters carry the comparison, as the library's own time also includes stopping the servers.
BENCHMARK(BM_InicioFrenteAReferencia)->Iterations(30)->Unit(benchmark::kMillisecond);

// Each iteration opens a new connection and leaves its start and "initialize" outside the samples,
// which cover just the perfil round trips.
void BM_PerfilEnUnaConexion(benchmark::State& estado) {
  Casa casa;
  std::vector<double> tiempos;
  for (auto _ : estado) {
    Proceso p({kKobrel, "mcp"}, casa.entorno());
    if (!p.vivo() || !p.Pedir(kInicio)) {
      estado.SkipWithError("kobrel mcp no contestó");
      return;
    }
    for (int k = 0; k < 200; ++k) {
      const std::string linea = R"({"jsonrpc":"2.0","id":)" + std::to_string(k + 2) +
                                R"(,"method":"tools/call","params":{"name":"perfil","arguments":{}}})" "\n";
      const auto t0 = Reloj::now();
      if (!p.Pedir(linea)) {
        estado.SkipWithError("kobrel mcp dejó de contestar");
        return;
      }
      tiempos.push_back(std::chrono::duration<double, std::micro>(Reloj::now() - t0).count());
    }
  }
  std::sort(tiempos.begin(), tiempos.end());
  // With 3 iterations of 200 calls there are 600 sorted samples: p50 is the one at index 300 and
  // p99 the one at 600 * 99 / 100 = 594.
  estado.counters["p50_us"] = tiempos[tiempos.size() / 2];
  estado.counters["p99_us"] = tiempos[tiempos.size() * 99 / 100];
}
BENCHMARK(BM_PerfilEnUnaConexion)->Iterations(3)->Unit(benchmark::kMillisecond);

// A 10 MB line through 4096-byte reads: reading stays linear in its length.
class EntradaFija : public mcp::Entrada {
 public:
  // Keeps a reference, not a copy, so a 10 MB line is not duplicated in each iteration; the string
  // must outlive the stream.
  explicit EntradaFija(const std::string& t) : t_(t) {}
  comun::Resultado<std::size_t> Leer(char* d, std::size_t n) override {
    // At the end of the text k is 0, which is how `Entrada` signals the end of input.
    const std::size_t k = std::min(n, t_.size() - pos_);
    t_.copy(d, k, pos_);
    pos_ += k;
    return k;
  }

 private:
  const std::string& t_;
  std::size_t pos_ = 0;
};
class SalidaNula : public mcp::Salida {
 public:
  comun::Resultado<void> Escribir(std::string_view) override { return {}; }
};

// The argument counts the filler bytes alone. With the envelope added, even the 1 << 20 case is
// longer than kLineaMaxima, so both sizes time the path that drops a line as it comes.
void BM_LineaLarga(benchmark::State& estado) {
  const std::string linea = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"buscar","arguments":{"otro":")" +
                            std::string(static_cast<std::size_t>(estado.range(0)), 'x') + R"("}}})" "\n";
  mcp::Opciones o;
  o.Carpeta = []() -> comun::Resultado<std::string> { return comun::Falla("sin carpeta"); };
  for (auto _ : estado) {
    EntradaFija e(linea);
    SalidaNula s;
    benchmark::DoNotOptimize(mcp::Servir(e, s, o));
  }
  estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations()) * static_cast<std::int64_t>(linea.size()));
}
BENCHMARK(BM_LineaLarga)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
