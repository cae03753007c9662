// What a store's replies bring before the person: a list page read, the error
// of a refused reply, and the secret's cover and the excerpt of any body.
//
// The input's first byte gives the length of a secret of letters and digits
// made from the bytes after it; the rest is the reply's body, and the body
// with the secret put into it at a place the input chooses. No error text,
// and no covered body, holds the secret in any letter case, and every error
// is a short sentence. The body is also covered with the secret put into it
// in one of the forms of pruebas/casos/formas-del-secreto.json, which the
// input chooses: that form does not come out whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "almacen/s3.h"
#include "fuzz/secreto.h"
#include "pruebas/red/formas.h"
#include "red/cliente.h"
#include "red/tapar.h"

namespace {

constexpr std::size_t kMaximo = std::size_t{1} << 20;

const std::vector<pruebas::Forma>& Formas() {
  static const std::vector<pruebas::Forma> formas = [] {
    std::vector<pruebas::Forma> f;
    for (const auto& caso : pruebas::CasosDeFormas()) f.push_back(pruebas::FormaDe(caso));
    // A table that cannot be read would leave these forms unchecked.
    if (f.empty()) std::abort();
    return f;
  }();
  return formas;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t n) {
  if (n < 2 || n > kMaximo) return 0;
  const std::string_view datos(reinterpret_cast<const char*>(bytes), n);
  const std::size_t largo = red::kTramoSecreto + static_cast<unsigned char>(datos[0]) % 21;
  if (n < 2 + largo) return 0;
  const std::string secreto = fuzz::Secreto(datos.substr(1, largo));
  const std::size_t donde = static_cast<unsigned char>(datos[1 + largo]);
  const std::string_view cuerpo = datos.substr(2 + largo);

  std::string conSecreto(cuerpo);
  conSecreto.insert(std::min(conSecreto.size(), donde * conSecreto.size() / 255), secreto);

  for (const std::string_view respuesta : {cuerpo, std::string_view(conSecreto)}) {
    if (auto l = almacen::LeerLista(respuesta, secreto); !l) fuzz::ErrorSinSecreto(l.error().Texto(), secreto);
    red::Respuesta r;
    r.estado = 400 + static_cast<int>(donde % 200);
    r.cuerpo = std::string(respuesta);
    fuzz::ErrorSinSecreto(almacen::errorDeRespuesta(r, "tu almacén", {}, "", secreto).Texto(), secreto);
  }
  fuzz::SinSecreto(red::Tapar(conSecreto, secreto), secreto);

  const std::string forma = pruebas::EnForma(secreto, Formas()[donde % Formas().size()]);
  std::string conForma(cuerpo);
  conForma.insert(std::min(conForma.size(), donde * conForma.size() / 255), forma);
  if (fuzz::Minusculas(red::Tapar(conForma, secreto)).find(fuzz::Minusculas(forma)) != std::string::npos) std::abort();
  if (red::Extracto(cuerpo, 200).size() > 200 + std::string_view("…").size()) std::abort();
  return 0;
}
