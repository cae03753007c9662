// Covering a secret in 64 KiB reply bodies made to be slow: one run of
// base64 or hexadecimal characters the length of the body, references and
// escapes with nothing to close them, nested escapes, markup, white space,
// letters outside ASCII, and the secret's own first characters over and over.
// Each body is covered whole; the time is per body.
//
// Usage: red_bench [benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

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

const std::string kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

BENCHMARK_CAPTURE(Cubrir, base64, AlAzar(kBase64))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Cubrir, base64_de_base64, Repetido("UVVGQ"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Cubrir, hex, AlAzar("0123456789abcdef"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Cubrir, hex_espaciado, Repetido("7a "))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Cubrir, hex_barra_x, Repetido("\\x7a"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Cubrir, ampersands, Repetido("&"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Cubrir, referencias_abiertas, Repetido("&#0000"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Cubrir, amp_anidados, Repetido("&amp;amp;amp;amp;"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Cubrir, porcentajes, Repetido("%2525"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Cubrir, escapes, Repetido("\\u00"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Cubrir, marcas, Repetido("<wbr"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Cubrir, espacios, Repetido("p @ s s / "))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Cubrir, no_ascii, Repetido("ñ€ßÅ\xE2\x80\x8B"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Cubrir, comienzos_del_secreto, Repetido("p@ss/w0rd#T "))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Cubrir, texto_llano, AlAzar("abcdefghij klmnopqrst uvwxyz. "))->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
