#!/usr/bin/env bash
# Whole-process timings of kobrel on large memory folders, beside ripgrep.
#
# Builds once, seeded, under ${KOBREL_RENDIMIENTO:-/tmp/kobrel-rendimiento},
# two memory folders of Spanish accented text: 3,000 notes with a 20,000-line
# inbox (about 14 MB) and 30,000 notes with a 200,000-line inbox (about
# 133 MB); the profile, the self-description and the inbox lie at the root,
# the notes in folders below. Then it runs, interleaved (every round runs
# each case once, each a fresh process):
#   - `kobrel mcp` started, initialized and given one tools/call (perfil,
#     recordar with a new note each time, buscar), or two: recordar and
#     deshacer, which can take back only a note of its own server;
#   - `kobrel perfil`, as at every chat start;
#   - `rg -c -i` with the words of the search, on the same folder;
#   - `kobrel version` and /bin/true, the start-up floor under every row;
# and prints the median wall time and the median peak memory of each, and
# how many times rg's time the search took. The in-process figures of the
# same operations are the benchmark program carpeta/carpeta_bench, run here
# on the same folders.
#
# Usage: scripts/rendimiento.sh [rounds]   (9 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
# KOBREL_SIN_COMPILAR=1 measures the programs already in the build folder
# (say, a copy of an earlier build, to compare).
[ "${KOBREL_SIN_COMPILAR:-}" = 1 ] || bash scripts/compilar.sh kobrel carpeta_bench >/dev/null
build="$(cd "${KOBREL_BUILD_DIR:-build}" && pwd)"
command -v rg >/dev/null || { echo "falta rg (apt ripgrep)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "falta /usr/bin/time (apt time)" >&2; exit 1; }
base="${KOBREL_RENDIMIENTO:-/tmp/kobrel-rendimiento}"
rondas="${1:-9}"

python3 - "$build/kobrel" "$base" "$rondas" <<'PYTHON'
import json, os, random, statistics, subprocess, sys, time

kobrel, base, rondas = sys.argv[1], sys.argv[2], int(sys.argv[3])
PALABRAS = ("presupuesto cliente reunión diseño mueble madera encargo tienda pequeña medida "
            "precio pieza entrega mañana próxima semana acción revisión añadir después según "
            "también rápido público música teléfono línea cajón estantería barniz lámina "
            "el la de que en los las un una por con para su al del se lo como más pero").split()
BUSQUEDA = ["barniz", "estantería"]

def texto(azar, n):
    return " ".join(azar.choice(PALABRAS) for _ in range(n))

def carpeta(notas, lineas):
    raiz = os.path.join(base, f"{notas}")
    hecho = os.path.join(raiz, ".hecha")
    if os.path.exists(hecho):
        return raiz
    azar = random.Random(notas)
    os.makedirs(raiz, exist_ok=True)
    with open(os.path.join(raiz, "perfil.md"), "w") as f:
        f.write("# Perfil\n\n## A qué me dedico\n\nDiseño muebles a medida para tiendas pequeñas.\n\n"
                "## Cómo quiero las respuestas\n\nCortas, en español, con un ejemplo.\n")
    with open(os.path.join(raiz, "quien-soy.md"), "w") as f:
        f.write("# Quién soy\n\n" + texto(azar, 400) + "\n")
    with open(os.path.join(raiz, "aprendizajes.md"), "w") as f:
        f.write("# Aprendizajes\n\n## Buzón\n\n")
        for i in range(lineas):
            f.write(f"- **2025-{1 + i % 12:02d}-{1 + i % 28:02d}** · {texto(azar, 11)} — *\"{texto(azar, 3)}\"*\n")
    for i in range(notas):
        d = os.path.join(raiz, "notas", f"{i // 100:03d}")
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, f"nota-{i:05d}.md"), "w") as f:
            f.write(f"# Nota {i} · 2025-{1 + i % 12:02d}-{1 + i % 28:02d}\n\n")
            f.write("\n\n".join("- " + texto(azar, 14) + "\n- " + texto(azar, 14) + "\n" + texto(azar, 64)
                                for _ in range(6)) + "\n")
    open(hecho, "w").close()
    return raiz

def tamano(raiz):
    total = 0
    for d, _, archivos in os.walk(raiz):
        total += sum(os.path.getsize(os.path.join(d, a)) for a in archivos)
    return total

def mcp(*llamadas):
    lineas = [
        {"jsonrpc": "2.0", "id": 1, "method": "initialize",
         "params": {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "r", "version": "1"}}},
        {"jsonrpc": "2.0", "method": "notifications/initialized"},
    ] + [{"jsonrpc": "2.0", "id": 2 + k, "method": "tools/call", "params": l} for k, l in enumerate(llamadas)]
    return "".join(json.dumps(l, ensure_ascii=False) + "\n" for l in lineas).encode()

def medir(orden, entrada, entorno):
    # Wall time and peak resident memory of one whole process. The peak is
    # GNU time's: a child forked from this interpreter would report the
    # interpreter's own size as its peak.
    pico = os.path.join(base, "pico")
    inicio = time.perf_counter()
    p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", pico] + orden, stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=entorno)
    if entrada:
        p.stdin.write(entrada)
    p.stdin.close()
    salida = p.stdout.read()
    p.wait()
    ms = (time.perf_counter() - inicio) * 1000
    with open(pico) as f:
        return ms, int(f.read().split()[-1]) / 1024, salida

filas = {}
tamanos = {}
for notas, lineas in ((3000, 20000), (30000, 200000)):
    raiz = carpeta(notas, lineas)
    tamanos[notas] = tamano(raiz)
    ajustes = os.path.join(base, f"ajustes-{notas}.json")
    with open(ajustes, "w") as f:
        json.dump({"carpeta": raiz}, f)
    entorno = dict(os.environ, KOBREL_AJUSTES=ajustes, HOME=base)
    casos = {
        "tools/call perfil": lambda k: ([kobrel, "mcp"], mcp({"name": "perfil", "arguments": {}})),
        "tools/call recordar": lambda k: ([kobrel, "mcp"], mcp({"name": "recordar", "arguments": {
            "aprendido": f"Prefiere el barniz mate, prueba {time.time_ns()}", "frase": "mate, siempre"}})),
        # deshacer takes back only a note of its own server: one process
        # notes and undoes; the row less the recordar row is the undo.
        "recordar + deshacer": lambda k: ([kobrel, "mcp"], mcp({"name": "recordar", "arguments": {
            "aprendido": f"Prefiere el barniz mate, prueba {time.time_ns()}", "frase": "mate, siempre"}},
            {"name": "deshacer", "arguments": {}})),
        "kobrel perfil": lambda k: ([kobrel, "perfil"], b""),
        "tools/call buscar": lambda k: ([kobrel, "mcp"], mcp({"name": "buscar", "arguments": {
            "palabras": " ".join(BUSQUEDA)}})),
        "rg -c -i": lambda k: (["rg", "-c", "-i"] + sum((["-e", p] for p in BUSQUEDA), []) + [raiz], b""),
        # The floor under every row: a start that does nothing, ours and the system's.
        "kobrel version": lambda k: ([kobrel, "version"], b""),
        "/bin/true": lambda k: (["/bin/true"], b""),
    }
    medidas = {c: [] for c in casos}
    for k in range(rondas + 1):
        for c, hacer in casos.items():
            orden, entrada = hacer(k)
            t, m, salida = medir(orden, entrada, entorno)
            if k == 0:
                # The first round warms the page cache and checks the answers.
                if c.startswith(("tools/call", "recordar")) and b'"isError":true' in salida:
                    sys.exit(f"{c} ha fallado en {raiz}: {salida.decode(errors='replace')[:400]}")
                continue
            medidas[c].append((t, m))
    for c, m in medidas.items():
        filas.setdefault(c, {})[notas] = (statistics.median(t for t, _ in m), statistics.median(r for _, r in m))

print(f"Medianas de {rondas} procesos enteros (arranque incluido), intercalados; tiempo y pico de memoria.")
print("Carga media (1, 5, 15 min) al terminar: " + ", ".join(f"{c:.1f}" for c in os.getloadavg()))
cab = [f"{n:,} notas, {tamanos[n] / 1e6:.0f} MB" for n in (3000, 30000)]
print(f"| {'':22} | {cab[0]:>24} | {cab[1]:>24} |")
print(f"|{'-' * 24}|{'-' * 26}|{'-' * 26}|")
for c, por in filas.items():
    celdas = [f"{por[n][0]:8.1f} ms {por[n][1]:7.1f} MiB" for n in (3000, 30000)]
    print(f"| {c:22} | {celdas[0]:>24} | {celdas[1]:>24} |")
resta = [filas["recordar + deshacer"][n][0] - filas["tools/call recordar"][n][0] for n in (3000, 30000)]
print(f"| {'deshacer (la resta)':22} | {resta[0]:8.1f} ms {'':11} | {resta[1]:8.1f} ms {'':11} |")
veces = [filas["tools/call buscar"][n][0] / filas["rg -c -i"][n][0] for n in (3000, 30000)]
print(f"| {'buscar / rg':22} | {veces[0]:>21.2f} × | {veces[1]:>21.2f} × |")
PYTHON

# The in-process figures of the same operations, on the same folders.
for notas in 3000 30000; do
  echo
  echo "En el proceso, carpeta de $notas notas:"
  KOBREL_BANCO_CARPETA="$base/$notas" "$build/carpeta/carpeta_bench" \
    --benchmark_filter='Grande' --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
    grep -E '_median|^Benchmark|^---' || true
done
