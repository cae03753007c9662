// Covering a secret in 64 KiB reply bodies made to be slow: one run of
// base64 or hexadecimal characters the length of the body, references and
// escapes with nothing to close them, nested escapes, markup, white space,
// letters outside ASCII, and the secret's own first characters over and over.
// Each body is covered whole; the time is per body. Beside each, the peer: a
// plain scan of the same body for the secret as written, in any letter case
// (what the cheapest cover would cost), so the two figures come from one run.
//
// Usage: red_bench [benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "red/tapar.h"

namespace {

constexpr std::size_t kLargo = 64 * 1024;
constexpr std::string_view kSecreto = "p@ss/w0rd#Tr0ub&dor:h0rse!b@ttery";

// `trozo` over and over, cut at kLargo bytes.
std::string Repetido(std::string_view trozo) {
  std::string d;
  while (d.size() < kLargo) d += trozo;
  d.resize(kLargo);
  return d;
}

// kLargo characters drawn from `letras` by a fixed sequence.
std::string AlAzar(std::string_view letras) {
  std::string d;
  std::uint32_t x = 2463534242u;
  while (d.size() < kLargo) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    d += letras[x % letras.size()];
  }
  return d;
}

void Cubrir(benchmark::State& state, const std::string& cuerpo) {
  for (auto _ : state) benchmark::DoNotOptimize(red::Tapar(cuerpo, kSecreto));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cuerpo.size()));
}

char Minuscula(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where the secret as written, in any letter case, first stands in `t`.
std::size_t Recorrer(std::string_view t) {
  for (std::size_t i = 0; i + kSecreto.size() <= t.size(); ++i) {
    std::size_t k = 0;
    while (k < kSecreto.size() && Minuscula(t[i + k]) == Minuscula(kSecreto[k])) ++k;
    if (k == kSecreto.size()) return i;
  }
  return std::string_view::npos;
}

void Escanear(benchmark::State& state, const std::string& cuerpo) {
  for (auto _ : state) benchmark::DoNotOptimize(Recorrer(cuerpo));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cuerpo.size()));
}

const std::string kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

int main(int argc, char** argv) {
  const std::pair<const char*, std::string> cuerpos[] = {
      {"base64", AlAzar(kBase64)},
      {"base64_de_base64", Repetido("UVVGQ")},
      {"hex", AlAzar("0123456789abcdef")},
      {"hex_espaciado", Repetido("7a ")},
      {"hex_barra_x", Repetido("\\x7a")},
      {"hex_0x_con_comas", Repetido("0x7a, ")},
      {"grupos_con_dos_puntos", AlAzar("0123456789abcdef:")},
      {"octal", Repetido("\\160")},
      {"ampersands", Repetido("&")},
      {"referencias_abiertas", Repetido("&#0000")},
      {"amp_anidados", Repetido("&amp;amp;amp;amp;")},
      {"porcentajes", Repetido("%2525")},
      {"escapes", Repetido("\\u00")},
      {"marcas", Repetido("<wbr")},
      {"espacios", Repetido("p @ s s / ")},
      {"no_ascii", Repetido("ñ€ßÅ\xE2\x80\x8B")},
      {"comienzos_del_secreto", Repetido("p@ss/w0rd#T ")},
      {"texto_llano", AlAzar("abcdefghij klmnopqrst uvwxyz. ")},
  };
  for (const auto& [nombre, cuerpo] : cuerpos) {
    benchmark::RegisterBenchmark((std::string("Cubrir/") + nombre).c_str(), Cubrir, cuerpo)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Escanear/") + nombre).c_str(), Escanear, cuerpo)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
