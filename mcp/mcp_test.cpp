/*
 * Checks the server at two depths: single messages handed straight to a `servidor`, and whole
 * sessions run through `Servir` over in-memory streams. The streams choose how the input is cut
 * into reads and when a read or write fails, and keep what was written, so framing, limits and
 * errors can be tested without real descriptors. The shared options have a folder provider that
 * fails, so the tests cover the protocol and the checks around the tools, not the memory files.
 * Most expectations compare the exact JSON text, which makes member order and compactness part of
 * what is checked.
 */
#include "mcp/mcp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "comun/json_lector.h"
#include "pruebas/desconocidas.h"

namespace mcp {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Input handed out in pieces of at most `trozo` bytes, then an optional error.
class EntradaDeTexto : public Entrada {
 public:
  // `trozo` caps each read to show that line framing does not depend on where reads are cut; it
  // must be above 0, since a read of 0 bytes means the end of input.
  explicit EntradaDeTexto(std::string texto, std::size_t trozo = 4096, bool fallaAlFinal = false)
      : texto_(std::move(texto)), trozo_(trozo), falla_(fallaAlFinal) {}
  comun::Resultado<std::size_t> Leer(char* destino, std::size_t n) override {
    // The error or the 0 comes once the text is used up, and again at each later call, so data and
    // failure are never reported in the same read.
    if (pos_ == texto_.size()) {
      if (falla_) return std::unexpected(comun::ErrorDeRuta("read", "/dev/stdin", EIO));
      return 0;
    }
    // The smallest of what the caller has room for, the chosen piece and what is left: with 10
    // bytes left, a piece of 3 and room for 4096, it hands out 3, 3, 3 and 1.
    const std::size_t k = std::min({n, trozo_, texto_.size() - pos_});
    texto_.copy(destino, k, pos_);
    pos_ += k;
    return k;
  }
  // How much the server has taken so far, which lets a test prove that it stopped reading.
  std::size_t leido() const { return pos_; }

 private:
  std::string texto_;
  std::size_t trozo_;
  bool falla_;
  std::size_t pos_ = 0;
};

// Every write, kept apart; fails from write number `fallaEn` on.
class SalidaDeTexto : public Salida {
 public:
  // Counts from 0: with `fallaEn` 0 the first write fails, with 2 the third does, and the default
  // in practice means none.
  explicit SalidaDeTexto(std::size_t fallaEn = SIZE_MAX) : fallaEn_(fallaEn) {}
  comun::Resultado<void> Escribir(std::string_view datos) override {
    // A failed write is not recorded, so the size stays at `fallaEn` and each later write fails
    // too.
    if (escrituras.size() >= fallaEn_) return std::unexpected(comun::ErrorDeRuta("write", "/dev/stdout", EPIPE));
    escrituras.emplace_back(datos);
    return {};
  }
  // One element per call, not one joined text, so that a test can see that an answer and its line
  // feed go out in a single write.
  std::vector<std::string> escrituras;

 private:
  std::size_t fallaEn_;
};

// Options for a server without a memory folder. Both pointers are optional and are kept by the
// lambdas, so what they point to must outlive the server.
Opciones SinCarpeta(std::string* idioma = nullptr, int* pedidas = nullptr) {
  Opciones o;
  o.Version = "9.9.9";
  o.Carpeta = [pedidas]() -> comun::Resultado<std::string> {
    // Counts the requests for the folder, which lets a test tell a check made before the folder is
    // asked for from one made after.
    if (pedidas) ++*pedidas;
    return comun::Falla("Kobrel todavía no tiene la carpeta de la memoria: «kobrel instalar» la pone en Kobrel, dentro de tu carpeta de inicio.");
  };
  // Reads the string at each call, so a test can change the language in mid-session. When the
  // pointer is null the provider stays empty and the server speaks Spanish.
  if (idioma) o.Idioma = [idioma] { return *idioma; };
  // A fixed day keeps the results the same whenever the tests run.
  o.Hoy = [] { return std::string("2026-01-02"); };
  return o;
}

// The answer written for one line, without its line feed ("" when none).
std::string Una(servidor& s, std::string_view linea) { return escribir(s.atenderLinea(linea)); }

// Runs one line at a time through `atenderLinea` and compares the whole answer. The cases share
// one server and do not depend on each other.
TEST(Mcp, AnswersAndErrorsOfSingleLines) {
  struct Caso {
    // An empty `respuesta` means that nothing is written for the line, as with notifications and
    // responses sent by the client.
    std::string_view linea, respuesta;
  } casos[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"jsonrpc":"2.0","id":1,"result":{}})"},
      // Ids come back exactly as written, compacted; null or missing ids are notifications.
      {R"({"id":0,"method":"ping"})", R"({"jsonrpc":"2.0","id":0,"result":{}})"},
      {R"({"id":"a<&>","method":"ping"})", R"({"jsonrpc":"2.0","id":"a<&>","result":{}})"},
      {R"({"id":1.0,"method":"ping"})", R"({"jsonrpc":"2.0","id":1.0,"result":{}})"},
      {R"({"id":123456789012345678901234,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":123456789012345678901234,"result":{}})"},
      {R"({"id": [ 1 , "\u00e9" ],"method":"ping"})", R"({"jsonrpc":"2.0","id":[1,"\u00e9"],"result":{}})"},
      {R"({"ID":4,"Method":"ping"})", R"({"jsonrpc":"2.0","id":4,"result":{}})"},
      {R"({"id":null,"method":"ping"})", ""},
      {R"({"method":"initialize"})", ""},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
      // A response from the client is ignored; anything else without a
      // method, or a bare null, is no request: -32600, with the id when it
      // is a text or a number.
      {R"({"jsonrpc":"2.0","id":3,"result":{}})", ""},
      {R"({"id":3,"error":{"code":1,"message":"x"}})", ""},
      {"{}", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Sin «method» no es una petición."}})"},
      {"null", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Un null no es una petición."}})"},
      {R"({"id":3})", R"({"jsonrpc":"2.0","id":3,"error":{"code":-32600,"message":"Sin «method» no es una petición."}})"},
      {R"({"id":"c","method":""})",
       R"({"jsonrpc":"2.0","id":"c","error":{"code":-32600,"message":"Sin «method» no es una petición."}})"},
      {R"({"id":{"a":1},"method":null})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Sin «method» no es una petición."}})"},
      // Two keys that differ only in letter case: this server would read one
      // of them, a JSON-RPC reader the other; neither is acted on, and
      // whose id it is stays unsure.
      {R"({"id":9,"method":"ping","METHOD":"tools/list"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"El mensaje no se entiende: hay dos claves que solo se distinguen por las mayúsculas, «method» y «METHOD»."}})"},
      {R"({"id":1,"Id":2,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"El mensaje no se entiende: hay dos claves que solo se distinguen por las mayúsculas, «id» y «Id»."}})"},
      // Any "jsonrpc" value, or none, is served.
      {R"({"jsonrpc":"1.0","id":2,"method":"ping"})", R"({"jsonrpc":"2.0","id":2,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":5,"method":"notifications/initialized"})",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"Kobrel no sabe hacer «notifications/initialized»."}})"},
      {R"({"id":6,"method":"<a&b>"})",
       R"({"jsonrpc":"2.0","id":6,"error":{"code":-32601,"message":"Kobrel no sabe hacer «<a&b>»."}})"},
      // Bad JSON or the wrong shape: -32700 with id null, even when an id was readable.
      {R"({"id":7,"method":3})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"No es JSON: \"method\" tiene un número y debería tener un texto"}})"},
      {R"("ping")",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"No es JSON: el JSON tiene un texto y debería tener un objeto"}})"},
      {R"({"id":8,"method":"ping")",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"No es JSON: el JSON se corta antes de acabar"}})"},
      {"[]",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Una lista vacía no es una petición."}})"},
      {"[ ]",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Una lista vacía no es una petición."}})"},
      {"[1,", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"No es JSON: el JSON se corta antes de acabar"}})"},
      // Batches: answers in the members' order, notifications leave no trace.
      {R"([{"method":"a"},{"method":"b"}])", ""},
      {R"([{"jsonrpc":"2.0","method":"notifications/initialized"},{"jsonrpc":"2.0","id":7,"method":"ping"}])",
       R"([{"jsonrpc":"2.0","id":7,"result":{}}])"},
      {"[null, {}]",
       R"([{"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Un null no es una petición."}},)"
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Sin «method» no es una petición."}}])"},
      {R"([{"id":1,"method":"ping"},3,{"id":"b","method":"x"}])",
       R"([{"jsonrpc":"2.0","id":1,"result":{}},)"
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"No es JSON: el JSON tiene un número y debería tener un objeto"}},)"
       R"({"jsonrpc":"2.0","id":"b","error":{"code":-32601,"message":"Kobrel no sabe hacer «x»."}}])"},
  };
  servidor s(SinCarpeta());
  // The line is added to the failure message because a table gives no other hint of which case
  // broke.
  for (const Caso& c : casos) EXPECT_EQ(Una(s, c.linea), c.respuesta) << c.linea;
}

// A key a message does not know is skipped whatever valid JSON it holds.
TEST(Mcp, AnUnknownKeyIsSkippedWhateverItHolds) {
  servidor s(SinCarpeta());
  for (const pruebas::ValorDesconocido& v : pruebas::ValoresDesconocidos()) {
    // The unknown key goes before "id" and "method", so the reader has to step over its whole
    // value correctly to reach the two members the answer depends on.
    EXPECT_EQ(Una(s, R"({"jsonrpc":"2.0","x":)" + v.json + R"(,"id":1,"method":"ping"})"),
              R"({"jsonrpc":"2.0","id":1,"result":{}})")
        << v.nombre;
  }
}

// A tool call can go wrong at three levels, each with its own wording under -32602: "params"
// cannot be read, the tool is not known, or its "arguments" cannot be read. Names of tools are
// matched exactly, so "Perfil" is not "perfil".
TEST(Mcp, ToolCallParamsAndArguments) {
  struct Caso {
    // Spliced in raw after the method, so it brings its own leading comma. Empty leaves "params"
    // out altogether, which is answered as JSON cut short, while an explicit null counts as an
    // object without a name.
    std::string_view params;
    int codigo;
    std::string_view texto;  // the start of the message
  } casos[] = {
      {"", -32602, "Los parámetros no se entienden: el JSON se corta antes de acabar"},
      {R"(,"params":null)", -32602, "Kobrel no tiene la herramienta «»."},
      {R"(,"params":[1])", -32602, "Los parámetros no se entienden: el JSON tiene una lista y debería tener un objeto"},
      {R"(,"params":{"name":7})", -32602, "Los parámetros no se entienden: \"name\" tiene un número y debería tener un texto"},
      {R"(,"params":{"name":"Perfil"})", -32602, "Kobrel no tiene la herramienta «Perfil»."},
      {R"(,"params":{"name":"perfil","NAME":"recordar","arguments":{"aprendido":"x"}})", -32602,
       "Los parámetros no se entienden: hay dos claves que solo se distinguen por las mayúsculas, «name» y «NAME»"},
      {R"(,"params":{"name":"buscar","arguments":[]})", -32602, "Los argumentos no se entienden: el JSON tiene una lista y debería tener un objeto"},
      {R"(,"params":{"name":"buscar","arguments":"x"})", -32602, "Los argumentos no se entienden: "},
  };
  servidor s(SinCarpeta());
  for (const Caso& c : casos) {
    const std::string linea = std::string(R"({"id":1,"method":"tools/call")") + std::string(c.params) + "}";
    // Calls `atender` rather than `atenderLinea` to get the answer as a struct, whose code and
    // message can be checked apart.
    auto r = s.atender(linea);
    // ASSERT and not EXPECT, since the next lines dereference the answer and its error.
    ASSERT_TRUE(r) << linea;
    ASSERT_TRUE(r->Error) << linea;
    EXPECT_EQ(r->Error->Code, c.codigo) << linea;
    EXPECT_THAT(r->Error->Message, StartsWith(std::string(c.texto))) << linea;
  }
}

// A tool's own failure is a normal result with "isError" true, not a JSON-RPC error. The test also
// fixes the order: arguments and session state are checked first, and the folder is asked for
// after that.
TEST(Mcp, ToolResultsAndTheOrderOfChecks) {
  int pedidas = 0;
  servidor s(SinCarpeta(nullptr, &pedidas));
  // Null or absent arguments are an empty table; a number counts as empty text.
  EXPECT_EQ(
      Una(s, R"({"id":1,"method":"tools/call","params":{"name":"recordar","arguments":null}})"),
      R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"text":"Falta lo aprendido: una frase, en tercera persona.","type":"text"}],"isError":true}})");
  // A number where a text is expected does not fail the call; the tool then complains as if the
  // words were empty.
  EXPECT_THAT(Una(s, R"({"id":2,"method":"tools/call","params":{"name":"buscar","arguments":{"palabras":5}}})"),
              HasSubstr(R"("text":"Faltan las palabras que buscar.")"));
  // Relies on the `recordar` call above having been refused: nothing was noted, so there is
  // nothing to undo.
  EXPECT_THAT(Una(s, R"({"id":3,"method":"tools/call","params":{"name":"deshacer"}})"),
              HasSubstr(R"("text":"No se ha apuntado nada en esta conversación.")"));
  EXPECT_EQ(pedidas, 0) << "these checks come before the folder";
  // Without a folder the tool answers the provider's text as an error result.
  EXPECT_EQ(
      Una(s, R"({"id":4,"method":"tools/call","params":{"name":"perfil","arguments":{}}})"),
      R"({"jsonrpc":"2.0","id":4,"result":{"content":[{"text":"Kobrel todavía no tiene la carpeta de la memoria: «kobrel instalar» la pone en Kobrel, dentro de tu carpeta de inicio.","type":"text"}],"isError":true}})");
  // Exactly one request: perfil is the one call here that gets as far as the folder, and it does
  // not ask twice.
  EXPECT_EQ(pedidas, 1);
}

// A version the server knows is echoed back, and an unknown one gets "2025-11-25". Unlike a tool
// call, "initialize" does not fail on params of the wrong shape or on a version that is not a
// text: they count as no version given.
TEST(Mcp, InitializeNegotiatesTheVersion) {
  struct Caso {
    std::string_view params, version;
  } casos[] = {
      {R"(,"params":{"protocolVersion":"2025-06-18"})", "2025-06-18"},
      {R"(,"params":{"protocolVersion":"2024-11-05","capabilities":{}})", "2024-11-05"},
      {R"(,"params":{"protocolVersion":"2099-01-01"})", "2025-11-25"},
      {R"(,"params":{"protocolVersion":20250618})", "2025-11-25"},
      {R"(,"params":[1])", "2025-11-25"},
      {"", "2025-11-25"},
  };
  servidor s(SinCarpeta());
  for (const Caso& c : casos) {
    const std::string r =
        Una(s, std::string(R"({"id":1,"method":"initialize")") + std::string(c.params) + "}");
    EXPECT_THAT(r, HasSubstr(R"("protocolVersion":")" + std::string(c.version) + "\"")) << c.params;
  }
  const std::string r = Una(s, R"({"id":1,"method":"initialize"})");
  // The result's members come in byte order, so "instructions" sits between "capabilities" and
  // "protocolVersion". Its text is left out of the comparison, which therefore needs this check
  // for the start and the next for the end.
  EXPECT_THAT(r, StartsWith(R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{"tools":{"listChanged":false}},"instructions":")"));
  EXPECT_THAT(r, HasSubstr(R"(","protocolVersion":"2025-11-25","serverInfo":{"name":"kobrel","title":"Kobrel","version":"9.9.9"}}})"));
  // An initialize sent as a notification is not answered.
  EXPECT_EQ(Una(s, R"({"method":"initialize","params":{}})"), "");
}

TEST(Mcp, LanguageIsAskedAtEveryRequest) {
  // Changed in place between requests; the server holds a provider that points to it and gets no
  // other notice.
  std::string idioma = "en";
  servidor s(SinCarpeta(&idioma));
  // Uses the title of the first tool listed as a probe for the language of the answer.
  auto titulos = [&] {
    auto v = comun::json::Leer(Una(s, R"({"id":1,"method":"tools/list"})"));
    EXPECT_TRUE(v);
    return (*v)["result"]["tools"][0]["title"].get<std::string>();
  };
  EXPECT_EQ(titulos(), "Read the profile");
  // The match is exact: "EN" is not "en", so the answer falls back to Spanish.
  idioma = "EN";
  EXPECT_EQ(titulos(), "Leer el perfil");
  idioma = "en";
  EXPECT_EQ(titulos(), "Read the profile");
  // Protocol errors stay Spanish.
  EXPECT_THAT(Una(s, "[]"), HasSubstr("Una lista vacía"));
  // The language is still "en" here, and the answer must name perfil all the same.
  EXPECT_THAT(Una(s, R"({"id":1,"method":"initialize"})"), HasSubstr("perfil"));
}

// The same seven lines are read in pieces of 1, 3 and 4096 bytes. Three of them are blank and get
// no answer, which leaves four writes, in order.
TEST(Mcp, ServirFramesLinesWhateverTheReads) {
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  const std::string respuesta = R"({"jsonrpc":"2.0","id":1,"result":{}})" "\n";
  // Blank lines, CR LF, surrounding white space, a last line without a line feed.
  const std::string entrada = "\n  \t\n" + ping + "\r\n" + "  " + ping + " \n\n[]\n" + ping;
  // Pieces of 1 byte put a read boundary between every two bytes, CR and LF included; 4096 takes
  // this whole input in one read.
  for (std::size_t trozo : {1, 3, 4096}) {
    EntradaDeTexto e(entrada, trozo);
    SalidaDeTexto s;
    ASSERT_TRUE(Servir(e, s, SinCarpeta())) << trozo;
    // Stops here if the count is wrong, since the lines below index the vector.
    ASSERT_EQ(s.escrituras.size(), 4u) << trozo;
    EXPECT_EQ(s.escrituras[0], respuesta);
    EXPECT_EQ(s.escrituras[1], respuesta);
    EXPECT_EQ(s.escrituras[2],
              R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Una lista vacía no es una petición."}})" "\n");
    EXPECT_EQ(s.escrituras[3], respuesta);
  }
}

// The limit from both sides: a line of exactly kLineaMaxima bytes is served, and a longer one gets
// a single -32600 answer, after which the next line is answered as usual. The length is taken
// before trimming, so kLineaMaxima + 1 spaces are refused instead of being skipped as a blank
// line.
TEST(Mcp, ServirCapsALineAndGoesOn) {
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  const std::string pong = R"({"jsonrpc":"2.0","id":1,"result":{}})" "\n";
  const std::string larga =
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"El mensaje ocupa más de 1048576 bytes, y Kobrel no atiende mensajes tan largos."}})" "\n";
  // A call whose line is exactly the limit long is read whole.
  const std::string inicio = R"({"id":"g","method":"tools/call","params":{"name":"buscar","arguments":{"otro":")";
  const std::string fin = R"("}}})";
  // The filler is the limit less the envelope on either side, so the line lands on 1048576 bytes
  // whatever the length of `inicio` and `fin`.
  const std::string justa = inicio + std::string(kLineaMaxima - inicio.size() - fin.size(), 'x') + fin;
  ASSERT_EQ(justa.size(), kLineaMaxima);
  struct Caso {
    std::string nombre, entrada;
    // The expected writes in order. An empty text stands for the answer to the line of exactly the
    // limit, which is checked by a part of it.
    std::vector<std::string> salidas;
  } casos[] = {
      {"justa", justa + "\n" + ping, {"", pong}},
      {"un byte de más", justa + " x\n" + ping + "\n", {larga, pong}},
      {"larga y con CR LF, luego otra", std::string(3 << 20, '[') + "\r\n" + ping + "\n" + std::string(kLineaMaxima + 1, ' ') + "\n" + ping,
       {larga, pong, larga, pong}},
      {"larga hasta el final", ping + "\n" + std::string(kLineaMaxima + 5000, '{'), {pong, larga}},
  };
  for (const Caso& c : casos) {
    // The limit is 256 reads of 4096 bytes, so with that size it falls on a read boundary. With
    // 4093, 256 reads give 1047808 bytes and the limit falls 768 bytes into the next one.
    for (std::size_t trozo : {std::size_t{4096}, std::size_t{4093}}) {
      EntradaDeTexto e(c.entrada, trozo);
      SalidaDeTexto s;
      ASSERT_TRUE(Servir(e, s, SinCarpeta())) << c.nombre;
      ASSERT_EQ(s.escrituras.size(), c.salidas.size()) << c.nombre << " " << trozo;
      for (std::size_t i = 0; i < c.salidas.size(); ++i) {
        if (c.salidas[i].empty()) {
          // This text comes from the buscar tool itself, so the long line was parsed up to its
          // closing braces and not merely let through.
          EXPECT_THAT(s.escrituras[i], HasSubstr("Faltan las palabras")) << c.nombre;
        } else {
          EXPECT_EQ(s.escrituras[i], c.salidas[i]) << c.nombre << " " << i;
        }
      }
    }
  }
}

// Input that is one very long line, made as it is read, then a ping.
class LineaSinFin : public Entrada {
 public:
  // `largo` is the length of the line without its line feed, which comes with the tail.
  explicit LineaSinFin(std::size_t largo) : falta_(largo) {}
  comun::Resultado<std::size_t> Leer(char* destino, std::size_t n) override {
    if (falta_ > 0) {
      const std::size_t k = std::min(n, falta_);
      // Fills the caller's buffer directly, so the test does not hold the long line either; a
      // stored copy would show up in the memory being measured.
      std::memset(destino, 'x', k);
      falta_ -= k;
      return k;
    }
    // Hands out the tail and erases it as it goes; once it is empty this returns 0, the end of
    // input.
    const std::size_t k = std::min(n, cola_.size());
    cola_.copy(destino, k);
    cola_.erase(0, k);
    return k;
  }

 private:
  std::size_t falta_;
  // The first line feed closes the long line, and the ping after it shows that the session goes
  // on.
  std::string cola_ = "\n{\"id\":2,\"method\":\"ping\"}\n";
};

// The highest resident size the process has had, in KiB on Linux. It never goes down, so a
// difference of two readings shows growth beyond the earlier peak, not the memory in use.
long PicoDeMemoriaEnKiB() {
  struct rusage uso;
  ::getrusage(RUSAGE_SELF, &uso);
  return uso.ru_maxrss;
}

// A 256 MiB line costs the server no more than its limit: the peak memory of
// the process grows by far less than the line, and the session answers next.
TEST(Mcp, AnOverLongLineIsNeverKept) {
  // Read before the streams are made, so that whatever they and the server allocate counts as
  // growth.
  const long antes = PicoDeMemoriaEnKiB();
  LineaSinFin e(std::size_t{256} << 20);
  SalidaDeTexto s;
  ASSERT_TRUE(Servir(e, s, SinCarpeta()));
  const long crecido = PicoDeMemoriaEnKiB() - antes;
  ASSERT_EQ(s.escrituras.size(), 2u);
  EXPECT_THAT(s.escrituras[0], HasSubstr("-32600"));
  EXPECT_EQ(s.escrituras[1], R"({"jsonrpc":"2.0","id":2,"result":{}})" "\n");
  // 16 MiB, a sixteenth of the line's 256 MiB: loose enough for the server's own limit and the
  // allocator's overhead, and far too little for the whole line to have been kept.
  EXPECT_LT(crecido, 16 * 1024) << "KiB";
}

// Either failure ends `Servir` with that error, but not at the same point: a failed write stops it
// at once, while a failed read comes after the bytes already received have been answered.
TEST(Mcp, ServirEndsWithTheFirstReadOrWriteError) {
  const std::string ping = R"({"id":1,"method":"ping"})";
  {
    // A write error ends the server before the next line is read.
    EntradaDeTexto e(ping + "\n" + ping + "\n", 1);
    // The very first write fails, which is the answer to the first ping.
    SalidaDeTexto s(/*fallaEn=*/0);
    auto r = Servir(e, s, SinCarpeta());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Texto(), "no he podido escribir en /dev/stdout: el otro lado ha cerrado");
    // The input comes one byte at a time, so the count shows exactly where reading stopped: 25
    // bytes, the 24 of the first ping and its line feed, out of 50.
    EXPECT_EQ(e.leido(), ping.size() + 1);
  }
  {
    // A read error still lets the partial line be answered, then ends.
    EntradaDeTexto e(ping + "\n" + ping, 4096, /*fallaAlFinal=*/true);
    SalidaDeTexto s;
    auto r = Servir(e, s, SinCarpeta());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Texto(), "no he podido leer /dev/stdin: el disco ha fallado al leer o escribir");
    // The second ping has no line feed and is followed by the read error, yet it is answered like
    // a last line at a normal end of input.
    EXPECT_EQ(s.escrituras.size(), 2u);
  }
}

}  // namespace
}  // namespace mcp
