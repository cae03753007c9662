#include "red/explicado.h"

#include "comun/contexto.h"
#include "comun/proceso.h"

namespace red {

const comun::Clase ErrSinConexion{"sin conexión"};
const comun::Clase ErrHoraDesviada{"la hora de este ordenador está desviada"};
const comun::Clase ErrExplicado{"explicado"};
const comun::Clase ErrCertificadoFueraDePlazo{"certificado fuera de plazo"};
const comun::Clase ErrCertificado{"certificado que no se verifica"};
const comun::Clase ErrTiempoAgotado{"tiempo agotado"};
const comun::Clase ErrSinSeguridad{"sin conexión segura"};

comun::Error Centinela(const comun::Clase& centinela) { return comun::Error(centinela.nombre, &centinela); }

comun::Error Par(const comun::Clase& centinela, const std::optional<comun::Error>& error) {
  if (!error) return Centinela(centinela);
  // Joined errors read one per line, the sentinel first.
  return comun::Error::Envolver(std::string(centinela.nombre) + "\n" + error->Texto(), *error, &centinela);
}

comun::Error Explicado(std::string texto, const std::optional<comun::Error>& causa) {
  if (!causa) return comun::Error(std::move(texto), &ErrExplicado);
  return comun::Error::Envolver(std::move(texto), *causa, &ErrExplicado);
}

comun::Error SinConexion(std::string_view quien, const std::optional<comun::Error>& error) {
  const std::string q(quien);
  if (error && error->Es(ErrCertificadoFueraDePlazo)) {
    return Explicado("no puedo comprobar que hablo con " + q +
                         " de verdad, y suele ser porque la fecha o la hora de este ordenador están mal: "
                         "ponlas en automático",
                     Par(ErrHoraDesviada, error));
  }
  if (error && error->Es(ErrCertificado)) {
    return Explicado("no puedo comprobar que hablo con " + q +
                         " de verdad: mira que la fecha y la hora de este ordenador estén bien, y que la red en la "
                         "que estás no lo esté cambiando",
                     Par(ErrSinConexion, error));
  }
  if (error && error->Es(ErrSinSeguridad)) {
    return Explicado("no consigo una conexión segura con " + q +
                         ": contesta, pero no por https, así que mira que la dirección sea la buena",
                     Par(ErrSinConexion, error));
  }
  if (error && (error->Es(ErrTiempoAgotado) || error->Es(comun::ErrPlazoVencido) ||
                error->Es(comun::proceso::ErrAgotado))) {
    return Explicado(q + " tarda demasiado en contestar: mira tu conexión a internet", Par(ErrSinConexion, error));
  }
  const std::string aQuien = quien.starts_with("el ") ? "al " + q.substr(3) : "a " + q;
  return Explicado("no llego " + aQuien + ": mira tu conexión a internet", Par(ErrSinConexion, error));
}

}  // namespace red
