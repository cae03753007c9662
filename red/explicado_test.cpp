/*
 * Checks how a failed request is worded and how a clock is judged against an HTTP date. The first
 * test feeds SinConexion one failure per row and compares the whole sentence, the sentinel that
 * answers by identity and the chain of causes beneath. The second varies only the name of the
 * other side, to pin down the Spanish contraction. The last two put HoraDesviada at the edges of
 * its limit, then give it spellings of a date that must or must not read.
 */
#include "red/explicado.h"

#include <gtest/gtest.h>

#include "comun/contexto.h"
#include "comun/proceso.h"

namespace red {
namespace {

// The expected sentences are written out whole, with the name the loop below passes in, so a
// change of wording in SinConexion must be made here too.
const std::string kFuera = "no puedo comprobar que hablo con el sitio de descargas de Kobrel de verdad, y suele ser "
                           "porque la fecha o la hora de este ordenador están mal: ponlas en automático";
const std::string kCert = "no puedo comprobar que hablo con el sitio de descargas de Kobrel de verdad: mira que la "
                          "fecha y la hora de este ordenador estén bien, y que la red en la que estás no lo esté "
                          "cambiando";
const std::string kTarda = "el sitio de descargas de Kobrel tarda demasiado en contestar: mira tu conexión a internet";
const std::string kNoLlego = "no llego al sitio de descargas de Kobrel: mira tu conexión a internet";
const std::string kSinSeguridad = "no consigo una conexión segura con el sitio de descargas de Kobrel: contesta, "
                                  "pero no por https, así que mira que la dirección sea la buena";

struct Caso {
  const char* nombre;
  std::optional<comun::Error> fallo;
  std::string texto;
  bool hora;  // ErrHoraDesviada (else ErrSinConexion)
};

TEST(SinConexion, ElijeLaFilaPorLaCadenaDeCausas) {
  const comun::Error fuera("SSL certificate problem: certificate has expired", &ErrCertificadoFueraDePlazo);
  const comun::Error cert("SSL: no alternative certificate subject name matches", &ErrCertificado);
  const comun::Error tiempo("operation timed out", &ErrTiempoAgotado);
  // The wrapped rows put the telling kind one level down, under an outer error that has no kind or
  // a different one, so a check of the top error alone would fail them. A cancellation, an error
  // without a kind and no failure at all share the general sentence.
  const Caso casos[] = {
      {"caducado", fuera, kFuera, true},
      {"caducado dentro de otro fallo", comun::Error::Envolver("tls: failed to verify", fuera), kFuera, true},
      // Validity wins over any other certificate failure in the same chain.
      {"caducado bajo un fallo de cadena", comun::Error::Envolver("x", fuera, &ErrCertificado), kFuera, true},
      {"certificado", cert, kCert, false},
      {"tiempo", tiempo, kTarda, false},
      {"https a quien no lo habla", comun::Error("wrong version number", &ErrSinSeguridad), kSinSeguridad, false},
      {"plazo del contexto", comun::Error::Envolver("Get: ctx", comun::ErrorPlazoVencido()), kTarda, false},
      {"proceso agotado", comun::Error("agotado", &comun::proceso::ErrAgotado), kTarda, false},
      {"cancelado", comun::ErrorCancelado(), kNoLlego, false},
      {"rechazada", comun::Error("connect: connection refused"), kNoLlego, false},
      {"sin fallo", std::nullopt, kNoLlego, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const comun::Error e = SinConexion("el sitio de descargas de Kobrel", c.fallo);
    EXPECT_EQ(e.Texto(), c.texto);
    EXPECT_TRUE(e.Es(ErrExplicado));
    // Exactly one of the two sentinels must answer; a result that matched both, or neither, fails
    // here.
    EXPECT_EQ(e.Es(ErrHoraDesviada), c.hora);
    EXPECT_EQ(e.Es(ErrSinConexion), !c.hora);
    if (c.fallo) {
      EXPECT_EQ(e.Texto().find(c.fallo->Texto()), std::string::npos);
      // The explained failure stays reachable beneath the sentinel.
      ASSERT_NE(e.Causa(), nullptr);
      // With a failure the chain has three levels: explained error, sentinel, failure. ASSERT
      // leaves the test before the next line could follow a null pointer.
      ASSERT_NE(e.Causa()->Causa(), nullptr);
      EXPECT_EQ(e.Causa()->Causa()->Texto(), c.fallo->Texto());
    } else {
      ASSERT_NE(e.Causa(), nullptr);
      EXPECT_EQ(e.Causa()->Texto(), "sin conexión");
      EXPECT_EQ(e.Causa()->Causa(), nullptr);
    }
  }
}

// A leading lower-case "el " merges with the preposition "a": "el almacén de Torvanek" gives "al
// almacén de Torvanek". A capital "El" stays as written, and so does "el" with no word after it.
TEST(SinConexion, ContraeElArticuloSoloEnMinuscula) {
  const comun::Error rechazo("connection refused");
  EXPECT_EQ(SinConexion("tu almacén", rechazo).Texto(), "no llego a tu almacén: mira tu conexión a internet");
  EXPECT_EQ(SinConexion("el almacén de Torvanek", rechazo).Texto(),
            "no llego al almacén de Torvanek: mira tu conexión a internet");
  EXPECT_EQ(SinConexion("Torvanek", rechazo).Texto(), "no llego a Torvanek: mira tu conexión a internet");
  EXPECT_EQ(SinConexion("El almacén", rechazo).Texto(), "no llego a El almacén: mira tu conexión a internet");
  EXPECT_EQ(SinConexion("el", rechazo).Texto(), "no llego a el: mira tu conexión a internet");
}

TEST(HoraDesviada, MasDeDiezMinutosEnCualquierSentido) {
  // Sun, 06 Nov 1994 08:49:37 GMT
  const std::int64_t base = 784111777;
  const std::string fecha = "Sun, 06 Nov 1994 08:49:37 GMT";
  struct {
    std::int64_t desfase;
    // Nanoseconds count forward from the second, also when the offset is negative: -600 s with 1
    // ns is 599.999999999 s behind and within the limit, while -601 s with 999999999 ns is
    // 600.000000001 s behind and past it.
    std::int32_t nanos;
    bool desviada;
  } casos[] = {{0, 0, false},    {600, 0, false}, {-600, 0, false}, {601, 0, true},
               {-601, 0, true},  {600, 1, true},  {-600, 1, false}, {-601, 999999999, true}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.desfase);
    EXPECT_EQ(HoraDesviada(fecha, {base + c.desfase, c.nanos, 0}), c.desviada);
  }
}

TEST(HoraDesviada, SoloLeeLaFormaFijaDeHTTP) {
  // The epoch is decades from the 1994 dates used here, so true shows that the date was read and
  // false that it was refused.
  const comun::tiempo::Instante lejos{0, 0, 0};
  EXPECT_TRUE(HoraDesviada("Sun, 06 Nov 1994 08:49:37 GMT", lejos));
  EXPECT_TRUE(HoraDesviada("sun, 06 nov 1994 08:49:37 GMT", lejos));
  EXPECT_TRUE(HoraDesviada("Mon, 06 Nov 1994 08:49:37 GMT", lejos));  // the day name is not checked
  // Five of these fail on length alone, as they are not 29 characters long. The other three are 29
  // long and get further: "Xyz" is no day name, and "UTC" and hour 25 are left for LeerIMF to
  // refuse.
  for (const char* malo : {"", "Sun, 06 Nov 1994 08:49:37 UTC", "Sunday, 06-Nov-94 08:49:37 GMT",
                           "Sun Nov  6 08:49:37 1994", "Sun, 6 Nov 1994 08:49:37 GMT", "Xyz, 06 Nov 1994 08:49:37 GMT",
                           "Sun, 06 Nov 1994 25:49:37 GMT", "1994-11-06T08:49:37Z"}) {
    SCOPED_TRACE(malo);
    EXPECT_FALSE(HoraDesviada(malo, lejos));
  }
}

}  // namespace
}  // namespace red
